// SPDX-License-Identifier: GPL-3.0-or-later
#include "lossless/jpegsplice.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace stampora::lossless {
namespace {

// Zig-zag position -> natural (row-major) position.
constexpr int kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr int kLookBits = 12;
constexpr int kSkipBits = 13;

// A Huffman table made ready for decoding (a lookup of the first kLookBits bits, then the
// canonical code's per-length limits) and for encoding (code and length per value).
struct Huffman {
    std::uint16_t lookup[1 << kLookBits] = {};  // length << 8 | value; 0: longer code
    int maxCode[18] = {};                       // the largest code of each length, -1 for none
    int valueOffset[17] = {};
    std::uint8_t values[256] = {};
    std::uint16_t code[256] = {};
    std::uint8_t length[256] = {};  // 0: no code
    // For AC codes: a code and its value bits within the first kLookBits bits at once, as
    // value << 16 | symbol << 8 | their length; or symbol << 8 | 0x80 | the code's length where
    // the value bits go further; 0: a longer code.
    std::uint32_t withValue[1 << kLookBits] = {};
    // For AC codes, passing over coefficients without their values: as many whole codes with
    // their value bits as the first kSkipBits bits hold, up to and including an end of block, as
    // their length | how many coefficients they cover << 4 | 0x800 where they end the block; 0
    // where the first code and its value bits go further.
    std::uint16_t skip[1 << kSkipBits] = {};

    void BuildSkip() {
        for (std::uint32_t bits = 0; bits < (1u << kSkipBits); ++bits) {
            int used = 0, covered = 0;
            bool endsBlock = false;
            while (used < kSkipBits) {
                const std::uint16_t entry =
                    lookup[((bits << used) & ((1u << kSkipBits) - 1)) >> (kSkipBits - kLookBits)];
                const int n = entry >> 8, symbol = entry & 0xFF, size = symbol & 15;
                if (!entry || used + n + size > kSkipBits)
                    break;
                const int run = symbol >> 4;
                if (size == 0 && run != 15) {  // an end of block
                    used += n;
                    endsBlock = true;
                    break;
                }
                const int more = size == 0 ? 16 : run + 1;
                if (covered + more > 63)
                    break;
                used += n + size;
                covered += more;
            }
            skip[bits] = used ? static_cast<std::uint16_t>(used | covered << 4 | (endsBlock ? 0x800 : 0)) : 0;
        }
    }

    void BuildWithValue() {
        for (std::uint32_t bits = 0; bits < (1u << kLookBits); ++bits) {
            const std::uint16_t entry = lookup[bits];
            if (!entry)
                continue;
            const int n = entry >> 8, symbol = entry & 0xFF, size = symbol & 15;
            if (n + size > kLookBits) {  // the code alone, its value bits to be read
                withValue[bits] =
                    static_cast<std::uint32_t>(symbol) << 8 | 0x80u | static_cast<std::uint32_t>(n);
                continue;
            }
            int value = 0;
            if (size) {
                value = static_cast<int>((bits >> (kLookBits - n - size)) & ((1u << size) - 1));
                if (value < (1 << (size - 1)))
                    value += 1 - (1 << size);
            }
            withValue[bits] = static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)) << 16 |
                              static_cast<std::uint32_t>(symbol) << 8 | static_cast<std::uint32_t>(n + size);
        }
    }

    bool Build(const SpliceHuffmanTable& table) {
        int count = 0;
        for (int n = 1; n <= 16; ++n) count += table.bits[n];
        if (!table.present || count > 256)
            return false;
        std::memcpy(values, table.values, static_cast<std::size_t>(count));
        int next = 0, k = 0;
        for (int n = 1; n <= 16; ++n) {
            valueOffset[n] = k - next;
            for (int i = 0; i < table.bits[n]; ++i, ++k, ++next) {
                if (next >= (1 << n) - 1)
                    return false;  // more codes than the length has (the all-ones code is reserved)
                const std::uint8_t value = values[k];
                if (length[value] != 0)
                    return false;  // a value coded twice
                code[value] = static_cast<std::uint16_t>(next);
                length[value] = static_cast<std::uint8_t>(n);
                if (n <= kLookBits) {
                    const int shift = kLookBits - n;
                    for (int fill = 0; fill < (1 << shift); ++fill)
                        lookup[(next << shift) | fill] = static_cast<std::uint16_t>(n << 8 | value);
                }
            }
            maxCode[n] = table.bits[n] ? next - 1 : -1;
            next <<= 1;
        }
        maxCode[17] = 0x7fffffff;
        return true;
    }
};

