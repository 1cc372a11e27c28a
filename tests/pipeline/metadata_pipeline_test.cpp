// What a stamped photo carries over from its original, through the one-photo pipeline, checked
// with exiftool: the colour profile always, EXIF, XMP and IPTC with KeepExif.

#include "exif/exif.h"
#include "photofixtures.h"
#include "stamp/md5.h"
#include "stamp/metadata.h"
#include "stamp/pipeline.h"
#include "tests/exif/jpegbuilder.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using test::ByteOrder;
using test::Bytes;
using test::BytesOf;
using test::Ifd;
using test::TiffBuilder;
using test::operator+;
using namespace std::string_literals;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// ---- fixtures -----------------------------------------------------------------------------------

// An ICC profile of `size` bytes: a header naming `space` and one text tag filling the rest.
Bytes IccProfile(const char* space, std::size_t size) {
    Bytes p(size, 0);
    auto put32 = [&p](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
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
    put32(128, 1);  // one tag: the copyright text
    putText(132, "cprt");
    put32(136, 144);
    put32(140, static_cast<std::uint32_t>(size - 144));
    putText(144, "text");
    for (std::size_t i = 152; i + 1 < size; ++i) p[i] = static_cast<std::uint8_t>('a' + i % 26);
    return p;
}

// The profile cut into `chunks` APP2 payloads, as a writer stores it.
std::vector<Bytes> IccChunks(const Bytes& profile, int chunks) {
    std::vector<Bytes> out;
    const std::size_t part = (profile.size() + chunks - 1) / chunks;
    for (int i = 0; i < chunks; ++i) {
        const std::size_t from = i * part;
        const std::size_t to = std::min(profile.size(), from + part);
        Bytes data = BytesOf("ICC_PROFILE"s + '\0') +
                     Bytes{static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)};
        data.insert(data.end(), profile.begin() + from, profile.begin() + to);
        out.push_back(data);
    }
    return out;
}

// A Canon maker note: an IFD whose texts are found by offsets from the TIFF base.
Bytes CanonMakerNote(const TiffBuilder& tiff, std::uint32_t at) {
    const std::string imageType = "Canon EOS 7D";
    const std::string firmware = "Firmware Version 2.0.3";
    const std::uint32_t texts = at + 2 + 2 * 12 + 4;
    Bytes note = tiff.Number(2, 2);
    note = note + tiff.Number(0x0006, 2) + tiff.Number(2, 2) + tiff.Number(32, 4) + tiff.Number(texts, 4);
    note =
        note + tiff.Number(0x0007, 2) + tiff.Number(2, 2) + tiff.Number(32, 4) + tiff.Number(texts + 32, 4);
    note = note + tiff.Number(0, 4);
    Bytes text1 = BytesOf(imageType), text2 = BytesOf(firmware);
    text1.resize(32, 0);
    text2.resize(32, 0);
    return note + text1 + text2;
}

enum class Xmp { None, Attributes, Elements, Extended };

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
        const std::string guid =
            Md5Hex(reinterpret_cast<const std::uint8_t*>(extended.data()), extended.size());
        std::vector<Bytes> out{id + BytesOf(XmpPacket(" xmpNote:HasExtendedXMP=\"" + guid + "\"", title))};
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
    return {};
}

Bytes IptcSegment() {
    const std::string caption = "A caption in IPTC";
    Bytes iim = {0x1C, 0x02, 0x78, 0x00, static_cast<std::uint8_t>(caption.size())};
    iim = iim + BytesOf(caption);
    if (iim.size() % 2)
        iim.push_back(0);
    TiffBuilder big(ByteOrder::Big);
    return BytesOf("Photoshop 3.0"s + '\0') + BytesOf("8BIM") + big.Number(0x0404, 2) + Bytes{0, 0} +
           big.Number(static_cast<std::uint32_t>(iim.size()), 4) + iim;
}

Bytes MpfSegment() {
    TiffBuilder tiff;
    tiff.Data(Ifd::Zero, 0xB000, test::kUndefined, 4, BytesOf("0100"));
    return BytesOf("MPF"s + '\0') + tiff.Build();
}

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

void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

