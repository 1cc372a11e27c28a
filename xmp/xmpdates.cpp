// SPDX-License-Identifier: GPL-3.0-or-later
// XMP dates, read with libexpat.

#include "xmp/xmpdates.h"

#include <expat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace stampora {

namespace {

// Expat gives a name as its namespace's URI, this separator and the local name.
constexpr char kSeparator = '\x01';

// The views point at string literals, so entries can be compared and pointed to for the life of
// the program.
struct PropertyName {
    std::string_view uri;
    std::string_view local;
    XmpDateProperty property;
};

constexpr std::array<PropertyName, 5> kProperties{{
    {"http://ns.adobe.com/exif/1.0/", "DateTimeOriginal", XmpDateProperty::DateTimeOriginal},
    {"http://ns.adobe.com/exif/1.0/", "DateTimeDigitized", XmpDateProperty::DateTimeDigitized},
    {"http://ns.adobe.com/xap/1.0/", "CreateDate", XmpDateProperty::CreateDate},
    {"http://ns.adobe.com/xap/1.0/", "ModifyDate", XmpDateProperty::ModifyDate},
    {"http://ns.adobe.com/photoshop/1.0/", "DateCreated", XmpDateProperty::DateCreated},
}};

const PropertyName* PropertyOf(std::string_view expatName) {
    const std::size_t split = expatName.find(kSeparator);
    // Expat adds no separator to a name that is in no namespace, and such a name is none of the
    // properties.
    if (split == std::string_view::npos)
        return nullptr;
    const std::string_view uri = expatName.substr(0, split);
    const std::string_view local = expatName.substr(split + 1);
    for (const PropertyName& name : kProperties)
        if (name.uri == uri && name.local == local)
            return &name;
    return nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value without the blanks around it, and how many characters were left out in front.
std::string_view Trimmed(std::string_view text, std::size_t& leading) {
    leading = 0;
    while (leading < text.size() && IsBlank(text[leading])) ++leading;
    // Stopping at `leading` makes text of blanks alone come out empty instead of running past its
    // front.
    std::size_t end = text.size();
    while (end > leading && IsBlank(text[end - 1])) --end;
    return text.substr(leading, end - leading);
}

// Collects the dates in one pass of the parser. Start looks at an element's attributes and opens
// it if it is a property itself, Characters gathers the open element's text, and End turns that
// text into a value. The state is not reset between runs, so a reader serves for one Read; it only
// views the packet, whose buffer must outlive it.
class DateReader {
public:
    explicit DateReader(std::string_view packet) : packet_(packet) {}

    std::vector<XmpDateValue> Read() {
        // Trailing padding of null characters is no XML.
        std::string_view text = packet_;
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        // The deleter frees the parser on each way out of Read. `parser_` is a plain copy of the
        // pointer for the callbacks, which run only inside XML_Parse.
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
            XML_ParserCreateNS(nullptr, kSeparator), &XML_ParserFree);
        // XML_Parse takes its length as an int, so a longer packet is turned away before the cast
        // below.
        if (!parser || text.size() > static_cast<std::size_t>(INT32_MAX))
            return {};
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &DateReader::Start, &DateReader::End);
        XML_SetCharacterDataHandler(parser_, &DateReader::Characters);
        XML_SetStartDoctypeDeclHandler(parser_, &DateReader::Doctype);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        // XML_TRUE marks this as the whole document, so a packet cut off midway is an error. Dates
        // found before an error are dropped too: the result is all or nothing.
        if (XML_Parse(parser_, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK ||
            refused_)
            return {};
        return std::move(found_);
    }

private:
    static void XMLCALL Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* reader = static_cast<DateReader*>(self);
        reader->refused_ = true;
        // XML_FALSE stops for good rather than pausing, which makes XML_Parse report an error. As
        // no document type is accepted, a packet cannot bring entities of its own.
        XML_StopParser(reader->parser_, XML_FALSE);
    }

