// SPDX-License-Identifier: GPL-3.0-or-later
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
    int scans = 0;                // start-of-scan markers before the end of the image (or data)
    std::uint64_t pixels = 0;     // width x height of the first frame header
    bool frameKnown = false;      // a frame header of a layout the data rule judges was found
    bool arithmetic = false;      // its data is arithmetic-coded
    std::uint64_t leastBits = 0;  // the fewest bits of data that all its scans need together
    std::uint64_t dataBits = 0;   // bits of entropy-coded data that its scans have together
    // A Huffman-coded scan followed by another scan had fewer bits than it needs at the least.
    bool shortCompleteScan = false;
};
Structure ReadStructure(const std::uint8_t* data, std::size_t size);

// Refuses, by walking the markers only:
// - more than JpegPicture::kMaxScans scans: "JPEG file has more than 500 scans";
// - a stub, a file whose scans together have fewer bits of entropy-coded data than a tenth of what
//   they need at the least for the picture it declares (every scan over every block it covers, at
//   the fewest bits a block can take in that scan's coding), or a Huffman-coded file with a scan
//   that is followed by another scan but has fewer bits than it needs at the least:
//   "Damaged JPEG file: its data ends long before the picture it declares". A complete Huffman-coded
//   file always has those bits however well it compresses; a file cut off late has a tenth of them,
//   and only its last scan is cut. For arithmetic coding, which has no such floor, the figure is a
//   limit of cost per byte that real photos clear many times over (see jpegprecheck.cpp).
// Pictures of more than `maxPixels` pixels and colour layouts the decoder refuses are left to the
// decoder, which names them.
//
// Every way of reading a photo's picture passes here before anything is decoded or allocated for
// it: JpegPicture::LoadFromMemory (and so LoadFromFile and PhotoJob::Load, whatever the stamping
// mode), and the decoders that take bytes from elsewhere (the scaled and row-wise decoders).
void CheckBeforeDecode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels);

}  // namespace stampora::jpegprecheck
