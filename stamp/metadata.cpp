/*
 * Decides which metadata segments of an input JPEG go into the output, and rewrites those that
 * would no longer be true of it. One entry point serves a newly encoded, upright picture, the
 * other a picture whose stored data stays. Both first build the rewritten EXIF, XMP, profile and
 * Photoshop blocks; Arrange then walks the input in file order, puts each block where its first
 * segment stood, and ends with the stamp marker. A block that cannot be carried is left out, in
 * several cases with a warning, and the others still go along.
 */
#include "stamp/metadata.h"

#include "exif/exifrewrite.h"
#include "stamp/md5.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace stampora {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The lengths are spelled out because the identifiers contain zero bytes: a string_view made from
// the bare literal would stop at the first one, and the terminator would be missing from
// comparisons and from written segments.
constexpr std::string_view kExifId("Exif\0\0", 6);
constexpr std::string_view kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kExtendedXmpId("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view kIccId("ICC_PROFILE\0", 12);
constexpr std::string_view kIptcId("Photoshop 3.0\0", 14);
constexpr std::size_t kGuidSize = 32;
// 35 + 32 + 8 = 75 bytes: the identifier, the GUID, then the full length and this chunk's offset
// as two 32-bit numbers. With 65400 bytes of data a chunk comes to 65475, within the 65533 that a
// JPEG segment can hold.
constexpr std::size_t kExtendedHeader = kExtendedXmpId.size() + kGuidSize + 8;
// Room for the data of one extended XMP chunk, as Adobe's writers cut it.
constexpr std::size_t kExtendedChunkData = 65400;

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kNoteNamespace = "http://ns.adobe.com/xmp/note/";

bool StartsWith(const Bytes& data, std::string_view id) {
    // The size is tested first, so data shorter than the identifier is no match and is not read
    // past its end.
    return data.size() >= id.size() && std::memcmp(data.data(), id.data(), id.size()) == 0;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a first byte of 128 or more would be
    // shifted into the sign bit. The bytes 00 01 00 02 give 65538.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void PutBigEndian32(Bytes& out, std::uint32_t value) {
    // The inverse of BigEndian32, highest byte first: 65400 becomes 00 00 FF 78.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes WithId(std::string_view id, const std::uint8_t* data, std::size_t size) {
    Bytes out(id.begin(), id.end());
    out.insert(out.end(), data, data + size);
    return out;
}

// ---- colour profile ---------------------------------------------------------------------------

// The profile's chunks in their order when its colour space is `space` ("RGB ", "GRAY"), or
// nothing (with a reason in `problem` when the chunks do not make one profile).
std::vector<const JpegSegment*> ProfileChunks(const std::vector<JpegSegment>& segments,
                                              std::string_view space, std::string& problem) {
    std::vector<const JpegSegment*> chunks;
    for (const JpegSegment& s : segments) {
        if (s.marker == kApp2 && StartsWith(s.data, kIccId))
            chunks.push_back(&s);
    }
    if (chunks.empty())
        return {};
    // Byte 12 is the chunk's number, counted from 1, and byte 13 the number of chunks. A chunk too
    // short to hold both counts as 0, so it sorts to the front and fails the size test below.
    const auto sequence = [](const JpegSegment* s) { return s->data.size() > 13 ? s->data[12] : 0; };
    std::stable_sort(chunks.begin(), chunks.end(),
                     [&](const JpegSegment* a, const JpegSegment* b) { return sequence(a) < sequence(b); });
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Bytes& data = chunks[i]->data;
        // After sorting, three chunks must read 1, 2, 3 and each must state a count of 3. A gap, a
        // duplicate or a wrong count therefore rejects the whole profile, not just the one chunk.
        if (data.size() < 14 || data[12] != i + 1 || data[13] != chunks.size()) {
            problem = "colour profile left out: its chunks do not make one profile";
            return {};
        }
    }
    // The colour space stands in bytes 16 to 19 of the profile. A first chunk may carry fewer than
    // 20 bytes of it, so data is gathered across chunks until the field is complete.
    Bytes header;
    for (const JpegSegment* chunk : chunks) {
        header.insert(header.end(), chunk->data.begin() + 14, chunk->data.end());
        if (header.size() >= 20)
            break;
    }
    if (header.size() < 20 || std::memcmp(header.data() + 16, space.data(), 4) != 0)
        return {};  // a profile of another colour space does not describe the written picture
    return chunks;
}

// ---- XMP --------------------------------------------------------------------------------------

