#pragma once
// Cheap checks of a JPEG file before the costly steps: its first bytes before the whole file is
// read, and its marker structure before it is decoded. They refuse, in a few milliseconds and
// without large allocations, files whose decoding would cost gigabytes and minutes only to fail or
// to give a grey picture. No window toolkit here.

#include <cstddef>
#include <cstdint>

namespace stampora::jpegprecheck {

// The first bytes of a file (up to two; none for an empty file, which is let through as libjpeg's
// "empty input"). Anything but a start-of-image marker throws JpegError 53 (not a JPEG file), as
// libjpeg would have said after the whole file was read.
void CheckStartOfImage(const std::uint8_t* head, std::size_t size);

// What the marker walk found, for tests and the benchmark.
struct Structure {
    int scans = 0;
    std::uint64_t pixels = 0;  // width x height of the first frame header             // start-of-scan
                               // markers before the end of the image (or data)
    bool frameKnown = false;   // a frame header of a layout the stub rule reads was found
    std::uint64_t firstScanBlocks = 0;       // 8x8 blocks the first scan covers
    std::uint64_t firstScanMinimumBits = 0;  // the fewest bits that any complete first scan needs
    std::uint64_t firstScanBits = 0;         // bits of entropy-coded data that the first scan has
};
Structure ReadStructure(const std::uint8_t* data, std::size_t size);

// Refuses, by walking the markers only:
// - more than JpegPicture::kMaxScans scans: "JPEG file has more than 500 scans";
// - a stub, a Huffman-coded file whose first scan has fewer bits than a tenth of the picture
//   needs at the least (one bit per 8x8 block and code): "Damaged JPEG file: its data ends long
//   before the picture it declares". A complete file always has those bits however well it
//   compresses, and a file cut off late has them; arithmetic-coded files are not judged.
// Pictures of more than `maxPixels` pixels and colour layouts the decoder refuses are left to the
// decoder, which names them.
void CheckBeforeDecode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels);

}  // namespace stampora::jpegprecheck