// How far past its data's end a block of damaged data can read before that is seen: 64 codes of
// 16 bits and their 16 value bits.
constexpr std::size_t kReadPast = 64 * 4 + 8;

// Bits read from unstuffed data, which has kReadPast zero bytes after its end: a 64-bit window
// on the data from the next bit on, of which at least 32 bits are valid before each code.
class BitReader {
public:
    BitReader(const std::uint8_t* bytes, std::uint64_t position) : bytes_(bytes), position_(position) {
        Refill();
    }
    std::uint64_t Position() const { return position_; }

    std::uint32_t Peek(int count) const {  // count <= 32
        return static_cast<std::uint32_t>(window_ >> (64 - count));
    }
    void Skip(int count) {
        window_ <<= count;
        valid_ -= count;
        position_ += static_cast<std::uint64_t>(count);
    }
    // Makes at least 32 bits valid.
    void Fill() {
        if (valid_ < 32)
            Refill();
    }
    // Makes at least `count` bits valid.
    void FillFor(int count) {
        if (valid_ < count)
            Refill();
    }
    std::uint32_t Get(int count) {  // count <= 16 after Fill, 0 allowed
        if (count == 0)
            return 0;
        const std::uint32_t value = Peek(count);
        Skip(count);
        return value;
    }

    // The next value of `table`, or -1 for a code the table does not have.
    int Decode(const Huffman& table) {
        Fill();
        const std::uint16_t entry = table.lookup[Peek(kLookBits)];
        if (entry) {
            Skip(entry >> 8);
            return entry & 0xFF;
        }
        int length = 0;
        const int value = DecodeLong(table, Peek(16), length);
        Skip(length);
        return value;
    }

    // A code longer than kLookBits bits at the start of `word` (16 bits): its value and length,
    // or -1. Takes no reader, so that the reader's state stays in registers.
    static int DecodeLong(const Huffman& table, std::uint32_t word, int& length) {
        for (int n = kLookBits + 1; n <= 16; ++n) {
            const int code = static_cast<int>(word >> (16 - n));
            if (code <= table.maxCode[n]) {
                length = n;
                return table.values[table.valueOffset[n] + code];
            }
        }
        length = 0;
        return -1;
    }

private:
    void Refill() {
        std::uint64_t word;
        std::memcpy(&word, bytes_ + (position_ >> 3), sizeof(word));
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        const int used = static_cast<int>(position_ & 7);
        window_ = word << used;
        valid_ = 64 - used;
    }

    const std::uint8_t* bytes_;
    std::uint64_t position_;
    std::uint64_t window_ = 0;
    int valid_ = 0;
};

