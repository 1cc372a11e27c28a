// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the head of a JPEG file byte by byte for the EXIF reader's tests: the start of image, any
// segments, an EXIF APP1 holding a TIFF block with IFD0 and an EXIF sub-IFD in either byte order.

#include "exif/exif.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace stampora::test {

using Bytes = std::vector<std::uint8_t>;

enum class ByteOrder { Little, Big };

inline void PrintTo(ByteOrder order, std::ostream* os) {
    *os << (order == ByteOrder::Little ? "little-endian" : "big-endian");
}
// IFD0, the EXIF sub-IFD, the GPS IFD and IFD1 (the thumbnail's).
enum class Ifd { Zero, Sub, Gps, One };

enum TiffType : std::uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
    kSRational = 10
};

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A TIFF block as an EXIF APP1 holds it, from the byte-order mark on. Entry data of more than four
// bytes goes into a data area (after the IFDs, or between the header and IFD0 with DataFirst) and
// the entry holds its offset; shorter data sits in the value field, as TIFF stores it.
class TiffBuilder {
public:
    explicit TiffBuilder(ByteOrder order = ByteOrder::Little) : order_(order) {}

    TiffBuilder& Ascii(Ifd ifd, std::uint16_t tag, const std::string& text) {
        Bytes data = BytesOf(text);
        data.push_back(0);
        return Data(ifd, tag, kAscii, static_cast<std::uint32_t>(data.size()), data);
    }
    // Data of the given type and count, stored where TIFF stores it.
    TiffBuilder& Data(Ifd ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes data) {
        entries_.push_back({ifd, tag, type, count, std::move(data), std::nullopt});
        return *this;
    }
    // Data that depends on where it lands (a maker note whose values are found by offsets from the
    // TIFF base): `make` is given the data's offset and returns `count` bytes, the same number
    // wherever it lands.
    TiffBuilder& Placed(Ifd ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                        std::function<Bytes(std::uint32_t offset)> make) {
        entries_.push_back({ifd, tag, type, count, make(0), std::nullopt});
        entries_.back().make = std::move(make);
        return *this;
    }
    // A JPEG thumbnail: IFD1 gets its offset and length, its bytes end the block.
    TiffBuilder& Thumbnail(Bytes jpeg) {
        thumbnail_ = std::move(jpeg);
        return *this;
    }
    TiffBuilder& Short(Ifd ifd, std::uint16_t tag, std::uint16_t value) {
        return Data(ifd, tag, kShort, 1, Number(value, 2));
    }
    TiffBuilder& Byte(Ifd ifd, std::uint16_t tag, std::uint8_t value) {
        return Data(ifd, tag, kByte, 1, Bytes{value});
    }
    TiffBuilder& Long(Ifd ifd, std::uint16_t tag, std::uint32_t value) {
        return Data(ifd, tag, kLong, 1, Number(value, 4));
    }
    TiffBuilder& Rational(Ifd ifd, std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator,
                          std::uint16_t type = kRational) {
        return Data(ifd, tag, type, 1, Number(numerator, 4) + Number(denominator, 4));
    }
    // An entry whose value field holds `field` (in the file's byte order), whatever type and count say.
    TiffBuilder& Field(Ifd ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                       std::uint32_t field) {
        entries_.push_back({ifd, tag, type, count, {}, field});
        return *this;
    }
    // The EXIF IFD pointer entry at this place of IFD0; without it, one is added at IFD0's end
    // when the sub-IFD has entries.
    TiffBuilder& Pointer() {
        entries_.push_back({Ifd::Zero, 0x8769, kLong, 1, {}, std::nullopt, Ifd::Sub});
        pointerPlaced_ = true;
        return *this;
    }
    // Count fields that differ from the number of entries written.
    TiffBuilder& Ifd0CountField(std::uint16_t count) {
        ifd0Count_ = count;
        return *this;
    }
    TiffBuilder& SubCountField(std::uint16_t count) {
        subCount_ = count;
        return *this;
    }
    TiffBuilder& DataFirst() {
        dataFirst_ = true;
        return *this;
    }

    Bytes Number(std::uint32_t value, int size) const {
        Bytes out(size);
        for (int i = 0; i < size; ++i) {
            const int shift = order_ == ByteOrder::Little ? 8 * i : 8 * (size - 1 - i);
            out[i] = static_cast<std::uint8_t>(value >> shift);
        }
        return out;
    }

