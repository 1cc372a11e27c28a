// SPDX-License-Identifier: GPL-3.0-or-later
// What a stamped photo carries over from its original, through the one-photo pipeline, checked
// with exiftool: the colour profile always, EXIF, XMP and IPTC with KeepExif.

#include "exif/exif.h"
#include "photofixtures.h"
#include "metadata/md5.h"
#include "metadata/metadata.h"
#include "app/photorun.h"
#include "pipeline/pipeline.h"
#include "tests/exif/jpegbuilder.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace stampora {

// A segment in a failure message: its marker, size and first bytes.
void PrintTo(const JpegSegment& s, std::ostream* os) {
    // The marker goes through snprintf because std::hex is sticky: set on the stream, it would
    // also turn the byte count that follows into hexadecimal. This overload sits outside the
    // unnamed namespace so that GoogleTest finds it by the segment type's own namespace.
    char marker[8];
    std::snprintf(marker, sizeof marker, "%02X", s.marker);
    *os << "{FF" << marker << ", " << s.data.size() << " bytes: \"";
    // At most 24 bytes are shown, and a byte outside 0x20..0x7E becomes a dot, so a failing
    // comparison of long binary segments stays readable.
    for (std::size_t i = 0; i < s.data.size() && i < 24; ++i)
        *os << (s.data[i] >= 0x20 && s.data[i] < 0x7F ? static_cast<char>(s.data[i]) : '.');
    *os << "\"}";
}

namespace {

using test::ByteOrder;
using test::Bytes;
using test::BytesOf;
using test::Ifd;
using test::TiffBuilder;
using test::operator+;
using namespace std::string_literals;

// The two sides differ so that a photo turned by a quarter shows up as swapped sizes. The XMP
// texts below spell 64 and 48 out as literals, and the pixel gradients rely on these bounds to
// stay within a byte, so a change here has to be carried over to both.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// ---- fixtures -----------------------------------------------------------------------------------

// An ICC profile of `size` bytes: a header naming `space` and one text tag filling the rest.
Bytes IccProfile(const char* space, std::size_t size) {
    // The size has to be at least 152: the header takes 128 bytes, the tag count 4 and the single
    // tag entry 12, so the tag's data starts at 144, and its text starts at 152 after a
    // four-letter type and four bytes left 0.
    Bytes p(size, 0);
    // Writes the high byte first, with shifts of 24, 16, 8 and 0: a size of 3000 is stored as 00
    // 00 0B B8.
    auto put32 = [&p](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // Copies the letters without the closing NUL, so a field is as long as its text. That is why
    // the colour space has to come with its padding blank, as in "RGB ", to fill its four bytes.
    auto putText = [&p](std::size_t at, const char* text) { std::memcpy(&p[at], text, std::strlen(text)); };
    put32(0, static_cast<std::uint32_t>(size));
    putText(4, "none");
    put32(8, 0x02100000);
    putText(12, "mntr");
    putText(16, space);
    putText(20, "XYZ ");
    putText(36, "acsp");
    put32(68, 0x0000F6D6);  // D50 white point
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    // The tag table is a count followed by entries of signature, offset and size. The one entry
    // points at 144, just behind itself, and its size is the rest of the profile, for example 2856
    // bytes of 3000.
    put32(128, 1);  // one tag: the copyright text
    putText(132, "cprt");
    put32(136, 144);
    put32(140, static_cast<std::uint32_t>(size - 144));
    putText(144, "text");
    // The loop stops one byte early, so the last byte stays 0 and ends the text. The running
    // letters make the pieces of a cut profile differ from one another, so swapped chunks would
    // not compare equal.
    for (std::size_t i = 152; i + 1 < size; ++i) p[i] = static_cast<std::uint8_t>('a' + i % 26);
    return p;
}

// The profile cut into `chunks` APP2 payloads, as a writer stores it.
std::vector<Bytes> IccChunks(const Bytes& profile, int chunks) {
    std::vector<Bytes> out;
    // Rounds up, so that the chunks hold the whole profile and the last one takes what is left:
    // 1000 bytes in 3 chunks become 334, 334 and 332.
    const std::size_t part = (profile.size() + chunks - 1) / chunks;
    for (int i = 0; i < chunks; ++i) {
        const std::size_t from = i * part;
        const std::size_t to = std::min(profile.size(), from + part);
        // Each payload starts with 14 bytes: the identifier with its NUL, the chunk's number
        // counted from 1, and the number of chunks. Both numbers are single bytes, so at most 255
        // chunks can be written. The NUL is appended to a std::string because a plain literal
        // would lose it.
        Bytes data = BytesOf("ICC_PROFILE"s + '\0') +
                     Bytes{static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)};
        data.insert(data.end(), profile.begin() + from, profile.begin() + to);
        out.push_back(data);
    }
    return out;
}

// A Canon maker note: an IFD whose texts are found by offsets from the TIFF base.
Bytes CanonMakerNote(const TiffBuilder& tiff, std::uint32_t at) {
    // `at` is the note's own position counted from the start of the TIFF block. Two 12-byte
    // entries, their count and the next-IFD field take 30 bytes, so for a note at 300 the texts
    // lie at 330 and 362. A writer that moves the note without correcting these offsets makes them
    // point at other bytes, and the tags read from them change.
    const std::string imageType = "Canon EOS 7D";
    const std::string firmware = "Firmware Version 2.0.3";
    const std::uint32_t texts = at + 2 + 2 * 12 + 4;
    Bytes note = tiff.Number(2, 2);
    // Each entry is tag, type, count and value. The count of 32 is longer than the four bytes of
    // the value field, so the value is an offset, and each text is padded to exactly 32 bytes
    // below to match it.
    note = note + tiff.Number(0x0006, 2) + tiff.Number(2, 2) + tiff.Number(32, 4) + tiff.Number(texts, 4);
    note =
        note + tiff.Number(0x0007, 2) + tiff.Number(2, 2) + tiff.Number(32, 4) + tiff.Number(texts + 32, 4);
    note = note + tiff.Number(0, 4);
    Bytes text1 = BytesOf(imageType), text2 = BytesOf(firmware);
    text1.resize(32, 0);
    text2.resize(32, 0);
    // The whole note is 30 + 32 + 32 = 94 bytes, which must equal the length PhotoFor reserves for
    // it when it places the note in the block.
    return note + text1 + text2;
}

// Where a test photo's XMP holds its orientation: nowhere, as attributes of the description, as
// child elements, or in an extended part that the main packet points at by digest. The forms
// differ because the rewriting has to find the same property in each of them.
enum class Xmp { None, Attributes, Elements, Extended };

// Both arguments are pasted into the XML as they are, without escaping. The attributes land
// directly behind the last namespace declaration, inside the open tag, so they have to start with
// a blank. The prefixes tiff, exif, dc and xmpNote are declared here for them.
std::string XmpPacket(const std::string& descriptionAttributes, const std::string& body,
                      std::size_t padding = 200) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"" +
           descriptionAttributes + ">\n" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>\n" +
           std::string(padding, ' ') + "\n<?xpacket end=\"w\"?>";
}

// The XMP segments (main block first) of a photo of kWidth x kHeight turned by `orientation`.
std::vector<Bytes> XmpSegments(Xmp form, int orientation) {
    const std::string o = std::to_string(orientation);
    const std::string title =
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A title</rdf:li></rdf:Alt></dc:title>\n";
    const Bytes id = BytesOf("http://ns.adobe.com/xap/1.0/"s + '\0');
    switch (form) {
    case Xmp::None:
        return {};
    // The attributes mix double and single quotes on purpose of coverage: both are valid XML, and
    // the test compares the rewritten values of both kinds with the output's size.
    case Xmp::Attributes:
        return {id + BytesOf(XmpPacket(" tiff:Orientation=\"" + o +
                                           "\" tiff:ImageWidth=\"64\" tiff:ImageLength=\"48\""
                                           " exif:PixelXDimension='64' exif:PixelYDimension='48'",
                                       title))};
    case Xmp::Elements:
        return {id + BytesOf(XmpPacket("", "<tiff:Orientation>" + o +
                                               "</tiff:Orientation>\n"
                                               "<exif:PixelXDimension>64</exif:PixelXDimension>\n"
                                               "<exif:PixelYDimension>48</exif:PixelYDimension>\n" +
                                               title))};
    case Xmp::Extended: {
        // The orientation lives in the extended block, which is long enough for two chunks.
        const std::string extended =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" tiff:Orientation=\"" +
            o +
            "\">"
            "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
            std::string(70000, 'x') +
            "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
        // The identifier is the MD5 of the complete extended text as 32 hexadecimal digits. The
        // main packet's pointer and each chunk carry the same one, which is how a reader matches
        // them, so it has to be taken before the text is cut.
        const std::string guid =
            Md5Hex(reinterpret_cast<const std::uint8_t*>(extended.data()), extended.size());
        std::vector<Bytes> out{id + BytesOf(XmpPacket(" xmpNote:HasExtendedXMP=\"" + guid + "\"", title))};
        // The text is 70000 letters plus its markup, so steps of 60000 give two chunks, at offsets
        // 0 and 60000. Each adds 75 bytes in front (35 of identifier, 32 of digest, 4 of total
        // length, 4 of offset) and stays below the 65533 bytes a JPEG segment can carry.
        for (std::size_t offset = 0; offset < extended.size(); offset += 60000) {
            TiffBuilder big(ByteOrder::Big);
            Bytes chunk = BytesOf("http://ns.adobe.com/xmp/extension/"s + '\0') + BytesOf(guid) +
                          big.Number(static_cast<std::uint32_t>(extended.size()), 4) +
                          big.Number(static_cast<std::uint32_t>(offset), 4);
            const std::string part = extended.substr(offset, 60000);
            out.push_back(chunk + BytesOf(part));
        }
        return out;
    }
    }
    // The cases above return for each enumerator; this covers a value outside the enumeration, so
    // the function does not run off its end.
    return {};
}

