// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One photo's JPEG bytes, header facts and decoded raster, on libjpeg's v6 interface.
// No window toolkit here. Every failure is a std::runtime_error carrying the user's message.

#include "jpeg/jpegsegment.h"
#include "fileio/fileidentity.h"
#include "fileio/fileio.h"
#include "raster/workingbitmap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stampora {

// An error reported by libjpeg: "JPEG error #<code>", the code in the numbering of
// libjpeg release 6b's message table (53: not a JPEG file, 42: empty input).
class JpegError : public std::runtime_error {
public:
    explicit JpegError(int code);
    int Code() const { return code_; }

private:
    int code_;
};

class JpegPicture {
public:
    JpegPicture() = default;

    // Reads the whole file, drops any Bitmap, parses the header of a non-empty file.
    // "Cannot open file "<path>". <reason>" (a folder, FIFO or device is refused at once),
    // "Cannot read file "<path>". <reason>" or "JPEG error #<n>"; on failure nothing is held.
    // A file that does not begin with a start-of-image marker is refused after its first bytes
    // ("JPEG error #53"), never read whole. `readFrom`: as jpegfileio::ReadWholeFile gives it.
    void LoadFromFile(const std::string& path, fileio::FileIdentity* readFrom = nullptr);
    // The same for bytes already in memory.
    // Both refuse, once the header is parsed and before anything is decoded, what
    // jpegprecheck::CheckBeforeDecode refuses (more than kMaxScans scans, a stub whose data ends
    // long before the picture it declares), with MaxPixels() as set at the time: every stamping
    // mode (full, banded, preview, lossless) reads the photo through here.
    void LoadFromMemory(std::vector<std::uint8_t> bytes);
    // Holds bytes that this program's encoder wrote (a lossless stamp's output) as LoadFromMemory
    // holds a photo's, without the cheap refusals, which are for photos read from elsewhere.
    void HoldEncoded(std::vector<std::uint8_t> bytes);

    // The application segments (APP0..APP15) and comments of the loaded file's header, in file
    // order; handed over once, and dropped with the bytes.
    std::vector<JpegSegment> TakeSegments() { return std::move(segments_); }

    int Width() const;
    int Height() const;
    bool Progressive() const { return progressive_; }
    // The loaded file's stored colour components (1 gray, 3 YCbCr or RGB, 4 CMYK); 0 without one.
    int StoredComponents() const { return components_; }

    // Decodes the held bytes at full size unless a Bitmap is already held.
    // Refuses pictures of more than MaxPixels() pixels ("Image too large: <w> x <h> pixels")
    // and colour spaces other than one-component gray
    // and three-component YCbCr or RGB ("Unsupported JPEG colour space: CMYK").
    void Decode();
    bool HasBitmap() const { return bitmap_.has_value(); }
    const WorkingBitmap& Bitmap() const;  // precondition: HasBitmap()
    WorkingBitmap& Bitmap();
    // Drops bytes and Bitmap and holds a copy of `bitmap`; Progressive and Quality stay.
    void AssignBitmap(const WorkingBitmap& bitmap);
    void AssignBitmap(WorkingBitmap&& bitmap);

    std::uint8_t Quality() const { return quality_; }
    void SetQuality(std::uint8_t quality) { quality_ = quality; }

    // Replaces the held bytes by the encoding of Bitmap (empty when there is none), with
    // `segments` written as they are after the JFIF segment.
    void Compress(const std::vector<JpegSegment>& segments = {});
    // Compresses first when no bytes are held; replaces `path` safely (temporary file,
    // flush, rename). "Cannot create file "<path>". <reason>" when it cannot be created,
    // "Cannot write file "<path>". <reason>" when writing fails; the old file stays.
    // `beforeRename` runs right before the new file takes the place of `path`; an exception from
    // it leaves the old file as it was. `existing`: as jpegfileio::ReplaceFile has it (Keep: a
    // file at `path`, even one that appeared meanwhile, stays and the save fails).
    void SaveToFile(const std::string& path, const std::function<void()>& beforeRename = {},
                    fileio::ExistingFile existing = fileio::ExistingFile::Replace);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    bool HasBytes() const { return hasBytes_; }
    void Release();

    static constexpr std::uint64_t kDefaultMaxPixels = 500'000'000;
    static constexpr int kMaxScans = 500;
    std::uint64_t MaxPixels() const { return maxPixels_; }
    void SetMaxPixels(std::uint64_t pixels) { maxPixels_ = pixels; }

private:
    void Hold(std::vector<std::uint8_t> bytes, bool photo);

    std::vector<std::uint8_t> bytes_;
    std::vector<JpegSegment> segments_;
    bool hasBytes_ = false;
    int width_ = 0, height_ = 0;
    bool progressive_ = false;
    int components_ = 0;
    std::uint8_t quality_ = 90;
    std::optional<WorkingBitmap> bitmap_;
    std::uint64_t maxPixels_ = kDefaultMaxPixels;
};

// Turns a raster upright by an EXIF orientation value (1..8; anything else: unchanged).
WorkingBitmap OrientUpright(const WorkingBitmap& stored, int orientation);

// Where the upright picture's pixel (x, y) lies in a stored picture of width x height with that
// orientation.
struct PixelPlace {
    int x = 0, y = 0;
};
PixelPlace StoredPixel(int orientation, int width, int height, int x, int y);

// The orientation that turns the upright picture back into the stored one (6 and 8 swap; the
// others undo themselves).
int InverseOrientation(int orientation);

}  // namespace stampora
