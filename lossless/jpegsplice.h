// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entropy-coded data of a one-scan baseline (Huffman, sequential) JPEG, changed in place: the
// MCUs of one rectangle are Huffman-decoded and kept as coefficients; on writing, the data before
// them is copied as it stands, the changed MCUs and the MCU after each changed run (whose DC
// difference changes) are coded anew with the file's own Huffman tables, and the rest is copied
// bit-shifted, stuffing redone. Where the file has restart markers only the intervals holding
// changed MCUs are decoded and rewritten; the others are copied byte for byte.
// Plain C++: no libjpeg, no window toolkit. Failures are reported, never thrown.

#include "raster/workingbitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stampora::lossless {

struct SpliceHuffmanTable {
    bool present = false;
    std::uint8_t bits[17] = {};  // bits[n]: how many codes of n bits
    std::uint8_t values[256] = {};
};

struct SpliceComponent {
    int h = 1, v = 1;  // sampling factors; blocks of the component in one MCU of an interleaved scan
    int dcTable = 0, acTable = 0;
};

// The scan as the file's header describes it. Components in the scan's order, which must be the
// frame's order.
struct SpliceLayout {
    std::vector<SpliceComponent> components;
    int mcusPerRow = 0, mcuRows = 0;
    int restartInterval = 0;  // MCUs; 0: no restart markers
    SpliceHuffmanTable dc[4], ac[4];
    std::size_t scanStart = 0;  // offset of the first entropy-coded byte
    bool Interleaved() const { return components.size() > 1; }
};

class EntropySplice {
public:
    EntropySplice();
    ~EntropySplice();
    EntropySplice(const EntropySplice&) = delete;
    EntropySplice& operator=(const EntropySplice&) = delete;

    // Decodes the MCUs [mcuLeft, mcuRight) x [mcuTop, mcuBottom) (and what precedes them in their
    // restart intervals) of the data (which must outlive this object). False, with the reason, on
    // data that does not decode cleanly or tables that cannot be used.
    bool Decode(const std::uint8_t* data, std::size_t size, const SpliceLayout& layout, int mcuLeft,
                int mcuTop, int mcuRight, int mcuBottom, std::string& reason);

    // The coefficients (natural order) of a block of the decoded MCUs: `component` in the scan's
    // order, `row` and `column` in the component's blocks. Null outside them.
    std::int16_t* Block(int component, int row, int column);

    // Appends the scan's entropy-coded data, with the decoded MCUs as changed since, and the end
    // of image marker. False, with the reason, where a Huffman table has no code for a value.
    bool Write(std::vector<std::uint8_t>& out, std::string& reason) const;

    struct Tables;  // the Huffman tables made ready for decoding and encoding

private:
    bool Changed(long long mcu) const;  // decoded, kept and coded anew on writing
    long long Slot(long long mcu) const;

    std::unique_ptr<Tables> tables_;
    const std::uint8_t* data_ = nullptr;
    SpliceLayout layout_;
    int blocksInMcu_ = 0;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    long long totalMcus_ = 0;
    // Restart intervals (one without restart markers): where each one's coded data starts and the
    // offset of the marker that ends it.
    std::vector<std::size_t> intervalStart_, intervalEnd_;
    std::size_t endOfImage_ = 0;  // offset of the EOI marker
    int firstInterval_ = 0, lastInterval_ = -1;
    long long firstMcu_ = 0, lastMcu_ = -1;  // the decoded MCUs
    PixelBytes bits_;  // their intervals' data, unstuffed, each byte-aligned (kept pages)
    // Per run of bits_ between two 0xFF bytes of the data: its first byte's index in bits_ and
    // its offset in the data.
    std::vector<std::pair<std::size_t, std::size_t>> sourceOf_;
    std::vector<std::uint64_t> mcuStart_, mcuEnd_;  // bit positions in bits_, per decoded MCU
    std::vector<std::int16_t> kept_;                // the changed MCUs' blocks
    std::vector<int> keptPredictors_;               // their DC predictors before them, as decoded
    std::vector<long long> slotOf_;                 // per decoded MCU: its place in kept_, or -1
};

}  // namespace stampora::lossless