// Prefixes that the text declares for `uri`, and the usual one.
std::vector<std::string> PrefixesOf(const std::string& xmp, std::string_view uri, const char* usual) {
    // The usual prefix is in the list even if the text never declares it, so callers always have
    // at least one name to look for. The text's own prefixes follow, each once.
    std::vector<std::string> prefixes{usual};
    for (std::size_t at = xmp.find("xmlns:"); at != std::string::npos; at = xmp.find("xmlns:", at + 6)) {
        const std::size_t nameStart = at + 6;
        const std::size_t equals = xmp.find('=', nameStart);
        if (equals == std::string::npos)
            break;
        std::size_t quote = equals + 1;
        while (quote < xmp.size() &&
               (xmp[quote] == ' ' || xmp[quote] == '\t' || xmp[quote] == '\n' || xmp[quote] == '\r'))
            ++quote;
        if (quote >= xmp.size() || (xmp[quote] != '"' && xmp[quote] != '\''))
            continue;
        // The closing quote must come right after the URI and be of the same kind as the opening
        // one. Otherwise a longer URI that merely begins with this one would count as a match.
        const std::size_t close = quote + 1 + uri.size();
        if (close >= xmp.size() || xmp.compare(quote + 1, uri.size(), uri) != 0 || xmp[close] != xmp[quote])
            continue;
        // Blanks are allowed between the name and the equals sign, so they are cut from the end:
        // "xmlns:t =" yields "t".
        std::string name = xmp.substr(nameStart, equals - nameStart);
        while (!name.empty() &&
               (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (!name.empty() && std::find(prefixes.begin(), prefixes.end(), name) == prefixes.end())
            prefixes.push_back(name);
    }
    return prefixes;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Sets every value of the property `name` ("prefix:Local"), as an attribute or a simple element.
void SetProperty(std::string& xmp, const std::string& name, const std::string& value) {
    // Attributes: name = "value", after blank space.
    for (std::size_t at = xmp.find(name); at != std::string::npos; at = xmp.find(name, at + 1)) {
        // An attribute name follows a blank. This passes over the name inside a longer one and
        // inside tags such as "<tiff:Orientation>", which the second loop handles.
        if (at == 0 || !IsSpace(xmp[at - 1]))
            continue;
        std::size_t p = at + name.size();
        while (p < xmp.size() && IsSpace(xmp[p])) ++p;
        // Requiring the equals sign here also rules out longer names that start with this one.
        if (p >= xmp.size() || xmp[p] != '=')
            continue;
        ++p;
        while (p < xmp.size() && IsSpace(xmp[p])) ++p;
        if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\''))
            continue;
        // The value ends at the same kind of quote that opened it, so the other kind may occur
        // inside.
        const std::size_t close = xmp.find(xmp[p], p + 1);
        if (close == std::string::npos)
            continue;
        xmp.replace(p + 1, close - p - 1, value);
    }
    // Elements: <name>value</name>, or with attributes of their own.
    const std::string open = "<" + name;
    const std::string end = "</" + name + ">";
    for (std::size_t at = xmp.find(open); at != std::string::npos; at = xmp.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        // The name must end here, or a property whose name only begins the same way would be
        // changed.
        if (after >= xmp.size() || (xmp[after] != '>' && !IsSpace(xmp[after])))
            continue;
        const std::size_t tagEnd = xmp.find('>', after);
        // A tag closed by "/>" has no text to replace.
        if (tagEnd == std::string::npos || xmp[tagEnd - 1] == '/')
            continue;
        const std::size_t close = xmp.find(end, tagEnd);
        // The next tag after the opening one must be this property's end tag. An element with
        // children is left as it is, since replacing its content would destroy the structure
        // inside. "<tiff:Orientation>6</tiff:Orientation>" passes, and its 6 is replaced.
        if (close == std::string::npos || xmp.find('<', tagEnd + 1) != close)
            continue;
        xmp.replace(tagEnd + 1, close - tagEnd - 1, value);
    }
}

// Removes every value of the property `name` ("prefix:Local"), as an attribute (with the blank
// before it) or as a simple element.
void RemoveProperty(std::string& xmp, const std::string& name) {
    const std::string end = "</" + name + ">";
    std::size_t at = xmp.find(name);
    while (at != std::string::npos) {
        const std::size_t after = at + name.size();
        // The character before the name tells the two forms apart: "<" for an element, a blank for
        // an attribute. An end tag has "/" there and matches neither; it goes together with its
        // opening tag.
        if (at > 0 && xmp[at - 1] == '<' && after < xmp.size() &&
            (xmp[after] == '>' || IsSpace(xmp[after]))) {
            const std::size_t tagEnd = xmp.find('>', after);
            const std::size_t close = tagEnd == std::string::npos ? tagEnd : xmp.find(end, tagEnd);
            if (close != std::string::npos && xmp[tagEnd - 1] != '/' && xmp.find('<', tagEnd + 1) == close) {
                xmp.erase(at - 1, close + end.size() - (at - 1));
                // The text behind the removed piece has moved up to at - 1, so the search resumes
                // there; going on from at + 1 could miss a property that followed directly.
                at = xmp.find(name, at - 1);
                continue;
            }
        } else if (at > 0 && IsSpace(xmp[at - 1])) {
            std::size_t p = after;
            while (p < xmp.size() && IsSpace(xmp[p])) ++p;
            if (p < xmp.size() && xmp[p] == '=') {
                ++p;
                while (p < xmp.size() && IsSpace(xmp[p])) ++p;
                const std::size_t close = p < xmp.size() && (xmp[p] == '"' || xmp[p] == '\'')
                                              ? xmp.find(xmp[p], p + 1)
                                              : std::string::npos;
                if (close != std::string::npos) {
                    // The blank before the name goes and the one after the value stays, so the
                    // neighbours remain separated: ' a="1" b="2"' without a is ' b="2"'.
                    xmp.erase(at - 1, close + 1 - (at - 1));
                    at = xmp.find(name, at - 1);
                    continue;
                }
            }
        }
        at = xmp.find(name, at + 1);
    }
}

// Keeps the packet's size by taking from, or adding to, the padding before its closing
// processing instruction, where there is one.
void KeepPacketSize(std::string& xmp, std::size_t size) {
    const std::size_t end = xmp.rfind("<?xpacket end");
    // Without a closing instruction there is no known place for padding, and the text keeps its
    // new length.
    if (end == std::string::npos || xmp.size() == size)
        return;
    if (xmp.size() < size) {
        xmp.insert(end, size - xmp.size(), ' ');
        return;
    }
    std::size_t padding = 0;
    while (padding < end && IsSpace(xmp[end - padding - 1])) ++padding;
    // With 10 blanks and 3 characters too many, 3 blanks are erased and 7 stay. With 3 blanks or
    // fewer nothing is erased, so the text may come out longer than asked and the caller has to
    // check its size where that matters.
    const std::size_t excess = xmp.size() - size;
    // Some blank space stays before the instruction.
    if (padding > excess)
        xmp.erase(end - excess, excess);
}

// The extended XMP's identifier that the main block names, if any.
std::optional<std::string> ExtendedGuid(const std::string& xmp) {
    for (const std::string& prefix : PrefixesOf(xmp, kNoteNamespace, "xmpNote")) {
        const std::string name = prefix + ":HasExtendedXMP";
        for (std::size_t at = xmp.find(name); at != std::string::npos; at = xmp.find(name, at + 1)) {
            std::size_t p = at + name.size();
            // One skip serves both spellings: it passes over '="' of an attribute as well as ">"
            // of an element and stops at the identifier's first character. Occurrences with fewer
            // than 32 characters left after them are passed over.
            while (p < xmp.size() &&
                   (IsSpace(xmp[p]) || xmp[p] == '=' || xmp[p] == '"' || xmp[p] == '\'' || xmp[p] == '>'))
                ++p;
            if (p + kGuidSize <= xmp.size())
                return xmp.substr(p, kGuidSize);
        }
    }
    return std::nullopt;
}

// The text without xmpNote:HasExtendedXMP, for a block whose extended part does not go along.
std::string WithoutExtendedPointer(std::string xmp) {
    // The prefixes are copies collected before the first removal, so changing the text inside the
    // loop does not disturb them.
    for (const std::string& prefix : PrefixesOf(xmp, kNoteNamespace, "xmpNote"))
        RemoveProperty(xmp, prefix + ":HasExtendedXMP");
    return xmp;
}

bool IsExtendedChunkOf(const JpegSegment& s, const std::string& guid) {
    // The length test comes before the comparison, which reads the 32 bytes after the identifier;
    // guid must hold at least that many characters.
    return s.marker == kApp1 && StartsWith(s.data, kExtendedXmpId) && s.data.size() >= kExtendedHeader &&
           std::memcmp(s.data.data() + kExtendedXmpId.size(), guid.data(), kGuidSize) == 0;
}

// When the warning is set, the segments are empty: main block and extended chunks are left out
// together.
struct XmpResult {
    std::vector<JpegSegment> segments;  // the main block, then the extended chunks
    std::optional<std::string> warning;
};

// Corrects the main block and its extended part together, because the main block names the
// extended part by an identifier that changes with the content. Without a main block nothing is
// returned, not even extended chunks, as nothing would refer to them.
XmpResult UprightXmpSegments(const std::vector<JpegSegment>& segments, int width, int height) {
    XmpResult result;
    const JpegSegment* main = nullptr;
    std::vector<const JpegSegment*> extended;
    for (const JpegSegment& s : segments) {
        if (s.marker != kApp1)
            continue;
        if (!main && StartsWith(s.data, kXmpId))
            main = &s;
        else if (StartsWith(s.data, kExtendedXmpId) && s.data.size() >= kExtendedHeader)
            extended.push_back(&s);
    }
    if (!main)
        return result;

    // The untouched text is kept beside the edited one: it supplies the identifier to look for and
    // the size to restore at the end.
    const std::string original(main->data.begin() + static_cast<std::ptrdiff_t>(kXmpId.size()),
                               main->data.end());
    std::string xmp = UprightXmp(original, width, height);

    // The extended chunks of the named identifier, joined; rewritten under a new identifier only
    // when something in them changes. Other chunks go along as they are.
    std::vector<JpegSegment> extendedOut;
    const std::optional<std::string> guid = ExtendedGuid(original);
    std::vector<const JpegSegment*> own;
    for (const JpegSegment* s : extended) {
        // Chunks under another identifier, or all of them when the main block names none, are
        // passed on unchanged.
        if (guid && s->data.size() >= kExtendedHeader &&
            std::memcmp(s->data.data() + kExtendedXmpId.size(), guid->data(), kGuidSize) == 0)
            own.push_back(s);
        else
            extendedOut.push_back(*s);
    }
    // The main block names a part that the file does not contain, so the pointer goes.
    if (guid && own.empty())
        xmp = WithoutExtendedPointer(std::move(xmp));
    if (!own.empty()) {
        const std::uint32_t fullLength =
            BigEndian32(own.front()->data.data() + kExtendedXmpId.size() + kGuidSize);
        std::string whole(fullLength, '\0');
        // One flag for each byte, because chunks may overlap or leave gaps, and the sum of their
        // lengths would not reveal it. Each chunk is placed by its offset, so their order in the
        // file does not matter.
        std::vector<bool> filled(fullLength, false);
        bool consistent = true;
        for (const JpegSegment* s : own) {
            const std::uint8_t* head = s->data.data() + kExtendedXmpId.size() + kGuidSize;
            const std::uint32_t length = BigEndian32(head);
            const std::uint32_t offset = BigEndian32(head + 4);
            const std::size_t part = s->data.size() - kExtendedHeader;
            // The last test subtracts rather than adds, so it cannot wrap; it relies on the offset
            // having been found no larger than the full length just before. With a full length of
            // 100 and an offset of 90, a part may have at most 10 bytes.
            if (length != fullLength || offset > fullLength || part > fullLength - offset) {
                consistent = false;
                break;
            }
            std::memcpy(whole.data() + offset, s->data.data() + kExtendedHeader, part);
            std::fill(filled.begin() + offset, filled.begin() + static_cast<std::ptrdiff_t>(offset + part),
                      true);
        }
        consistent = consistent && std::all_of(filled.begin(), filled.end(), [](bool b) { return b; });
        // The correction runs on the joined text because a property may be cut in two at a chunk
        // border.
        const std::string changed = consistent ? UprightXmp(whole, width, height) : whole;
        // The original chunks keep their old identifier, and the main block still names it, so the
        // pair continues to match.
        if (!consistent || changed == whole) {
            for (const JpegSegment* s : own) extendedOut.push_back(*s);
        } else {
            // The identifier is the MD5 of the extended text, so changed text needs a new one. It
            // is 32 hex digits like the old one and replaces it in place without altering the main
            // block's length.
            const std::string newGuid =
                Md5Hex(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size());
            const std::size_t guidAt = xmp.find(*guid);
            if (guidAt != std::string::npos)
                xmp.replace(guidAt, kGuidSize, newGuid);
            std::vector<JpegSegment> chunks;
            // A text of 130,900 bytes becomes chunks at offsets 0, 65400 and 130800, the last with
            // 100 bytes. Each repeats the full length and the identifier, which is what lets a
            // reader join them.
            for (std::size_t offset = 0; offset < changed.size(); offset += kExtendedChunkData) {
                Bytes data(kExtendedXmpId.begin(), kExtendedXmpId.end());
                data.insert(data.end(), newGuid.begin(), newGuid.end());
                PutBigEndian32(data, static_cast<std::uint32_t>(changed.size()));
                PutBigEndian32(data, static_cast<std::uint32_t>(offset));
                const std::size_t part = std::min(kExtendedChunkData, changed.size() - offset);
                data.insert(data.end(), changed.begin() + static_cast<std::ptrdiff_t>(offset),
                            changed.begin() + static_cast<std::ptrdiff_t>(offset + part));
                chunks.push_back(JpegSegment{kApp1, std::move(data)});
            }
            extendedOut.insert(extendedOut.begin(), chunks.begin(), chunks.end());
        }
    }

    // This has to follow the changes to the pointer above, since removing it shortens the text.
    KeepPacketSize(xmp, original.size());
    // Longer values can outgrow the padding. The extended chunks are then dropped too, because the
    // block that names them is missing.
    if (kXmpId.size() + xmp.size() > kMaxSegmentData) {
        result.warning = "XMP block left out: it no longer fits into its segment";
        return result;
    }
    result.segments.push_back(
        JpegSegment{kApp1, WithId(kXmpId, reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size())});
    result.segments.insert(result.segments.end(), extendedOut.begin(), extendedOut.end());
    return result;
}

// The result points into the given vector and is valid only while that is unchanged; null means
// there is no EXIF block.
const JpegSegment* FirstExif(const std::vector<JpegSegment>& segments) {
    const auto exif = std::find_if(segments.begin(), segments.end(), [](const JpegSegment& s) {
        return s.marker == kApp1 && StartsWith(s.data, kExifId);
    });
    return exif == segments.end() ? nullptr : &*exif;
}

// ---- Photoshop's image resources --------------------------------------------------------------

constexpr std::uint16_t kThumbnailResource = 0x0409;     // Photoshop 4.0's thumbnail
constexpr std::uint16_t kThumbnailResourceBgr = 0x040C;  // the thumbnail of Photoshop 5.0 and later
// Room for resource data in one segment after the identifier.
constexpr std::size_t kPhotoshopChunk = kMaxSegmentData - kIptcId.size();

// The range is half open and includes the 12 or more header bytes, so copying begin to end carries
// a resource over whole.
struct Resource {
    std::size_t begin, end;  // in the joined data, with its padding
    std::uint16_t id;
    bool photoshops;  // of the signature "8BIM", whose identifiers name the thumbnails
};

// The resources that `data` is a sequence of (zero bytes at its end allowed), or nothing when it
// is not one.
std::optional<std::vector<Resource>> ResourcesOf(const Bytes& data) {
    std::vector<Resource> resources;
    std::size_t at = 0;
    while (at < data.size()) {
        // Trailing zeros end the sequence. The test runs at the start of a resource, so zeros
        // inside a value are not mistaken for the end.
        if (std::all_of(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(),
                        [](std::uint8_t b) { return b == 0; }))
            break;
        // Signature, identifier, an empty name (a length byte and its padding), size.
        if (data.size() - at < 12)
            return std::nullopt;
        static constexpr const char* kSignatures[] = {"8BIM", "PHUT", "AgHg", "DCSR", "MeSa"};
        const bool signature = std::any_of(std::begin(kSignatures), std::end(kSignatures),
                                           [&](const char* s) { return std::memcmp(&data[at], s, 4) == 0; });
        if (!signature)
            return std::nullopt;
        const auto id = static_cast<std::uint16_t>(data[at + 4] << 8 | data[at + 5]);
        const std::size_t name = data[at + 6];
        // The length byte and the name together take an even number of bytes. An empty name takes
        // 2, so the size is at offset 8; names of 4 and of 5 characters both take 6, which puts it
        // at 12.
        const std::size_t sizeAt = at + 6 + ((name + 2) & ~std::size_t{1});  // the name padded to even
        if (sizeAt + 4 > data.size())
            return std::nullopt;
        const std::uint64_t size = BigEndian32(&data[sizeAt]);
        // The sum is formed in 64 bits, so a size close to 4 GiB cannot wrap round and pass the
        // bounds test.
        const std::uint64_t valueEnd = sizeAt + 4 + size;
        if (valueEnd > data.size())
            return std::nullopt;
        // The value is padded to even; a last value may miss its padding.
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(valueEnd + (size & 1), data.size()));
        resources.push_back({at, end, id, std::memcmp(&data[at], "8BIM", 4) == 0});
        at = end;
    }
    return resources;
}

