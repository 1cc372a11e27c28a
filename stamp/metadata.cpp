#include "stamp/metadata.h"

#include "exif/exifrewrite.h"
#include "stamp/md5.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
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

// The RGB profile's chunks in their order, or nothing (with a reason in `problem` when the chunks
// do not make one profile).
std::vector<const JpegSegment*> RgbProfileChunks(const std::vector<JpegSegment>& segments,
                                                 std::string& problem) {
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
    if (header.size() < 20 || std::memcmp(header.data() + 16, "RGB ", 4) != 0)
        return {};  // a gray or CMYK profile does not describe the three-component output
    return chunks;
}

// ---- XMP --------------------------------------------------------------------------------------

// Prefixes that the text declares for `uri`, and the usual one.
std::vector<std::string> PrefixesOf(const std::string& xmp, std::string_view uri, const char* usual) {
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
        const std::size_t close = quote + 1 + uri.size();
        if (close >= xmp.size() || xmp.compare(quote + 1, uri.size(), uri) != 0 || xmp[close] != xmp[quote])
            continue;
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
        if (at == 0 || !IsSpace(xmp[at - 1]))
            continue;
        std::size_t p = at + name.size();
        while (p < xmp.size() && IsSpace(xmp[p])) ++p;
        if (p >= xmp.size() || xmp[p] != '=')
            continue;
        ++p;
        while (p < xmp.size() && IsSpace(xmp[p])) ++p;
        if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\''))
            continue;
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
        if (after >= xmp.size() || (xmp[after] != '>' && !IsSpace(xmp[after])))
            continue;
        const std::size_t tagEnd = xmp.find('>', after);
        if (tagEnd == std::string::npos || xmp[tagEnd - 1] == '/')
            continue;
        const std::size_t close = xmp.find(end, tagEnd);
        if (close == std::string::npos || xmp.find('<', tagEnd + 1) != close)
            continue;
        xmp.replace(tagEnd + 1, close - tagEnd - 1, value);
    }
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

// The extended XMP's identifier that the main block names, if any.
std::optional<std::string> ExtendedGuid(const std::string& xmp) {
    for (const std::string& prefix : PrefixesOf(xmp, kNoteNamespace, "xmpNote")) {
        const std::string name = prefix + ":HasExtendedXMP";
        for (std::size_t at = xmp.find(name); at != std::string::npos; at = xmp.find(name, at + 1)) {
            std::size_t p = at + name.size();
            while (p < xmp.size() &&
                   (IsSpace(xmp[p]) || xmp[p] == '=' || xmp[p] == '"' || xmp[p] == '\'' || xmp[p] == '>'))
                ++p;
            if (p + kGuidSize <= xmp.size())
                return xmp.substr(p, kGuidSize);
        }
    }
    return std::nullopt;
}

