// SPDX-License-Identifier: GPL-3.0-or-later
// The lossless stamp on a baseline photo: its entropy-coded data spliced (the changed MCUs coded
// anew, the rest copied bit-shifted), and where the splice declines, every coefficient read and
// written. Two regions per input: the bottom right corner, where the stamp goes by default, and
// one picked from the input's bytes, drawn on hard, gently or not at all.
//
// Whenever libjpeg reads the input without an error, a warning or a skipped byte, a written file
// must read so too, at the same size, with the same components, sampling and quantisation tables; every block
// outside the region must keep the input's coefficients (every block when nothing was drawn); and
// a spliced file must hold exactly the coefficients of the full round trip of the same change.

#include "jpeg/jpegprecheck.h"
#include "lossless/losslessjpeg.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
// For the marker reader's count of skipped bytes, which libjpeg reports only when it looks for a
// marker itself.
#include <jpegint.h>

namespace {

using stampora::WorkingBitmap;
using stampora::lossless::CoefficientPicture;
using stampora::lossless::PixelRect;
using stampora::lossless::SpliceDeclined;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kFuzzMaxPixels = 256 * 256;
constexpr int kMaxScans = 500;

[[noreturn]] void Fail(const char* what, const char* path, const PixelRect& region) {
    std::fprintf(stderr, "%s (%s path, region %d,%d %dx%d)\n", what, path, region.left, region.top,
                 region.width, region.height);
    std::abort();
}

// ---- libjpeg's view of a file -------------------------------------------------------------------

struct Errors {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char first[JMSG_LENGTH_MAX] = {};  // the first error or warning, for the report
};

void Remember(j_common_ptr codec) {
    Errors& errors = *reinterpret_cast<Errors*>(codec->err);
    if (errors.first[0] == 0)
        (*codec->err->format_message)(codec, errors.first);
}

[[noreturn]] void OnError(j_common_ptr codec) {
    Remember(codec);
    std::longjmp(reinterpret_cast<Errors*>(codec->err)->jump, 1);
}

void OnMessage(j_common_ptr codec, int level) {
    if (level < 0) {
        Remember(codec);
        ++codec->err->num_warnings;
    }
}

struct Component {
    int h = 1, v = 1;
    int blocksWide = 0, blocksHigh = 0;
    std::array<unsigned, DCTSIZE2> quant{};
    std::vector<JCOEF> blocks;  // blocksWide x blocksHigh blocks, row after row, natural order