Bytes PhotoFor(const MetaCase& c) {
    testing::JpegEncoding encoding;
    encoding.quality = 90;
    if (c.orientation != 0) {
        TiffBuilder tiff(c.order);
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
        if (c.makerNote)
            tiff.Placed(Ifd::Sub, 0x927C, test::kUndefined, 2 + 24 + 4 + 64,
                        [&tiff](std::uint32_t at) { return CanonMakerNote(tiff, at); });
        if (c.thumbnail) {
            testing::JpegEncoding small;
            tiff.Thumbnail(testing::EncodeJpeg(
                16, 12, 3, [](int, std::uint8_t* row) { std::memset(row, 200, 48); }, small));
        }
        encoding.app1 = BytesOf("Exif"s + '\0' + '\0') + tiff.Build();
    }
    for (const Bytes& xmp : XmpSegments(c.xmp, c.orientation == 0 ? 1 : c.orientation))
        encoding.segments.push_back({0xE1, xmp});
    if (c.iccChunks) {
        for (const Bytes& chunk : IccChunks(IccProfile(c.grayProfile ? "GRAY" : "RGB ", 3000), c.iccChunks))
            encoding.segments.push_back({0xE2, chunk});
    }
    if (c.iptc)
        encoding.segments.push_back({0xED, IptcSegment()});
    if (c.mpfAndPreview) {
        encoding.segments.push_back({0xE2, MpfSegment()});
        testing::JpegEncoding preview;
        encoding.trailer = testing::EncodeJpeg(
            32, 24, 3, [](int, std::uint8_t* row) { std::memset(row, 90, 96); }, preview);
    }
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

// ---- reading the results ------------------------------------------------------------------------

// The application segments before the first scan.
std::vector<JpegSegment> AppSegments(const Bytes& jpeg) {
    std::vector<JpegSegment> out;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
        if (jpeg[at + 1] >= 0xE1 && jpeg[at + 1] <= 0xEF)
            out.push_back({jpeg[at + 1], Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length)});
        at += 2 + length;
    }
    return out;
}

std::vector<Bytes> IccSegmentsOf(const std::vector<JpegSegment>& segments) {
    std::vector<Bytes> out;
    for (const JpegSegment& s : segments)
        if (s.marker == 0xE2 && s.data.size() > 12 && std::memcmp(s.data.data(), "ICC_PROFILE", 12) == 0)
            out.push_back(s.data);
    return out;
}

bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// exiftool's tags of a file (-G1 -a, numbers as stored), "Group:Tag" to the value's text.
std::map<std::string, std::string> ExiftoolTags(const std::string& path) {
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
    for (const char* group : {"System:", "File:", "ExifTool:", "Composite:", "JFIF:", "SourceFile"})
        if (key.rfind(group, 0) == 0)
            return true;
    return false;
}

// Tags the stamping changes on purpose: upright, the output's size, no thumbnail, no MPF.
bool ChangedOnPurpose(const std::string& key) {
    static const std::set<std::string> changed = {
        "IFD0:Orientation",         "IFD0:ImageWidth",           "IFD0:ImageHeight",
        "ExifIFD:ExifImageWidth",   "ExifIFD:ExifImageHeight",   "XMP-tiff:Orientation",
        "XMP-tiff:ImageWidth",      "XMP-tiff:ImageHeight",      "XMP-exif:ExifImageWidth",
        "XMP-exif:ExifImageHeight", "XMP-xmpNote:HasExtendedXMP"};
    return changed.count(key) || key.rfind("IFD1:", 0) == 0 || key.rfind("MPF", 0) == 0 ||
           key.rfind("MPImage", 0) == 0;
}

class KeepExifTest : public ::testing::TestWithParam<MetaCase> {
protected:
    void SetUp() override { folder_ = testing::MakeTempFolder("stampora-metadata"); }
    void TearDown() override { testing::RemoveTree(folder_); }

    // Stamps `photo` (written as in/photo.jpg) and returns the output's path.
    std::string Stamp(const Bytes& photo, bool keepExif, std::vector<std::string>* warnings = nullptr,
                      const std::string& outName = "out") {
        const std::string path = folder_ + "/photo.jpg";
        testing::WriteFile(path, photo);
        StampJobSettings settings;
        settings.date = MakeDateChoice(true, "01.02.2003", "dd.mm.yyyy", true, "dd.mm.yyyy", "none");
        settings.style = StampStyle{"rightbottom", 255, "DejaVu Sans"};
        settings.keepExif = keepExif;
        settings.outDir = folder_ + "/" + outName + "/";
        DateTextContext context(LocaleInfo::English());
        StampedPhoto stamped = StampPhoto(path, settings, context);
        if (warnings)
            *warnings = std::move(stamped.warnings);
        return stamped.path;
    }

    std::string folder_;
};