struct XmpResult {
    std::vector<JpegSegment> segments;  // the main block, then the extended chunks
    std::optional<std::string> warning;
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
    std::vector<JpegSegment> extendedOut;
    const std::optional<std::string> guid = ExtendedGuid(original);
    std::vector<const JpegSegment*> own;
    for (const JpegSegment* s : extended) {
        if (guid && s->data.size() >= kExtendedHeader &&
            std::memcmp(s->data.data() + kExtendedXmpId.size(), guid->data(), kGuidSize) == 0)
            own.push_back(s);
        else
            extendedOut.push_back(*s);
    }
    if (!own.empty()) {
        const std::uint32_t fullLength =
            BigEndian32(own.front()->data.data() + kExtendedXmpId.size() + kGuidSize);
        std::string whole(fullLength, '\0');
        std::vector<bool> filled(fullLength, false);
        bool consistent = true;
        for (const JpegSegment* s : own) {
            const std::uint8_t* head = s->data.data() + kExtendedXmpId.size() + kGuidSize;
            const std::uint32_t length = BigEndian32(head);
            const std::uint32_t offset = BigEndian32(head + 4);
            const std::size_t part = s->data.size() - kExtendedHeader;
            if (length != fullLength || offset > fullLength || part > fullLength - offset) {
                consistent = false;
                break;
            }
            std::memcpy(whole.data() + offset, s->data.data() + kExtendedHeader, part);
            std::fill(filled.begin() + offset, filled.begin() + static_cast<std::ptrdiff_t>(offset + part),
                      true);
        }
        consistent = consistent && std::all_of(filled.begin(), filled.end(), [](bool b) { return b; });
        const std::string changed = consistent ? UprightXmp(whole, width, height) : whole;
        if (!consistent || changed == whole) {
            for (const JpegSegment* s : own) extendedOut.push_back(*s);
        } else {
            const std::string newGuid =
                Md5Hex(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size());
            const std::size_t guidAt = xmp.find(*guid);
            if (guidAt != std::string::npos)
                xmp.replace(guidAt, kGuidSize, newGuid);
            std::vector<JpegSegment> chunks;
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

    KeepPacketSize(xmp, original.size());
    if (kXmpId.size() + xmp.size() > kMaxSegmentData) {
        result.warning = "XMP block left out: it no longer fits into its segment";
        return result;
    }
    result.segments.push_back(
        JpegSegment{kApp1, WithId(kXmpId, reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size())});
    result.segments.insert(result.segments.end(), extendedOut.begin(), extendedOut.end());
    return result;
}

const JpegSegment* FirstExif(const std::vector<JpegSegment>& segments) {
    const auto exif = std::find_if(segments.begin(), segments.end(), [](const JpegSegment& s) {
        return s.marker == kApp1 && StartsWith(s.data, kExifId);
    });
    return exif == segments.end() ? nullptr : &*exif;
}

// The tail every output shares: the RGB colour profile (always) and, with `keepExif`, IPTC.
void AppendProfileAndIptc(const std::vector<JpegSegment>& segments, bool keepExif, KeptMetadata& kept) {
    std::string problem;
    for (const JpegSegment* chunk : RgbProfileChunks(segments, problem)) kept.segments.push_back(*chunk);
    if (!problem.empty())
        kept.warnings.push_back(problem);
    if (!keepExif)
        return;
    for (const JpegSegment& s : segments) {
        if (s.marker == kApp13 && StartsWith(s.data, kIptcId))
            kept.segments.push_back(s);
    }
}

}  // namespace

std::string UprightXmp(std::string xmp, int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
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
    if (keepExif) {
        if (const JpegSegment* exif = FirstExif(segments)) {
            try {
                Bytes block =
                    UprightExifBlock(Bytes(exif->data.begin() + kExifId.size(), exif->data.end()),
                                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
                kept.segments.push_back(JpegSegment{kApp1, WithId(kExifId, block.data(), block.size())});
            } catch (const ExifRewriteError& e) {
                kept.warnings.push_back(std::string("EXIF block left out: ") + e.what());
            }
        }
        XmpResult xmp = UprightXmpSegments(segments, width, height);
        kept.segments.insert(kept.segments.end(), xmp.segments.begin(), xmp.segments.end());
        if (xmp.warning)
            kept.warnings.push_back(*xmp.warning);
    }

    AppendProfileAndIptc(segments, keepExif, kept);
    return kept;
}

KeptMetadata MetadataForStoredPicture(const std::vector<JpegSegment>& segments, bool keepExif,
                                      int orientation) {
    KeptMetadata kept;
    bool exifKept = false;
    if (keepExif) {
        const JpegSegment* exif = FirstExif(segments);
        if (exif) {
            try {
                Bytes block =
                    ExifBlockWithoutThumbnail(Bytes(exif->data.begin() + kExifId.size(), exif->data.end()));
                kept.segments.push_back(JpegSegment{kApp1, WithId(kExifId, block.data(), block.size())});
                exifKept = true;
            } catch (const ExifRewriteError& e) {
                kept.warnings.push_back(std::string("EXIF block left out: ") + e.what());
            }
        }
        // The XMP blocks describe the same stored picture: they go as they are.
        for (const JpegSegment& s : segments) {
            if (s.marker == kApp1 && (StartsWith(s.data, kXmpId) || StartsWith(s.data, kExtendedXmpId)))
                kept.segments.push_back(s);
        }
    }
    if (!exifKept && orientation >= 2 && orientation <= 8) {
        const Bytes block = OrientationOnlyExifBlock(static_cast<std::uint16_t>(orientation));
        kept.segments.insert(kept.segments.begin(),
                             JpegSegment{kApp1, WithId(kExifId, block.data(), block.size())});
    }

    AppendProfileAndIptc(segments, keepExif, kept);
    return kept;
}

}  // namespace stampora
