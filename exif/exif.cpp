// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/exif.h"

#include "exif/exiffile.h"
#include "exif/exifvalues.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace stampora {

using namespace exif_detail;

namespace {

// A text reads at most this many bytes, whatever its count says: the reader has always counted
// the bytes of one text in 16 bits, and an APP1 segment cannot hold a longer one.
constexpr std::size_t kMaxTextBytes = 65535;

// IFD0 is walked for this many entries when its count field says 0.
constexpr unsigned kDefaultIfd0Count = 100;

enum Tag : std::uint16_t {
    kTagNone = 0x0000,
    kImageDescription = 0x010E,
    kMake = 0x010F,
    kModel = 0x0110,
    kOrientation = 0x0112,
    kXResolution = 0x011A,
    kYResolution = 0x011B,
    kSoftware = 0x0131,
    kDateTime = 0x0132,
    kArtist = 0x013B,
    kRightsNotice = 0x8298,
    kExposureTime = 0x829A,
    kFNumber = 0x829D,
    kExifIfdPointer = 0x8769,
    kExposureProgram = 0x8822,
    kIsoSpeedRatings = 0x8827,
    kDateTimeOriginal = 0x9003,
    kDateTimeDigitized = 0x9004,
    kCompressedBitsPerPixel = 0x9102,
    kShutterSpeedValue = 0x9201,
    kApertureValue = 0x9202,
    kMaxApertureValue = 0x9205,
    kMeteringMode = 0x9207,
    kLightSource = 0x9208,
    kFlash = 0x9209,
    kUserComment = 0x9286,
    kPixelXDimension = 0xA002,
    kPixelYDimension = 0xA003,
};

// Bytes of one item of each TIFF field type; 0 for a type TIFF does not define.
std::uint32_t TypeSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
        return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
        return 4;  // LONG, SLONG, FLOAT
    case 5:
    case 10:
    case 12:
        return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default:
        return 0;
    }
}

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> field{};  // the value field as stored
    std::uint32_t value = 0;              // the value as the tag tables use it
};

// Where an entry's data lies: inside its value field when it fits there (TIFF keeps data of four
// bytes or fewer in the field itself), else at an offset from the TIFF base.
struct ValueData {
    bool inField = false;
    std::array<std::uint8_t, 4> field{};
    std::uint32_t fieldSize = 0;  // bytes of data in the field
    std::uint32_t position = 0;   // file position when not in the field
};

// A text whose reading is left until the walk ends. Only the last occurrence of a tag counts, so a
// hostile file with thousands of entries pointing at long texts costs one read per field.
struct PendingText {
    std::string* target = nullptr;
    ValueData data;
    std::uint32_t count = 0;
};

std::string TrimTrailingControls(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
    return text;
}

class ExifWalker {
public:
    ExifWalker(ByteSource& source, ExifInfo& info) : stream_(source), info_(info) {}

    // Reads the file into info_. Texts met before a failure are kept when the failure escapes.
    void Run() {
        Guarded([this] { Walk(); });
    }
    // The same for bare TIFF data (the EXIF block without a JPEG file around it).
    void RunTiff() {
        Guarded([this] { WalkTiff(0); });
    }

private:
    template <typename Walker>
    void Guarded(const Walker& walk) {
        try {
            walk();
        } catch (...) {
            ResolveTexts();
            throw;
        }
        ResolveTexts();
    }
    void Walk();
    void WalkTiff(std::uint64_t base);
    bool FindExifSegment(std::uint64_t& markerPosition);
    void WalkIfd0(unsigned count);
    void WalkSubIfd(unsigned count);

    Entry ReadEntry();
    ValueData DataOf(const Entry& entry) const;
    void CheckValueSeeks(const ValueData& data) const;
    bool ReadValueBytes(const ValueData& data, std::uint8_t* dst, std::size_t n);
    void QueueText(std::string& target, const Entry& entry);
    std::string ReadText(const PendingText& text);
    void ResolveTexts();
    std::uint32_t ReadLong(const Entry& entry);
    std::string ReadRationalText(const Entry& entry, bool asDecimal);
    std::string ReadShutterText(const Entry& entry);