Bytes IptcSegment() {
    const std::string caption = "A caption in IPTC";
    // The data set has a five-byte head whose last two bytes are the caption's length. The upper
    // one is fixed at 0, so the caption has to stay below 256 bytes. Here it has 17, which makes
    // the data set 22 bytes long.
    Bytes iim = {0x1C, 0x02, 0x78, 0x00, static_cast<std::uint8_t>(caption.size())};
    iim = iim + BytesOf(caption);
    if (iim.size() % 2)
        iim.push_back(0);
    TiffBuilder big(ByteOrder::Big);
    // The identifier with its NUL takes 14 bytes, and IptcResource relies on that to cut it off.
    // Behind it comes one resource: signature, number, a name of two zero bytes, size and data, 34
    // bytes together.
    return BytesOf("Photoshop 3.0"s + '\0') + BytesOf("8BIM") + big.Number(0x0404, 2) + Bytes{0, 0} +
           big.Number(static_cast<std::uint32_t>(iim.size()), 4) + iim;
}

Bytes MpfSegment() {
    // An index with a single version field, enough for the segment to be recognised by its
    // identifier. It describes no pictures, since the tests look at whether the segment is still
    // there and not at its contents.
    TiffBuilder tiff;
    tiff.Data(Ifd::Zero, 0xB000, test::kUndefined, 4, BytesOf("0100"));
    return BytesOf("MPF"s + '\0') + tiff.Build();
}

// One photo to build and what it carries. PhotoFor puts the maker note and the thumbnail inside
// the EXIF block, so both flags have an effect only when the orientation is not 0, and grayProfile
// matters only when iccChunks is not 0.
struct MetaCase {
    const char* name;
    ByteOrder order;
    int orientation;  // 0: no EXIF block
    bool thumbnail;
    bool makerNote;
    int iccChunks;  // 0: no profile
    bool grayProfile;
    Xmp xmp;
    bool iptc;
    bool mpfAndPreview;
};

// Without this overload GoogleTest would print the parameter as raw bytes in its messages.
void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

// Builds the photo in segment order: EXIF, XMP, profile, IPTC, MPF. The pixels depend on the
// position alone and not on the case, so two cases that differ in metadata give the same picture,
// which DefaultKeepsOnlyTheRgbProfile relies on.
Bytes PhotoFor(const MetaCase& c) {
    testing::JpegEncoding encoding;
    encoding.quality = 90;
    if (c.orientation != 0) {
        TiffBuilder tiff(c.order);
        // The widths are stored as SHORT and the heights as LONG, in IFD0 and in the EXIF IFD
        // alike, so correcting the sizes is tried on both types. The make is "Canon" when a maker
        // note follows because exiftool chooses the note's format by the make.
        tiff.Ascii(Ifd::Zero, 0x010F, c.makerNote ? "Canon" : "Example")
            .Ascii(Ifd::Zero, 0x0110, "Test Camera")
            .Short(Ifd::Zero, 0x0100, kWidth)
            .Long(Ifd::Zero, 0x0101, kHeight)
            .Short(Ifd::Zero, 0x0112, static_cast<std::uint16_t>(c.orientation))
            .Rational(Ifd::Zero, 0x011A, 72, 1)
            .Ascii(Ifd::Sub, 0x9003, "2021:03:04 05:06:07")
            .Rational(Ifd::Sub, 0x829A, 1, 125)
            .Short(Ifd::Sub, 0xA002, kWidth)
            .Long(Ifd::Sub, 0xA003, kHeight)
            .Ascii(Ifd::Gps, 0x0001, "N")
            .Data(Ifd::Gps, 0x0002, test::kRational, 3,
                  tiff.Number(55, 4) + tiff.Number(1, 4) + tiff.Number(45, 4) + tiff.Number(1, 4) +
                      tiff.Number(0, 4) + tiff.Number(1, 4));
        // The lambda holds the builder by reference, which is sound because the builder lives
        // until Build below. The reserved length is the note's 2 + 24 + 4 + 64 = 94 bytes, and
        // `at` tells the note where it lies, which its inner offsets need.
        if (c.makerNote)
            tiff.Placed(Ifd::Sub, 0x927C, test::kUndefined, 2 + 24 + 4 + 64,
                        [&tiff](std::uint32_t at) { return CanonMakerNote(tiff, at); });
        if (c.thumbnail) {
            testing::JpegEncoding small;
            tiff.Thumbnail(testing::EncodeJpeg(
                16, 12, 3, [](int, std::uint8_t* row) { std::memset(row, 200, 48); }, small));
        }
        // The six identifier bytes stand in front of the TIFF block and do not count for its
        // offsets, which start at the block's own first byte.
        encoding.app1 = BytesOf("Exif"s + '\0' + '\0') + tiff.Build();
    }
    // A photo without EXIF still states an orientation in its XMP, and 0 is no valid value there,
    // so upright is written instead.
    for (const Bytes& xmp : XmpSegments(c.xmp, c.orientation == 0 ? 1 : c.orientation))
        encoding.segments.push_back({0xE1, xmp});
    if (c.iccChunks) {
        for (const Bytes& chunk : IccChunks(IccProfile(c.grayProfile ? "GRAY" : "RGB ", 3000), c.iccChunks))
            encoding.segments.push_back({0xE2, chunk});
    }
    if (c.iptc)
        encoding.segments.push_back({0xED, IptcSegment()});
    if (c.mpfAndPreview) {
        // The index segment goes with a second complete JPEG handed over as the trailer, as in
        // files that keep a preview behind the main picture. Its rows are 32 x 3 = 96 bytes.
        encoding.segments.push_back({0xE2, MpfSegment()});
        testing::JpegEncoding preview;
        encoding.trailer = testing::EncodeJpeg(
            32, 24, 3, [](int, std::uint8_t* row) { std::memset(row, 90, 96); }, preview);
    }
    return testing::EncodeJpeg(
        kWidth, kHeight, 3,
        [](int y, std::uint8_t* row) {
            // The largest values are 63 x 4 = 252, 47 x 5 = 235 and 110 x 2 = 220, so the casts to
            // a byte cut nothing off and the gradients stay smooth.
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x * 4);
                row[3 * x + 1] = static_cast<std::uint8_t>(y * 5);
                row[3 * x + 2] = static_cast<std::uint8_t>((x + y) * 2);
            }
        },
        encoding);
}

// ---- reading the results ------------------------------------------------------------------------

// The application segments before the first scan.
std::vector<JpegSegment> AppSegments(const Bytes& jpeg) {
    // Walks from segment to segment, starting behind the two bytes of the start marker. A
    // segment's length counts its own two bytes but not the marker, so with a length of 16 the
    // data are the 14 bytes from at + 4, and the next marker is at at + 18. The walk takes the
    // lengths as they are and so needs a well-formed header.
    std::vector<JpegSegment> out;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
        // APP0 is passed over because the encoder writes its own JFIF segment there, which says
        // nothing about what was carried along. Tables and frame headers are stepped over in the
        // same way.
        if (jpeg[at + 1] >= 0xE1 && jpeg[at + 1] <= 0xEF)
            out.push_back({jpeg[at + 1], Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length)});
        at += 2 + length;
    }
    return out;
}

// The comparison covers 12 bytes, the eleven letters and the literal's closing NUL. The payloads
// are returned with their chunk number and count, so comparing two lists also compares how the
// profile was cut.
std::vector<Bytes> IccSegmentsOf(const std::vector<JpegSegment>& segments) {
    std::vector<Bytes> out;
    for (const JpegSegment& s : segments)
        if (s.marker == 0xE2 && s.data.size() > 12 && std::memcmp(s.data.data(), "ICC_PROFILE", 12) == 0)
            out.push_back(s.data);
    return out;
}

// The shell reports a command it cannot find with a non-zero status, so a missing program and one
// that fails to run both come out as false.
bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// exiftool's tags of a file (-G1 -a, numbers as stored), "Group:Tag" to the value's text.
std::map<std::string, std::string> ExiftoolTags(const std::string& path) {
    // The wait's result is not looked at: if exiftool does not start or finish, its output is
    // empty or no valid JSON, the array is empty, and the caller gets an empty map. Callers have
    // to check for that before they compare.
    QProcess exiftool;
    exiftool.start("exiftool", {"-j", "-G1", "-a", "-n", QString::fromStdString(path)});
    exiftool.waitForFinished(60000);
    const QJsonArray files = QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array();
    std::map<std::string, std::string> tags;
    if (files.isEmpty())
        return tags;
    const QJsonObject object = files.first().toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        // Numbers are printed with up to 15 significant digits, so 64 becomes "64". Other kinds,
        // such as lists, are wrapped in an array first because a JSON document cannot hold a bare
        // value; the wrapping is the same on both sides of a comparison.
        const QString text =
            v.isString()   ? v.toString()
            : v.isDouble() ? QString::number(v.toDouble(), 'g', 15)
                           : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
        tags[it.key().toStdString()] = text.toStdString();
    }
    return tags;
}

