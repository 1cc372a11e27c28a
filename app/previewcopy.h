// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview frame's copy of a photo straight from its JPEG bytes: decoded at the reduced size
// the frame needs, or taken from the EXIF thumbnail, turned upright. And a thread that reads a
// photo and makes its preview (the line under the frame and the frame's copy), so that the window
// never waits on the disk or the decoder. Uses QtGui, no widgets.

#include "datetext/datetext.h"
#include "datetext/photodate.h"
#include "pipeline/pipeline.h"

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // The bytes are a JpegPicture's, checked by jpegprecheck when it loaded them.
    bool checked = false;
};

// The photo decoded at the smallest of libjpeg's scales that still covers `size` (upright),
// turned upright and resampled to `size` (a HEIF photo: decoded whole by libheif, upright, and
// resampled). Throws what decoding throws.
QImage PreviewCopy(const PreviewSource& source);

// The EXIF thumbnail (a HEIF photo: the container's thumbnail), turned upright and resampled to
// `size`; a null image when there is none or it cannot be decoded.
QImage ThumbnailCopy(const PreviewSource& source);

// The photo to preview and what its date text is made with.
struct PreviewRequest {
    std::string path;
    DateChoice choice;
    DateTextContext context;
};

// What the window shows of a photo: the upright picture's size and the date text for the line
// under the frame, and the frame's copy.
struct PhotoPreview {
    int width = 0, height = 0;
    std::string dateText;
    DateSource dateSource = DateSource::None;
    QImage copy;
    // The copy is the EXIF thumbnail (or empty), standing in while the photo's own copy is made.
    bool stopgap = false;
};

// Reads the photo once (PhotoJob::Load and MakeDateText) and makes its frame copy (PreviewCopy).
// A progressive or HEIF photo, slow to decode even scaled, is first sent with its thumbnail as
// a stopgap. Throws what reading, dating and decoding throw (after the stopgap, if one was sent).
void MakePhotoPreview(const PreviewRequest& request, const std::function<void(PhotoPreview)>& send);

// Makes MakePhotoPreview on a thread of its own. A new request replaces one not yet started.
class PreviewCopier {
public:
    // `done` is called on the copier's thread with the request's ticket and a preview (a stopgap,
    // then the photo's own) or the failure; it must not throw.
    using Done = std::function<void(int ticket, PhotoPreview preview, std::exception_ptr error)>;
    explicit PreviewCopier(Done done);
    ~PreviewCopier();  // waits for the preview being made
    PreviewCopier(const PreviewCopier&) = delete;
    PreviewCopier& operator=(const PreviewCopier&) = delete;

    void Request(int ticket, PreviewRequest request);

private:
    void Work();

    const Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::pair<int, PreviewRequest>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace stampora