    std::uint16_t U16(const std::uint8_t* p) const {
        return bigEndian_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                          : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(const std::uint8_t* p) const {
        return bigEndian_
                   ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
                   : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
    std::uint16_t ReadCount() {
        std::uint8_t bytes[2];
        stream_.Read(bytes, 2);
        return U16(bytes);
    }

    ExifStream stream_;
    ExifInfo& info_;
    bool bigEndian_ = false;
    std::uint32_t base_ = 0;
    std::vector<PendingText> texts_;
};

void ExifWalker::Walk() {
    std::uint8_t soi[2];
    stream_.Read(soi, 2);
    if (soi[0] != 0xFF || soi[1] != 0xD8)
        return;

    std::uint64_t marker = 0;
    if (!FindExifSegment(marker))
        return;
    WalkTiff(marker + 10);
}

void ExifWalker::WalkTiff(std::uint64_t base) {
    info_.ExifFound = true;

    // TIFF header: byte order, magic number, IFD0 offset, and the two bytes that hold the entry
    // count when IFD0 follows the header directly.
    base_ = static_cast<std::uint32_t>(base);
    stream_.Seek(base);
    std::uint8_t header[10];
    stream_.Read(header, sizeof header);
    bigEndian_ = header[0] == 'M' && header[1] == 'M';
    const std::uint32_t ifd0Offset = U32(header + 4);
    std::uint16_t count = U16(header + 8);
    if (ifd0Offset != 8) {
        stream_.Seek(static_cast<std::uint32_t>(base_ + ifd0Offset));
        count = ReadCount();
    }
    WalkIfd0(count == 0 ? kDefaultIfd0Count : count);

    if (info_.ExifIFDPointer == 0)
        return;
    stream_.Seek(static_cast<std::uint32_t>(base_ + info_.ExifIFDPointer));
    WalkSubIfd(ReadCount());
}

// Walks the segments from the start of image by their length fields and stops at the first APP1
// that holds EXIF. Running out of bytes, or meeting something that is no marker, before the image
// data means the file has no EXIF block: that is no failure.
bool ExifWalker::FindExifSegment(std::uint64_t& markerPosition) {
    std::uint64_t position = 2;
    for (;;) {
        if (!ExifStream::CanSeek(position))
            return false;
        stream_.Seek(position);
        std::uint8_t marker[2];
        ReadStatus status = stream_.TryRead(marker, 2);
        if (status.kind == ReadStatus::Error)
            ThrowFor(status);
        if (!status.ok() || marker[0] != 0xFF)
            return false;
        const std::uint8_t code = marker[1];
        if (code == 0xFF) {  // a fill byte before the marker
            position += 1;
            continue;
        }
        if (code == 0xD9 || code == 0xDA)  // end of image, start of scan: no EXIF before the data
            return false;
        if (code == 0x00 || code == 0xD8)
            return false;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // markers without a length
            position += 2;
            continue;
        }
        std::uint8_t lengthBytes[2];
        status = stream_.TryRead(lengthBytes, 2);
        if (status.kind == ReadStatus::Error)
            ThrowFor(status);
        if (!status.ok())
            return false;
        const unsigned length = unsigned{lengthBytes[0]} << 8 | lengthBytes[1];
        if (length < 2)
            return false;
        if (code == 0xE1 && length >= 8) {
            std::uint8_t identifier[6];
            status = stream_.TryRead(identifier, sizeof identifier);
            if (status.kind == ReadStatus::Error)
                ThrowFor(status);
            if (!status.ok())
                return false;
            if (std::memcmp(identifier, "Exif\0\0", 6) == 0) {
                markerPosition = position;
                return true;
            }
        }
        position += 2 + length;
    }
}

void ExifWalker::WalkIfd0(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const Entry entry = ReadEntry();
        switch (entry.tag) {
        case kTagNone:
            return;
        case kImageDescription:
            QueueText(info_.ImageDescription, entry);
            break;
        case kMake:
            QueueText(info_.Make, entry);
            break;
        case kModel:
            QueueText(info_.Model, entry);
            break;
        case kOrientation:
            info_.Orientation = static_cast<std::uint8_t>(entry.value);
            info_.OrientationName = OrientationName(info_.Orientation);
            break;
        case kXResolution:
            info_.XResolution = ReadLong(entry);
            break;
        case kYResolution:
            info_.YResolution = ReadLong(entry);
            break;
        case kSoftware:
            QueueText(info_.Software, entry);
            break;
        case kDateTime:
            QueueText(info_.DateTime, entry);
            break;
        case kArtist:
            QueueText(info_.Artist, entry);
            break;
        case kRightsNotice:
            QueueText(info_.RightsNotice, entry);
            break;
        case kExifIfdPointer:
            info_.ExifIFDPointer = entry.value;
            break;
        default:
            break;
        }
    }
}

