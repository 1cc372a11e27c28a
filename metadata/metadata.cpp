// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/metadata.h"

#include "exif/exifrewrite.h"
#include "metadata/md5.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace stampora {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kExifId("Exif\0\0", 6);
constexpr std::string_view kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kExtendedXmpId("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view kIccId("ICC_PROFILE\0", 12);
constexpr std::string_view kIptcId("Photoshop 3.0\0", 14);
constexpr std::size_t kGuidSize = 32;
constexpr std::size_t kExtendedHeader = kExtendedXmpId.size() + kGuidSize + 8;
// Room for the data of one extended XMP chunk, as Adobe's writers cut it.
constexpr std::size_t kExtendedChunkData = 65400;

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kNoteNamespace = "http://ns.adobe.com/xmp/note/";

bool StartsWith(const Bytes& data, std::string_view id) {
    return data.size() >= id.size() && std::memcmp(data.data(), id.data(), id.size()) == 0;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void PutBigEndian32(Bytes& out, std::uint32_t value) {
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
    const auto sequence = [](const JpegSegment* s) { return s->data.size() > 13 ? s->data[12] : 0; };
    std::stable_sort(chunks.begin(), chunks.end(),
                     [&](const JpegSegment* a, const JpegSegment* b) { return sequence(a) < sequence(b); });
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Bytes& data = chunks[i]->data;
        if (data.size() < 14 || data[12] != i + 1 || data[13] != chunks.size()) {
            problem = "colour profile left out: its chunks do not make one profile";
            return {};
        }
    }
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
// Every pass below walks the text once: a text of many declarations or properties costs time in
// proportion to its size, never to its size times the number of its prefixes or properties.

// The namespaces whose properties the rewriting touches, as bits.
constexpr unsigned kTiff = 1;
constexpr unsigned kExif = 2;
constexpr unsigned kNote = 4;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a qualified name ("prefix:Local") ends.
bool EndsName(char c) {
    return IsSpace(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'';
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

// The prefixes that the text declares (xmlns:prefix="uri") for the namespaces of the rewriting,
// and their usual prefixes, which count whether declared or not. A prefix declared for two of
// them in different places stands for both.
class DeclaredPrefixes {
public:
    explicit DeclaredPrefixes(std::string_view xmp) {
        constexpr std::string_view kDeclaration = "xmlns:";
        for (std::size_t at = xmp.find(kDeclaration); at != std::string_view::npos;
             at = xmp.find(kDeclaration, at + kDeclaration.size())) {
            const std::size_t nameStart = at + kDeclaration.size();
            std::size_t nameEnd = nameStart;
            while (nameEnd < xmp.size() && !EndsName(xmp[nameEnd])) ++nameEnd;
            std::size_t p = SkipSpace(xmp, nameEnd);
            if (nameEnd == nameStart || p >= xmp.size() || xmp[p] != '=')
                continue;
            p = SkipSpace(xmp, p + 1);
            if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\''))
                continue;
            const std::string_view value = xmp.substr(p + 1);
            for (const auto& [uri, bit] : kNamespaces) {
                if (value.size() > uri.size() && value.substr(0, uri.size()) == uri &&
                    value[uri.size()] == xmp[p])
                    namespaces_[std::string(xmp.substr(nameStart, nameEnd - nameStart))] |= bit;
            }
        }
    }

    // The namespaces that `prefix` stands for, as bits.
    unsigned Of(std::string_view prefix) const {
        const auto found = namespaces_.find(prefix);
        return found == namespaces_.end() ? 0 : found->second;
    }

private:
    static constexpr std::pair<std::string_view, unsigned> kNamespaces[] = {
        {kTiffNamespace, kTiff}, {kExifNamespace, kExif}, {kNoteNamespace, kNote}};
    std::map<std::string, unsigned, std::less<>> namespaces_{
        {"tiff", kTiff}, {"exif", kExif}, {"xmpNote", kNote}};
};

// A qualified name that starts after a blank (an attribute) or after '<' (an element).
struct PropertyName {
    std::size_t before;      // the blank or '<' before the name
    std::size_t end;         // just after the name
    unsigned namespaces;     // what its prefix stands for
    std::string_view local;  // after the prefix and its colon
};

// The next qualified name at or after `from` whose prefix stands for one of the rewriting's
// namespaces.
std::optional<PropertyName> NextPropertyName(std::string_view xmp, const DeclaredPrefixes& prefixes,
                                             std::size_t from) {
    for (std::size_t at = from; at + 1 < xmp.size();) {
        if (!IsSpace(xmp[at]) && xmp[at] != '<') {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < xmp.size() && !EndsName(xmp[end])) ++end;
        const std::string_view name = xmp.substr(at + 1, end - at - 1);
        const std::size_t colon = name.find(':');
        if (colon != std::string_view::npos) {
            if (const unsigned namespaces = prefixes.Of(name.substr(0, colon)))
                return PropertyName{at, end, namespaces, name.substr(colon + 1)};
        }
        at = std::max(end, at + 1);
    }
    return std::nullopt;
}

// Where a property's value stands: as an attribute (name="value") or as a simple element
// (<name>value</name>, or with attributes of its own).
struct PropertyValue {
    std::size_t begin, end;  // the value
    std::size_t whole_end;   // just after the closing quote, or after the element's end tag
};

std::optional<PropertyValue> ValueOf(std::string_view xmp, const PropertyName& name) {
    if (xmp[name.before] != '<') {
        std::size_t p = SkipSpace(xmp, name.end);
        if (p >= xmp.size() || xmp[p] != '=')
            return std::nullopt;
        p = SkipSpace(xmp, p + 1);
        if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\''))
            return std::nullopt;
        const std::size_t close = xmp.find(xmp[p], p + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return PropertyValue{p + 1, close, close + 1};
    }
    if (name.end >= xmp.size() || (xmp[name.end] != '>' && !IsSpace(xmp[name.end])))
        return std::nullopt;
    // The searches stop at the next '<', so that no stretch of the text is searched twice.
    const std::size_t tagEnd = xmp.find_first_of("<>", name.end);
    if (tagEnd == std::string_view::npos || xmp[tagEnd] != '>' || xmp[tagEnd - 1] == '/')
        return std::nullopt;
    const std::size_t close = xmp.find('<', tagEnd + 1);
    const std::string_view qualified = xmp.substr(name.before + 1, name.end - name.before - 1);
    if (close == std::string_view::npos || xmp.compare(close, 2, "</") != 0 ||
        xmp.compare(close + 2, qualified.size(), qualified) != 0 ||
        xmp.compare(close + 2 + qualified.size(), 1, ">") != 0)
        return std::nullopt;
    return PropertyValue{tagEnd + 1, close, close + 3 + qualified.size()};
}

// The text with the properties that `edit` names set or removed, in one pass. `edit(namespaces,
// local)` returns the new value, or nothing to leave the property alone; with `remove`, a
// property that it returns a value for is taken out instead (an attribute with the blank before
// it, an element whole).
template <class Edit>
std::string EditProperties(const std::string& xmp, Edit edit, bool remove = false) {
    const DeclaredPrefixes prefixes(xmp);
    std::string out;
    out.reserve(xmp.size());
    std::size_t copied = 0;  // xmp[0, copied) is in `out`
    std::size_t at = 0;
    while (const std::optional<PropertyName> name = NextPropertyName(xmp, prefixes, at)) {
        at = name->end;
        const std::optional<std::string> value = edit(name->namespaces, name->local);
        if (!value)
            continue;
        const std::optional<PropertyValue> place = ValueOf(xmp, *name);
        if (!place)
            continue;
        if (remove) {
            out.append(xmp, copied, name->before - copied);
            copied = place->whole_end;
        } else {
            out.append(xmp, copied, place->begin - copied);
            out += *value;
            copied = place->end;
        }
        at = place->whole_end;
    }
    out.append(xmp, copied);
    return out;
}

// Keeps the packet's size by taking from, or adding to, the padding before its closing
// processing instruction, where there is one.
void KeepPacketSize(std::string& xmp, std::size_t size) {
    const std::size_t end = xmp.rfind("<?xpacket end");
    if (end == std::string::npos || xmp.size() == size)
        return;
    if (xmp.size() < size) {
        xmp.insert(end, size - xmp.size(), ' ');
        return;
    }
    std::size_t padding = 0;
    while (padding < end && IsSpace(xmp[end - padding - 1])) ++padding;
    const std::size_t excess = xmp.size() - size;
    // Some blank space stays before the instruction.
    if (padding > excess)
        xmp.erase(end - excess, excess);
}

bool IsExtendedPointer(unsigned namespaces, std::string_view local) {
    return (namespaces & kNote) && local == "HasExtendedXMP";
}

// The extended XMP's identifier that the main block names, if any.
std::optional<std::string> ExtendedGuid(const std::string& xmp) {
    const DeclaredPrefixes prefixes(xmp);
    for (std::size_t at = 0;;) {
        const std::optional<PropertyName> name = NextPropertyName(xmp, prefixes, at);
        if (!name)
            return std::nullopt;
        at = name->end;
        if (!IsExtendedPointer(name->namespaces, name->local))
            continue;
        std::size_t p = name->end;
        while (p < xmp.size() &&
               (IsSpace(xmp[p]) || xmp[p] == '=' || xmp[p] == '"' || xmp[p] == '\'' || xmp[p] == '>'))
            ++p;
        if (p + kGuidSize <= xmp.size())
            return xmp.substr(p, kGuidSize);
    }
}

// The text without xmpNote:HasExtendedXMP, for a block whose extended part does not go along.
std::string WithoutExtendedPointer(const std::string& xmp) {
    return EditProperties(
        xmp,
        [](unsigned namespaces, std::string_view local) {
            return IsExtendedPointer(namespaces, local) ? std::optional<std::string>("") : std::nullopt;
        },
        true);
}

bool IsExtendedChunkOf(const JpegSegment& s, const std::string& guid) {
    return s.marker == kApp1 && StartsWith(s.data, kExtendedXmpId) && s.data.size() >= kExtendedHeader &&
           std::memcmp(s.data.data() + kExtendedXmpId.size(), guid.data(), kGuidSize) == 0;
}

// The largest extended XMP that goes along. An extended part is text that the main block could
// not hold (Photoshop's document history, large descriptions): a few megabytes at the very most.
// The joined text is made only of the chunk bytes present in the file, never sized from the
// length the chunks claim; the rewriting holds it and its rewritten copy at once, so its work
// needs at most twice the smaller of the file's size and this cap. The photo's memory
// reservation (PhotoMemoryNeed) counts the file's bytes and a fixed 16 MiB besides, which covers
// that: min(file, cap) <= file and min(file, cap) <= 16 MiB.
constexpr std::size_t kMaxExtendedXmp = std::size_t{16} << 20;

// The chunks of one extended part checked against each other.
struct ExtendedChunks {
    std::vector<const JpegSegment*> inOrder;  // by offset, each byte once
    std::size_t length = 0;
    std::optional<std::string> problem;  // why the extended part cannot go along
    bool tooLarge = false;
};

std::uint32_t ChunkField(const JpegSegment& chunk, std::size_t field) {
    return BigEndian32(chunk.data.data() + kExtendedXmpId.size() + kGuidSize + 4 * field);
}

// The chunks (of one identifier, at least one) when they make one text: the same full length in
// each, and their parts, by offset, following each other without a gap or an overlap from
// offset 0 to that length. A chunk that repeats another exactly counts once.
ExtendedChunks CheckExtendedChunks(std::vector<const JpegSegment*> chunks) {
    ExtendedChunks result;
    const std::uint32_t length = ChunkField(*chunks.front(), 0);
    if (length > kMaxExtendedXmp) {
        result.tooLarge = true;
        return result;
    }
    std::stable_sort(chunks.begin(), chunks.end(), [](const JpegSegment* a, const JpegSegment* b) {
        return ChunkField(*a, 1) < ChunkField(*b, 1);
    });
    std::size_t covered = 0;
    for (const JpegSegment* chunk : chunks) {
        const std::uint32_t offset = ChunkField(*chunk, 1);
        const std::size_t part = chunk->data.size() - kExtendedHeader;
        if (ChunkField(*chunk, 0) != length || part > length - std::min(offset, length)) {
            result.problem = "extended XMP left out: its chunks do not make one text";
            return result;
        }
        if (!result.inOrder.empty() && offset == ChunkField(*result.inOrder.back(), 1) &&
            chunk->data == result.inOrder.back()->data)
            continue;
        if (offset != covered) {
            result.problem = "extended XMP left out: its chunks do not make one text";
            return result;
        }
        result.inOrder.push_back(chunk);
        covered += part;
    }
    if (covered != length) {
        result.problem = "extended XMP left out: its chunks do not make one text";
        result.inOrder.clear();
        return result;
    }
    result.length = length;
    return result;
}

std::string JoinedText(const ExtendedChunks& chunks) {
    std::string text;
    text.reserve(chunks.length);
    for (const JpegSegment* chunk : chunks.inOrder)
        text.append(reinterpret_cast<const char*>(chunk->data.data()) + kExtendedHeader,
                    chunk->data.size() - kExtendedHeader);
    return text;
}

constexpr const char* kExtendedTooLarge = "XMP block left out: its extended part is larger than 16 MB";

struct XmpResult {
    std::vector<JpegSegment> segments;  // the main block, then the extended chunks
    std::vector<std::string> warnings;
};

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

    const std::string original(main->data.begin() + static_cast<std::ptrdiff_t>(kXmpId.size()),
                               main->data.end());
    std::string xmp = UprightXmp(original, width, height);

    // The extended chunks of the named identifier, joined; rewritten under a new identifier only
    // when something in them changes. Other chunks go along as they are.
    const std::optional<std::string> guid = ExtendedGuid(original);
    std::vector<const JpegSegment*> own;
    std::vector<JpegSegment> others;
    for (const JpegSegment* s : extended) {
        if (guid && IsExtendedChunkOf(*s, *guid))
            own.push_back(s);
        else
            others.push_back(*s);
    }
    std::vector<JpegSegment> extendedOut;
    if (guid && own.empty())
        xmp = WithoutExtendedPointer(xmp);
    if (!own.empty()) {
        const ExtendedChunks chunks = CheckExtendedChunks(own);
        if (chunks.tooLarge) {
            result.warnings.emplace_back(kExtendedTooLarge);
            return result;
        }
        if (chunks.problem) {
            result.warnings.push_back(*chunks.problem);
            xmp = WithoutExtendedPointer(xmp);
            own.clear();
        } else {
            std::string whole = JoinedText(chunks);
            std::string changed = UprightXmp(whole, width, height);
            if (changed == whole) {
                for (const JpegSegment* s : own) extendedOut.push_back(*s);
            } else {
                std::string().swap(whole);
                const std::string newGuid =
                    Md5Hex(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size());
                const std::size_t guidAt = xmp.find(*guid);
                if (guidAt != std::string::npos)
                    xmp.replace(guidAt, kGuidSize, newGuid);
                for (std::size_t offset = 0; offset < changed.size(); offset += kExtendedChunkData) {
                    Bytes data(kExtendedXmpId.begin(), kExtendedXmpId.end());
                    data.insert(data.end(), newGuid.begin(), newGuid.end());
                    PutBigEndian32(data, static_cast<std::uint32_t>(changed.size()));
                    PutBigEndian32(data, static_cast<std::uint32_t>(offset));
                    const std::size_t part = std::min(kExtendedChunkData, changed.size() - offset);
                    data.insert(data.end(), changed.begin() + static_cast<std::ptrdiff_t>(offset),
                                changed.begin() + static_cast<std::ptrdiff_t>(offset + part));
                    extendedOut.push_back(JpegSegment{kApp1, std::move(data)});
                }
            }
        }
    }
    extendedOut.insert(extendedOut.end(), std::make_move_iterator(others.begin()),
                       std::make_move_iterator(others.end()));

    KeepPacketSize(xmp, original.size());
    if (kXmpId.size() + xmp.size() > kMaxSegmentData) {
        result.warnings.emplace_back("XMP block left out: it no longer fits into its segment");
        return result;
    }
    result.segments.push_back(
        JpegSegment{kApp1, WithId(kXmpId, reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size())});
    result.segments.insert(result.segments.end(), std::make_move_iterator(extendedOut.begin()),
                           std::make_move_iterator(extendedOut.end()));
    return result;
}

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
        const std::size_t sizeAt = at + 6 + ((name + 2) & ~std::size_t{1});  // the name padded to even
        if (sizeAt + 4 > data.size())
            return std::nullopt;
        const std::uint64_t size = BigEndian32(&data[sizeAt]);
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
        if (chunk.size() + (r.end - r.begin) > kPhotoshopChunk && r.end - r.begin <= kPhotoshopChunk)
            flush();
        for (std::size_t from = r.begin; from < r.end;) {
            if (chunk.size() == kPhotoshopChunk)
                flush();
            const std::size_t n = std::min(r.end - from, kPhotoshopChunk - chunk.size());
            chunk.insert(chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                         data.begin() + static_cast<std::ptrdiff_t>(from + n));
            from += n;
        }
    }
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
        return StartsWith(d, kMpfId) ? Carried::Dropped : Carried::AsItIs;
    case kApp8:
        return StartsWith(d, kSpiffId) ? Carried::Dropped : Carried::AsItIs;
    case kApp11:
        return Carried::Dropped;
    case kApp13:
        return StartsWith(d, kIptcId) ? Carried::Photoshop : Carried::AsItIs;
    case kApp14:
        return !stored && StartsWith(d, kAdobeId) ? Carried::Dropped : Carried::AsItIs;
    case kApp15:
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
void Arrange(const std::vector<JpegSegment>& segments, bool keepExif, bool stored, Blocks& blocks,
             KeptMetadata& kept) {
    std::set<Carried> placed;
    for (const JpegSegment& s : segments) {
        const Carried carried = keepExif                                          ? CarriedWithExif(s, stored)
                                : s.marker == kApp2 && StartsWith(s.data, kIccId) ? Carried::Profile
                                                                                  : Carried::Dropped;
        std::vector<JpegSegment>* block = nullptr;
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
            kept.segments.insert(kept.segments.end(), std::make_move_iterator(block->begin()),
                                 std::make_move_iterator(block->end()));
    }
    kept.segments.push_back(StampMarker());
}