int Extend(std::uint32_t bits, int size) {
    const int value = static_cast<int>(bits);
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

int SizeOf(int value) {
    int magnitude = value < 0 ? -value : value;
    int size = 0;
    while (magnitude) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

// Bits written as entropy-coded data: a 0x00 after every 0xFF byte.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Put(std::uint32_t bits, int count) {  // count <= 32
        if (count == 0)
            return;
        buffer_ = buffer_ << count | (bits & (count == 32 ? 0xFFFFFFFFu : (1u << count) - 1));
        filled_ += count;
        while (filled_ >= 8) {
            filled_ -= 8;
            const auto byte = static_cast<std::uint8_t>(buffer_ >> filled_);
            out_.push_back(byte);
            if (byte == 0xFF)
                out_.push_back(0);
        }
    }

    // Fills the last byte with one bits.
    void PadToByte() {
        if (filled_ % 8)
            Put(0xFF, 8 - filled_ % 8);
    }

    // The unstuffed bits [from, to) of `bytes`.
    void Copy(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t to) {
        if (from % 8 == 0 && filled_ == 0) {
            const std::uint8_t* p = bytes + from / 8;
            const std::uint8_t* end = bytes + to / 8;
            for (; p < end; ++p) {
                out_.push_back(*p);
                if (*p == 0xFF)
                    out_.push_back(0);
            }
            from = to / 8 * 8;
        }
        BitReader reader(bytes, from);
        while (from < to) {
            const int count = static_cast<int>(std::min<std::uint64_t>(32, to - from));
            reader.Fill();
            Put(reader.Peek(count), count);
            reader.Skip(count);
            from += static_cast<std::uint64_t>(count);
        }
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

bool EncodeBlock(BitWriter& writer, const Huffman& dc, const Huffman& ac, const std::int16_t* block,
                 int& predictor) {
    const int diff = block[0] - predictor;
    predictor = block[0];
    const int dcSize = SizeOf(diff);
    if (dcSize > 11 || !dc.length[dcSize])
        return false;
    writer.Put(dc.code[dcSize], dc.length[dcSize]);
    writer.Put(static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), dcSize);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = block[kNaturalOrder[k]];
        if (value == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            if (!ac.length[0xF0])
                return false;
            writer.Put(ac.code[0xF0], ac.length[0xF0]);
            run -= 16;
        }
        const int size = SizeOf(value);
        const int symbol = run << 4 | size;
        if (size > 10 || !ac.length[symbol])
            return false;
        writer.Put(ac.code[symbol], ac.length[symbol]);
        writer.Put(static_cast<std::uint32_t>(value < 0 ? value - 1 : value), size);
        run = 0;
    }
    if (run > 0) {
        if (!ac.length[0])
            return false;
        writer.Put(ac.code[0], ac.length[0]);
    }
    return true;
}

// The next DC difference, added to `predictor`. False on data that does not decode.
inline bool DecodeDc(BitReader& reader, const Huffman& dc, int& predictor) {
    reader.Fill();
    const std::uint32_t entry = dc.withValue[reader.Peek(kLookBits)];
    int size = 0, diff = 0;
    if (entry && !(entry & 0x80)) {  // the code and its value bits at once
        size = static_cast<int>(entry >> 8 & 0xFF);
        reader.Skip(static_cast<int>(entry & 0xFF));
        diff = static_cast<std::int16_t>(entry >> 16);
    } else {
        if (entry) {
            reader.Skip(static_cast<int>(entry & 0x7F));
            size = static_cast<int>(entry >> 8 & 0xFF);
        } else {
            size = reader.Decode(dc);
        }
        if (size >= 0 && size <= 11)
            diff = size ? Extend(reader.Get(size), size) : 0;
    }
    if (size < 0 || size > 11)
        return false;
    predictor += diff;
    return predictor >= -32768 && predictor <= 32767;
}

// One block into `block` (natural order, zeroed beforehand). False on data that does not decode.
inline bool DecodeBlock(BitReader& reader, const Huffman& dc, const Huffman& ac, int& predictor,
                        std::int16_t* block) {
    if (!DecodeDc(reader, dc, predictor))
        return false;
    block[0] = static_cast<std::int16_t>(predictor);
    for (int k = 1; k < 64; ++k) {
        reader.Fill();
        const std::uint32_t entry = ac.withValue[reader.Peek(kLookBits)];
        int symbol = 0, value = 0;
        if (entry & 0x80) {
            reader.Skip(static_cast<int>(entry & 0x7F));
            symbol = static_cast<int>(entry >> 8 & 0xFF);
            const int size = symbol & 15;
            value = size ? Extend(reader.Get(size), size) : 0;
        } else if (entry) {
            reader.Skip(static_cast<int>(entry & 0xFF));
            symbol = static_cast<int>(entry >> 8 & 0xFF);
            value = static_cast<std::int16_t>(entry >> 16);
        } else {
            symbol = reader.Decode(ac);
            if (symbol < 0)
                return false;
            const int size = symbol & 15;
            value = size ? Extend(reader.Get(size), size) : 0;
        }
        const int run = symbol >> 4;
        if ((symbol & 15) == 0) {
            if (run != 15)
                break;
            k += 15;
            continue;
        }
        k += run;
        if (k > 63)
            return false;
        block[kNaturalOrder[k]] = static_cast<std::int16_t>(value);
    }
    return true;
}