    const JCOEF* Block(int row, int column) const {
        return blocks.data() + (static_cast<std::size_t>(row) * blocksWide + column) * DCTSIZE2;
    }
};

struct Coefficients {
    int width = 0, height = 0, maxH = 1, maxV = 1;
    std::vector<Component> components;
};

// Every coefficient of the file into `out`; false on an error or a warning, and for a picture of
// more than kFuzzMaxPixels pixels: the stamp refuses those before it reads a coefficient, so there
// is nothing to check, while libjpeg would take memory for every block the header declares
// (gigabytes for a file of a few hundred bytes). No C++ object with a destructor lives in this
// frame, so leaving it through longjmp is safe.
bool ReadEveryCoefficient(jpeg_decompress_struct& info, const std::uint8_t* data, std::size_t size,
                          Coefficients& out) {
    if (setjmp(reinterpret_cast<Errors*>(info.err)->jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (std::uint64_t{info.image_width} * info.image_height > kFuzzMaxPixels)
        return false;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    out.width = static_cast<int>(info.image_width);
    out.height = static_cast<int>(info.image_height);
    out.maxH = info.max_h_samp_factor;
    out.maxV = info.max_v_samp_factor;
    out.components.resize(static_cast<std::size_t>(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        Component& to = out.components[static_cast<std::size_t>(c)];
        to.h = comp.h_samp_factor;
        to.v = comp.v_samp_factor;
        to.blocksWide = static_cast<int>(comp.width_in_blocks);
        to.blocksHigh = static_cast<int>(comp.height_in_blocks);
        // libjpeg latches a component's table when a scan first codes it. A file may end before
        // any scan codes a component (its blocks then stay 0): its table is the one its frame
        // header names, the one a writer codes it with.
        const JQUANT_TBL* quant = comp.quant_table;
        if (!quant && comp.quant_tbl_no >= 0 && comp.quant_tbl_no < NUM_QUANT_TBLS)
            quant = info.quant_tbl_ptrs[comp.quant_tbl_no];
        if (quant)
            std::copy(std::begin(quant->quantval), std::end(quant->quantval), to.quant.begin());
        to.blocks.resize(static_cast<std::size_t>(to.blocksWide) * to.blocksHigh * DCTSIZE2);
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                                 arrays[c], row, 1, FALSE);
            std::memcpy(to.blocks.data() + std::size_t{row} * comp.width_in_blocks * DCTSIZE2, blocks[0][0],
                        std::size_t{comp.width_in_blocks} * DCTSIZE2 * sizeof(JCOEF));
        }
    }
    jpeg_finish_decompress(&info);
    // Bytes after an interval's last MCU that the Huffman decoder had read ahead are counted here
    // but reported only at the next marker libjpeg has to look for, which may never come: the same
    // bytes warn or not depending on what follows them. Either way the data is not clean.
    return info.err->num_warnings == 0 && info.marker->discarded_bytes == 0;
}

// Every coefficient of the file as libjpeg reads it; nullopt when it fails or warns (damaged data),
// with libjpeg's first message printed where `report`, or is too large to be stamped here.
std::optional<Coefficients> CleanCoefficients(const std::uint8_t* data, std::size_t size,
                                              bool report = false) {
    jpeg_decompress_struct info{};
    Errors errors;
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnError;
    errors.pub.emit_message = OnMessage;
    info.err = &errors.pub;
    Coefficients out;
    const bool clean = ReadEveryCoefficient(info, data, size, out);
    jpeg_destroy_decompress(&info);
    if (!clean) {
        if (report)
            std::fprintf(stderr, "libjpeg: %s\n", errors.first);
        return std::nullopt;
    }
    return out;
}

// Whether a block of `comp` covers a pixel of `region`: block columns span 8 * maxH / h pixels.
bool Touches(const Coefficients& picture, const Component& comp, int row, int column,
             const PixelRect& region) {
    if (region.Empty())
        return false;
    const long long spanX = 8LL * picture.maxH, spanY = 8LL * picture.maxV;
    return column * spanX < (static_cast<long long>(region.left) + region.width) * comp.h &&
           (column + 1) * spanX > static_cast<long long>(region.left) * comp.h &&
           row * spanY < (static_cast<long long>(region.top) + region.height) * comp.v &&
           (row + 1) * spanY > static_cast<long long>(region.top) * comp.v;
}

bool SameLayout(const Coefficients& a, const Coefficients& b) {
    if (a.width != b.width || a.height != b.height || a.components.size() != b.components.size())
        return false;
    for (std::size_t c = 0; c < a.components.size(); ++c) {
        const Component &x = a.components[c], &y = b.components[c];
        if (x.h != y.h || x.v != y.v || x.blocksWide != y.blocksWide || x.blocksHigh != y.blocksHigh ||
            x.quant != y.quant)
            return false;
    }
    return true;
}

// Whether every block of `written` that does not touch `region` holds `original`'s coefficients.
bool KeepsOutside(const Coefficients& original, const Coefficients& written, const PixelRect& region) {
    for (std::size_t c = 0; c < original.components.size(); ++c) {
        const Component &from = original.components[c], &to = written.components[c];
        for (int row = 0; row < from.blocksHigh; ++row)
            for (int column = 0; column < from.blocksWide; ++column)
                if (!Touches(original, from, row, column, region) &&
                    !std::equal(from.Block(row, column), from.Block(row, column) + DCTSIZE2,
                                to.Block(row, column)))
                    return false;
    }
    return true;
}

bool SameCoefficients(const Coefficients& a, const Coefficients& b) {
    if (!SameLayout(a, b))
        return false;
    for (std::size_t c = 0; c < a.components.size(); ++c)
        if (a.components[c].blocks != b.components[c].blocks)
            return false;
    return true;
}

// ---- the stamp ---------------------------------------------------------------------------------

enum class Drawing { Hard, Gentle, Nothing };

struct Plan {
    PixelRect rect;  // before widening; may reach past the picture
    Drawing drawing = Drawing::Hard;
    unsigned phase = 0;
};

struct Stamped {
    bool read = false;      // CoefficientPicture::Read took the photo
    bool spliced = false;   // ... for splicing
    bool declined = false;  // SpliceDeclined
    bool written = false;
    int width = 0, height = 0;
    PixelRect region;  // widened
    Bytes out;
};

void Draw(WorkingBitmap& bitmap, Drawing drawing, unsigned phase) {
    const int bytesPerPixel = bitmap.bitsPerPixel / 8;
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.width; ++x) {
            std::uint8_t* pixel = row + x * bytesPerPixel;
            if (drawing == Drawing::Hard) {
                // Every third pixel black or white: every block needs codes of its own.
                if ((x + y + static_cast<int>(phase)) % 3 == 0)
                    std::fill(pixel, pixel + bytesPerPixel, (x ^ y) & 1 ? 0 : 255);
            } else if (drawing == Drawing::Gentle && (x + 2 * y + static_cast<int>(phase)) % 5 == 0) {
                // A faint pattern: small coefficients, which tables made for the picture can code.
                for (int b = 0; b < bytesPerPixel; ++b)
                    pixel[b] = static_cast<std::uint8_t>(pixel[b] < 128 ? pixel[b] + 6 : pixel[b] - 6);
            }
        }
    }
}