// Tags that describe the file rather than what it carries, or that exiftool works out.
bool DescribesTheFile(const std::string& key) {
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    // "SourceFile" has no colon because exiftool writes that key without a group.
    for (const char* group : {"System:", "File:", "ExifTool:", "Composite:", "JFIF:", "SourceFile"})
        if (key.rfind(group, 0) == 0)
            return true;
    return false;
}

// Tags the stamping changes on purpose: upright, the output's size, no thumbnail, no MPF.
bool ChangedOnPurpose(const std::string& key) {
    // HasExtendedXMP belongs here because the pointer is a digest of the extended text: once the
    // orientation inside that text is corrected, the digest has to change as well.
    static const std::set<std::string> changed = {
        "IFD0:Orientation",         "IFD0:ImageWidth",           "IFD0:ImageHeight",
        "ExifIFD:ExifImageWidth",   "ExifIFD:ExifImageHeight",   "XMP-tiff:Orientation",
        "XMP-tiff:ImageWidth",      "XMP-tiff:ImageHeight",      "XMP-exif:ExifImageWidth",
        "XMP-exif:ExifImageHeight", "XMP-xmpNote:HasExtendedXMP"};
    // The MPF names are matched without a colon so that groups with a number behind the name are
    // covered too.
    return changed.count(key) || key.rfind("IFD1:", 0) == 0 || key.rfind("MPF", 0) == 0 ||
           key.rfind("MPImage", 0) == 0;
}

// Stamps through StampPhoto, the whole one-photo pipeline, in a folder of its own for each test.
class KeepExifTest : public ::testing::TestWithParam<MetaCase> {
protected:
    void SetUp() override { folder_ = testing::MakeTempFolder("stampora-metadata"); }
    void TearDown() override { testing::RemoveTree(folder_); }

    // Stamps `photo` (written as in/photo.jpg) and returns the output's path.
    std::string Stamp(const Bytes& photo, bool keepExif, std::vector<std::string>* warnings = nullptr,
                      const std::string& outName = "out") {
        // Each call overwrites the same input file, while outName chooses the output folder. A
        // test that stamps twice and compares the results needs two different names, or the second
        // output would land in the first one's folder.
        const std::string path = folder_ + "/photo.jpg";
        testing::WriteFile(path, photo);
        StampJobSettings settings;
        settings.date = MakeDateChoice(true, "01.02.2003", "dd.mm.yyyy", true, "dd.mm.yyyy", "none");
        settings.style = StampStyle{"rightbottom", 255, "DejaVu Sans"};
        settings.keepExif = keepExif;
        settings.outDir = folder_ + "/" + outName + "/";
        DateTextContext context(LocaleInfo::English());
        StampedPhoto stamped = StampPhoto(path, settings, context);
        // Moving the warnings out leaves the path untouched, since it is a separate member and is
        // returned afterwards.
        if (warnings)
            *warnings = std::move(stamped.warnings);
        return stamped.path;
    }

    // Set before each test and deleted with its contents after it, so a path returned by Stamp is
    // valid only within the test.
    std::string folder_;
};

TEST_P(KeepExifTest, OutputCarriesTheOriginalsTagsExceptThoseThatMustChange) {
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    const MetaCase& c = GetParam();
    const Bytes photo = PhotoFor(c);
    const std::string original = folder_ + "/original.jpg";
    testing::WriteFile(original, photo);
    // The vector starts with an entry so that finding it empty proves Stamp replaced it. The
    // message with front() is evaluated only when the check fails, which is when there is an entry
    // to show.
    std::vector<std::string> warnings{"not cleared"};
    const std::string output = Stamp(photo, true, &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    // Orientations 5 to 8 include a quarter turn, so the upright picture has its sides swapped: a
    // 64 x 48 photo with orientation 6 comes out as 48 x 64.
    const bool turned = c.orientation >= 5;
    const std::string outWidth = std::to_string(turned ? kHeight : kWidth);
    const std::string outHeight = std::to_string(turned ? kWidth : kHeight);
    const auto before = ExiftoolTags(original);
    const auto after = ExiftoolTags(output);
    ASSERT_FALSE(after.empty());
    // The fixture is read as a camera's: its maker note and GPS position are found.
    if (c.makerNote) {
        // Checks the fixture itself. If the maker note or the position could not be read from the
        // original, the loop below would have no such tags to look for and would pass without
        // having tested them.
        EXPECT_EQ(before.count("Canon:CanonFirmwareVersion"), 1u);
    }
    if (c.orientation != 0) {
        EXPECT_EQ(before.count("GPS:GPSLatitude"), 1u);
    }
    EXPECT_EQ(after.count("ExifTool:Warning"), 0u) << after.at("ExifTool:Warning");
    EXPECT_EQ(after.count("ExifTool:Error"), 0u);
    // First direction: each tag of the original that is not exempt must be in the output with the
    // same text. For the maker note this also checks the offsets, because its texts are read
    // through them.
    for (const auto& [key, value] : before) {
        // A gray profile does not describe the colour output and goes.
        const bool grayProfile = c.grayProfile && key.rfind("ICC", 0) == 0;
        if (DescribesTheFile(key) || ChangedOnPurpose(key) || grayProfile)
            continue;
        const auto kept = after.find(key);
        EXPECT_TRUE(kept != after.end() && kept->second == value)
            << key << ": " << value << " became " << (kept == after.end() ? "nothing" : kept->second);
    }
    // Second direction: the output must not gain tags that the original did not have. The first
    // loop cannot see those, as it walks the original's tags.
    for (const auto& [key, value] : after) {
        if (!DescribesTheFile(key) && !ChangedOnPurpose(key)) {
            EXPECT_EQ(before.count(key), 1u) << key << " is new: " << value;
        }
    }

    // What must change, where the original has it.
    const std::map<std::string, std::string> changed = {{"IFD0:Orientation", "1"},
                                                        {"IFD0:ImageWidth", outWidth},
                                                        {"IFD0:ImageHeight", outHeight},
                                                        {"ExifIFD:ExifImageWidth", outWidth},
                                                        {"ExifIFD:ExifImageHeight", outHeight},
                                                        {"XMP-tiff:Orientation", "1"},
                                                        {"XMP-tiff:ImageWidth", outWidth},
                                                        {"XMP-tiff:ImageHeight", outHeight},
                                                        {"XMP-exif:ExifImageWidth", outWidth},
                                                        {"XMP-exif:ExifImageHeight", outHeight}};
    // The exempt tags are checked here for their new values, and just where the original has them,
    // since a case may lack EXIF or XMP. With orientation 6, for example, IFD0:ImageWidth must
    // become "48". A tag that got lost is compared as "nothing" and fails.
    for (const auto& [key, value] : changed) {
        if (before.count(key)) {
            EXPECT_EQ(after.count(key) ? after.at(key) : "nothing", value) << key;
        }
    }
    for (const auto& [key, value] : after) {
        EXPECT_NE(key.rfind("IFD1:", 0), 0u) << key;
        EXPECT_NE(key.rfind("MPF", 0), 0u) << key;
    }

    const Bytes out = testing::ReadFile(output);
    // The second list stands in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the comma between the braces.
    EXPECT_EQ(Bytes(out.end() - 2, out.end()), (Bytes{0xFF, 0xD9})) << "nothing after the picture's end";
    // The payloads are compared with their chunk numbers, so a profile that was joined and cut in
    // another way would fail even if its bytes were the same.
    const std::vector<Bytes> profile = IccSegmentsOf(AppSegments(out));
    if (c.iccChunks && !c.grayProfile)
        EXPECT_EQ(profile, IccSegmentsOf(AppSegments(photo))) << "the RGB profile is kept byte for byte";
    else
        EXPECT_TRUE(profile.empty());
    if (c.thumbnail) {
        // The thumbnail's picture is gone from the file, not only unlinked.
        const Bytes thumbnailStart = {0xFF, 0xD8, 0xFF};
        // The search skips the output's own first two bytes. The pattern is how a JPEG starts, and
        // it cannot appear inside coded picture data, where 0xFF is followed by 0x00 or a restart
        // marker, so a hit means an embedded picture.
        EXPECT_EQ(std::search(out.begin() + 2, out.end(), thumbnailStart.begin(), thumbnailStart.end()),
                  out.end());
    }

    // The program itself reads the output as upright, with its shooting date.
    if (c.orientation != 0) {
        TExif exif;
        exif.ReadExif(output);
        EXPECT_TRUE(exif.Info().ExifFound);
        EXPECT_EQ(exif.Info().Orientation, 1);
        EXPECT_EQ(exif.Info().DateTimeOriginal, "2021:03:04 05:06:07");
    }
}

// The cases spread the features over both byte orders, over photos that are upright, upside down
// and turned by a quarter, over the four XMP forms and over profiles in one to four chunks. The
// names become part of the test names, so they have to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Photos, KeepExifTest,
    ::testing::Values(MetaCase{"LittleEndianTurnedWithThumbnailMakerNoteIccXmpIptcMpf", ByteOrder::Little, 6,
                               true, true, 3, false, Xmp::Attributes, true, true},
                      MetaCase{"BigEndianTurnedWithThumbnailAndMakerNote", ByteOrder::Big, 8, true, true, 1,
                               false, Xmp::Elements, false, false},
                      MetaCase{"BigEndianUpsideDownWithoutThumbnail", ByteOrder::Big, 3, false, false, 0,
                               false, Xmp::None, true, true},
                      MetaCase{"LittleEndianUprightWithGrayProfile", ByteOrder::Little, 1, false, false, 2,
                               true, Xmp::Attributes, false, false},
                      MetaCase{"ExtendedXmpHoldingTheOrientation", ByteOrder::Little, 6, false, false, 0,
                               false, Xmp::Extended, false, false},
                      MetaCase{"NoExifButXmpIccAndIptc", ByteOrder::Little, 0, false, false, 4, false,
                               Xmp::Elements, true, true}),
    [](const ::testing::TestParamInfo<MetaCase>& info) { return std::string(info.param.name); });