    // Offsets from the TIFF base, valid after Build(); 0 for what the block does not have.
    std::uint32_t ifd0Offset = 0;
    std::uint32_t subIfdOffset = 0;
    std::uint32_t gpsIfdOffset = 0;
    std::uint32_t ifd1Offset = 0;
    std::uint32_t thumbnailOffset = 0;

    Bytes Build() {
        std::vector<Entry> all = entries_;
        if (!pointerPlaced_ && Has(Ifd::Sub))
            all.push_back({Ifd::Zero, 0x8769, kLong, 1, {}, std::nullopt, Ifd::Sub});
        if (Has(Ifd::Gps))
            all.push_back({Ifd::Zero, 0x8825, kLong, 1, {}, std::nullopt, Ifd::Gps});
        if (thumbnail_) {
            all.push_back({Ifd::One, 0x0201, kLong, 1, {}, std::nullopt});
            all.back().thumbnail = true;
            all.push_back({Ifd::One, 0x0202, kLong, 1,
                           Number(static_cast<std::uint32_t>(thumbnail_->size()), 4), std::nullopt});
        }
        auto entryCount = [&all](Ifd ifd) {
            std::size_t n = 0;
            for (const Entry& e : all) n += e.ifd == ifd ? 1 : 0;
            return n;
        };
        auto ifdSize = [&](Ifd ifd) {
            const std::size_t n = entryCount(ifd);
            return n == 0 && ifd != Ifd::Zero ? 0u : static_cast<std::uint32_t>(2 + 12 * n + 4);
        };
        auto outOfLine = [](const Entry& e) {
            return !e.field && !e.pointsTo && !e.thumbnail && e.data.size() > 4;
        };

        std::uint32_t dataSize = 0;
        for (const Entry& e : all)
            if (outOfLine(e))
                dataSize += static_cast<std::uint32_t>(e.data.size());
        ifd0Offset = dataFirst_ ? 8 + dataSize : 8;
        subIfdOffset = entryCount(Ifd::Sub) == 0 ? 0 : ifd0Offset + ifdSize(Ifd::Zero);
        const std::uint32_t afterSub = ifd0Offset + ifdSize(Ifd::Zero) + ifdSize(Ifd::Sub);
        gpsIfdOffset = entryCount(Ifd::Gps) == 0 ? 0 : afterSub;
        ifd1Offset = entryCount(Ifd::One) == 0 ? 0 : afterSub + ifdSize(Ifd::Gps);
        const std::uint32_t afterIfds = afterSub + ifdSize(Ifd::Gps) + ifdSize(Ifd::One);
        std::uint32_t nextData = dataFirst_ ? 8 : afterIfds;
        Bytes data;
        for (Entry& e : all) {  // data offsets in the order of addition
            if (outOfLine(e)) {
                e.field = nextData;
                if (e.make)
                    e.data = e.make(nextData);
                data.insert(data.end(), e.data.begin(), e.data.end());
                nextData += static_cast<std::uint32_t>(e.data.size());
            }
        }
        thumbnailOffset = thumbnail_ ? (dataFirst_ ? afterIfds : nextData) : 0;

        Bytes out;
        auto put = [&out](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
        put(order_ == ByteOrder::Little ? BytesOf("II") : BytesOf("MM"));
        put(Number(42, 2));
        put(Number(ifd0Offset, 4));
        if (dataFirst_)
            put(data);
        auto writeIfd = [&](Ifd ifd, std::uint16_t count, std::uint32_t next) {
            put(Number(count, 2));
            for (const Entry& e : all) {
                if (e.ifd != ifd)
                    continue;
                put(Number(e.tag, 2));
                put(Number(e.type, 2));
                put(Number(e.count, 4));
                if (e.pointsTo) {
                    put(Number(*e.pointsTo == Ifd::Sub ? subIfdOffset : gpsIfdOffset, 4));
                } else if (e.thumbnail) {
                    put(Number(thumbnailOffset, 4));
                } else if (e.field) {
                    put(Number(*e.field, 4));
                } else {
                    Bytes field = e.data;
                    field.resize(4, 0);
                    put(field);
                }
            }
            put(Number(next, 4));
        };
        writeIfd(Ifd::Zero, ifd0Count_.value_or(static_cast<std::uint16_t>(entryCount(Ifd::Zero))),
                 ifd1Offset);
        if (entryCount(Ifd::Sub) != 0)
            writeIfd(Ifd::Sub, subCount_.value_or(static_cast<std::uint16_t>(entryCount(Ifd::Sub))), 0);
        if (entryCount(Ifd::Gps) != 0)
            writeIfd(Ifd::Gps, static_cast<std::uint16_t>(entryCount(Ifd::Gps)), 0);
        if (entryCount(Ifd::One) != 0)
            writeIfd(Ifd::One, static_cast<std::uint16_t>(entryCount(Ifd::One)), 0);
        if (!dataFirst_)
            put(data);
        if (thumbnail_)
            put(*thumbnail_);
        return out;
    }

private:
    struct Entry {
        Ifd ifd;
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        Bytes data;
        std::optional<std::uint32_t> field;
        std::optional<Ifd> pointsTo = std::nullopt;  // an IFD pointer entry
        bool thumbnail = false;                      // the thumbnail's offset
        std::function<Bytes(std::uint32_t)> make = nullptr;
    };

    bool Has(Ifd ifd) const {
        for (const Entry& e : entries_)
            if (e.ifd == ifd)
                return true;
        return false;
    }

    ByteOrder order_;
    std::vector<Entry> entries_;
    bool pointerPlaced_ = false;
    bool dataFirst_ = false;
    std::optional<std::uint16_t> ifd0Count_;
    std::optional<std::uint16_t> subCount_;
    std::optional<Bytes> thumbnail_;
};

// A JPEG head: start of image, then segments in the order given.
class JpegBuilder {
public:
    JpegBuilder() { bytes_ = {0xFF, 0xD8}; }

