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

bool IsTurned(int orientation) { return orientation >= 5 && orientation <= 8; }

QImage UprightCopy(WorkingBitmap stored, int orientation, QSize size) {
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
    const QSize stored = IsTurned(source.orientation) ? source.size.transposed() : source.size;
    const std::vector<std::uint8_t>& bytes = *source.bytes;
    return UprightCopy(jpegcodec::DecodeScaled(bytes.data(), bytes.size(), stored.width(), stored.height(),
                                               source.maxPixels),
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

void PreviewCopier::Request(int ticket, PreviewSource source) {
    {
        std::lock_guard lock(mutex_);
        pending_.emplace(ticket, std::move(source));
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
        auto [ticket, source] = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        QImage copy;
        std::exception_ptr error;
        try {
            copy = PreviewCopy(source);
        } catch (...) {
            error = std::current_exception();
        }
        done_(ticket, std::move(copy), error);
        lock.lock();
    }
}

}  // namespace stampora
