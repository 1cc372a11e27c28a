// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/previewcopy.h"

#include "exif/thumbnail.h"
#include "app/framecopy.h"
#include "heif/heifpicture.h"
#include "jpeg/jpegpicture.h"
#include "jpeg/scaleddecode.h"

#include <utility>

namespace stampora {

namespace {

// EXIF orientations 5 to 8 include a quarter turn, so the stored width is the upright height.
bool IsTurned(int orientation) { return orientation >= 5 && orientation <= 8; }

QImage UprightCopy(WorkingBitmap stored, int orientation, QSize size) {
    // Orientation 1 and values outside 1 to 8 leave the picture as stored.
    if (orientation >= 2 && orientation <= 8)
        stored = OrientUpright(stored, orientation);
    return FrameCopy(stored, size);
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
    // The decoder works on the picture as stored, so the wanted size is turned back for it. A
    // photo with orientation 6 to be shown at 300x400 is decoded to cover 400x300 and turned
    // afterwards.
    const QSize stored = IsTurned(source.orientation) ? source.size.transposed() : source.size;
    const std::vector<std::uint8_t>& bytes = *source.bytes;
    // The precheck is skipped only for bytes that the source marks as checked already.
    return UprightCopy(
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
    // An empty target size also ends here, before any decoding.
    if (!thumbnail || source.size.isEmpty())
        return QImage();
    try {
        const QSize stored = IsTurned(source.orientation) ? source.size.transposed() : source.size;
        // The thumbnail's offset counts from the start of the whole file. It is turned by the
        // photo's own orientation.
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
    // A local copy, since the request is const and MakeDateText wants a context it may change.
    DateTextContext context = request.context;
    job.MakeDateText(request.choice, context);
    // Filled after MakeDateText, when the size is upright. The image stays null until one of the
    // copies below is made, so copying this for the stopgap costs little.
    PhotoPreview preview{job.ImageWidth(),     job.ImageHeight(), job.DateText(),
                         job.DateTextSource(), QImage(),          false};
    // The job's own bytes, not a copy: it outlives every use of the source here.
    const PreviewSource source{
        std::shared_ptr<const std::vector<std::uint8_t>>(std::shared_ptr<void>(), &job.SourceBytes()),
        job.Orientation(), FrameRect(job.ImageWidth(), job.ImageHeight()).size(), job.Picture().MaxPixels(),
        !job.IsHeif()};
    // Other photos skip the stopgap and are sent once.
    if (job.Picture().Progressive() || job.IsHeif()) {
        PhotoPreview stopgap = preview;
        stopgap.copy = ThumbnailCopy(source);
        stopgap.stopgap = true;
        send(std::move(stopgap));
    }
    // If this throws, a stopgap may already have been sent, so the receiver must accept a failure
    // after a preview.
    preview.copy = PreviewCopy(source);
    send(std::move(preview));
}

PreviewCopier::PreviewCopier(Done done) : done_(std::move(done)) {}

// A waiting request is discarded without a call to `done_`. The preview being made runs to its
// end, calls included, before the join returns.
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
        // Replaces a request that has not started; its ticket is then not reported at all. One
        // already being made is not interrupted, so its results can still arrive after this call,
        // and the ticket tells them apart.
        pending_.emplace(ticket, std::move(request));
        // The thread starts with the first request and waits for the mutex until this block ends.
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
        // Moving from the value leaves the optional engaged; without the reset the wait would
        // return at once with an emptied request.
        pending_.reset();
        // Unlocked while working, so that Request does not wait for the disk or the decoder.
        lock.unlock();
        try {
            MakePhotoPreview(request, [&, ticket = ticket](PhotoPreview preview) {
                done_(ticket, std::move(preview), nullptr);
            });
        } catch (...) {
            // An empty preview goes with the error.
            done_(ticket, PhotoPreview(), std::current_exception());
        }
        lock.lock();
    }
}

}  // namespace stampora