std::vector<JpegSegment> Profile(const std::vector<JpegSegment>& segments, std::string_view space,
                                 KeptMetadata& kept) {
    std::string problem;
    std::vector<JpegSegment> profile;
    for (const JpegSegment* chunk : ProfileChunks(segments, space, problem)) profile.push_back(*chunk);
    if (!problem.empty())
        kept.warnings.push_back(problem);
    return profile;
}

// The most of Photoshop's image resources that goes along: their segments are read as one
// sequence, and IPTC data with a few resources takes some kilobytes. As with the extended XMP,
// the work holds at most about twice the smaller of the file's size and this cap.
constexpr std::size_t kMaxPhotoshopResources = std::size_t{16} << 20;

std::vector<JpegSegment> Photoshop(const std::vector<JpegSegment>& segments, KeptMetadata& kept) {
    std::vector<const JpegSegment*> parts;
    std::size_t size = 0;
    for (const JpegSegment& s : segments) {
        if (s.marker == kApp13 && StartsWith(s.data, kIptcId)) {
            parts.push_back(&s);
            size += s.data.size() - kIptcId.size();
        }
    }
    if (size > kMaxPhotoshopResources) {
        kept.warnings.emplace_back("Photoshop's image resources left out: they are larger than 16 MB");
        return {};
    }
    return parts.empty() ? std::vector<JpegSegment>() : PhotoshopWithoutThumbnail(parts);
}

