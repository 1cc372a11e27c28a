// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmp/xmpdates.h"

#include "photofixtures.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace stampora {

void PrintTo(const XmpDateValue& v, std::ostream* os) {
    *os << static_cast<int>(v.property) << " \"" << v.text << "\" at " << v.offset
        << (v.inPlace ? "" : " (not in place)");
}

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(XMP_FIXTURES) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A packet whose rdf:Description holds `inside` (attributes after the namespaces, then `body`).
std::string Packet(const std::string& attributes, const std::string& body = "") {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/' "
           "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' " +
           attributes + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
}

// Every value found stands where its offset says, when it is in place.
void ExpectOffsetsHold(const std::string& packet) {
    for (const XmpDateValue& date : ReadXmpDates(packet)) {
        if (date.inPlace) {
            EXPECT_EQ(packet.substr(date.offset, date.text.size()), date.text);
        }
    }
}

TEST(XmpDates, PacketsExiftoolWrote) {
    // Simple elements, each namespace in its own rdf:Description.
    const std::string elements = Fixture("elements.xmp");
    ASSERT_FALSE(elements.empty());
    const std::vector<XmpDateValue> found = ReadXmpDates(elements);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].property, XmpDateProperty::DateTimeDigitized);
    EXPECT_EQ(found[0].text, "2023-01-05T14:22:33.5");
    EXPECT_EQ(found[1].property, XmpDateProperty::DateTimeOriginal);
    EXPECT_EQ(found[1].text, "2023-01-05T14:22:33+01:00");
    EXPECT_EQ(found[2].property, XmpDateProperty::DateCreated);
    EXPECT_EQ(found[3].property, XmpDateProperty::CreateDate);
    EXPECT_EQ(found[4].property, XmpDateProperty::ModifyDate);
    EXPECT_EQ(found[4].text, "2023-02-01T10:00:00");
    ExpectOffsetsHold(elements);
    EXPECT_EQ(XmpPhotoDate(elements), "2023-01-05T14:22:33+01:00");

    // Shorthand: the properties as attributes of rdf:Description.
    const std::string shorthand = Fixture("shorthand.xmp");
    ASSERT_EQ(ReadXmpDates(shorthand).size(), 3u);
    ExpectOffsetsHold(shorthand);
    EXPECT_EQ(XmpPhotoDate(shorthand), "2023-01-05T14:22:33+01:00");
    for (const XmpDateValue& date : ReadXmpDates(shorthand)) EXPECT_TRUE(date.inPlace);

    // photoshop:DateCreated alone, a day without time.
    EXPECT_EQ(XmpPhotoDate(Fixture("dateonly.xmp")), "2019-03-04");
}

TEST(XmpDates, ShootingDateInItsOrder) {
    const struct {
        std::string packet;
        std::string date;
    } cases[] = {
        {Packet("photoshop:DateCreated='2001-01-01' xmp:CreateDate='2002-02-02'"), "2002-02-02"},
        {Packet("photoshop:DateCreated='2001-01-01'",
                "<exif:DateTimeOriginal>2003-03-03</exif:DateTimeOriginal>"),
         "2003-03-03"},
        {Packet("xmp:ModifyDate='2001-01-01' exif:DateTimeDigitized='2002-02-02'"), ""},
        // An empty value is none; blanks around a value are not part of it.
        {Packet("exif:DateTimeOriginal='' xmp:CreateDate='2002-02-02'"), "2002-02-02"},
        {Packet("", "<xmp:CreateDate>\n  2002-02-02\n</xmp:CreateDate>"), "2002-02-02"},
        // Namespaces count by their URI, not their prefix.
        {Packet("xmlns:e='http://ns.adobe.com/exif/1.0/' e:DateTimeOriginal='2004-04-04'"), "2004-04-04"},
        {Packet("xmlns:other='http://example.com/exif/' other:DateTimeOriginal='2004-04-04'"), ""},
        // A property holding other elements (a language alternative) is no simple date.
        {Packet("", "<xmp:CreateDate><rdf:Alt><rdf:li>2005-05-05</rdf:li></rdf:Alt></xmp:CreateDate>"), ""},
        // Not well-formed, or with a document type: nothing.
        {Packet("exif:DateTimeOriginal='2004-04-04'").substr(0, 300), ""},
        {"<!DOCTYPE x [<!ENTITY d '2004-04-04'>]><x:xmpmeta xmlns:x='adobe:ns:meta/' "
         "xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='&d;'/>",
         ""},
        {"", ""},
        // Null padding after the packet, as some writers leave it.
        {Packet("exif:DateTimeOriginal='2004-04-04'") + std::string(8, '\0'), "2004-04-04"},
    };
    for (const auto& c : cases) EXPECT_EQ(XmpPhotoDate(c.packet), c.date) << c.packet;
}