// One block passed over, as DecodeBlock reads it, keeping only its DC value: the AC codes are
// taken several at a time where the skip table holds them.
inline bool SkipBlock(BitReader& reader, const Huffman& dc, const Huffman& ac, int& predictor) {
    if (!DecodeDc(reader, dc, predictor))
        return false;
    int k = 1;
    while (k < 64) {
        reader.FillFor(kSkipBits);
        std::uint32_t bits = reader.Peek(kSkipBits);
        const std::uint16_t group = ac.skip[bits];
        const int covered = group >> 4 & 0x7F;
        if (group && k + covered <= 63) {
            reader.Skip(group & 15);
            if (group & 0x800)
                return true;
            k += covered;
            continue;
        }
        reader.Fill();
        bits = reader.Peek(kSkipBits);
        const std::uint32_t entry = ac.withValue[bits >> (kSkipBits - kLookBits)];
        int symbol = 0;
        if (entry & 0x80) {
            reader.Skip(static_cast<int>(entry & 0x7F));
            symbol = static_cast<int>(entry >> 8 & 0xFF);
            reader.Skip(symbol & 15);
        } else if (entry) {
            reader.Skip(static_cast<int>(entry & 0xFF));
            symbol = static_cast<int>(entry >> 8 & 0xFF);
        } else {
            symbol = reader.Decode(ac);
            if (symbol < 0)
                return false;
            reader.Skip(symbol & 15);
        }
        const int run = symbol >> 4;
        if ((symbol & 15) == 0) {
            if (run != 15)
                return true;
            k += 16;
            continue;
        }
        k += run + 1;
        if (k > 64)
            return false;
    }
    return true;
}

}  // namespace

struct EntropySplice::Tables {
    Huffman dc[4], ac[4];
};

namespace {

bool BuildTables(const SpliceLayout& layout, EntropySplice::Tables& tables) {
    bool built[2][4] = {};
    for (const SpliceComponent& c : layout.components) {
        if (c.dcTable < 0 || c.dcTable > 3 || c.acTable < 0 || c.acTable > 3)
            return false;
        if (!built[0][c.dcTable]) {
            if (!tables.dc[c.dcTable].Build(layout.dc[c.dcTable]))
                return false;
            tables.dc[c.dcTable].BuildWithValue();
        }
        if (!built[1][c.acTable]) {
            if (!tables.ac[c.acTable].Build(layout.ac[c.acTable]))
                return false;
            tables.ac[c.acTable].BuildWithValue();
            tables.ac[c.acTable].BuildSkip();
        }
        built[0][c.dcTable] = built[1][c.acTable] = true;
    }
    return true;
}

}  // namespace

EntropySplice::EntropySplice() = default;
EntropySplice::~EntropySplice() = default;

bool EntropySplice::Changed(long long mcu) const {
    if (mcu < 0 || mcu >= totalMcus_ || right_ <= left_ || bottom_ <= top_)
        return false;
    const long long row = mcu / layout_.mcusPerRow, column = mcu % layout_.mcusPerRow;
    const bool inRows = row >= top_ && row < bottom_;
    if (inRows && column >= left_ && column <= right_)
        return true;  // the region, and the MCU after it on its row
    // The MCU after a run that ends its row starts the next row.
    return right_ == layout_.mcusPerRow && column == 0 && row - 1 >= top_ && row - 1 < bottom_;
}

long long EntropySplice::Slot(long long mcu) const {
    if (mcu < firstMcu_ || mcu > lastMcu_)
        return -1;
    return slotOf_[static_cast<std::size_t>(mcu - firstMcu_)];
}