// Without KeepExif only an RGB profile and the stamp marker go along; a photo without a profile
// gives the same bytes as a photo that never had any metadata.
TEST_P(KeepExifTest, DefaultKeepsOnlyTheRgbProfile) {
    const MetaCase& c = GetParam();
    const Bytes photo = PhotoFor(c);
    const Bytes out = testing::ReadFile(Stamp(photo, false));
    std::vector<JpegSegment> expected;
    if (c.iccChunks && !c.grayProfile)
        for (const Bytes& chunk : IccSegmentsOf(AppSegments(photo))) expected.push_back({0xE2, chunk});
    // The marker comes last, and the lists are compared whole, so an extra segment or another
    // order fails as well.
    expected.push_back(StampMarker());
    EXPECT_EQ(AppSegments(out), expected);

    // The same pixels without metadata: orientation 0 leaves out the EXIF block, and the other
    // fields switch the rest off.
    MetaCase bare{"bare", c.order, 0, false, false, 0, false, Xmp::None, false, false};
    const Bytes bareOut = testing::ReadFile(Stamp(PhotoFor(bare), false, nullptr, "bare"));
    // Equal bytes can be expected only when no profile is carried and the photo is not turned,
    // since turning changes the pixels. Of the cases listed above,
    // LittleEndianUprightWithGrayProfile is the one that meets both conditions.
    if (expected.size() == 1 && c.orientation < 2) {
        EXPECT_EQ(out, bareOut);
    }
}

// Blocks that cannot be carried over safely are left out with a warning; the photo is written.
TEST(KeepExifWarnings, UnsafeBlocksAreLeftOutAndNamed) {
    const std::string folder = testing::MakeTempFolder("stampora-metadata");
    TiffBuilder tiff;
    tiff.Short(Ifd::Zero, 0x0112, 6).Ascii(Ifd::Sub, 0x9003, "2021:03:04 05:06:07");
    // The byte overwritten next is found by the IFD's layout: behind the two-byte count and the
    // first 12-byte entry (the orientation), 8 bytes into the second entry, where its value
    // starts. With IFD0 at 8 that is byte 30. Just one byte of the pointer is replaced, so IFD0's
    // offset has to fit in one.
    Bytes block = tiff.Build();
    // The EXIF IFD points back at IFD0.
    block[tiff.ifd0Offset + 2 + 12 * 1 + 8] = static_cast<std::uint8_t>(tiff.ifd0Offset);
    const Bytes profile = IccProfile("RGB ", 1000);
    // The three chunks hold 334, 334 and 332 bytes. With the middle one removed, numbers 1 and 3
    // of 3 remain, so the profile cannot be put together although each chunk is well formed.
    std::vector<Bytes> chunks = IccChunks(profile, 3);
    chunks.erase(chunks.begin() + 1);
    testing::JpegEncoding encoding;
    encoding.app1 = BytesOf("Exif"s + '\0' + '\0') + block;
    for (const Bytes& chunk : chunks) encoding.segments.push_back({0xE2, chunk});
    const Bytes photo = testing::EncodeJpeg(
        16, 16, 3, [](int, std::uint8_t* row) { std::memset(row, 128, 48); }, encoding);
    testing::WriteFile(folder + "/photo.jpg", photo);

    StampJobSettings settings;
    settings.date = MakeDateChoice(true, "01.02.2003", "dd.mm.yyyy", true, "dd.mm.yyyy", "none");
    settings.style = StampStyle{"rightbottom", 255, "DejaVu Sans"};
    settings.keepExif = true;
    settings.outDir = folder + "/out/";
    DateTextContext context(LocaleInfo::English());
    const StampedPhoto stamped = StampPhoto(folder + "/photo.jpg", settings, context);
    const std::string& output = stamped.path;
    // The warnings are compared as a list, so their wording and their order, EXIF before the
    // profile, are both fixed by this test.
    EXPECT_EQ(stamped.warnings,
              (std::vector<std::string>{"EXIF block left out: its IFDs form a loop",
                                        "colour profile left out: its chunks do not make one profile"}));
    EXPECT_EQ(AppSegments(testing::ReadFile(output)), std::vector<JpegSegment>{StampMarker()});
    testing::RemoveTree(folder);
}

// ---- every application segment and comment, in every way of stamping ----------------------------

// The application segments and comments before the first scan, APP0 included.
std::vector<JpegSegment> HeaderSegments(const Bytes& jpeg) {
    // The same walk as in AppSegments, but the selection is left to the program's own
    // IsCarriedMarker, so the tests below see the segments the program itself treats as carried.
    std::vector<JpegSegment> out;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
        if (IsCarriedMarker(jpeg[at + 1]))
            out.push_back({jpeg[at + 1], Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length)});
        at += 2 + length;
    }
    return out;
}

bool Starts(const JpegSegment& s, std::uint8_t marker, const std::string& id) {
    // The length is checked first because the comparison reads as many bytes as the identifier
    // has. Identifiers are passed with their NUL where a longer name could start with the same
    // letters.
    return s.marker == marker && s.data.size() >= id.size() &&
           std::equal(id.begin(), id.end(), s.data.begin());
}

// One Photoshop image resource: signature, identifier, an empty name, size, value padded to even.
Bytes PhotoshopResource(std::uint16_t id, Bytes value) {
    TiffBuilder big(ByteOrder::Big);
    // The size field holds the value's own length without the padding byte: a value of 70001 bytes
    // states 70001 but takes 70002, and with the 12 bytes in front the resource is 70014 bytes
    // long. A reader has to round the size up to find the next resource.
    Bytes out = BytesOf("8BIM") + big.Number(id, 2) + Bytes{0, 0} +
                big.Number(static_cast<std::uint32_t>(value.size()), 4) + value;
    if (value.size() % 2)
        out.push_back(0);
    return out;
}

Bytes IptcResource() {
    const Bytes segment = IptcSegment();
    return Bytes(segment.begin() + 14, segment.end());  // IptcSegment holds one resource
}

Bytes CaptionResource() {
    // The value is one length byte and then the text, so the caption has to stay below 256 bytes.
    // Its first character takes two bytes in UTF-8, so a conversion on the way would show.
    const std::string caption = "\xC2\xA9 2019 A. Person, caption of Photoshop";
    return PhotoshopResource(0x03F0, Bytes{static_cast<std::uint8_t>(caption.size())} + BytesOf(caption));
}

Bytes ThumbnailResource() {
    testing::JpegEncoding small;
    const Bytes jpeg = testing::EncodeJpeg(
        8, 8, 3, [](int, std::uint8_t* row) { std::memset(row, 60, 24); }, small);
    // The header's numbers follow from the picture: 8 pixels of 3 bytes make rows of 24 bytes, and
    // 8 rows make 192. The header is 28 bytes long, with the JPEG directly behind it.
    TiffBuilder big(ByteOrder::Big);
    // Format 1 (JPEG), width, height, row bytes, total size, compressed size, bits, planes.
    const Bytes header = big.Number(1, 4) + big.Number(8, 4) + big.Number(8, 4) + big.Number(24, 4) +
                         big.Number(192, 4) + big.Number(static_cast<std::uint32_t>(jpeg.size()), 4) +
                         big.Number(24, 2) + big.Number(1, 2);
    return PhotoshopResource(0x040C, header + jpeg);
}

// Contains a character of three bytes in UTF-8, so the check for equal bytes would notice a change
// of encoding.
const std::string kPersonsComment = "Lovely smoke effect here\xE2\x80\xA6 taken at dusk";
const std::string kSecondComment = "second note";

// The routes through PhotoJob that write a file. The two lossless ones make the same calls and
// differ in the photo they get, which is baseline for one and progressive for the other.
enum class Way { Full, Banded, Lossless, LosslessProgressive };

struct WayCase {
    const char* name;
    Way way;
    // Whether the input already ends with a stamp marker, as a photo stamped before would. The
    // output must then still have exactly one.
    bool inputCarriesMarker;
};

void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

