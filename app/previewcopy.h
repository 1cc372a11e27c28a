// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview frame's copy of a photo straight from its JPEG bytes: decoded at the reduced size
// the frame needs, or taken from the EXIF thumbnail, turned upright. And a thread that makes such
// copies for photos too slow to wait for (progressive ones). Uses QtGui, no widgets.

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace stampora {

// What a preview copy is made from: the whole file's bytes, its EXIF orientation and the size the
// frame shows the upright picture at.
struct PreviewSource {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    int orientation = 1;
    QSize size;
    std::uint64_t maxPixels = 0;
};

// The photo decoded at the smallest of libjpeg's scales that still covers `size` (upright),
// turned upright and resampled to `size` (a HEIF photo: decoded whole by libheif, upright, and
// resampled). Throws what decoding throws.
QImage PreviewCopy(const PreviewSource& source);

// The EXIF thumbnail (a HEIF photo: the container's thumbnail), turned upright and resampled to
// `size`; a null image when there is none or it cannot be decoded.
QImage ThumbnailCopy(const PreviewSource& source);

// Makes PreviewCopy on a thread of its own. A new request replaces one not yet started.
class PreviewCopier {
public:
    // `done` is called on the copier's thread with the request's ticket and the copy or the
    // failure; it must not throw.
    using Done = std::function<void(int ticket, QImage copy, std::exception_ptr error)>;
    explicit PreviewCopier(Done done);
    ~PreviewCopier();  // waits for the copy being made
    PreviewCopier(const PreviewCopier&) = delete;
    PreviewCopier& operator=(const PreviewCopier&) = delete;

    void Request(int ticket, PreviewSource source);

private:
    void Work();

    const Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::pair<int, PreviewSource>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace stampora