// The APP13 "Photoshop 3.0" segments without the thumbnail resources. The segments' data is read
// as one sequence of resources (Photoshop cuts long ones across segments); when that is damaged,
// or holds no thumbnail, the segments go as they were.
std::vector<JpegSegment> PhotoshopWithoutThumbnail(const std::vector<const JpegSegment*>& parts) {
    // Copies of the input segments serve as the answer whenever there is nothing to remove or the
    // data cannot be parsed.
    std::vector<JpegSegment> unchanged;
    Bytes data;
    for (const JpegSegment* part : parts) {
        unchanged.push_back(*part);
        data.insert(data.end(), part->data.begin() + static_cast<std::ptrdiff_t>(kIptcId.size()),
                    part->data.end());
    }
    const std::optional<std::vector<Resource>> resources = ResourcesOf(data);
    const auto isThumbnail = [](const Resource& r) {
        return r.photoshops && (r.id == kThumbnailResource || r.id == kThumbnailResourceBgr);
    };
    // Without a thumbnail the original division into segments is kept as well, not just the
    // content.
    if (!resources || std::none_of(resources->begin(), resources->end(), isThumbnail))
        return unchanged;

    // Whole resources to a segment where they fit; a longer one is cut across segments.
    std::vector<JpegSegment> out;
    Bytes chunk;
    const auto flush = [&] {
        if (!chunk.empty())
            out.push_back(JpegSegment{kApp13, WithId(kIptcId, chunk.data(), chunk.size())});
        chunk.clear();
    };
    for (const Resource& r : *resources) {
        if (isThumbnail(r))
            continue;
        // With 60,000 bytes gathered, a resource of 10,000 starts a new segment instead of being
        // split. One too long for any segment is not moved: it begins in the room that is left.
        if (chunk.size() + (r.end - r.begin) > kPhotoshopChunk && r.end - r.begin <= kPhotoshopChunk)
            flush();
        for (std::size_t from = r.begin; from < r.end;) {
            // A full segment has to be written first, or n would be 0 and the loop would not
            // advance.
            if (chunk.size() == kPhotoshopChunk)
                flush();
            const std::size_t n = std::min(r.end - from, kPhotoshopChunk - chunk.size());
            chunk.insert(chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                         data.begin() + static_cast<std::ptrdiff_t>(from + n));
            from += n;
        }
    }
    // Writes the last, partly filled segment. If the thumbnails were the only resources, nothing
    // was gathered and no segment results.
    flush();
    return out;
}