// A photo with a segment of every kind a camera or an editor leaves, around the EXIF block whose
// PixelXDimension holds two values.
Bytes PhotoWithEverySegment(bool progressive, bool carriesMarker) {
    testing::JpegEncoding encoding;
    encoding.quality = 90;
    encoding.progressive = progressive;
    TiffBuilder tiff;
    tiff.Ascii(Ifd::Zero, 0x010F, "Example")
        .Ascii(Ifd::Zero, 0x0110, "Test Camera")
        .Short(Ifd::Zero, 0x0112, 1)
        .Ascii(Ifd::Sub, 0x9003, "2021:03:04 05:06:07")
        .Field(Ifd::Sub, 0xA002, test::kShort, 2, kWidth)
        .Long(Ifd::Sub, 0xA003, kHeight);
    encoding.app1 = BytesOf("Exif"s + '\0' + '\0') + tiff.Build();
    // Segments are added in file order, and the checks in KeepsWhatTheUserHadAndMarksTheOutputOnce
    // walk the output in that same order. A segment added or moved here needs the same change
    // there, along with the expected counts.
    const auto add = [&](std::uint8_t marker, const Bytes& data) {
        encoding.segments.push_back({marker, data});
    };
    add(0xFE, BytesOf(kPersonsComment));
    add(0xE0, BytesOf("JFXX"s + '\0' + '\x10') + Bytes{0xFF, 0xD8, 0xFF, 0xD9});
    add(0xE2, IccChunks(IccProfile("RGB ", 600), 1).front());
    add(0xE2, BytesOf("FPXR"s + '\0') + Bytes{0, 1, 0, 0});
    add(0xE2, MpfSegment());
    // Has the length of a digest, but no chunk with this identifier is in the photo, so the
    // pointer that names it leads nowhere.
    const std::string missing(32, 'A');
    add(0xE1, BytesOf("http://ns.adobe.com/xap/1.0/"s + '\0') +
                  BytesOf(XmpPacket(" xmpNote:HasExtendedXMP=\"" + missing + "\"",
                                    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A title</rdf:li>"
                                    "</rdf:Alt></dc:title>\n")));
    add(0xE1, BytesOf("FLIR"s + '\0') + Bytes{1, 0, 0} + BytesOf("FFF"s + '\0') + Bytes(40, 7));
    // Photoshop's resources cut across two segments inside the caption.
    const Bytes resources = IptcResource() + CaptionResource() + ThumbnailResource();
    // The caption's resource starts right behind the IPTC one, at byte 34, so the cut at 43 falls
    // inside its four-byte size field. Neither segment can be read alone; the data have to be
    // joined first.
    const std::size_t cut = IptcResource().size() + 9;
    add(0xED, BytesOf("Photoshop 3.0"s + '\0') + Bytes(resources.begin(), resources.begin() + cut));
    add(0xED, BytesOf("Photoshop 3.0"s + '\0') + Bytes(resources.begin() + cut, resources.end()));
    add(0xEE, BytesOf("Adobe") + Bytes{0, 100, 0, 0, 0, 0, 1});
    add(0xEB, BytesOf("JP") + Bytes{0, 1, 0, 0, 0, 1} + Bytes(16, 0));
    add(0xFE, BytesOf(kSecondComment));
    // Placed last, where the program puts its own marker, so an input marker that was copied along
    // would stand next to the new one and be counted twice.
    if (carriesMarker)
        add(0xEF, StampMarker().data);
    return testing::EncodeJpeg(
        kWidth, kHeight, 3,
        [](int y, std::uint8_t* row) {
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x * 4);
                row[3 * x + 1] = static_cast<std::uint8_t>(y * 5);
                row[3 * x + 2] = static_cast<std::uint8_t>((x + y) * 2);
            }
        },
        encoding);
}

// exiftool's warnings on a file with -validate (not the line that counts them).
std::set<std::string> ExiftoolWarnings(const std::string& path) {
    QProcess exiftool;
    exiftool.start("exiftool", {"-validate", "-warning", "-a", "-s3", QString::fromStdString(path)});
    exiftool.waitForFinished(60000);
    std::set<std::string> warnings;
    for (const QByteArray& line : exiftool.readAllStandardOutput().split('\n')) {
        const std::string text = line.trimmed().toStdString();
        // The line to leave out starts with a number and contains " Warning". The cast is needed
        // because isdigit is undefined for negative values, and bytes above 0x7F may be negative
        // as a plain char.
        const bool count = !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) &&
                           text.find(" Warning") != std::string::npos;
        if (!text.empty() && !count)
            warnings.insert(text);
    }
    return warnings;
}

// Calls the steps of PhotoJob one by one instead of StampPhoto, so that each case decides for
// itself which way the photo takes.
class EveryWayTest : public ::testing::TestWithParam<WayCase> {
protected:
    void SetUp() override { folder_ = testing::MakeTempFolder("stampora-segments"); }
    void TearDown() override { testing::RemoveTree(folder_); }

    // Stamps `photo` the case's way and returns the output's path.
    std::string Stamp(const Bytes& photo, bool keepExif, std::vector<std::string>* warnings = nullptr) {
        const std::string path = folder_ + "/photo.jpg";
        testing::WriteFile(path, photo);
        PhotoJob job;
        job.Load(path);
        DateTextContext context(LocaleInfo::English());
        job.MakeDateText(MakeDateChoice(true, "01.02.2003", "dd.mm.yyyy", true, "dd.mm.yyyy", "none"),
                         context);
        // The order matters: the photo is loaded before its date text is made, and the stamp is
        // prepared from that text. The full way then decodes and draws before it encodes, while
        // the banded and lossless ways each take a single call.
        job.PrepareStamp(StampStyle{"rightbottom", 255, "DejaVu Sans"}, 96);
        switch (GetParam().way) {
        case Way::Full:
            job.Decode();
            job.DrawStamp();
            job.Encode(90, keepExif);
            break;
        case Way::Banded:
            // The call reports whether this way was taken. A false result has to fail here,
            // because the checks that follow would otherwise say nothing about the way under test.
            EXPECT_TRUE(job.StampInBands(90, keepExif));
            break;
        case Way::Lossless:
        case Way::LosslessProgressive:
            EXPECT_TRUE(job.EncodeLossless(90, keepExif));
            break;
        }
        if (warnings)
            *warnings = job.Warnings();
        // Outputs with and without metadata go to different folders. The test stamps a second time
        // without KeepExif and still reads the first output afterwards, so it must not be
        // overwritten.
        const std::string out = folder_ + (keepExif ? "/kept/" : "/stripped/");
        job.Save(out);
        return out + "photo.jpg";
    }

    std::string folder_;
};