// Reads the photo (splicing where `splice`), changes the plan's region and writes it.
// SpliceDeclined and the program's other refusals are caught by the caller.
Stamped Stamp(const std::uint8_t* data, std::size_t size, const Plan& plan, bool splice) {
    Stamped result;
    CoefficientPicture picture;
    std::string reason;
    if (!picture.Read(data, size, kFuzzMaxPixels, kMaxScans, reason, splice))
        return result;
    result.read = true;
    result.spliced = picture.Spliced();
    result.width = picture.Width();
    result.height = picture.Height();
    result.region = picture.Widened(plan.rect);
    const WorkingBitmap before = picture.DecodeRegion(result.region);
    WorkingBitmap after = before;
    Draw(after, plan.drawing, plan.phase);
    const int changed = picture.ApplyChanges(before, after);
    if (plan.drawing == Drawing::Nothing && changed != 0)
        Fail("blocks changed where nothing was drawn", splice ? "splice" : "round trip", result.region);
    result.written = picture.Write({}, result.out, reason);
    return result;
}

// Stamp, catching the refusals: a SpliceDeclined sets `declined`.
Stamped StampCaught(const std::uint8_t* data, std::size_t size, const Plan& plan, bool splice) {
    try {
        return Stamp(data, size, plan, splice);
    } catch (const SpliceDeclined&) {
        Stamped declined;
        declined.declined = true;
        return declined;
    } catch (const std::runtime_error&) {
        return {};
    }
}

// The checks of a written file against a clean input; the file's coefficients.
Coefficients Check(const Coefficients& original, const Stamped& stamped, const Plan& plan, const char* path) {
    if (stamped.width != original.width || stamped.height != original.height)
        Fail("the photo was read at another size", path, stamped.region);
    const auto written = CleanCoefficients(stamped.out.data(), stamped.out.size(), true);
    if (!written)
        Fail("the written file is not clean JPEG data", path, stamped.region);
    if (!SameLayout(original, *written))
        Fail("the written file has another size, sampling or quantisation", path, stamped.region);
    const PixelRect changeable = plan.drawing == Drawing::Nothing ? PixelRect{} : stamped.region;
    if (!KeepsOutside(original, *written, changeable))
        Fail("a block outside the region lost its coefficients", path, stamped.region);
    return *written;
}

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

void Run(const std::uint8_t* data, std::size_t size, const std::optional<Coefficients>& original,
         const Plan& plan) {
    Stamped stamped = StampCaught(data, size, plan, true);
    const char* path = "splice";
    if (stamped.declined) {
        // What the lossless stamp does then: every coefficient read and written.
        stamped = StampCaught(data, size, plan, false);
        path = "round trip after a declined splice";
    } else if (stamped.read && !stamped.spliced) {
        path = "round trip";
    }
    if (!stamped.written || !original)
        return;
    const Coefficients got = Check(*original, stamped, plan, path);
    if (!stamped.spliced)
        return;
    // The splice against the full round trip of the same change: the same coefficients everywhere.
    const Stamped whole = StampCaught(data, size, plan, false);
    if (!whole.written)
        return;
    if (whole.region != stamped.region)
        Fail("the round trip widened the region otherwise", path, stamped.region);
    const auto expected = CleanCoefficients(whole.out.data(), whole.out.size(), true);
    if (!expected)
        Fail("the full round trip's file is not clean JPEG data", "round trip", whole.region);
    if (!SameCoefficients(*expected, got))
        Fail("the spliced file's coefficients differ from the full round trip's", path, stamped.region);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        stampora::jpegprecheck::CheckBeforeDecode(data, size, kFuzzMaxPixels);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::optional<Coefficients> original = CleanCoefficients(data, size);
    const std::uint32_t h = Hash(data, size);
    // The picture's size as the header says, for placing the regions; the splice reads it anew.
    int width = 256, height = 256;
    if (original) {
        width = original->width;
        height = original->height;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);

    // The default stamp's place: a box at the bottom right corner.
    Plan corner;
    const int boxWidth = std::min(width, 24 + static_cast<int>(h % 7));
    const int boxHeight = std::min(height, 12 + static_cast<int>(h / 7 % 5));
    corner.rect = {width - boxWidth, height - boxHeight, boxWidth, boxHeight};
    corner.drawing = Drawing::Hard;
    corner.phase = h;
    Run(data, size, original, corner);

    // Anywhere: a corner, an edge, the middle or the whole picture, each way of drawing.
    Plan anywhere;
    const std::uint32_t g = h * 2654435761u ^ static_cast<std::uint32_t>(size);
    if (g % 8 == 0) {
        anywhere.rect = {0, 0, width, height};
    } else {
        const int left = static_cast<int>((g >> 3) % static_cast<std::uint32_t>(width));
        const int top = static_cast<int>((g >> 11) % static_cast<std::uint32_t>(height));
        anywhere.rect = {left, top, 1 + static_cast<int>((g >> 19) % 48),
                         1 + static_cast<int>((g >> 25) % 32)};
    }
    anywhere.drawing = static_cast<Drawing>(g / 5 % 3);
    anywhere.phase = g >> 7;
    Run(data, size, original, anywhere);
    return 0;
}