// ---- the segments in their order --------------------------------------------------------------

constexpr std::string_view kJfifId("JFIF\0", 5);
constexpr std::string_view kJfxxId("JFXX\0", 5);
constexpr std::string_view kMpfId("MPF\0", 4);
constexpr std::string_view kSpiffId("SPIFF\0", 6);
constexpr std::string_view kAdobeId("Adobe");
constexpr std::string_view kStampMarkerId("Stampora\0", 9);
constexpr std::string_view kStampMarkerWord("dated");

// What becomes of an input segment.
enum class Carried {
    Dropped,
    AsItIs,
    Exif,       // the first EXIF block, rewritten, where it stood
    Xmp,        // the XMP blocks
    Profile,    // the colour profile's chunks, where the first stood
    Photoshop,  // Photoshop's image resources, where the first segment stood
};

// With EXIF kept; `stored`: the stored picture stays.
Carried CarriedWithExif(const JpegSegment& s, bool stored) {
    const Bytes& d = s.data;
    switch (s.marker) {
    case kApp0:
        return StartsWith(d, kJfifId) || StartsWith(d, kJfxxId) ? Carried::Dropped : Carried::AsItIs;
    case kApp1:
        if (StartsWith(d, kExifId))
            return Carried::Exif;
        return StartsWith(d, kXmpId) || StartsWith(d, kExtendedXmpId) ? Carried::Xmp : Carried::AsItIs;
    case kApp2:
        if (StartsWith(d, kIccId))
            return Carried::Profile;
        // An MPF index refers to other pictures by their offsets in the file, which do not survive
        // a rewrite.
        return StartsWith(d, kMpfId) ? Carried::Dropped : Carried::AsItIs;
    case kApp8:
        return StartsWith(d, kSpiffId) ? Carried::Dropped : Carried::AsItIs;
    case kApp11:
        return Carried::Dropped;
    case kApp13:
        return StartsWith(d, kIptcId) ? Carried::Photoshop : Carried::AsItIs;
    case kApp14:
        // Adobe's segment tells how the colours of the coded data are transformed. That remains
        // true for the stored picture, but not for one encoded anew.
        return !stored && StartsWith(d, kAdobeId) ? Carried::Dropped : Carried::AsItIs;
    case kApp15:
        // An earlier stamp marker is dropped because Arrange adds one itself; a file processed
        // repeatedly thus carries one, not a growing number.
        return StartsWith(d, kStampMarkerId) ? Carried::Dropped : Carried::AsItIs;
    default:
        return IsCarriedMarker(s.marker) ? Carried::AsItIs : Carried::Dropped;
    }
}