TEST(XmpDates, ChangedInPlaceAndNothingElse) {
    const auto plusYear = [](const std::string& text) -> std::optional<std::string> {
        if (text.size() < 4)
            return std::nullopt;
        return std::to_string(std::stoi(text.substr(0, 4)) + 1) + text.substr(4);
    };
    for (const char* name : {"elements.xmp", "shorthand.xmp"}) {
        const std::string packet = Fixture(name);
        const std::string changed = ChangeXmpDates(packet, plusYear);
        ASSERT_EQ(changed.size(), packet.size());
        for (const XmpDateValue& date : ReadXmpDates(changed))
            EXPECT_EQ(date.text.substr(0, 4), "2024") << name;
        // Outside the values every byte stays.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < packet.size(); ++i) differing += packet[i] != changed[i];
        EXPECT_EQ(differing, ReadXmpDates(packet).size()) << name;  // one digit each: 2023 -> 2024
    }
    // A value written with a character reference is read but cannot be changed where it stands.
    const std::string referenced = Packet("exif:DateTimeOriginal='2023-01-05T10:00&#58;00'");
    ASSERT_EQ(ReadXmpDates(referenced).size(), 1u);
    EXPECT_EQ(ReadXmpDates(referenced)[0].text, "2023-01-05T10:00:00");
    EXPECT_FALSE(ReadXmpDates(referenced)[0].inPlace);
    EXPECT_EQ(ChangeXmpDates(referenced, plusYear), referenced);
    // A change of length is refused; a packet that is no XML comes back as it was.
    const std::string packet = Fixture("shorthand.xmp");
    EXPECT_EQ(ChangeXmpDates(packet, [](const std::string& t) { return std::optional(t + "Z"); }), packet);
    EXPECT_EQ(ChangeXmpDates("<x", plusYear), "<x");
}

TEST(XmpSidecars, PhotoNameWinsOverStem) {
    const std::string folder = testing::MakeTempFolder("stampora-sidecar");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    };
    const std::string photo = folder + "/IMG_0001.JPG";
    write("IMG_0001.JPG", "");
    EXPECT_EQ(SidecarPath(photo), "");
    EXPECT_EQ(SidecarPhotoDate(photo), "");
    // The stem's sidecar serves every photo of that stem.
    write("IMG_0001.xmp", Packet("exif:DateTimeOriginal='2001-01-01'"));
    EXPECT_EQ(SidecarPhotoDate(photo), "2001-01-01");
    EXPECT_EQ(SidecarPhotoDate(folder + "/IMG_0001.heic"), "2001-01-01");
    // The photo's own name wins, in either letter case of its extension.
    write("IMG_0001.JPG.XMP", Packet("exif:DateTimeOriginal='2002-02-02'"));
    EXPECT_EQ(SidecarPath(photo), photo + ".XMP");
    EXPECT_EQ(SidecarPhotoDate(photo), "2002-02-02");
    EXPECT_EQ(SidecarPhotoDate(folder + "/IMG_0001.heic"), "2001-01-01");
    // A folder named like a sidecar is none; a damaged sidecar gives no date.
    std::filesystem::create_directory(folder + "/IMG_0002.jpg.xmp");
    write("IMG_0002.xmp", "<x:xmpmeta");
    EXPECT_EQ(SidecarPath(folder + "/IMG_0002.jpg"), folder + "/IMG_0002.xmp");
    EXPECT_EQ(SidecarPhotoDate(folder + "/IMG_0002.jpg"), "");
    testing::RemoveTree(folder);
}

TEST(XmpSegments, MainBlockOnly) {
    EXPECT_EQ(XmpPacketOfApp1(std::string(kXmpSegmentId) + "<x/>"), "<x/>");
    EXPECT_EQ(XmpPacketOfApp1("http://ns.adobe.com/xmp/extension/\0abc"), std::nullopt);
    EXPECT_EQ(XmpPacketOfApp1(std::string("Exif\0\0", 6)), std::nullopt);
}

}  // namespace
}  // namespace stampora