// With EXIF kept, every comment and application block goes along byte for byte in its order,
// except those the stamping makes wrong; the stamp marker ends them, once.
TEST_P(EveryWayTest, KeepsWhatTheUserHadAndMarksTheOutputOnce) {
    const WayCase& c = GetParam();
    const bool lossless = c.way == Way::Lossless || c.way == Way::LosslessProgressive;
    const Bytes photo = PhotoWithEverySegment(c.way == Way::LosslessProgressive, c.inputCarriesMarker);
    const std::vector<JpegSegment> in = HeaderSegments(photo);
    std::vector<std::string> warnings{"not cleared"};
    const std::string output = Stamp(photo, true, &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const std::vector<JpegSegment> out = HeaderSegments(testing::ReadFile(output));

    // Returns a copy of the first input segment that fits. The result is dereferenced without a
    // check, so it may be asked just for segments that PhotoWithEverySegment really adds.
    const auto find = [&in](std::uint8_t marker, const std::string& id) {
        return *std::find_if(in.begin(), in.end(),
                             [&](const JpegSegment& s) { return Starts(s, marker, id); });
    };
    // The encoder's JFIF, then the input's order.
    ASSERT_EQ(out.size(), lossless ? 11u : 10u);
    // The index moves on with each check, so the checks are the expected order. JFXX, MPF and the
    // 0xEB block are gone, the two Photoshop segments have become one, and the Adobe segment
    // appears in lossless mode alone, which gives the counts of 11 and 10.
    std::size_t i = 0;
    EXPECT_TRUE(Starts(out[i++], 0xE0, "JFIF"s + '\0'));
    EXPECT_TRUE(Starts(out[i++], 0xE1, "Exif"s + '\0'));
    EXPECT_EQ(out[i++], (JpegSegment{0xFE, BytesOf(kPersonsComment)}))
        << "the person's comment, byte for byte";
    EXPECT_EQ(out[i++], find(0xE2, "ICC_PROFILE"));
    EXPECT_EQ(out[i++], find(0xE2, "FPXR"));
    const JpegSegment& xmp = out[i++];
    EXPECT_TRUE(Starts(xmp, 0xE1, "http://ns.adobe.com/xap/1.0/"s + '\0'));
    const std::string xmpText(xmp.data.begin(), xmp.data.end());
    EXPECT_EQ(xmpText.find("HasExtendedXMP"), std::string::npos)
        << "no pointer to an extended part not there";
    EXPECT_NE(xmpText.find("A title"), std::string::npos);
    EXPECT_EQ(out[i++], find(0xE1, "FLIR"));
    // The two input segments come back as one of 14 + 34 + 52 = 100 bytes: the identifier, the
    // IPTC resource and the caption put together again from both sides of the cut.
    EXPECT_EQ(out[i++],
              (JpegSegment{0xED, BytesOf("Photoshop 3.0"s + '\0') + IptcResource() + CaptionResource()}))
        << "IPTC and the caption, not the thumbnail";
    if (lossless) {
        EXPECT_EQ(out[i++], find(0xEE, "Adobe")) << "the stored data keeps its colour transform";
    }
    EXPECT_EQ(out[i++], (JpegSegment{0xFE, BytesOf(kSecondComment)}));
    EXPECT_EQ(out[i++], StampMarker());
    EXPECT_TRUE(CarriesStampMarker(out));

    // Without KeepExif: the RGB profile and the marker only.
    const std::vector<JpegSegment> stripped = HeaderSegments(testing::ReadFile(Stamp(photo, false)));
    // The first of the three is the encoder's JFIF segment, so the profile and the marker are at 1
    // and 2.
    ASSERT_EQ(stripped.size(), 3u);
    EXPECT_EQ(stripped[1], find(0xE2, "ICC_PROFILE"));
    EXPECT_EQ(stripped[2], StampMarker());

    // Returns instead of skipping, because the byte-level checks above have already run and their
    // result should count without exiftool.
    if (!HaveExiftool())
        return;
    // The EXIF block with its two-valued size is kept and read; the output adds no warning of
    // exiftool's but the one about a segment it does not know, the marker.
    const auto tags = ExiftoolTags(output);
    // The lookup goes through count because at throws on a missing key; a lost tag then fails as
    // "nothing" and the remaining checks still run.
    EXPECT_EQ(tags.count("IFD0:Model") ? tags.at("IFD0:Model") : "nothing", "Test Camera");
    EXPECT_EQ(tags.count("ExifIFD:DateTimeOriginal") ? tags.at("ExifIFD:DateTimeOriginal") : "nothing",
              "2021:03:04 05:06:07");
    // The stored picture's block keeps its sizes as they were.
    EXPECT_EQ(tags.count("ExifIFD:ExifImageWidth") ? tags.at("ExifIFD:ExifImageWidth") : "nothing",
              lossless ? std::to_string(kWidth) + " 0" : std::to_string(kWidth));
    EXPECT_EQ(tags.count("IPTC:Caption-Abstract"), 1u);
    EXPECT_EQ(tags.count("Photoshop:PhotoshopThumbnail"), 0u);
    const std::string original = folder_ + "/original.jpg";
    testing::WriteFile(original, photo);
    // The command line's --skip-existing tells a stamped photo by its marker.
    PhotoJob stamped, unstamped;
    stamped.Load(output);
    unstamped.Load(original);
    EXPECT_TRUE(stamped.CarriesStampMarker());
    EXPECT_EQ(unstamped.CarriesStampMarker(), c.inputCarriesMarker);
    // What exiftool already says about the original is allowed, so just warnings that the stamping
    // adds can fail. The unknown APP15 segment is put on the list by hand because the marker
    // causes it.
    std::set<std::string> known = ExiftoolWarnings(original);
    known.insert("[minor] Unknown APP15 'Stampora' segment");
    for (const std::string& warning : ExiftoolWarnings(output))
        EXPECT_EQ(known.count(warning), 1u) << "new warning: " << warning;
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWayTest,
                         ::testing::Values(WayCase{"Full", Way::Full, false},
                                           WayCase{"Banded", Way::Banded, false},
                                           WayCase{"Lossless", Way::Lossless, false},
                                           WayCase{"LosslessProgressive", Way::LosslessProgressive, false},
                                           WayCase{"FullMarkedAlready", Way::Full, true},
                                           WayCase{"BandedMarkedAlready", Way::Banded, true},
                                           WayCase{"LosslessMarkedAlready", Way::Lossless, true}),
                         [](const ::testing::TestParamInfo<WayCase>& info) {
                             return std::string(info.param.name);
                         });

// Photoshop's resources across segments: a resource longer than a segment is cut across two when
// written again; a block that is not a clean sequence of resources goes as it was.
TEST(PhotoshopResources, LongOnesAreCutAcrossSegmentsAndDamagedOnesGoWhole) {
    const Bytes id = BytesOf("Photoshop 3.0"s + '\0');
    // The odd length adds a padding byte, and 70014 bytes are more than one segment holds, so this
    // resource must be cut somewhere in its middle.
    const Bytes longOne = PhotoshopResource(0x0FA0, Bytes(70001, 'x'));
    // Cuts the joined resources at a fixed length without regard to where one ends, and repeats
    // the identifier in front of each piece, so each segment is as full as allowed except the
    // last.
    const auto segmentsOf = [&id](const Bytes& resources) {
        std::vector<JpegSegment> segments;
        for (std::size_t at = 0; at < resources.size(); at += kMaxSegmentData - id.size()) {
            const std::size_t end = std::min(resources.size(), at + kMaxSegmentData - id.size());
            segments.push_back({kApp13, id + Bytes(resources.begin() + at, resources.begin() + end)});
        }
        return segments;
    };
    const auto photoshopOf = [](const KeptMetadata& kept) {
        std::vector<JpegSegment> out;
        for (const JpegSegment& s : kept.segments)
            if (s.marker == kApp13)
                out.push_back(s);
        return out;
    };

    const std::vector<JpegSegment> in =
        segmentsOf(IptcResource() + ThumbnailResource() + longOne + CaptionResource());
    ASSERT_EQ(in.size(), 2u);
    const std::vector<JpegSegment> out = photoshopOf(MetadataForOutput(in, true, kWidth, kHeight));
    ASSERT_EQ(out.size(), 2u);
    Bytes joined;
    // Each segment is checked and stripped of its 14 identifier bytes, and the rest is joined
    // again. Comparing the joined bytes leaves open where the cut lies, as long as the sequence is
    // right and the thumbnail is gone.
    for (const JpegSegment& s : out) {
        EXPECT_LE(s.data.size(), kMaxSegmentData);
        ASSERT_TRUE(Starts(s, kApp13, "Photoshop 3.0"s + '\0'));
        joined.insert(joined.end(), s.data.begin() + 14, s.data.end());
    }
    EXPECT_EQ(joined, IptcResource() + longOne + CaptionResource());
    // The IPTC resource starts the first segment whole: readers that look at one segment find it.
    EXPECT_EQ(Bytes(out[0].data.begin() + 14, out[0].data.begin() + 14 + IptcResource().size()),
              IptcResource());

    // A size that runs past the data: nothing is rewritten.
    Bytes damaged = IptcResource() + ThumbnailResource() + CaptionResource();
    // The size field starts 8 bytes into the thumbnail's resource, after signature, number and
    // name. Setting its highest byte to 0x7F makes it claim more than 2 billion bytes, far past
    // the end of the data.
    damaged[IptcResource().size() + 8] = 0x7F;
    const std::vector<JpegSegment> whole = segmentsOf(damaged);
    EXPECT_EQ(photoshopOf(MetadataForOutput(whole, true, kWidth, kHeight)), whole);
    EXPECT_EQ(photoshopOf(MetadataForStoredPicture(whole, true, 1, 3)), whole);
}

// The window's prepared photos carry the marker once, encoded anew or losslessly.
TEST(PreparedPhotoMarker, IsThereOnceInEitherWay) {
    const std::string folder = testing::MakeTempFolder("stampora-segments");
    const std::string path = folder + "/photo.jpg";
    testing::WriteFile(path, PhotoWithEverySegment(false, true));
    for (const bool lossless : {false, true}) {
        PhotoRunSettings settings;
        settings.date = MakeDateChoice(true, "01.02.2003", "dd.mm.yyyy", true, "dd.mm.yyyy", "none");
        settings.style = StampStyle{"rightbottom", 255, "DejaVu Sans"};
        settings.keepExif = true;
        settings.lossless = lossless;
        DateTextContext context(LocaleInfo::English());
        const PreparedPhoto prepared = PreparePhoto(path, settings, context);
        // Has to be an ASSERT: the bytes examined next are the encoded photo only when this stage
        // was reached.
        ASSERT_EQ(prepared.reached, PreparedPhoto::Stage::Encoded) << lossless;
        const std::vector<JpegSegment> segments = HeaderSegments(prepared.bytes);
        // Two counts are needed: the first finds one marker with exactly the expected contents,
        // the second rules out another APP15 segment with different contents.
        EXPECT_EQ(std::count(segments.begin(), segments.end(), StampMarker()), 1) << lossless;
        EXPECT_EQ(std::count_if(segments.begin(), segments.end(),
                                [](const JpegSegment& s) { return s.marker == 0xEF; }),
                  1)
            << lossless;
    }
    testing::RemoveTree(folder);
}

// A photo, its profile and the way it is stamped, with the outcome expected. The colour space is
// written into the profile's four-byte field, hence the blank in "RGB ".
struct ProfileCase {
    const char* name;
    int components;     // of the stored picture
    const char* space;  // of its profile
    bool lossless;
    bool kept;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

// The profile goes along when its colour space is the written picture's: the stored picture's in
// lossless mode, RGB for a picture encoded anew (always three components).
TEST_P(ProfileTest, KeptWhenItDescribesTheWrittenPicture) {
    const ProfileCase& c = GetParam();
    const std::string folder = testing::MakeTempFolder("stampora-profile");
    testing::JpegEncoding encoding;
    for (const Bytes& chunk : IccChunks(IccProfile(c.space, 2000), 2))
        encoding.segments.push_back({0xE2, chunk});
    // The rows are plain, with values from 40 to 87, and are sized by the number of components, so
    // the same code makes the gray and the colour photo.
    const Bytes photo = testing::EncodeJpeg(
        kWidth, kHeight, c.components,
        [&c](int y, std::uint8_t* row) {
            std::memset(row, 40 + y, static_cast<std::size_t>(kWidth * c.components));
        },
        encoding);
    testing::WriteFile(folder + "/photo.jpg", photo);
    StampJobSettings settings;
    settings.date = MakeDateChoice(true, "01.02.2003", "dd.mm.yyyy", true, "dd.mm.yyyy", "none");
    settings.style = StampStyle{"rightbottom", 255, "DejaVu Sans"};
    settings.lossless = c.lossless;
    settings.outDir = folder + "/out/";
    DateTextContext context(LocaleInfo::English());
    const StampedPhoto stamped = StampPhoto(folder + "/photo.jpg", settings, context);
    EXPECT_TRUE(stamped.warnings.empty()) << stamped.warnings.front();
    const std::vector<Bytes> profile = IccSegmentsOf(AppSegments(testing::ReadFile(stamped.path)));
    if (c.kept)
        EXPECT_EQ(profile, IccSegmentsOf(AppSegments(photo)));
    else
        EXPECT_TRUE(profile.empty());
    testing::RemoveTree(folder);
}

// The same gray photo gives opposite results in the two ways. Left as stored it keeps a gray
// profile and loses an RGB one; encoded anew, with three components, it keeps the RGB profile and
// loses the gray one.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileTest,
    ::testing::Values(ProfileCase{"GrayProfileOfGrayPhotoLossless", 1, "GRAY", true, true},
                      ProfileCase{"GrayProfileOfGrayPhotoEncodedAnew", 1, "GRAY", false, false},
                      ProfileCase{"RgbProfileOfGrayPhotoLossless", 1, "RGB ", true, false},
                      ProfileCase{"RgbProfileOfGrayPhotoEncodedAnew", 1, "RGB ", false, true},
                      ProfileCase{"RgbProfileOfColourPhotoLossless", 3, "RGB ", true, true},
                      ProfileCase{"GrayProfileOfColourPhotoLossless", 3, "GRAY", true, false}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(Md5, KnownDigests) {
    // The digests are in capitals, and that is part of what is checked, since the identifiers
    // built from them are compared as text. The 1000 letters fill 15 blocks of 64 bytes and leave
    // 40 over, so the case with several blocks is covered, as is the empty text.
    const std::pair<std::string, std::string> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"The quick brown fox jumps over the lazy dog", "9E107D9D372BB6826BD81D3542A419D6"},
        {std::string(1000, 'a'), "CABE45DCC9AE5B66BA86600CCA6B8BA8"}};
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(Md5Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), digest)
            << text.size();
}

