// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dates of an XMP packet (a photo's own, or a sidecar beside it), read with an XML parser,
// and the same packet with those dates changed in place. No window toolkit here.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stampora {

enum class XmpDateProperty {
    DateTimeOriginal,   // exif:DateTimeOriginal
    DateTimeDigitized,  // exif:DateTimeDigitized
    CreateDate,         // xmp:CreateDate
    ModifyDate,         // xmp:ModifyDate
    DateCreated,        // photoshop:DateCreated
};

// One date property as the packet writes it: an attribute of rdf:Description or a simple element.
struct XmpDateValue {
    XmpDateProperty property;
    std::string text;  // the value, blanks around it left out
    // Where the value's text stands in the packet; `inPlace` is false when it is not written
    // there character for character (an entity, a character reference), so it cannot be changed.
    std::size_t offset = 0;
    bool inPlace = false;
};

// The date properties of `packet` in the order they stand. Nothing from a packet that is not
// well-formed XML, or that declares a document type.
std::vector<XmpDateValue> ReadXmpDates(std::string_view packet);

// The shooting date of a packet: exif:DateTimeOriginal, else xmp:CreateDate, else
// photoshop:DateCreated (the first non-empty one); empty when it has none.
std::string XmpPhotoDate(std::string_view packet);

// `packet` with each date property that stands in place replaced by `change(text)` when that
// gives a text of the same length; every other byte stays. Returns the packet as it was when it
// cannot be read.
std::string ChangeXmpDates(std::string packet,
                           const std::function<std::optional<std::string>(const std::string&)>& change);

// The identifier an APP1 segment holding the main XMP packet starts with.
inline constexpr std::string_view kXmpSegmentId("http://ns.adobe.com/xap/1.0/\0", 29);

// The packet of an APP1 segment's data when it is the main XMP block; nothing otherwise.
std::optional<std::string_view> XmpPacketOfApp1(std::string_view segmentData);

// The sidecar of the photo at `photoPath` that a photo manager writes: "IMG_0001.JPG.xmp" first,
// then "IMG_0001.xmp" (the stem's, for every photo of that stem), each also with ".XMP". Empty
// when there is none.
std::string SidecarPath(const std::string& photoPath);

// The shooting date of the photo's sidecar (XmpPhotoDate); empty without a readable one. Sidecars
// over 16 MB are not read.
std::string SidecarPhotoDate(const std::string& photoPath);

}  // namespace stampora
