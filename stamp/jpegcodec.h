#pragma once
// The libjpeg binding behind JpegPicture. Each libjpeg stage runs in its own small function
// that owns nothing with a destructor; libjpeg's error_exit longjmps back into it, it returns
// a status, and the C++ side (which owns the libjpeg objects) releases them and throws.
// No libjpeg type appears here, so callers need not include jpeglib.h.

#include "jpegsegment.h"
#include "workingbitmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stampora::jpegcodec {

struct HeaderFacts {
    int width = 0;
    int height = 0;
    bool progressive = false;  // more than one scan
};

// Parses the header of a JPEG held in memory (an image required). Throws JpegError.
// With `segments`, the APP1, APP2 and APP13 segments met before the first scan are copied into it,
// in file order (a segment cut off by the file's end is left out).
HeaderFacts ReadHeader(const std::uint8_t* data, std::size_t size,
                       std::vector<JpegSegment>* segments = nullptr);

// Decodes at full size: three-component photos to 24 bits (blue, green, red), grayscale
// photos to 8 bits with a palette of 236 grays (Floyd-Steinberg dithered). Throws JpegError,
// or std::runtime_error for refused pictures (colour space, pixel count, scan count).
WorkingBitmap Decode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels);

// Encodes a 24- or 8-bit raster as a three-component JFIF into `out` (replaced); `segments` are
// written as they are right after the JFIF segment, in their order.
// Throws JpegError, or std::invalid_argument for a raster whose fields disagree or a segment
// too long for a JPEG file.
void Encode(const WorkingBitmap& bitmap, std::uint8_t quality, bool progressive,
            std::vector<std::uint8_t>& out, const std::vector<JpegSegment>& segments = {});

// libjpeg-turbo's message code in release 6b's numbering. Codes that release 6b did not have
// are numbered on from the end of its table (124, 125, ...) in the order of the library at hand.
int Release6MessageCode(int libraryCode);

}  // namespace stampora::jpegcodec