// The XMP blocks of a stored picture, as they were but for a pointer to an extended part that
// is not there, or whose chunks do not make one text (left out). An extended part larger than
// kMaxExtendedXmp leaves its main block out too.
std::vector<JpegSegment> StoredXmp(const std::vector<JpegSegment>& segments, KeptMetadata& kept) {
    std::map<std::string, std::vector<const JpegSegment*>, std::less<>> chunksOf;
    for (const JpegSegment& s : segments) {
        if (s.marker == kApp1 && StartsWith(s.data, kExtendedXmpId) && s.data.size() >= kExtendedHeader)
            chunksOf[std::string(s.data.begin() + kExtendedXmpId.size(),
                                 s.data.begin() + kExtendedXmpId.size() + kGuidSize)]
                .push_back(&s);
    }
    enum class Part { Absent, Kept, Dropped, TooLarge };
    std::map<std::string, Part, std::less<>> parts;  // of the identifiers that main blocks name
    const auto partOf = [&](const std::string& guid) {
        const auto known = parts.find(guid);
        if (known != parts.end())
            return known->second;
        Part part = Part::Absent;
        if (const auto chunks = chunksOf.find(guid); chunks != chunksOf.end()) {
            const ExtendedChunks checked = CheckExtendedChunks(chunks->second);
            part = checked.tooLarge ? Part::TooLarge : checked.problem ? Part::Dropped : Part::Kept;
            if (checked.tooLarge)
                kept.warnings.emplace_back(kExtendedTooLarge);
            else if (checked.problem)
                kept.warnings.push_back(*checked.problem);
        }
        return parts.emplace(guid, part).first->second;
    };
    const auto textOf = [](const JpegSegment& s) {
        return std::string(s.data.begin() + static_cast<std::ptrdiff_t>(kXmpId.size()), s.data.end());
    };
    // Every main block's part is known before the chunks, which may stand before it, are placed.
    for (const JpegSegment& s : segments) {
        if (s.marker == kApp1 && StartsWith(s.data, kXmpId)) {
            if (const std::optional<std::string> guid = ExtendedGuid(textOf(s)))
                partOf(*guid);
        }
    }

    std::vector<JpegSegment> out;
    for (const JpegSegment& s : segments) {
        if (s.marker != kApp1)
            continue;
        if (StartsWith(s.data, kExtendedXmpId)) {
            const auto part =
                s.data.size() >= kExtendedHeader
                    ? parts.find(std::string_view(
                          reinterpret_cast<const char*>(s.data.data()) + kExtendedXmpId.size(), kGuidSize))
                    : parts.end();
            if (part == parts.end() || part->second == Part::Kept)
                out.push_back(s);
            continue;
        }
        if (!StartsWith(s.data, kXmpId))
            continue;
        const std::string text = textOf(s);
        const std::optional<std::string> guid = ExtendedGuid(text);
        const Part part = guid ? partOf(*guid) : Part::Kept;
        if (part == Part::TooLarge)
            continue;
        out.push_back(s);
        if (part == Part::Kept)
            continue;
        std::string xmp = WithoutExtendedPointer(text);
        KeepPacketSize(xmp, text.size());
        out.back().data = WithId(kXmpId, reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size());
    }
    return out;
}

}  // namespace

