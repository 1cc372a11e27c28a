// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/previewcopy.h"

#include "exif/thumbnail.h"
#include "app/framecopy.h"
#include "heif/heifpicture.h"
#include "jpeg/jpegpicture.h"
#include "jpeg/scaleddecode.h"

#include <stdexcept>
#include <utility>

namespace stampora {

namespace {

bool IsTurned(int orientation) { return orientation >= 5 && orientation <= 8; }

QImage UprightCopy(WorkingBitmap stored, int orientation, QSize size) {
    if (orientation >= 2 && orientation <= 8)
        stored = OrientUpright(stored, orientation);
    return FrameCopy(stored, size);
}

// The preview's copy of a scaled decode: averaged down to the stored picture's size in the frame,
// then turned (a few hundred thousand pixels at most), as 32-bit pixels that paint without a
// conversion. A raster smaller than that size (not made by DecodeScaled) goes the general way.
QImage ReducedUprightCopy(const WorkingBitmap& decoded, int orientation, QSize size) {
    if (decoded.Empty() || size.isEmpty())
        return QImage();
    const QSize stored = IsTurned(orientation) ? size.transposed() : size;
    if (decoded.bitsPerPixel != 24 || decoded.width < stored.width() || decoded.height < stored.height())
        return UprightCopy(decoded, orientation, size);
    WorkingBitmap reduced = AreaAverage(decoded, stored.width(), stored.height());
    if (orientation >= 2 && orientation <= 8)
        reduced = OrientUpright(reduced, orientation);
    QImage copy(reduced.width, reduced.height, QImage::Format_RGB32);
    if (copy.isNull())
        throw std::runtime_error("Not enough memory to show the picture");
    for (int y = 0; y < reduced.height; ++y) {
        const std::uint8_t* from = reduced.Row(y);
        auto* to = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < reduced.width; ++x, from += 3) to[x] = qRgb(from[2], from[1], from[0]);
    }
    return copy;
}

// A HEIF photo's container, read again from its bytes.
HeifPicture HeifOf(const PreviewSource& source) {
    HeifPicture heif;
    heif.Load(*source.bytes, source.maxPixels);
    return heif;
}

bool IsHeif(const PreviewSource& source) { return LooksLikeHeif(source.bytes->data(), source.bytes->size()); }

}  // namespace

QImage PreviewCopy(const PreviewSource& source) {
    if (IsHeif(source))
        return FrameCopy(HeifOf(source).Decode(), source.size);  // upright as decoded
    const QSize stored = IsTurned(source.orientation) ? source.size.transposed() : source.size;
    const std::vector<std::uint8_t>& bytes = *source.bytes;
    return ReducedUprightCopy(
        jpegcodec::DecodeScaled(bytes.data(), bytes.size(), stored.width(), stored.height(), source.maxPixels,
                                source.checked ? jpegcodec::Precheck::Done : jpegcodec::Precheck::Run),
        source.orientation, source.size);
}

QImage ThumbnailCopy(const PreviewSource& source) {
    if (IsHeif(source)) {
        if (source.size.isEmpty())
            return QImage();
        try {
            const std::optional<WorkingBitmap> thumbnail = HeifOf(source).DecodeThumbnail(1, 1);
            return thumbnail ? FrameCopy(*thumbnail, source.size) : QImage();
        } catch (const std::exception&) {
            return QImage();  // the full copy tells what is wrong
        }
    }
    const std::vector<std::uint8_t>& bytes = *source.bytes;
    const std::optional<ByteRange> thumbnail = FindExifThumbnail(bytes.data(), bytes.size());
    if (!thumbnail || source.size.isEmpty())
        return QImage();
    try {
        const QSize stored = IsTurned(source.orientation) ? source.size.transposed() : source.size;
        return UprightCopy(jpegcodec::DecodeScaled(bytes.data() + thumbnail->offset, thumbnail->size,
                                                   stored.width(), stored.height(), source.maxPixels),
                           source.orientation, source.size);
    } catch (const std::exception&) {
        return QImage();  // a damaged thumbnail only means none
    }
}

void MakePhotoPreview(const PreviewRequest& request, const std::function<void(PhotoPreview)>& send) {
    PhotoJob job;
    job.Load(request.path);
    DateTextContext context = request.context;
    job.MakeDateText(request.choice, context);
    PhotoPreview preview{job.ImageWidth(),     job.ImageHeight(), job.DateText(),
                         job.DateTextSource(), QImage(),          false};
    // The job's own bytes, not a copy: it outlives every use of the source here.
    const PreviewSource source{
        std::shared_ptr<const std::vector<std::uint8_t>>(std::shared_ptr<void>(), &job.SourceBytes()),
        job.Orientation(), FrameRect(job.ImageWidth(), job.ImageHeight()).size(), job.Picture().MaxPixels(),
        !job.IsHeif()};
    if (job.Picture().Progressive() || job.IsHeif()) {
        PhotoPreview stopgap = preview;
        stopgap.copy = ThumbnailCopy(source);
        stopgap.stopgap = true;
        send(std::move(stopgap));
    }
    preview.copy = PreviewCopy(source);
    send(std::move(preview));
}

PreviewCopier::PreviewCopier(Done done) : done_(std::move(done)) {}

PreviewCopier::~PreviewCopier() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PreviewCopier::Request(int ticket, PreviewRequest request) {
    {
        std::lock_guard lock(mutex_);
        pending_.emplace(ticket, std::move(request));
        if (!thread_.joinable())
            thread_ = std::thread([this] { Work(); });
    }
    wake_.notify_all();
}

void PreviewCopier::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
        if (stopping_)
            return;
        auto [ticket, request] = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        try {
            MakePhotoPreview(request, [&, ticket = ticket](PhotoPreview preview) {
                done_(ticket, std::move(preview), nullptr);
            });
        } catch (...) {
            done_(ticket, PhotoPreview(), std::current_exception());
        }
        lock.lock();
    }
}

}  // namespace stampora