// The rewritten blocks, each written where its first input segment stood.
struct Blocks {
    std::vector<JpegSegment> exif, xmp, profile, photoshop;
};

// The segments in file order as `carried` says, the blocks in their places; then the marker.
void Arrange(const std::vector<JpegSegment>& segments, bool keepExif, bool stored, const Blocks& blocks,
             KeptMetadata& kept) {
    // Input of EXIF, profile chunk 1, profile chunk 2 gives EXIF, then both chunks at the place of
    // the first, then the marker. The second chunk finds its block already placed and adds
    // nothing.
    std::set<Carried> placed;
    for (const JpegSegment& s : segments) {
        // Without EXIF the colour profile is the only thing taken from the input.
        const Carried carried = keepExif                                          ? CarriedWithExif(s, stored)
                                : s.marker == kApp2 && StartsWith(s.data, kIccId) ? Carried::Profile
                                                                                  : Carried::Dropped;
        const std::vector<JpegSegment>* block = nullptr;
        switch (carried) {
        case Carried::Dropped:
            continue;
        case Carried::AsItIs:
            kept.segments.push_back(s);
            continue;
        case Carried::Exif:
            block = &blocks.exif;
            break;
        case Carried::Xmp:
            block = &blocks.xmp;
            break;
        case Carried::Profile:
            block = &blocks.profile;
            break;
        case Carried::Photoshop:
            block = &blocks.photoshop;
            break;
        }
        if (placed.insert(carried).second)
            kept.segments.insert(kept.segments.end(), block->begin(), block->end());
    }
    kept.segments.push_back(StampMarker());
}

