// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/exifrewrite.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace stampora {

namespace {

constexpr std::uint16_t kImageWidth = 0x0100;
constexpr std::uint16_t kImageLength = 0x0101;
constexpr std::uint16_t kStripOffsets = 0x0111;
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kStripByteCounts = 0x0117;
constexpr std::uint16_t kSubIfds = 0x014A;
constexpr std::uint16_t kThumbnailOffset = 0x0201;
constexpr std::uint16_t kThumbnailLength = 0x0202;
constexpr std::uint16_t kExifIfd = 0x8769;
constexpr std::uint16_t kGpsIfd = 0x8825;
constexpr std::uint16_t kPixelXDimension = 0xA002;
constexpr std::uint16_t kPixelYDimension = 0xA003;
constexpr std::uint16_t kInteropIfd = 0xA005;

constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kIfdType = 13;

// Bytes per value of each TIFF type; 0 for a type TIFF does not define.
std::uint64_t TypeSize(std::uint16_t type) {
    switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
        return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
        return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
        return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
        return 8;
    default:
        return 0;
    }
}

std::string Hex(std::uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

struct Range {
    std::uint64_t begin, end;
};

bool Overlap(const Range& a, const Range& b) { return a.begin < b.end && b.begin < a.end; }

enum class IfdKind { Zero, Exif, Gps, Interop };

// A TIFF block's bytes, read in its byte order ("MM": big-endian).
class TiffBytes {
protected:
    explicit TiffBytes(std::vector<std::uint8_t>& block) : b_(block) {}

    std::uint16_t U16(std::size_t at) const {
        return big_ ? static_cast<std::uint16_t>(b_[at] << 8 | b_[at + 1])
                    : static_cast<std::uint16_t>(b_[at + 1] << 8 | b_[at]);
    }
    std::uint32_t U32(std::size_t at) const {
        const std::uint32_t high = U16(big_ ? at : at + 2);
        const std::uint32_t low = U16(big_ ? at + 2 : at);
        return high << 16 | low;
    }

    std::vector<std::uint8_t>& b_;
    bool big_ = false;
};

class BlockRewriter : private TiffBytes {
public:
    // Without a size the orientation and the size tags stay as they are.
    BlockRewriter(std::vector<std::uint8_t>& block, std::optional<std::uint32_t> width,
                  std::optional<std::uint32_t> height)
        : TiffBytes(block),
          upright_(width && height),
          width_(width.value_or(0)),
          height_(height.value_or(0)) {
        if (b_.size() < 8)
            throw ExifRewriteError("the TIFF header is cut off");
        if (b_[0] == 'I' && b_[1] == 'I')
            big_ = false;
        else if (b_[0] == 'M' && b_[1] == 'M')
            big_ = true;
        else
            throw ExifRewriteError("no TIFF byte order mark");
        if (U16(2) != 42)
            throw ExifRewriteError("no TIFF header");
    }

    void Run() {
        kept_.push_back({0, 8});
        const std::uint32_t ifd0 = U32(4);
        const std::uint64_t nextField = WalkIfd(ifd0, IfdKind::Zero);
        const std::uint32_t ifd1 = U32(static_cast<std::size_t>(nextField));
        Put32(static_cast<std::size_t>(nextField), 0);
        if (ifd1 != 0 && visited_.count(ifd1) == 0)
            DropThumbnail(ifd1);
    }

private:
    void Put16(std::size_t at, std::uint16_t value) {
        b_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
        b_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(value);
    }
    void Put32(std::size_t at, std::uint32_t value) {
        Put16(at + (big_ ? 0 : 2), static_cast<std::uint16_t>(value >> 16));
        Put16(at + (big_ ? 2 : 0), static_cast<std::uint16_t>(value));
    }

    // The range of an IFD of `count` entries at `offset`, or nothing when it is not inside.
    bool IfdRange(std::uint32_t offset, Range& range) const {
        if (static_cast<std::uint64_t>(offset) + 2 > b_.size())
            return false;
        const std::uint64_t end = offset + 2 + 12ull * U16(offset) + 4;
        if (end > b_.size())
            return false;
        range = {offset, end};
        return true;
    }

    struct IfdEntry {
        std::size_t at;
        std::uint16_t tag, type;
        std::uint32_t values;
        std::uint64_t size;     // of its value; 0 for a type TIFF does not define
        std::uint64_t valueAt;  // in the value field itself when 4 bytes or fewer
    };

    // Entry `i` of the IFD at `ifd`, which IfdRange found inside the block.
    IfdEntry EntryOf(std::uint32_t ifd, std::uint16_t i) const {
        IfdEntry e{};
        e.at = ifd + 2 + 12u * i;
        e.tag = U16(e.at);
        e.type = U16(e.at + 2);
        e.values = U32(e.at + 4);
        e.size = TypeSize(e.type) * e.values;
        e.valueAt = e.size > 4 ? U32(e.at + 8) : e.at + 8;
        return e;
    }

    // Walks a kept IFD, patching what must change; returns the place of its next-IFD field.
    std::uint64_t WalkIfd(std::uint32_t offset, IfdKind kind) {
        if (!visited_.insert(offset).second)
            throw ExifRewriteError("its IFDs form a loop");
        Range range{};
        if (!IfdRange(offset, range))
            throw ExifRewriteError("an IFD lies outside the block");
        kept_.push_back(range);
        const std::uint16_t count = U16(offset);
        for (std::uint16_t i = 0; i < count; ++i) {
            const IfdEntry e = EntryOf(offset, i);
            if (TypeSize(e.type) == 0) {
                unknownLayout_ = true;  // nothing tells where its value lies
            } else if (e.size > 4) {
                if (e.valueAt + e.size > b_.size())
                    throw ExifRewriteError("the value of tag " + Hex(e.tag) + " lies outside the block");
                kept_.push_back({e.valueAt, e.valueAt + e.size});
            }
            Entry(e.at, e.tag, e.type, e.values, kind);
        }
        return range.end - 4;
    }

    void Entry(std::size_t entry, std::uint16_t tag, std::uint16_t type, std::uint32_t values, IfdKind kind) {
        switch (kind) {
        case IfdKind::Zero:
            if (upright_ && tag == kOrientation)
                SetNumber(entry, kShort, 1, 1);  // a SHORT, whatever it was
            else if (upright_ && tag == kImageWidth)
                SetNumber(entry, type, values, width_);
            else if (upright_ && tag == kImageLength)
                SetNumber(entry, type, values, height_);
            else if (tag == kExifIfd)
                SubIfd(entry, tag, type, values, IfdKind::Exif);
            else if (tag == kGpsIfd)
                SubIfd(entry, tag, type, values, IfdKind::Gps);
            else if (tag == kSubIfds)
                unknownLayout_ = true;  // IFDs of other pictures, not walked
            break;
        case IfdKind::Exif:
            if (upright_ && tag == kPixelXDimension)
                SetNumber(entry, type, values, width_);
            else if (upright_ && tag == kPixelYDimension)
                SetNumber(entry, type, values, height_);
            else if (tag == kInteropIfd)
                SubIfd(entry, tag, type, values, IfdKind::Interop);
            break;
        case IfdKind::Gps:
        case IfdKind::Interop:
            break;
        }
    }

    void SubIfd(std::size_t entry, std::uint16_t tag, std::uint16_t type, std::uint32_t values,
                IfdKind kind) {
        if ((type != kLong && type != kIfdType) || values != 1)
            throw ExifRewriteError("tag " + Hex(tag) + " is no IFD pointer");
        WalkIfd(U32(entry + 8), kind);
    }

    // Sets the entry to the one value `number`. An entry of another count or type (two values, a
    // RATIONAL) becomes one of a single value: a SHORT where it was one or is an orientation, else
    // a LONG; a value it kept elsewhere stays unused.
    void SetNumber(std::size_t entry, std::uint16_t type, std::uint32_t values, std::uint32_t number) {
        if (values == 1 && type == kLong) {
            Put32(entry + 8, number);
            return;
        }
        const bool asShort = type == kShort && number <= 0xFFFF;
        Put16(entry + 2, asShort ? kShort : kLong);
        Put32(entry + 4, 1);
        Put32(entry + 8, 0);
        if (asShort)
            Put16(entry + 8, static_cast<std::uint16_t>(number));
        else
            Put32(entry + 8, number);
    }

    // IFD1 is already unlinked; its bytes and the picture it describes are cleared where nothing
    // kept shares them, and cut off when they are all that follows the kept data. A damaged IFD1
    // is only unlinked.
    void DropThumbnail(std::uint32_t ifd1) {
        std::vector<Range> owned;
        Range range{};
        if (!IfdRange(ifd1, range))
            return;
        owned.push_back(range);
        std::uint64_t thumbnailAt = 0, thumbnailLength = 0;
        std::vector<std::uint64_t> strips, stripLengths;
        const std::uint16_t count = U16(ifd1);
        for (std::uint16_t i = 0; i < count; ++i) {
            const IfdEntry e = EntryOf(ifd1, i);
            const std::size_t entry = e.at;
            const std::uint16_t tag = e.tag, type = e.type;
            const std::uint32_t values = e.values;
            const std::uint64_t size = e.size, valueAt = e.valueAt;
            if (size > 4 && valueAt + size <= b_.size())
                owned.push_back({valueAt, valueAt + size});
            if (values == 1 && (type == kLong || type == kShort)) {
                const std::uint32_t value = type == kLong ? U32(entry + 8) : U16(entry + 8);
                if (tag == kThumbnailOffset)
                    thumbnailAt = value;
                else if (tag == kThumbnailLength)
                    thumbnailLength = value;
            }
            if ((tag == kStripOffsets || tag == kStripByteCounts) && (type == kLong || type == kShort) &&
                valueAt + size <= b_.size()) {
                auto& list = tag == kStripOffsets ? strips : stripLengths;
                for (std::uint32_t v = 0; v < values; ++v) {
                    const std::size_t at = static_cast<std::size_t>(valueAt) + (type == kLong ? 4u : 2u) * v;
                    list.push_back(type == kLong ? U32(at) : U16(at));
                }
            }
        }
        if (thumbnailLength != 0)
            owned.push_back({thumbnailAt, thumbnailAt + thumbnailLength});
        for (std::size_t i = 0; i < strips.size() && i < stripLengths.size(); ++i)
            owned.push_back({strips[i], strips[i] + stripLengths[i]});

        std::vector<Range> cleared;
        for (const Range& r : owned) {
            if (r.end > b_.size() || r.begin >= r.end)
                continue;
            const bool shared =
                std::any_of(kept_.begin(), kept_.end(), [&](const Range& k) { return Overlap(k, r); });
            if (shared)
                continue;
            std::fill(b_.begin() + static_cast<std::ptrdiff_t>(r.begin),
                      b_.begin() + static_cast<std::ptrdiff_t>(r.end), std::uint8_t{0});
            cleared.push_back(r);
        }
        CutTail(cleared);
    }

    // Cuts the block where only cleared bytes (and zero padding) follow the last kept byte.
    void CutTail(std::vector<Range> cleared) {
        if (cleared.empty() || unknownLayout_)
            return;
        std::uint64_t keptEnd = 0;
        for (const Range& k : kept_) keptEnd = std::max(keptEnd, k.end);
        std::sort(cleared.begin(), cleared.end(),
                  [](const Range& a, const Range& b) { return a.begin < b.begin; });
        std::uint64_t cut = b_.size();
        for (const Range& r : cleared) {
            if (r.begin >= keptEnd) {
                cut = r.begin;
                break;
            }
        }
        if (cut == b_.size())
            return;
        // Everything after the cut is cleared now unless something else lies there.
        for (std::uint64_t at = cut; at < b_.size(); ++at) {
            if (b_[at] != 0)
                return;
        }
        // Keep the block's size even, as TIFF writers do.
        b_.resize(static_cast<std::size_t>(cut + (cut & 1)));
    }

    const bool upright_;
    const std::uint32_t width_, height_;
    bool unknownLayout_ = false;
    std::vector<Range> kept_;
    std::set<std::uint32_t> visited_;
};

class DateTagChanger : private TiffBytes {
public:
    DateTagChanger(std::vector<std::uint8_t>& block,
                   const std::function<std::optional<std::string>(const std::string&)>& change)
        : TiffBytes(block), change_(change) {}

    void Run() {
        if (b_.size() < 8 || !((b_[0] == 'I' && b_[1] == 'I') || (b_[0] == 'M' && b_[1] == 'M')))
            return;
        big_ = b_[0] == 'M';
        if (U16(2) != 42)
            return;
        Walk(U32(4), true);
    }

private:
    static constexpr std::uint16_t kDateTime = 0x0132;
    static constexpr std::uint16_t kDateTimeOriginal = 0x9003;
    static constexpr std::uint16_t kDateTimeDigitized = 0x9004;
    static constexpr std::uint16_t kAscii = 2;

    // IFD0 (its DateTime, and the EXIF IFD it points to) or the EXIF IFD.
    void Walk(std::uint32_t offset, bool ifd0) {
        if (!visited_.insert(offset).second || static_cast<std::uint64_t>(offset) + 2 > b_.size())
            return;
        const std::uint16_t count = U16(offset);
        if (offset + 2 + 12ull * count > b_.size())
            return;
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::size_t entry = offset + 2 + 12u * i;
            const std::uint16_t tag = U16(entry);
            const std::uint16_t type = U16(entry + 2);
            const std::uint32_t values = U32(entry + 4);
            if (ifd0 && tag == kExifIfd && values == 1 && (type == kLong || type == kIfdType))
                Walk(U32(entry + 8), false);
            else if (type == kAscii &&
                     (ifd0 ? tag == kDateTime : tag == kDateTimeOriginal || tag == kDateTimeDigitized))
                Change(values > 4 ? U32(entry + 8) : entry + 8, values);
        }
    }

    void Change(std::uint64_t at, std::uint32_t size) {
        if (at + size > b_.size())
            return;
        const auto begin = b_.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(size), std::uint8_t{0});
        const std::string text(begin, end);
        const std::optional<std::string> changed = change_(text);
        if (changed && changed->size() == text.size())
            std::copy(changed->begin(), changed->end(), begin);
    }

    const std::function<std::optional<std::string>(const std::string&)>& change_;
    std::set<std::uint32_t> visited_;
};

}  // namespace

void ChangeExifDateTags(std::vector<std::uint8_t>& tiff,
                        const std::function<std::optional<std::string>(const std::string&)>& change) {
    DateTagChanger(tiff, change).Run();
}

std::vector<std::uint8_t> UprightExifBlock(std::vector<std::uint8_t> tiff, std::uint32_t width,
                                           std::uint32_t height) {
    BlockRewriter(tiff, width, height).Run();
    return tiff;
}

std::vector<std::uint8_t> ExifBlockWithoutThumbnail(std::vector<std::uint8_t> tiff) {
    BlockRewriter(tiff, std::nullopt, std::nullopt).Run();
    return tiff;
}

std::vector<std::uint8_t> OrientationOnlyExifBlock(std::uint16_t orientation) {
    // Big-endian TIFF header, IFD0 at 8 with the one entry (SHORT, one value, left-justified),
    // no next IFD.
    return {'M',  'M',  0, 42, 0, 0, 0, 8,  //
            0,    1,                        //
            0x01, 0x12, 0, 3,  0, 0, 0, 1, std::uint8_t(orientation >> 8), std::uint8_t(orientation),
            0,    0,  //
            0,    0,    0, 0};
}

}  // namespace stampora
