// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegpicture.h"

#include "jpeg/jpegcodec.h"
#include "jpeg/jpegfileio.h"
#include "jpeg/jpegprecheck.h"

#include <stdexcept>
#include <utility>

namespace stampora {

void JpegPicture::LoadFromFile(const std::string& path, fileio::FileIdentity* readFrom) {
    LoadFromMemory(jpegfileio::ReadWholeFile(path, jpegprecheck::CheckStartOfImage, readFrom));
}

void JpegPicture::LoadFromMemory(std::vector<std::uint8_t> bytes) { Hold(std::move(bytes), true); }

void JpegPicture::HoldEncoded(std::vector<std::uint8_t> bytes) { Hold(std::move(bytes), false); }

void JpegPicture::Hold(std::vector<std::uint8_t> bytes, bool photo) {
    Release();
    progressive_ = false;
    // An empty file is held as it is; decoding it reports libjpeg's "empty input".
    jpegcodec::HeaderFacts facts;
    std::vector<JpegSegment> segments;
    if (!bytes.empty()) {
        facts = jpegcodec::ReadHeader(bytes.data(), bytes.size(), &segments);
        // The one gate of every way a photo's picture is read (full, banded, preview, lossless):
        // the cheap refusals run once the header is known and before anything is decoded.
        if (photo)
            jpegprecheck::CheckBeforeDecode(bytes.data(), bytes.size(), maxPixels_);
    }
    bytes_ = std::move(bytes);
    segments_ = std::move(segments);
    hasBytes_ = true;
    width_ = facts.width;
    height_ = facts.height;
    progressive_ = facts.progressive;
    components_ = facts.components;
}

int JpegPicture::Width() const { return bitmap_ ? bitmap_->width : width_; }

int JpegPicture::Height() const { return bitmap_ ? bitmap_->height : height_; }

void JpegPicture::Decode() {
    if (bitmap_)
        return;
    // The held bytes passed jpegprecheck::CheckBeforeDecode when they were loaded.
    bitmap_ = jpegcodec::Decode(bytes_.data(), bytes_.size(), maxPixels_);
}

const WorkingBitmap& JpegPicture::Bitmap() const {
    if (!bitmap_)
        throw std::logic_error("JpegPicture holds no bitmap");
    return *bitmap_;
}

WorkingBitmap& JpegPicture::Bitmap() {
    if (!bitmap_)
        throw std::logic_error("JpegPicture holds no bitmap");
    return *bitmap_;
}

void JpegPicture::AssignBitmap(const WorkingBitmap& bitmap) {
    WorkingBitmap copy = bitmap;  // first: `bitmap` may be our own
    AssignBitmap(std::move(copy));
}

void JpegPicture::AssignBitmap(WorkingBitmap&& bitmap) {
    WorkingBitmap taken = std::move(bitmap);  // first: `bitmap` may be our own
    Release();
    bitmap_ = std::move(taken);
    width_ = bitmap_->width;
    height_ = bitmap_->height;
}

void JpegPicture::Compress(const std::vector<JpegSegment>& segments) {
    std::vector<std::uint8_t>().swap(bytes_);
    hasBytes_ = false;
    if (bitmap_ && !bitmap_->Empty())
        jpegcodec::Encode(*bitmap_, quality_, progressive_, bytes_, segments);
    hasBytes_ = true;
}

void JpegPicture::SaveToFile(const std::string& path, const std::function<void()>& beforeRename,
                             fileio::ExistingFile existing) {
    if (!hasBytes_)
        Compress();
    jpegfileio::ReplaceFile(path, bytes_.data(), bytes_.size(), beforeRename, existing);
}

void JpegPicture::Release() {
    std::vector<std::uint8_t>().swap(bytes_);
    std::vector<JpegSegment>().swap(segments_);
    hasBytes_ = false;
    bitmap_.reset();
    width_ = 0;
    height_ = 0;
    components_ = 0;
}

}  // namespace stampora