    static void XMLCALL Start(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<DateReader*>(self)->OnStart(name, attributes);
    }
    static void XMLCALL End(void* self, const XML_Char*) { static_cast<DateReader*>(self)->OnEnd(); }
    static void XMLCALL Characters(void* self, const XML_Char* text, int length) {
        static_cast<DateReader*>(self)->OnCharacters(
            std::string_view(text, static_cast<std::size_t>(length)));
    }

    void OnStart(const XML_Char* name, const XML_Char** attributes) {
        ++depth_;
        // A property holding elements is no simple value.
        open_ = nullptr;
        const std::size_t tagStart = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
        const std::size_t tagLength = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
        const std::string_view tag = packet_.substr(tagStart, tagLength);
        // Expat passes names and values in turn, ended by a null pointer, hence the step of two.
        for (const XML_Char** attribute = attributes; attribute[0]; attribute += 2) {
            const PropertyName* property = PropertyOf(attribute[0]);
            if (!property)
                continue;
            std::size_t leading = 0;
            const std::string_view value = Trimmed(attribute[1], leading);
            if (value.empty())
                continue;
            XmpDateValue found{property->property, std::string(value), 0, false};
            // The search uses the untrimmed value, as that is what stands between the quotes, so
            // `leading` is added afterwards. With the tag `<r:D x:CreateDate=" 2020">` at byte
            // 100, the value starts at 19 in the tag and has one blank: the offset is 100 + 19 + 1
            // = 120.
            if (const auto at = AttributeValueAt(tag, property->local, attribute[1])) {
                found.offset = tagStart + *at + leading;
                found.inPlace = true;
            }
            found_.push_back(std::move(found));
        }
        // Comes after the reset of `open_`, so a child element closes its parent's value for good,
        // and only a property element opens a new one.
        if (const PropertyName* property = PropertyOf(name)) {
            open_ = property;
            openDepth_ = depth_;
            text_.clear();
            textStart_ = std::string_view::npos;
            textRaw_ = true;
        }
    }

    // May be called several times for one element, since expat splits text at line ends and
    // references. For `2020&#45;01` the middle call gives one character that takes five bytes in
    // the packet, so the text reads "2020-01" but is marked as not in place. A comment between two
    // pieces leaves a gap in the positions and does the same.
    void OnCharacters(std::string_view text) {
        if (!open_ || depth_ != openDepth_)
            return;
        const std::size_t at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
        const std::size_t count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
        if (textStart_ == std::string_view::npos)
            textStart_ = at;
        // Written as it reads, and right after the text before it: else it cannot be changed there.
        if (at != textStart_ + text_.size() || count != text.size() || packet_.substr(at, count) != text)
            textRaw_ = false;
        text_ += text;
    }

    void OnEnd() {
        // Must be checked before `depth_` goes down, as `openDepth_` was taken after it went up.
        if (open_ && depth_ == openDepth_) {
            std::size_t leading = 0;
            const std::string_view value = Trimmed(text_, leading);
            if (!value.empty())
                found_.push_back(
                    XmpDateValue{open_->property, std::string(value), textStart_ + leading, textRaw_});
        }
        open_ = nullptr;
        --depth_;
    }