bool EntropySplice::Decode(const std::uint8_t* data, std::size_t size, const SpliceLayout& layout,
                           int mcuLeft, int mcuTop, int mcuRight, int mcuBottom, std::string& reason) {
    data_ = data;
    layout_ = layout;
    reason = "its picture data cannot be spliced";
    if (layout.components.empty() || layout.components.size() > 4 || layout.mcusPerRow <= 0 ||
        layout.mcuRows <= 0 || layout.restartInterval < 0 || layout.scanStart > size)
        return false;
    blocksInMcu_ = 0;
    for (const SpliceComponent& c : layout.components) {
        if (c.h < 1 || c.v < 1 || c.h > 4 || c.v > 4)
            return false;
        blocksInMcu_ += layout.Interleaved() ? c.h * c.v : 1;
    }
    if (blocksInMcu_ > 10)
        return false;
    tables_ = std::make_unique<Tables>();
    const Tables& tables = *tables_;
    if (!BuildTables(layout, *tables_)) {
        reason = "its Huffman tables cannot be used";
        return false;
    }
    totalMcus_ = static_cast<long long>(layout.mcusPerRow) * layout.mcuRows;
    left_ = std::clamp(mcuLeft, 0, layout.mcusPerRow);
    right_ = std::clamp(mcuRight, left_, layout.mcusPerRow);
    top_ = std::clamp(mcuTop, 0, layout.mcuRows);
    bottom_ = std::clamp(mcuBottom, top_, layout.mcuRows);

    // The restart intervals and the end of the scan, found by their markers.
    intervalStart_.assign(1, layout.scanStart);
    intervalEnd_.clear();
    endOfImage_ = 0;
    for (std::size_t at = layout.scanStart; endOfImage_ == 0;) {
        const void* ff = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
        if (!ff || static_cast<const std::uint8_t*>(ff) + 1 >= data + size) {
            reason = "its picture data has no end";
            return false;
        }
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data);
        const std::uint8_t marker = data[at + 1];
        if (marker == 0x00 || marker == 0xFF) {  // a stuffed 0xFF, or a fill byte
            at += marker == 0x00 ? 2 : 1;
            continue;
        }
        intervalEnd_.push_back(at);
        if (marker >= 0xD0 && marker <= 0xD7) {
            if (marker != 0xD0 + (intervalEnd_.size() - 1) % 8)
                return false;
            intervalStart_.push_back(at + 2);
            at += 2;
        } else if (marker == 0xD9) {
            endOfImage_ = at;
        } else {
            return false;  // another scan, or a marker this code does not carry over
        }
    }
    const long long interval = layout.restartInterval ? layout.restartInterval : totalMcus_;
    if (static_cast<long long>(intervalEnd_.size()) != (totalMcus_ + interval - 1) / interval)
        return false;

    // The changed MCUs run from the region's first to the MCU after its last.
    firstInterval_ = 0;
    lastInterval_ = -1;
    firstMcu_ = 0;
    lastMcu_ = -1;
    const bool any = right_ > left_ && bottom_ > top_;
    if (any) {
        const long long first = static_cast<long long>(top_) * layout.mcusPerRow + left_;
        const long long last =
            std::min(totalMcus_ - 1, static_cast<long long>(bottom_ - 1) * layout.mcusPerRow + right_);
        firstInterval_ = static_cast<int>(first / interval);
        lastInterval_ = static_cast<int>(last / interval);
        firstMcu_ = firstInterval_ * interval;
        lastMcu_ = std::min(totalMcus_, (lastInterval_ + 1) * interval) - 1;
    }

    // Their intervals' data, unstuffed; each interval's bits start at a byte. Where each run of
    // bytes between two 0xFF bytes came from is kept for writing.
    bits_.clear();
    sourceOf_.clear();
    std::vector<std::uint64_t> bitsStart, bitsEnd;
    std::size_t span = 0;
    if (lastInterval_ >= firstInterval_) {
        span = intervalEnd_[static_cast<std::size_t>(lastInterval_)] -
               intervalStart_[static_cast<std::size_t>(firstInterval_)];
    }
    bits_.resize(span + kReadPast);  // not zeroed: written below
    std::uint8_t* const unstuffed = bits_.data();
    std::size_t used = 0;
    for (int i = firstInterval_; i <= lastInterval_; ++i) {
        bitsStart.push_back(used * 8);
        const std::size_t end = intervalEnd_[static_cast<std::size_t>(i)];
        std::size_t at = intervalStart_[static_cast<std::size_t>(i)];
        sourceOf_.emplace_back(used, at);
        while (at < end) {
            const void* ff = std::memchr(data + at, 0xFF, end - at);
            const std::size_t run =
                ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data) : end;
            std::memcpy(unstuffed + used, data + at, run - at);
            used += run - at;
            at = run;
            if (at < end) {
                if (at + 1 < end && data[at + 1] == 0x00) {
                    unstuffed[used++] = 0xFF;  // and the stuffed zero left out
                    at += 2;
                } else {
                    ++at;  // a fill byte before the marker
                }
                sourceOf_.emplace_back(used, at);
            }
        }
        bitsEnd.push_back(used * 8);
    }
    std::memset(unstuffed + used, 0, kReadPast);
    bits_.resize(used + kReadPast);

    const long long decoded = lastMcu_ - firstMcu_ + 1;
    mcuStart_.assign(static_cast<std::size_t>(std::max(0LL, decoded)), 0);
    mcuEnd_.assign(mcuStart_.size(), 0);
    slotOf_.assign(mcuStart_.size(), -1);
    kept_.clear();
    keptPredictors_.clear();
    const std::size_t components = layout.components.size();
    // Per block of an MCU: its tables and its component.
    struct BlockCoding {
        const Huffman* dc;
        const Huffman* ac;
        int component;
    };
    std::vector<BlockCoding> coding;
    for (std::size_t c = 0; c < components; ++c) {
        const SpliceComponent& comp = layout.components[c];
        const int blocks = layout.Interleaved() ? comp.h * comp.v : 1;
        for (int b = 0; b < blocks; ++b)
            coding.push_back({&tables.dc[comp.dcTable], &tables.ac[comp.acTable], static_cast<int>(c)});
    }
    const long long firstChanged = static_cast<long long>(top_) * layout.mcusPerRow + left_;
    for (int i = firstInterval_; i <= lastInterval_; ++i) {
        const std::size_t index = static_cast<std::size_t>(i - firstInterval_);
        const std::uint64_t limit = bitsEnd[index];
        BitReader reader(bits_.data(), bitsStart[index]);
        int predictors[4] = {0, 0, 0, 0};
        const long long begin = i * interval, end = std::min(totalMcus_, begin + interval);
        for (long long mcu = begin; mcu < end; ++mcu) {
            const std::size_t at = static_cast<std::size_t>(mcu - firstMcu_);
            mcuStart_[at] = reader.Position();
            if (mcu < firstChanged || !Changed(mcu)) {
                for (const BlockCoding& block : coding) {
                    if (!SkipBlock(reader, *block.dc, *block.ac, predictors[block.component]) ||
                        reader.Position() > limit)
                        return false;  // undecodable, or ran into the marker
                }
                mcuEnd_[at] = reader.Position();
                continue;
            }
            slotOf_[at] = static_cast<long long>(keptPredictors_.size() / 4);
            keptPredictors_.insert(keptPredictors_.end(), predictors, predictors + 4);
            kept_.resize(kept_.size() + static_cast<std::size_t>(blocksInMcu_) * 64, 0);  // zeroed
            std::int16_t* out = kept_.data() + kept_.size() - static_cast<std::size_t>(blocksInMcu_) * 64;
            for (const BlockCoding& block : coding) {
                if (!DecodeBlock(reader, *block.dc, *block.ac, predictors[block.component], out) ||
                    reader.Position() > limit)
                    return false;
                out += 64;
            }
            mcuEnd_[at] = reader.Position();
        }
        if (limit - reader.Position() >= 8)
            return false;  // data after the interval's last MCU
    }
    return true;
}