TEST(UprightXmp, SetsAttributesAndElementsByTheirDeclaredPrefixes) {
    // "t" is bound to the TIFF namespace here and must be followed, while "xtiff" merely ends in a
    // known prefix and must stay at 8. The exif elements are changed although this text does not
    // declare their prefix, an attribute in the opening tag does not hide the value, and the empty
    // element stays as it is.
    const std::string xmp =
        "<rdf:Description xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"8\" "
        "xtiff:Orientation=\"8\">"
        "<exif:PixelXDimension>640</exif:PixelXDimension><exif:PixelYDimension rdf:parseType=\"x\">480"
        "</exif:PixelYDimension><tiff:ImageWidth/></rdf:Description>";
    EXPECT_EQ(
        UprightXmp(xmp, 1200, 1600),
        "<rdf:Description xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"1\" "
        "xtiff:Orientation=\"8\">"
        "<exif:PixelXDimension>1200</exif:PixelXDimension><exif:PixelYDimension rdf:parseType=\"x\">1600"
        "</exif:PixelYDimension><tiff:ImageWidth/></rdf:Description>");
}

// ---- hostile XMP ---------------------------------------------------------------------------------

const std::string kXmpIdText = "http://ns.adobe.com/xap/1.0/"s + '\0';
// Built as a std::string so that the closing NUL counts: its size of 35 is used below to find the
// fields behind it.
const std::string kExtendedIdText = "http://ns.adobe.com/xmp/extension/"s + '\0';