void ExifWalker::WalkSubIfd(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const Entry entry = ReadEntry();
        switch (entry.tag) {
        case kTagNone:
            return;
        case kExposureTime:
            info_.ExposureTime = ReadRationalText(entry, false) + " seconds";
            break;
        case kFNumber:
            info_.FNumber = ReadRationalText(entry, true);
            break;
        case kExposureProgram:
            info_.ExposureProgram = static_cast<std::uint8_t>(entry.value);
            info_.ExposureProgramName = ExposureProgramName(entry.value);
            break;
        case kIsoSpeedRatings:
            info_.ISOSpeedRatings = static_cast<std::uint16_t>(entry.value);
            break;
        case kDateTimeOriginal:
            QueueText(info_.DateTimeOriginal, entry);
            break;
        case kDateTimeDigitized:
            QueueText(info_.DateTimeDigitized, entry);
            break;
        case kCompressedBitsPerPixel:
            info_.CompressedBitsPerPixel = ReadRationalText(entry, true);
            break;
        case kShutterSpeedValue:
            info_.ShutterSpeedValue = ReadShutterText(entry);
            break;
        case kApertureValue:
            info_.ApertureValue = ReadRationalText(entry, true);
            break;
        case kMaxApertureValue:
            info_.MaxApertureValue = ReadRationalText(entry, true);
            break;
        case kMeteringMode:
            info_.MeteringMode = static_cast<std::uint8_t>(entry.value);
            info_.MeteringModeName = MeteringModeName(entry.value);
            break;
        case kLightSource:
            info_.LightSource = static_cast<std::uint8_t>(entry.value);
            info_.LightSourceName = LightSourceName(entry.value);
            break;
        case kFlash:
            info_.Flash = static_cast<std::uint8_t>(entry.value);
            info_.FlashName = FlashName(entry.value);
            break;
        case kUserComment:
            QueueText(info_.UserComment, entry);
            break;
        case kPixelXDimension:
            info_.PixelXDimension = entry.value;
            break;
        case kPixelYDimension:
            info_.PixelYDimension = entry.value;
            break;
        default:
            break;
        }
    }
}

Entry ExifWalker::ReadEntry() {
    std::uint8_t bytes[12];
    stream_.Read(bytes, sizeof bytes);
    Entry entry;
    entry.tag = U16(bytes);
    entry.type = U16(bytes + 2);
    entry.count = U32(bytes + 4);
    std::memcpy(entry.field.data(), bytes + 8, 4);
    if (entry.type == 1 || entry.type == 3) {
        // BYTE and SHORT: the first 16 bits of the field, cut to the 8-bit codes the fields hold.
        // ISO speed keeps 16 bits, and so do the pixel dimensions when they are SHORTs.
        const std::uint16_t number = U16(bytes + 8);
        const bool wide =
            entry.tag == kIsoSpeedRatings ||
            (entry.type == 3 && (entry.tag == kPixelXDimension || entry.tag == kPixelYDimension));
        entry.value = wide ? number : number & 0xFFu;
    } else {
        entry.value = U32(bytes + 8);
    }
    return entry;
}

ValueData ExifWalker::DataOf(const Entry& entry) const {
    ValueData data;
    const std::uint64_t size = std::uint64_t{TypeSize(entry.type)} * entry.count;
    if (TypeSize(entry.type) != 0 && size <= 4) {
        data.inField = true;
        data.field = entry.field;
        data.fieldSize = static_cast<std::uint32_t>(size);
    } else {
        data.position = base_ + entry.value;  // unsigned 32-bit sum: a huge offset wraps
    }
    return data;
}

// A value reader seeks to its data and back to the next entry; a refused seek ends ReadExif.
// The data itself is then read at its position, leaving the walk's position untouched.
void ExifWalker::CheckValueSeeks(const ValueData& data) const {
    if (data.inField)
        return;
    if (!ExifStream::CanSeek(data.position) || !ExifStream::CanSeek(stream_.Position()))
        ThrowIoError(EINVAL);
}