std::string UprightXmp(std::string xmp, int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    return EditProperties(xmp,
                          [&](unsigned namespaces, std::string_view local) -> std::optional<std::string> {
                              if (namespaces & kTiff) {
                                  if (local == "Orientation")
                                      return "1";
                                  if (local == "ImageWidth")
                                      return w;
                                  if (local == "ImageLength")
                                      return h;
                              }
                              if (namespaces & kExif) {
                                  if (local == "PixelXDimension")
                                      return w;
                                  if (local == "PixelYDimension")
                                      return h;
                              }
                              return std::nullopt;
                          });
}

KeptMetadata MetadataForOutput(const std::vector<JpegSegment>& segments, bool keepExif, int width,
                               int height) {
    KeptMetadata kept;
    Blocks blocks;
    if (keepExif) {
        if (const JpegSegment* exif = FirstExif(segments)) {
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
        kept.warnings.insert(kept.warnings.end(), xmp.warnings.begin(), xmp.warnings.end());
        blocks.photoshop = Photoshop(segments, kept);
    }
    // The encoder writes three components.
    blocks.profile = Profile(segments, "RGB ", kept);
    Arrange(segments, keepExif, false, blocks, kept);
    return kept;
}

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
        blocks.xmp = StoredXmp(segments, kept);
        blocks.photoshop = Photoshop(segments, kept);
    }
    blocks.profile = Profile(segments, components == 1 ? "GRAY" : "RGB ", kept);
    Arrange(segments, keepExif, true, blocks, kept);
    if (blocks.exif.empty() && orientation >= 2 && orientation <= 8) {
        const Bytes block = OrientationOnlyExifBlock(static_cast<std::uint16_t>(orientation));
        kept.segments.insert(kept.segments.begin(),
                             JpegSegment{kApp1, WithId(kExifId, block.data(), block.size())});
    }
    return kept;
}

JpegSegment StampMarker() {
    Bytes data(kStampMarkerId.begin(), kStampMarkerId.end());
    data.insert(data.end(), kStampMarkerWord.begin(), kStampMarkerWord.end());
    return JpegSegment{kApp15, std::move(data)};
}

bool CarriesStampMarker(const std::vector<JpegSegment>& segments) {
    return std::any_of(segments.begin(), segments.end(), [](const JpegSegment& s) {
        return s.marker == kApp15 && StartsWith(s.data, kStampMarkerId);
    });
}

}  // namespace stampora