std::int16_t* EntropySplice::Block(int component, int row, int column) {
    if (component < 0 || component >= static_cast<int>(layout_.components.size()) || row < 0 || column < 0)
        return nullptr;
    const SpliceComponent& comp = layout_.components[static_cast<std::size_t>(component)];
    long long mcu = 0;
    int inMcu = 0;
    if (layout_.Interleaved()) {
        mcu = static_cast<long long>(row / comp.v) * layout_.mcusPerRow + column / comp.h;
        if (column / comp.h >= layout_.mcusPerRow)
            return nullptr;
        for (int c = 0; c < component; ++c)
            inMcu += layout_.components[static_cast<std::size_t>(c)].h *
                     layout_.components[static_cast<std::size_t>(c)].v;
        inMcu += row % comp.v * comp.h + column % comp.h;
    } else {
        if (column >= layout_.mcusPerRow)
            return nullptr;
        mcu = static_cast<long long>(row) * layout_.mcusPerRow + column;
    }
    const long long slot = Slot(mcu);
    if (slot < 0)
        return nullptr;
    return kept_.data() +
           (static_cast<std::size_t>(slot) * blocksInMcu_ + static_cast<std::size_t>(inMcu)) * 64;
}

bool EntropySplice::Write(std::vector<std::uint8_t>& out, std::string& reason) const {
    if (!tables_ || endOfImage_ == 0) {
        reason = "its picture data was not decoded";
        return false;
    }
    if (lastMcu_ < firstMcu_) {  // nothing changed: the data as it stands
        out.insert(out.end(), data_ + layout_.scanStart, data_ + endOfImage_ + 2);
        return true;
    }
    const Tables& tables = *tables_;
    const long long interval = layout_.restartInterval ? layout_.restartInterval : totalMcus_;
    // Up to the byte holding the first changed MCU's first bit, the data as it stands; that byte's
    // bits before it from the decoded data.
    const long long firstChanged = static_cast<long long>(top_) * layout_.mcusPerRow + left_;
    const std::uint64_t headBits = mcuStart_[static_cast<std::size_t>(firstChanged - firstMcu_)];
    const auto source =
        std::upper_bound(sourceOf_.begin(), sourceOf_.end(), headBits / 8,
                         [](std::uint64_t byte, const std::pair<std::size_t, std::size_t>& run) {
                             return byte < run.first;
                         }) -
        1;
    const std::size_t at = source->second + static_cast<std::size_t>(headBits / 8 - source->first);
    out.insert(out.end(), data_ + layout_.scanStart, data_ + at);
    BitWriter writer(out);
    const int headRest = static_cast<int>(headBits % 8);
    writer.Put(static_cast<std::uint32_t>(bits_[headBits / 8] >> (8 - headRest)), headRest);
    int predictors[4] = {0, 0, 0, 0};
    bool previousCoded = false;
    for (long long mcu = firstChanged; mcu <= lastMcu_;) {
        if (mcu > firstChanged && mcu % interval == 0) {
            writer.PadToByte();
            out.push_back(0xFF);
            out.push_back(static_cast<std::uint8_t>(0xD0 + (mcu / interval - 1) % 8));
            previousCoded = false;
        }
        const long long slot = Slot(mcu);
        if (slot < 0) {  // a run of unchanged MCUs within the interval, copied
            long long last = mcu;
            while (last < lastMcu_ && Slot(last + 1) < 0 && (last + 1) % interval != 0) ++last;
            writer.Copy(bits_.data(), mcuStart_[static_cast<std::size_t>(mcu - firstMcu_)],
                        mcuEnd_[static_cast<std::size_t>(last - firstMcu_)]);
            previousCoded = false;
            mcu = last + 1;
            continue;
        }
        if (!previousCoded)
            std::copy_n(&keptPredictors_[static_cast<std::size_t>(slot) * 4], 4, predictors);
        const std::int16_t* block = kept_.data() + static_cast<std::size_t>(slot) * blocksInMcu_ * 64;
        for (std::size_t c = 0; c < layout_.components.size(); ++c) {
            const SpliceComponent& comp = layout_.components[c];
            const int blocks = layout_.Interleaved() ? comp.h * comp.v : 1;
            for (int b = 0; b < blocks; ++b, block += 64) {
                if (!EncodeBlock(writer, tables.dc[comp.dcTable], tables.ac[comp.acTable], block,
                                 predictors[c])) {
                    reason = "its Huffman tables have no code for a changed block";
                    return false;
                }
            }
        }
        previousCoded = true;
        ++mcu;
    }
    writer.PadToByte();
    // From the marker after the last rewritten interval (a restart marker or the end of image) on,
    // the data as it stands.
    out.insert(out.end(), data_ + intervalEnd_[static_cast<std::size_t>(lastInterval_)],
               data_ + endOfImage_ + 2);
    return true;
}

}  // namespace stampora::lossless