std::vector<JpegSegment> Profile(const std::vector<JpegSegment>& segments, std::string_view space,
                                 KeptMetadata& kept) {
    std::string problem;
    std::vector<JpegSegment> profile;
    // A profile for another colour space gives an empty list without a warning; only chunks that
    // do not fit together are reported.
    for (const JpegSegment* chunk : ProfileChunks(segments, space, problem)) profile.push_back(*chunk);
    if (!problem.empty())
        kept.warnings.push_back(problem);
    return profile;
}

std::vector<JpegSegment> Photoshop(const std::vector<JpegSegment>& segments) {
    std::vector<const JpegSegment*> parts;
    for (const JpegSegment& s : segments) {
        if (s.marker == kApp13 && StartsWith(s.data, kIptcId))
            parts.push_back(&s);
    }
    return parts.empty() ? std::vector<JpegSegment>() : PhotoshopWithoutThumbnail(parts);
}

// The XMP blocks of a stored picture, as they were but for a pointer to an extended part that
// is not there.
std::vector<JpegSegment> StoredXmp(const std::vector<JpegSegment>& segments) {
    std::vector<JpegSegment> out;
    for (const JpegSegment& s : segments) {
        if (s.marker != kApp1 || !(StartsWith(s.data, kXmpId) || StartsWith(s.data, kExtendedXmpId)))
            continue;
        out.push_back(s);
        if (!StartsWith(s.data, kXmpId))
            continue;
        const std::string text(s.data.begin() + static_cast<std::ptrdiff_t>(kXmpId.size()), s.data.end());
        const std::optional<std::string> guid = ExtendedGuid(text);
        // The whole list is searched, since the extended chunks may stand before or after the main
        // block. One matching chunk is enough to keep the pointer.
        if (!guid || std::any_of(segments.begin(), segments.end(),
                                 [&](const JpegSegment& e) { return IsExtendedChunkOf(e, *guid); }))
            continue;
        std::string xmp = WithoutExtendedPointer(text);
        KeepPacketSize(xmp, text.size());
        // Replaces the data of the copy pushed above; the input segment is not touched.
        out.back().data = WithId(kXmpId, reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size());
    }
    return out;
}

}  // namespace