TEST_P(KeepExifTest, OutputCarriesTheOriginalsTagsExceptThoseThatMustChange) {
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    const MetaCase& c = GetParam();
    const Bytes photo = PhotoFor(c);
    const std::string original = folder_ + "/original.jpg";
    testing::WriteFile(original, photo);
    std::vector<std::string> warnings{"not cleared"};
    const std::string output = Stamp(photo, true, &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    const bool turned = c.orientation >= 5;
    const std::string outWidth = std::to_string(turned ? kHeight : kWidth);
    const std::string outHeight = std::to_string(turned ? kWidth : kHeight);
    const auto before = ExiftoolTags(original);
    const auto after = ExiftoolTags(output);
    ASSERT_FALSE(after.empty());
    // The fixture is read as a camera's: its maker note and GPS position are found.
    if (c.makerNote) {
        EXPECT_EQ(before.count("Canon:CanonFirmwareVersion"), 1u);
    }
    if (c.orientation != 0) {
        EXPECT_EQ(before.count("GPS:GPSLatitude"), 1u);
    }
    EXPECT_EQ(after.count("ExifTool:Warning"), 0u) << after.at("ExifTool:Warning");
    EXPECT_EQ(after.count("ExifTool:Error"), 0u);
    for (const auto& [key, value] : before) {
        // A gray profile does not describe the colour output and goes.
        const bool grayProfile = c.grayProfile && key.rfind("ICC", 0) == 0;
        if (DescribesTheFile(key) || ChangedOnPurpose(key) || grayProfile)
            continue;
        const auto kept = after.find(key);
        EXPECT_TRUE(kept != after.end() && kept->second == value)
            << key << ": " << value << " became " << (kept == after.end() ? "nothing" : kept->second);
    }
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
    EXPECT_EQ(Bytes(out.end() - 2, out.end()), (Bytes{0xFF, 0xD9})) << "nothing after the picture's end";
    const std::vector<Bytes> profile = IccSegmentsOf(AppSegments(out));
    if (c.iccChunks && !c.grayProfile)
        EXPECT_EQ(profile, IccSegmentsOf(AppSegments(photo))) << "the RGB profile is kept byte for byte";
    else
        EXPECT_TRUE(profile.empty());
    if (c.thumbnail) {
        // The thumbnail's picture is gone from the file, not only unlinked.
        const Bytes thumbnailStart = {0xFF, 0xD8, 0xFF};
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

// Without KeepExif only an RGB profile goes along; a photo without one gives the same bytes as a
// photo that never had any metadata.
TEST_P(KeepExifTest, DefaultKeepsOnlyTheRgbProfile) {
    const MetaCase& c = GetParam();
    const Bytes photo = PhotoFor(c);
    const Bytes out = testing::ReadFile(Stamp(photo, false));
    std::vector<JpegSegment> expected;
    if (c.iccChunks && !c.grayProfile)
        for (const Bytes& chunk : IccSegmentsOf(AppSegments(photo))) expected.push_back({0xE2, chunk});
    EXPECT_EQ(AppSegments(out), expected);

    MetaCase bare{"bare", c.order, 0, false, false, 0, false, Xmp::None, false, false};
    const Bytes bareOut = testing::ReadFile(Stamp(PhotoFor(bare), false, nullptr, "bare"));
    if (expected.empty() && c.orientation < 2) {
        EXPECT_EQ(out, bareOut);
    }
}

// Blocks that cannot be carried over safely are left out with a warning; the photo is written.
TEST(KeepExifWarnings, UnsafeBlocksAreLeftOutAndNamed) {
    const std::string folder = testing::MakeTempFolder("stampora-metadata");
    TiffBuilder tiff;
    tiff.Short(Ifd::Zero, 0x0112, 6).Ascii(Ifd::Sub, 0x9003, "2021:03:04 05:06:07");
    Bytes block = tiff.Build();
    // The EXIF IFD points back at IFD0.
    block[tiff.ifd0Offset + 2 + 12 * 1 + 8] = static_cast<std::uint8_t>(tiff.ifd0Offset);
    const Bytes profile = IccProfile("RGB ", 1000);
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
    EXPECT_EQ(stamped.warnings,
              (std::vector<std::string>{"EXIF block left out: its IFDs form a loop",
                                        "colour profile left out: its chunks do not make one profile"}));
    EXPECT_TRUE(AppSegments(testing::ReadFile(output)).empty());
    testing::RemoveTree(folder);
}

TEST(Md5, KnownDigests) {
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

}  // namespace
}  // namespace stampora

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