    JpegBuilder& Segment(std::uint8_t marker, const Bytes& payload) {
        const std::size_t length = payload.size() + 2;
        Raw({0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        return Raw(payload);
    }
    // A JFIF APP0 whose length field says `length` (16 is the usual one).
    JpegBuilder& App0(std::size_t length = 16) {
        Bytes payload = BytesOf(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
        payload.resize(length - 2, 0);
        return Segment(0xE0, payload);
    }
    JpegBuilder& Exif(const Bytes& tiff) { return Segment(0xE1, BytesOf(std::string("Exif\0\0", 6)) + tiff); }
    JpegBuilder& Raw(const Bytes& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Start of scan and end of image, so that the head is followed by what a real file has.
    JpegBuilder& End() { return Raw({0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9}); }

    std::size_t Size() const { return bytes_.size(); }
    Bytes Build() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace stampora::test

namespace stampora {

// Readable failure messages for ExifInfo comparisons.
inline void PrintTo(const ExifInfo& i, std::ostream* os) {
    *os << "{ImageDescription=\"" << i.ImageDescription << "\" Make=\"" << i.Make << "\" Model=\"" << i.Model
        << "\" Orientation=" << int(i.Orientation) << " OrientationName=\"" << i.OrientationName
        << "\" RightsNotice=\"" << i.RightsNotice << "\" ExifFound=" << i.ExifFound << " DateTime=\""
        << i.DateTime << "\" DateTimeOriginal=\"" << i.DateTimeOriginal << "\" DateTimeDigitized=\""
        << i.DateTimeDigitized << "\" UserComment=\"" << i.UserComment << "\" ExposureTime=\""
        << i.ExposureTime << "\" FNumber=\"" << i.FNumber << "\" ShutterSpeedValue=\"" << i.ShutterSpeedValue
        << "\" ApertureValue=\"" << i.ApertureValue << "\" MaxApertureValue=\"" << i.MaxApertureValue
        << "\" ExposureProgram=" << int(i.ExposureProgram) << " ExposureProgramName=\""
        << i.ExposureProgramName << "\" PixelXDimension=" << i.PixelXDimension
        << " PixelYDimension=" << i.PixelYDimension << " XResolution=" << i.XResolution
        << " YResolution=" << i.YResolution << " MeteringMode=" << int(i.MeteringMode)
        << " MeteringModeName=\"" << i.MeteringModeName << "\" LightSource=" << int(i.LightSource)
        << " LightSourceName=\"" << i.LightSourceName << "\" Flash=" << int(i.Flash) << " FlashName=\""
        << i.FlashName << "\" ISOSpeedRatings=" << i.ISOSpeedRatings << " Software=\"" << i.Software
        << "\" Artist=\"" << i.Artist << "\" CompressedBitsPerPixel=\"" << i.CompressedBitsPerPixel
        << "\" ExifIFDPointer=" << i.ExifIFDPointer << "}";
}

}  // namespace stampora
