#pragma once
// One photo's JPEG bytes, header facts and decoded raster, on libjpeg's v6 interface.
// No window toolkit here. Every failure is a std::runtime_error carrying the user's message.

#include "workingbitmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stampora {

class JpegPicture {
public:
    JpegPicture() = default;

    // Reads the whole file, drops any Bitmap, parses the header of a non-empty file.
    // "Cannot open file "<path>". <reason>" or "JPEG error #<n>".
    void LoadFromFile(const std::string& path);
    // The same for bytes already in memory.
    void LoadFromMemory(std::vector<std::uint8_t> bytes);

    int Width() const;
    int Height() const;
    bool Progressive() const { return progressive_; }

    // Decodes the held bytes at full size unless a Bitmap is already held.
    void Decode();
    bool HasBitmap() const { return bitmap_.has_value(); }
    const WorkingBitmap& Bitmap() const;      // precondition: HasBitmap()
    WorkingBitmap& Bitmap();
    // Drops bytes and Bitmap and holds a copy of `bitmap`; Progressive and Quality stay.
    void AssignBitmap(const WorkingBitmap& bitmap);
    void AssignBitmap(WorkingBitmap&& bitmap);

    std::uint8_t Quality() const { return quality_; }
    void SetQuality(std::uint8_t quality) { quality_ = quality; }

    // Replaces the held bytes by the encoding of Bitmap (empty when there is none).
    void Compress();
    // Compresses first when no bytes are held; replaces `path` safely (temporary file,
    // flush, rename). "Cannot create file "<path>". <reason>" on failure; the old file stays.
    void SaveToFile(const std::string& path);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    bool HasBytes() const { return hasBytes_; }
    void Release();

private:
    std::vector<std::uint8_t> bytes_;
    bool hasBytes_ = false;
    int width_ = 0, height_ = 0;
    bool progressive_ = false;
    std::uint8_t quality_ = 90;
    std::optional<WorkingBitmap> bitmap_;
};

// Turns a raster upright by an EXIF orientation value (1..8; anything else: unchanged).
WorkingBitmap OrientUpright(const WorkingBitmap& stored, int orientation);

}  // namespace stampora
