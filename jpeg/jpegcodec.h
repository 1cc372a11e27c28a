// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The libjpeg binding behind JpegPicture. Each libjpeg stage runs in its own small function
// that owns nothing with a destructor; libjpeg's error_exit longjmps back into it, it returns
// a status, and the C++ side (which owns the libjpeg objects) releases them and throws.
// No libjpeg type appears here, so callers need not include jpeglib.h.

#include "jpeg/jpegsegment.h"
#include "raster/workingbitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace stampora::jpegcodec {

struct HeaderFacts {
    int width = 0;
    int height = 0;
    bool progressive = false;  // more than one scan
    int components = 0;        // stored colour components
};

// Parses the header of a JPEG held in memory (an image required). Throws JpegError.
// With `segments`, the application segments (APP0..APP15) and comments met before the first scan
// are copied into it, in file order (a segment cut off by the file's end is left out).
HeaderFacts ReadHeader(const std::uint8_t* data, std::size_t size,
                       std::vector<JpegSegment>* segments = nullptr);

// Decodes at full size: three-component photos to 24 bits (blue, green, red), grayscale
// photos to 8 bits with a palette of 236 grays (Floyd-Steinberg dithered). Throws JpegError,
// or std::runtime_error for refused pictures (colour space, pixel count, scan count).
WorkingBitmap Decode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels);

// Encodes a 24- or 8-bit raster as a three-component JFIF into `out` (replaced); `segments` are
// written as they are right after the JFIF segment, in their order.
// Throws JpegError, or std::invalid_argument for a raster whose fields disagree or a segment
// too long for a JPEG file or neither an application segment nor a comment.
void Encode(const WorkingBitmap& bitmap, std::uint8_t quality, bool progressive,
            std::vector<std::uint8_t>& out, const std::vector<JpegSegment>& segments = {});

// Decode a band of rows at a time, with the same pixels and palette as Decode: what a caller
// needs that never holds the whole raster. Throws as JpegPicture::Decode does (the refusals,
// the cheap ones of jpegprecheck included, from the constructor, before any row).
class RowDecoder {
public:
    RowDecoder(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels);
    ~RowDecoder();
    RowDecoder(const RowDecoder&) = delete;
    RowDecoder& operator=(const RowDecoder&) = delete;

    int Width() const;
    int Height() const;
    int BitsPerPixel() const;                          // 24 or 8, as Decode's raster
    const std::vector<PaletteEntry>& Palette() const;  // 8 bits only
    int NextRow() const;
    // Decodes the next `count` rows (at most Height() - NextRow()) into `rows`, each at least
    // Width() * BitsPerPixel() / 8 bytes.
    void Read(std::uint8_t* const* rows, int count);
    // After the last row: reads to the end of the data (where a damaged file fails as in Decode).
    void Finish();

private:
    struct Session;
    std::unique_ptr<Session> s_;
};

// Encodes rows as they come, with the same bytes as Encode of the whole raster.
class RowEncoder {
public:
    // `palette` for 8-bit rows (indices past its end come out black). The output goes to `out`,
    // with `segments` after the JFIF segment.
    RowEncoder(int width, int height, int bitsPerPixel, const std::vector<PaletteEntry>& palette,
               std::uint8_t quality, bool progressive, PixelBytes& out,
               const std::vector<JpegSegment>& segments = {});
    ~RowEncoder();
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    int NextRow() const;
    void Write(const std::uint8_t* const* rows, int count);
    // After the last row: `out` holds the whole file at its exact size.
    void Finish();

private:
    struct Session;
    std::unique_ptr<Session> s_;
};

// libjpeg-turbo's message code in release 6b's numbering. Codes that release 6b did not have
// are numbered on from the end of its table (124, 125, ...) in the order of the library at hand.
int Release6MessageCode(int libraryCode);

}  // namespace stampora::jpegcodec
