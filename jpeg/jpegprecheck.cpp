// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegprecheck.h"

#include "jpeg/jpegcodec.h"
#include "jpeg/jpegpicture.h"

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace stampora::jpegprecheck {
namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA;

struct Component {
    int id = 0, h = 1, v = 1;
};

struct Frame {
    bool found = false;
    bool arithmetic = false;   // SOF9, SOF10 (and the other arithmetic frames)
    bool progressive = false;  // SOF2, SOF10
    std::uint64_t width = 0, height = 0;
    std::vector<Component> components;
};

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

bool IsStandalone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

bool IsFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

Frame ReadFrame(std::uint8_t marker, const std::uint8_t* p, std::size_t length) {
    Frame frame;
    if (length < 6)
        return frame;
    frame.height = static_cast<std::uint64_t>(p[1] << 8 | p[2]);
    frame.width = static_cast<std::uint64_t>(p[3] << 8 | p[4]);
    const int count = p[5];
    if (length < 6 + 3u * static_cast<std::size_t>(count))
        return frame;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* c = p + 6 + 3 * i;
        frame.components.push_back({c[0], std::max(c[1] >> 4, 1), std::max(c[1] & 15, 1)});
    }
    frame.found = true;
    frame.arithmetic = marker >= 0xC8;
    frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    return frame;
}

// The fewest bits of entropy-coded data that a complete scan over `blocks` blocks can have.
//
// Huffman coding: every code is at least one bit long.
// - A sequential scan codes each block's DC difference and at least one AC code (the end of block,
//   or the last of its 63 coefficients): 2 bits a block.
// - A progressive DC scan: a DC code (first scan) or exactly one correction bit (refinement) a
//   block: 1 bit.
// - A progressive AC scan (first or refinement) may cover a run of up to 32767 blocks with one
//   end-of-band code: an EOB14 code of at least 1 bit and its 14 extra bits, 15 bits. A shorter run
//   of the class EOBn (2^n to 2^(n+1) - 1 blocks for 1 + n bits) covers fewer blocks per bit, so no
//   complete AC scan has fewer than 15 bits for every 32767 of its blocks.
//
// Arithmetic coding has no such floor: a run of most probable decisions codes as zero bits, and the
// encoder drops the zero bytes at the end of a scan, so a flat picture of any size takes a couple of
// hundred bytes of header and next to no data (the decoder's best case, a probability estimate of
// 1/32768, would still allow 32768 decisions per bit: a 500-megapixel picture in 90 bytes). The
// figure used for it is therefore a limit of the cost that a byte of data may cause rather than a
// proof: 1/8 bit per decision, of which a block needs two in a sequential scan (its DC difference
// and the end-of-block flag) and one in each progressive scan. A real photo has tens of bits per
// block; a cut-off real photo passes as long as a tenth of its data is there; a picture that is flat
// to the last block and arithmetic-coded falls below it and is refused like a stub.
std::uint64_t LeastScanBits(const Frame& frame, std::uint64_t blocks, int spectralStart) {
    if (frame.arithmetic)
        return blocks * (frame.progressive ? 1 : 2) / 8;
    if (!frame.progressive)
        return blocks * 2;
    if (spectralStart == 0)
        return blocks;
    return blocks * 15 / 32767;
}

// The 8x8 blocks that a scan of the components `ids` covers; 0 when the scan names a component
// the frame lacks.
std::uint64_t ScanBlocks(const Frame& frame, const std::vector<int>& ids) {
    int hMax = 1, vMax = 1;
    for (const Component& c : frame.components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    std::uint64_t blocks = 0;
    for (const int id : ids) {
        const auto c = std::find_if(frame.components.begin(), frame.components.end(),
                                    [id](const Component& k) { return k.id == id; });
        if (c == frame.components.end())
            return 0;
        if (ids.size() == 1) {
            const std::uint64_t w = CeilDiv(frame.width * static_cast<std::uint64_t>(c->h), hMax);
            const std::uint64_t h = CeilDiv(frame.height * static_cast<std::uint64_t>(c->v), vMax);
            blocks = CeilDiv(w, 8) * CeilDiv(h, 8);
        } else {
            blocks += CeilDiv(frame.width, 8u * hMax) * CeilDiv(frame.height, 8u * vMax) *
                      static_cast<std::uint64_t>(c->h * c->v);
        }
    }
    return blocks;
}

}  // namespace