std::string BigEndian(std::uint32_t value) {
    // The braces make a string of exactly four characters, zero bytes included. For example, 16 MB
    // plus one, 0x01000001, gives 01 00 00 01.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string Guid(const std::string& text) {
    return Md5Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

JpegSegment MainXmpPointingAt(const std::string& guid) {
    return {0xE1, BytesOf(kXmpIdText + XmpPacket(" xmpNote:HasExtendedXMP=\"" + guid + "\"", ""))};
}

// An extended XMP chunk claiming `length` in all, holding `part` from `offset`.
JpegSegment ExtendedChunk(const std::string& guid, std::uint32_t length, std::uint32_t offset,
                          const std::string& part) {
    // Length and offset are written as given and are not compared with the part, which lets the
    // cases below make claims that do not fit the data.
    return {0xE1, BytesOf(kExtendedIdText + guid + BigEndian(length) + BigEndian(offset) + part)};
}

std::string TextOf(const JpegSegment& s, std::size_t skip) {
    return std::string(s.data.begin() + static_cast<std::ptrdiff_t>(skip), s.data.end());
}

// What the kept segments hold of XMP: the main block's text (empty when none), the extended
// chunks' parts joined in offset order, and how many chunks there are.
struct KeptXmp {
    // An empty `main` means that no main block was kept, which is how the tests tell a block that
    // was dropped from one that just lost its pointer.
    std::string main, extended;
    std::size_t chunks = 0;
};

KeptXmp XmpOf(const std::vector<JpegSegment>& segments) {
    KeptXmp kept;
    // The map sorts the parts by offset, so they are joined in the right order however the
    // segments are arranged. Two chunks with the same offset share one entry, while the chunk
    // count still goes up for each.
    std::map<std::uint32_t, std::string> parts;
    for (const JpegSegment& s : segments) {
        const std::string text = TextOf(s, 0);
        if (text.rfind(kXmpIdText, 0) == 0) {
            kept.main = TextOf(s, kXmpIdText.size());
        } else if (text.rfind(kExtendedIdText, 0) == 0) {
            // The offset field lies behind 35 bytes of identifier, 32 of digest and 4 of length,
            // at byte 71, and the text starts at 75.
            const std::size_t at = kExtendedIdText.size() + 32 + 4;
            // The first byte is widened before the shift because it would otherwise be shifted as
            // a signed int, where a value of 0x80 or more does not fit.
            const std::uint32_t offset = static_cast<std::uint32_t>(s.data[at]) << 24 | s.data[at + 1] << 16 |
                                         s.data[at + 2] << 8 | s.data[at + 3];
            parts[offset] = TextOf(s, at + 4);
            ++kept.chunks;
        }
    }
    for (const auto& [offset, part] : parts) kept.extended += part;
    return kept;
}

struct ChunkCase {
    // A function and not a ready list, because the text and its digest are made inside the test.
    const char* name;
    // The chunks from the extended text and its identifier.
    std::function<std::vector<JpegSegment>(const std::string& text, const std::string& guid)> chunks;
    std::vector<std::string> warnings;
    bool mainKept;  // the main block goes along
    bool partKept;  // the extended part goes along, with its pointer
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ExtendedXmpChunks : public ::testing::TestWithParam<ChunkCase> {};

// The extended part is made of the bytes its chunks hold, never sized from the length they claim;
// chunks that do not make one text leave the extended part out, and an extended part claiming
// more than 16 MB leaves the whole XMP out. Stamped either way, the output says the same.
TEST_P(ExtendedXmpChunks, GoAlongOnlyWhenTheyMakeOneTextOfBoundedSize) {
    const ChunkCase& c = GetParam();
    // The 300 letters make the text long enough for the cases' cuts at 100, 150 and 200 to fall
    // inside it.
    const std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description "
        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\" "
        "tiff:Make=\"" +
        std::string(300, 'm') + "\"/></x:xmpmeta>";
    const std::string guid = Guid(text);
    std::vector<JpegSegment> segments{MainXmpPointingAt(guid)};
    for (JpegSegment& chunk : c.chunks(text, guid)) segments.push_back(std::move(chunk));

    // The same segments go through both metadata functions, which must agree on the warnings and
    // on what is dropped, although one rewrites the text and the other leaves it as it was.
    const KeptMetadata anew = MetadataForOutput(segments, true, kWidth, kHeight);
    const KeptMetadata stored = MetadataForStoredPicture(segments, true, 1, 3);
    for (const KeptMetadata* kept : {&anew, &stored}) {
        SCOPED_TRACE(kept == &anew ? "encoded anew" : "stored picture");
        EXPECT_EQ(kept->warnings, c.warnings);
        const KeptXmp xmp = XmpOf(kept->segments);
        EXPECT_EQ(!xmp.main.empty(), c.mainKept);
        // The pointer must be there exactly when the extended part is. A packet pointing at a part
        // that was left out would fail here even though the main block itself was rightly kept.
        EXPECT_EQ(xmp.main.find("HasExtendedXMP") != std::string::npos, c.partKept) << xmp.main;
        if (!c.partKept) {
            EXPECT_EQ(xmp.chunks, 0u);
            continue;
        }
        // Rewritten when encoded anew, under the identifier of the new text; as it was when stored.
        std::string expected = text;
        // The digit stands 13 characters into the match: 11 letters, the equals sign and the
        // quote.
        if (kept == &anew)
            expected.replace(expected.find("Orientation=\"6\"") + 13, 1, "1");
        // Expecting the digest of the expected text covers both ways: it is the original
        // identifier for the stored picture and a new one when the orientation was changed.
        EXPECT_EQ(xmp.extended, expected);
        EXPECT_NE(xmp.main.find(Guid(expected)), std::string::npos);
    }
}

const std::string kTooLarge = "XMP block left out: its extended part is larger than 16 MB";
const std::string kNotOneText = "extended XMP left out: its chunks do not make one text";

INSTANTIATE_TEST_SUITE_P(
    Hostile, ExtendedXmpChunks,
    ::testing::Values(
        ChunkCase{"InTwoChunks",
                  [](const std::string& t, const std::string& g) {
                      return std::vector<JpegSegment>{ExtendedChunk(g, t.size(), 0, t.substr(0, 200)),
                                                      ExtendedChunk(g, t.size(), 200, t.substr(200))};
                  },
                  {},
                  true,
                  true},
        ChunkCase{"OutOfOrderWithADuplicate",
                  [](const std::string& t, const std::string& g) {
                      // The chunk at 200 comes twice with the same contents and before the one at
                      // 0. Neither the order nor an identical repetition may count as damage.
                      return std::vector<JpegSegment>{ExtendedChunk(g, t.size(), 200, t.substr(200)),
                                                      ExtendedChunk(g, t.size(), 0, t.substr(0, 200)),
                                                      ExtendedChunk(g, t.size(), 200, t.substr(200))};
                  },
                  {},
                  true,
                  true},
        // 15 KB present, 4 GB claimed: nothing of the claimed size is ever made.
        ChunkCase{"ClaimingFourGigabytes",
                  [](const std::string& t, const std::string& g) {
                      return std::vector<JpegSegment>{
                          ExtendedChunk(g, 0xFFFFFFF0, 0, t + std::string(15000, ' '))};
                  },
                  {kTooLarge},
                  false,
                  false},
        ChunkCase{"ClaimingJustOver16MB",
                  [](const std::string& t, const std::string& g) {
                      // One byte above the limit of 16777216, to test the limit's edge. The text
                      // present is short, so the claim alone decides.
                      return std::vector<JpegSegment>{ExtendedChunk(g, (16u << 20) + 1, 0, t)};
                  },
                  {kTooLarge},
                  false,
                  false},
        ChunkCase{"WithAGap",
                  [](const std::string& t, const std::string& g) {
                      // Bytes 100 to 199 are in neither chunk, although the first and the last
                      // byte of the text are there.
                      return std::vector<JpegSegment>{ExtendedChunk(g, t.size(), 0, t.substr(0, 100)),
                                                      ExtendedChunk(g, t.size(), 200, t.substr(200))};
                  },
                  {kNotOneText},
                  true,
                  false},
        ChunkCase{"Overlapping",
                  [](const std::string& t, const std::string& g) {
                      // Bytes 150 to 199 are in both chunks and even agree; overlapping parts are
                      // still refused.
                      return std::vector<JpegSegment>{ExtendedChunk(g, t.size(), 0, t.substr(0, 200)),
                                                      ExtendedChunk(g, t.size(), 150, t.substr(150))};
                  },
                  {kNotOneText},
                  true,
                  false},
        ChunkCase{"ClaimingDifferentLengths",
                  [](const std::string& t, const std::string& g) {
                      // The parts fit together without a gap, but the chunks disagree by one about
                      // the length of the whole.
                      return std::vector<JpegSegment>{ExtendedChunk(g, t.size(), 0, t.substr(0, 200)),
                                                      ExtendedChunk(g, t.size() + 1, 200, t.substr(200))};
                  },
                  {kNotOneText},
                  true,
                  false},
        ChunkCase{"PastTheClaimedLength",
                  [](const std::string& t, const std::string& g) {
                      // The first chunk alone already fills the claimed 200 bytes, so the second
                      // starts exactly at the end and holds data beyond it.
                      return std::vector<JpegSegment>{ExtendedChunk(g, 200, 0, t.substr(0, 200)),
                                                      ExtendedChunk(g, 200, 200, t.substr(200))};
                  },
                  {kNotOneText},
                  true,
                  false},
        ChunkCase{"Short",
                  [](const std::string& t, const std::string& g) {
                      // No gap between chunks here: the text just stops after 200 bytes, short of
                      // the length it claims.
                      return std::vector<JpegSegment>{ExtendedChunk(g, t.size(), 0, t.substr(0, 200))};
                  },
                  {kNotOneText},
                  true,
                  false}));

// Texts of many declarations and properties are rewritten whole, each property by its own prefix.
// Rewriting that searches the whole text once per prefix or per property takes minutes on these.
TEST(UprightXmp, LargeTextsOfManyPrefixesAndPropertiesAreRewrittenWhole) {
    constexpr int kPrefixes = 50000;  // about 2 MB of declarations
    std::string declarations;
    std::string properties;
    for (int i = 0; i < kPrefixes; ++i) {
        declarations += " xmlns:t" + std::to_string(i) + "=\"http://ns.adobe.com/tiff/1.0/\"";
        properties += " t" + std::to_string(i) + ":Orientation=\"6\"";
    }
    const std::string before = "<rdf:Description" + declarations + properties +
                               "><exif:PixelXDimension>9</exif:PixelXDimension></rdf:Description>";
    ASSERT_GT(declarations.size(), 2000000u);
    const std::string after = UprightXmp(before, 1200, 1600);

    std::string expected = before;
    // The digit is 14 characters into the match, and the search goes on from there instead of from
    // the start, so building the expected text takes a single pass over several megabytes.
    for (std::size_t at = expected.find(":Orientation=\"6\""); at != std::string::npos;
         at = expected.find(":Orientation=\"6\"", at))
        expected[at += 14] = '1';
    expected.replace(expected.find(">9<") + 1, 1, "1200");
    EXPECT_EQ(after, expected);
}

// The same through a photo's segments: 40 chunks of an extended part made of declarations, with
// the orientation at its end, and a main block repeating its pointer many times.
TEST(UprightXmp, FortyChunksOfDeclarationsAreRewrittenAndRechunked) {
    std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description";
    // The loop ends within one declaration of 40 x 65400 - 200 bytes. The 200 spare bytes take
    // that last declaration and the closing part, so the text stays within 40 chunks and needs the
    // last of them.
    for (int i = 0; text.size() < 40 * 65400 - 200; ++i)
        text += " xmlns:t" + std::to_string(i) + "=\"http://ns.adobe.com/tiff/1.0/\"";
    text += " tiff:Orientation=\"6\"/></x:xmpmeta>";
    const std::string guid = Guid(text);
    std::string pointers;
    // Each pointer is 58 bytes long, 58000 for all of them, so they still fit in one segment with
    // the rest of the packet.
    for (int i = 0; i < 1000; ++i) pointers += " xmpNote:HasExtendedXMP=\"" + guid + "\"";
    std::vector<JpegSegment> segments{{0xE1, BytesOf(kXmpIdText + XmpPacket(pointers, "", 0))}};
    for (std::size_t offset = 0; offset < text.size(); offset += 65400)
        segments.push_back(ExtendedChunk(guid, text.size(), offset, text.substr(offset, 65400)));
    ASSERT_EQ(segments.size(), 41u);

    const KeptMetadata kept = MetadataForOutput(segments, true, kWidth, kHeight);
    EXPECT_EQ(kept.warnings, std::vector<std::string>{});
    const KeptXmp xmp = XmpOf(kept.segments);
    std::string expected = text;
    // The last 6 in the text is the orientation, as none follows it in the closing tags. Searching
    // from the end avoids the many digits in the prefixes.
    expected[expected.rfind('6')] = '1';
    // The size is checked first and the texts are compared as a truth value, so that a failure
    // does not print megabytes of text.
    ASSERT_EQ(xmp.extended.size(), expected.size());
    EXPECT_TRUE(xmp.extended == expected);
    EXPECT_EQ(xmp.chunks, 40u);
    EXPECT_NE(xmp.main.find(Guid(expected)), std::string::npos);

    // Without its chunks every pointer goes.
    const KeptMetadata alone = MetadataForStoredPicture({segments.front()}, true, 1, 3);
    EXPECT_EQ(XmpOf(alone.segments).main.find("HasExtendedXMP"), std::string::npos);
    // A replaced digest is as long as the old one, and here the removed pointers must leave the
    // packet at that same length.
    EXPECT_EQ(XmpOf(alone.segments).main.size(), XmpOf(kept.segments).main.size())
        << "the packet keeps its size";
}

// Photoshop's resources read as one sequence have a bound too.
TEST(PhotoshopResources, MoreThan16MBAreLeftOut) {
    const Bytes id = BytesOf("Photoshop 3.0"s + '\0');
    std::vector<JpegSegment> segments;
    // 260 segments of 65000 bytes make 16900000, just above the limit of 16777216. Each segment is
    // within its own limit, so it is the sum that has to be noticed.
    for (int i = 0; i < 260; ++i) segments.push_back({0xED, id + Bytes(65000, 0)});
    const KeptMetadata kept = MetadataForOutput(segments, true, kWidth, kHeight);
    EXPECT_EQ(kept.warnings,
              std::vector<std::string>{"Photoshop's image resources left out: they are larger than 16 MB"});
    EXPECT_EQ(kept.segments, std::vector<JpegSegment>{StampMarker()});
}

}  // namespace
}  // namespace stampora

int main(int argc, char** argv) {
    // Chosen so that the tests run without a display. The variable must be set before the
    // application object below, which reads it when it is constructed; a value given by the caller
    // is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The stamp's text is drawn with Qt fonts, which need this object, so it has to exist before
    // the first test and outlive the last. It takes Qt's own options out of the arguments before
    // GoogleTest reads them.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
