/*
 * Judges a JPEG by its markers alone, without decoding a coefficient. ReadStructure hops from
 * marker to marker, takes size and sampling from the frame header, counts scans and measures the
 * first scan's entropy-coded bytes; MeasureFirstScan works out how many bits that scan needs at
 * the least. CheckBeforeDecode compares the two and throws, or returns and leaves the verdict to
 * the decoder. CheckStartOfImage needs only the first two bytes, so it can run before the rest is
 * read. No state is kept between calls.
 */
#include "stamp/jpegprecheck.h"

#include "stamp/jpegcodec.h"
#include "stamp/jpegpicture.h"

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
    bool huffman = false;      // SOF0, SOF1, SOF2
    bool progressive = false;  // SOF2
    std::uint64_t width = 0, height = 0;
    std::vector<Component> components;
};

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Markers without a length field: TEM (0x01) and the restart markers. Reading a length after them
// would throw the walk off.
bool IsStandalone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// 0xC4, 0xC8 and 0xCC lie in the range but are no frame headers: Huffman tables, a reserved code
// and arithmetic conditioning.
bool IsFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// `p` is the segment after its length bytes: precision, height, width, component count, then three
// bytes per component, so three components need 15 bytes. A header cut short returns with found
// false, though the size may already be filled in.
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
        // The sampling byte holds h in its high half and v in its low half, so 0x21 is 2 by 1. A
        // zero counts as 1.
        frame.components.push_back({c[0], std::max(c[1] >> 4, 1), std::max(c[1] & 15, 1)});
    }
    frame.found = true;
    frame.huffman = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
    frame.progressive = marker == 0xC2;
    return frame;
}

// The blocks a scan of `ids` covers, and the fewest bits per block of its Huffman codes.
void MeasureFirstScan(const Frame& frame, const std::vector<int>& ids, int spectralStart, Structure& out) {
    // Only the layouts the decoder takes (one or three components) are judged here.
    const std::size_t count = frame.components.size();
    if (!frame.found || !frame.huffman || frame.width == 0 || frame.height == 0 || ids.empty() ||
        (count != 1 && count != 3))
        return;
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
            return;
        // A scan of one component codes only the blocks its own samples fill; an interleaved one
        // codes whole MCUs. For 1600 x 1200 with 2x2 luma and 1x1 chroma, luma alone gives 200 *
        // 150 = 30000 blocks, and all three together 100 * 75 MCUs of 6 blocks, 45000.
        if (ids.size() == 1) {
            const std::uint64_t w = CeilDiv(frame.width * static_cast<std::uint64_t>(c->h), hMax);
            const std::uint64_t h = CeilDiv(frame.height * static_cast<std::uint64_t>(c->v), vMax);
            blocks = CeilDiv(w, 8) * CeilDiv(h, 8);
        } else {
            blocks += CeilDiv(frame.width, 8u * hMax) * CeilDiv(frame.height, 8u * vMax) *
                      static_cast<std::uint64_t>(c->h * c->v);
        }
    }
    // A sequential block needs a DC code and at least one AC code; a progressive DC scan one code
    // (or one correction bit) per block; an AC scan may cover thousands of blocks with one code.
    const std::uint64_t bitsPerBlock = !frame.progressive ? 2 : spectralStart == 0 ? 1 : 0;
    out.frameKnown = true;
    out.firstScanBlocks = blocks;
    out.firstScanMinimumBits = blocks * bitsPerBlock;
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
    std::size_t at = 2;  // after the start-of-image marker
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
        // Clipped to the data, as a length may point past the end; `at` itself may then pass
        // `size`, which ends the walk.
        const std::size_t bodyLength = std::min(length - 2, size - at - 2);
        if (IsFrame(marker) && !frame.found) {
            frame = ReadFrame(marker, body, bodyLength);
            out.pixels = frame.width * frame.height;
        }
        // Jumping the whole segment also skips a thumbnail inside an APP1 segment, so its frame
        // and scans are not counted.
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
            // 0xFF 0x00 is a data byte and a restart marker belongs to the scan, so both are
            // stepped over whole; of two 0xFF only the first is, since the second may start a
            // marker.
            end += after == 0xFF ? 1 : 2;
        }
        if (out.scans == 1 && bodyLength >= 1) {
            const int count = body[0];
            std::vector<int> ids;
            for (int i = 0; i < count && 1u + 2u * i < bodyLength; ++i) ids.push_back(body[1 + 2 * i]);
            const int spectralStart = bodyLength > 1u + 2u * count ? body[1 + 2 * count] : 0;
            MeasureFirstScan(frame, ids, spectralStart, out);
            out.firstScanBits = static_cast<std::uint64_t>(end > at ? end - at : 0) * 8;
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
    // 45000 sequential blocks need 90000 bits, so a first scan under 9000 bits (1125 bytes) is
    // refused. Unjudged layouts have frameKnown false, and a progressive AC scan has a minimum of
    // 0, so neither is refused here.
    if (structure.frameKnown && structure.firstScanBits * 10 < structure.firstScanMinimumBits)
        throw std::runtime_error("Damaged JPEG file: its data ends long before the picture it declares");
}

}  // namespace stampora::jpegprecheck