// Changes values that are present and adds none, so a text without these properties comes back as
// it was. Orientation 1 means upright, and width and height must be those of the picture after
// turning.
std::string UprightXmp(std::string xmp, int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    // The prefixes are gathered once, before the text is edited, and cover documents that bind the
    // namespace to a name of their own.
    for (const std::string& tiff : PrefixesOf(xmp, kTiffNamespace, "tiff")) {
        SetProperty(xmp, tiff + ":Orientation", "1");
        SetProperty(xmp, tiff + ":ImageWidth", w);
        SetProperty(xmp, tiff + ":ImageLength", h);
    }
    for (const std::string& exif : PrefixesOf(xmp, kExifNamespace, "exif")) {
        SetProperty(xmp, exif + ":PixelXDimension", w);
        SetProperty(xmp, exif + ":PixelYDimension", h);
    }
    return xmp;
}

KeptMetadata MetadataForOutput(const std::vector<JpegSegment>& segments, bool keepExif, int width,
                               int height) {
    KeptMetadata kept;
    Blocks blocks;
    if (keepExif) {
        if (const JpegSegment* exif = FirstExif(segments)) {
            // Only the EXIF block is lost when its rewriting fails; the other blocks are still
            // built, and the reason goes to the caller as a warning.
            try {
                Bytes block =
                    UprightExifBlock(Bytes(exif->data.begin() + kExifId.size(), exif->data.end()),
                                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
                blocks.exif.push_back(JpegSegment{kApp1, WithId(kExifId, block.data(), block.size())});
            } catch (const ExifRewriteError& e) {
                kept.warnings.push_back(std::string("EXIF block left out: ") + e.what());
            }
        }
        XmpResult xmp = UprightXmpSegments(segments, width, height);
        blocks.xmp = std::move(xmp.segments);
        if (xmp.warning)
            kept.warnings.push_back(*xmp.warning);
        blocks.photoshop = Photoshop(segments);
    }
    // The encoder writes three components.
    blocks.profile = Profile(segments, "RGB ", kept);
    Arrange(segments, keepExif, false, blocks, kept);
    return kept;
}

// The pixels are not turned here, so the orientation has to survive: the EXIF block loses its
// thumbnail, while its orientation is not reset as it is for an upright picture.
KeptMetadata MetadataForStoredPicture(const std::vector<JpegSegment>& segments, bool keepExif,
                                      int orientation, int components) {
    KeptMetadata kept;
    Blocks blocks;
    if (keepExif) {
        if (const JpegSegment* exif = FirstExif(segments)) {
            try {
                Bytes block =
                    ExifBlockWithoutThumbnail(Bytes(exif->data.begin() + kExifId.size(), exif->data.end()));
                blocks.exif.push_back(JpegSegment{kApp1, WithId(kExifId, block.data(), block.size())});
            } catch (const ExifRewriteError& e) {
                kept.warnings.push_back(std::string("EXIF block left out: ") + e.what());
            }
        }
        // The XMP blocks describe the same stored picture: they go as they are.
        blocks.xmp = StoredXmp(segments);
        blocks.photoshop = Photoshop(segments);
    }
    // A picture with one component needs a grey profile; for any other count an RGB profile is
    // looked for.
    blocks.profile = Profile(segments, components == 1 ? "GRAY" : "RGB ", kept);
    Arrange(segments, keepExif, true, blocks, kept);
    // When no EXIF block was written, because it was unwanted, absent or damaged, a viewer would
    // show a turned photo lying on its side. For orientation 6, say, a minimal block with just
    // that value is added; 1 and values outside 2 to 8 need none. It goes in after Arrange so that
    // it stands before the other segments.
    if (blocks.exif.empty() && orientation >= 2 && orientation <= 8) {
        const Bytes block = OrientationOnlyExifBlock(static_cast<std::uint16_t>(orientation));
        kept.segments.insert(kept.segments.begin(),
                             JpegSegment{kApp1, WithId(kExifId, block.data(), block.size())});
    }
    return kept;
}

JpegSegment StampMarker() {
    // The marker's data is the 9-byte identifier, its zero included, followed by the 5-byte word,
    // 14 bytes in all.
    Bytes data(kStampMarkerId.begin(), kStampMarkerId.end());
    data.insert(data.end(), kStampMarkerWord.begin(), kStampMarkerWord.end());
    return JpegSegment{kApp15, std::move(data)};
}

bool CarriesStampMarker(const std::vector<JpegSegment>& segments) {
    // Only the identifier is compared, so a marker with a different word after it is recognised
    // too.
    return std::any_of(segments.begin(), segments.end(), [](const JpegSegment& s) {
        return s.marker == kApp15 && StartsWith(s.data, kStampMarkerId);
    });
}

}  // namespace stampora