    // Where the value of the attribute `local` (of any prefix) stands in the start tag `tag`, when
    // written there as `value` is.
    static std::optional<std::size_t> AttributeValueAt(std::string_view tag, std::string_view local,
                                                       std::string_view value) {
        for (std::size_t pos = tag.find(local); pos != std::string_view::npos;
             pos = tag.find(local, pos + 1)) {
            // The colon before and the equals sign after make sure the whole local name matched,
            // not a part of a longer one.
            if (pos == 0 || tag[pos - 1] != ':')
                continue;
            std::size_t at = pos + local.size();
            while (at < tag.size() && IsBlank(tag[at])) ++at;
            if (at >= tag.size() || tag[at] != '=')
                continue;
            ++at;
            while (at < tag.size() && IsBlank(tag[at])) ++at;
            if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\''))
                continue;
            const char quote = tag[at];
            ++at;
            // The closing quote must follow directly, so a value that merely begins the same is
            // passed over. A value written with a reference does not match and stays readable but
            // not in place.
            if (tag.substr(at, value.size()) == value && at + value.size() < tag.size() &&
                tag[at + value.size()] == quote)
                return at;
        }
        return std::nullopt;
    }

    std::string_view packet_;
    XML_Parser parser_ = nullptr;
    bool refused_ = false;
    int depth_ = 0;
    const PropertyName* open_ = nullptr;
    int openDepth_ = 0;
    std::string text_;
    std::size_t textStart_ = std::string_view::npos;
    bool textRaw_ = true;
    std::vector<XmpDateValue> found_;
};

}  // namespace

std::vector<XmpDateValue> ReadXmpDates(std::string_view packet) { return DateReader(packet).Read(); }

std::string XmpPhotoDate(std::string_view packet) {
    const std::vector<XmpDateValue> dates = ReadXmpDates(packet);
    // The outer loop goes by preference, so a DateTimeOriginal wins even when a CreateDate stands
    // before it in the packet.
    for (const XmpDateProperty wanted :
         {XmpDateProperty::DateTimeOriginal, XmpDateProperty::CreateDate, XmpDateProperty::DateCreated})
        for (const XmpDateValue& date : dates)
            if (date.property == wanted)
                return date.text;
    return {};
}

std::string ChangeXmpDates(std::string packet,
                           const std::function<std::optional<std::string>(const std::string&)>& change) {
    for (const XmpDateValue& date : ReadXmpDates(packet)) {
        if (!date.inPlace)
            continue;
        const std::optional<std::string> changed = change(date.text);
        // Equal length keeps the offsets of the later dates right, as all were taken before the
        // first change. For the 19 characters of "2024-05-01T10:00:00", a result of 20 is skipped.
        if (changed && changed->size() == date.text.size())
            packet.replace(date.offset, date.text.size(), *changed);
    }
    return packet;
}

std::optional<std::string_view> XmpPacketOfApp1(std::string_view segmentData) {
    // The identifier's 29 characters include its closing null, so the packet starts right after
    // that. A segment shorter than this gives a shorter piece and simply compares unequal.
    if (segmentData.substr(0, kXmpSegmentId.size()) != kXmpSegmentId)
        return std::nullopt;
    // A view into the caller's data, not a copy.
    return segmentData.substr(kXmpSegmentId.size());
}

std::string SidecarPath(const std::string& photoPath) {
    namespace fs = std::filesystem;
    const fs::path photo(photoPath);
    fs::path stem = photo;
    stem.replace_extension();
    std::error_code error;
    // The full name goes first because it belongs to one photo, while the stem's sidecar may be
    // shared by, say, a JPG and a raw file.
    for (const fs::path& base : {photo, stem}) {
        if (base.filename().empty())
            continue;
        for (const char* extension : {".xmp", ".XMP"}) {
            fs::path candidate = base;
            // Appends to the file name itself; `/=` would add a new path component.
            candidate += extension;
            // With the error code given, a path that cannot be examined counts as absent instead
            // of throwing.
            if (fs::is_regular_file(candidate, error))
                return candidate.string();
        }
    }
    return {};
}

std::string SidecarPhotoDate(const std::string& photoPath) {
    const std::string path = SidecarPath(photoPath);
    if (path.empty())
        return {};
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Checked before reading, so that an oversized file is never loaded into memory; exactly 16 MB
    // still passes.
    if (error || size > 16u * 1024 * 1024)
        return {};
    std::ifstream in(path, std::ios::binary);
    const std::string packet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? std::string() : XmpPhotoDate(packet);
}

}  // namespace stampora