bool ExifWalker::ReadValueBytes(const ValueData& data, std::uint8_t* dst, std::size_t n) {
    if (data.inField) {
        if (n > data.fieldSize)
            return false;
        std::memcpy(dst, data.field.data(), n);
        return true;
    }
    return stream_.TryReadAt(data.position, dst, n).ok();
}

void ExifWalker::QueueText(std::string& target, const Entry& entry) {
    PendingText text{&target, DataOf(entry), entry.count};
    CheckValueSeeks(text.data);
    const auto same =
        std::find_if(texts_.begin(), texts_.end(), [&](const PendingText& t) { return t.target == &target; });
    if (same != texts_.end())
        *same = text;
    else
        texts_.push_back(text);
}

// At most `count` bytes, up to and including the first zero byte; then trailing characters of
// code 32 or less are dropped. Data that ends before either gives the empty text.
std::string ExifWalker::ReadText(const PendingText& text) {
    if (text.count == 0)
        return {};
    const std::size_t limit = std::min<std::size_t>(text.count, kMaxTextBytes);
    std::string bytes;
    if (text.data.inField) {
        const std::size_t available = std::min<std::size_t>(limit, text.data.fieldSize);
        const auto* begin = reinterpret_cast<const char*>(text.data.field.data());
        const auto* zero = static_cast<const char*>(std::memchr(begin, 0, available));
        bytes.assign(begin, zero != nullptr ? zero + 1 : begin + available);
    } else {
        if (!stream_.TryReadTextAt(text.data.position, limit, bytes).ok())
            return {};
    }
    return TrimTrailingControls(std::move(bytes));
}

void ExifWalker::ResolveTexts() {
    for (const PendingText& text : texts_) *text.target = ReadText(text);
    texts_.clear();
}

// XResolution and YResolution: the numerator of the RATIONAL only; 0 when it cannot be read.
std::uint32_t ExifWalker::ReadLong(const Entry& entry) {
    const ValueData data = DataOf(entry);
    CheckValueSeeks(data);
    std::uint8_t bytes[4];
    return ReadValueBytes(data, bytes, 4) ? U32(bytes) : 0;
}

std::string ExifWalker::ReadRationalText(const Entry& entry, bool asDecimal) {
    const ValueData data = DataOf(entry);
    CheckValueSeeks(data);
    std::uint8_t bytes[8];
    if (!ReadValueBytes(data, bytes, 8))
        return {};
    const std::uint32_t numerator = U32(bytes);
    const std::uint32_t denominator = U32(bytes + 4);
    return asDecimal ? TwoDecimalText(numerator, denominator) : FractionText(numerator, denominator);
}

// Every failure here, a refused seek included, leaves the text empty; an unreadable value counts
// as 0, which gives "1/1 seconds".
std::string ExifWalker::ReadShutterText(const Entry& entry) {
    const ValueData data = DataOf(entry);
    if (!data.inField && (!ExifStream::CanSeek(data.position) || !ExifStream::CanSeek(stream_.Position())))
        return {};
    std::uint8_t bytes[8];
    float tv = 0.0f;
    if (ReadValueBytes(data, bytes, 8))
        tv = RationalFloat(U32(bytes), U32(bytes + 4));
    return ShutterText(tv).value_or(std::string());
}

}  // namespace

void TExif::Clear() { info_ = ExifInfo{}; }

void TExif::ReadExif(const std::string& path) {
    if (!ExifPathExists(path))
        return;
    Clear();
    FileSource file(path);
    ExifWalker(file, info_).Run();
    file.Close();
}

void TExif::ReadExifFromMemory(const std::uint8_t* data, std::size_t size) {
    Clear();
    MemorySource memory(data, size);
    ExifWalker(memory, info_).Run();
}

void TExif::ReadExifFromTiff(const std::uint8_t* data, std::size_t size) {
    Clear();
    MemorySource memory(data, size);
    ExifWalker(memory, info_).RunTiff();
}

bool ExifPathExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return true;
    // Any other failure (no permission to search a folder, a name too long, a loop of links)
    // means something may be there: opening it then reports what is wrong.
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace stampora