void CheckStartOfImage(const std::uint8_t* head, std::size_t size) {
    if (size == 0)
        return;
    if (size < 2 || head[0] != 0xFF || head[1] != kSoi)
        throw JpegError(jpegcodec::Release6MessageCode(JERR_NO_SOI));
}

Structure ReadStructure(const std::uint8_t* data, std::size_t size) {
    Structure out;
    Frame frame;
    bool frameJudged = false;
    std::uint64_t lastScanBits = 0, lastScanLeastBits = 0;  // of the scan met last
    std::size_t at = 2;                                     // after the start-of-image marker
    while (at + 1 < size) {
        // Find the next marker, as libjpeg does: skip stray bytes and fill bytes.
        if (data[at] != 0xFF) {
            const void* next = std::memchr(data + at, 0xFF, size - at);
            if (!next)
                break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        if (marker == kEoi)
            break;
        if (marker == 0x00 || IsStandalone(marker))
            continue;
        if (at + 2 > size)
            break;
        const std::size_t length = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
        if (length < 2)
            break;
        const std::uint8_t* body = data + at + 2;
        const std::size_t bodyLength = std::min(length - 2, size - at - 2);
        if (IsFrame(marker) && !frame.found) {
            frame = ReadFrame(marker, body, bodyLength);
            out.pixels = frame.width * frame.height;
            // Only the layouts the decoder takes (one or three components) are judged.
            const std::size_t count = frame.components.size();
            frameJudged = frame.found && frame.width > 0 && frame.height > 0 && (count == 1 || count == 3);
            out.frameKnown = frameJudged;
            out.arithmetic = frame.arithmetic;
        }
        at += length;
        if (marker != kSos)
            continue;
        ++out.scans;
        // The entropy-coded data runs to the next marker other than a restart marker.
        std::size_t end = std::min(at, size);
        while (end < size) {
            const void* next = std::memchr(data + end, 0xFF, size - end);
            if (!next) {
                end = size;
                break;
            }
            end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
            if (end + 1 >= size) {
                end = size;
                break;
            }
            const std::uint8_t after = data[end + 1];
            if (after != 0x00 && !(after >= 0xD0 && after <= 0xD7) && after != 0xFF)
                break;
            end += after == 0xFF ? 1 : 2;
        }
        // The scan before this one was complete: its data ended at this scan's header, not at the
        // end of the file. Huffman coding gives no complete scan fewer bits than its least.
        if (frameJudged && !frame.arithmetic && lastScanBits < lastScanLeastBits)
            out.shortCompleteScan = true;
        lastScanBits = static_cast<std::uint64_t>(end > at ? end - at : 0) * 8;
        lastScanLeastBits = 0;
        out.dataBits += lastScanBits;
        if (frameJudged && bodyLength >= 1) {
            const int count = body[0];
            std::vector<int> ids;
            for (int i = 0; i < count && 1u + 2u * i < bodyLength; ++i) ids.push_back(body[1 + 2 * i]);
            const std::size_t after = 1u + 2u * static_cast<std::size_t>(count);
            const int spectralStart = bodyLength > after ? body[after] : 0;
            lastScanLeastBits = LeastScanBits(frame, ScanBlocks(frame, ids), spectralStart);
            out.leastBits += lastScanLeastBits;
        }
        at = end;
    }
    return out;
}

void CheckBeforeDecode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels) {
    if (size < 2 || data[0] != 0xFF || data[1] != kSoi)
        return;  // the decoder names it
    const Structure structure = ReadStructure(data, size);
    if (structure.scans > JpegPicture::kMaxScans)
        throw std::runtime_error("JPEG file has more than " + std::to_string(JpegPicture::kMaxScans) +
                                 " scans");
    if (structure.pixels > maxPixels)
        return;
    if (structure.frameKnown &&
        (structure.shortCompleteScan || structure.dataBits * 10 < structure.leastBits))
        throw std::runtime_error("Damaged JPEG file: its data ends long before the picture it declares");
}

}  // namespace stampora::jpegprecheck
