// SPDX-License-Identifier: GPL-3.0-or-later
#include "lossless/losslessjpeg.h"

#include "jpeg/libjpegglue.h"
#include "lossless/jpegsplice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

// The coefficient arrays, kept by this code rather than by libjpeg's memory manager: their storage
// comes from the raster block store (workingbitmap.h), so that the next photo reuses the pages
// instead of faulting in tens of megabytes of fresh ones. libjpeg declares the type and only ever
// reaches it through the memory manager's functions, which are replaced for both codec objects.
struct jvirt_barray_control {
    // Width of the array in blocks as libjpeg asks for it, which can exceed the component's
    // width_in_blocks because libjpeg rounds it up to whole MCUs.
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    bool preZero = false;
    // Null from RequestArray until RealizeArrays. RealizeArrays uses that to skip arrays it has
    // already served, and AccessArray to refuse arrays that have no memory yet.
    std::uint8_t* storage = nullptr;
    // The size given to pixelstore::Take, kept because pixelstore::Give needs it again when the
    // storage goes back.
    std::size_t bytes = 0;
    // One pointer per block row into storage, so that AccessArray can hand out a JBLOCKARRAY for
    // any range of rows without building one.
    std::vector<JBLOCKROW> rowPointers;
};

namespace stampora::lossless {
namespace {

using libjpeg::ErrorManager;

// The 8-point DCT basis, orthonormal: kBasis[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16).
const std::array<std::array<float, 8>, 8>& Basis() {
    // Computed once, on the first call. For u = 0 each entry is 0.3536, and as both passes apply
    // it, a DC coefficient of 8 becomes 8 * 0.3536 * 0.3536 = 1 in all 64 samples.
    static const auto basis = [] {
        std::array<std::array<float, 8>, 8> b{};
        const double pi = std::acos(-1.0);
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) {
                const double c = u == 0 ? std::sqrt(0.5) : 1.0;
                b[x][u] = static_cast<float>(c / 2 * std::cos((2 * x + 1) * u * pi / 16));
            }
        }
        return b;
    }();
    return basis;
}

// Samples (row-major, y * 8 + x) from coefficients (row-major, v * 8 + u).
void InverseDct(const float* coefficients, float* samples) {
    // The transform is separable: each row is turned from frequencies into columns first, then the
    // columns of that result are summed over v. That takes 2 * 512 multiplications instead of
    // 4096.
    const auto& b = Basis();
    float rows[64];
    for (int v = 0; v < 8; ++v) {
        for (int x = 0; x < 8; ++x) {
            float sum = 0;
            for (int u = 0; u < 8; ++u) sum += b[x][u] * coefficients[v * 8 + u];
            rows[v * 8 + x] = sum;
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            float sum = 0;
            for (int v = 0; v < 8; ++v) sum += b[y][v] * rows[v * 8 + x];
            samples[y * 8 + x] = sum;
        }
    }
}

// The transpose of InverseDct. As the basis is orthonormal, it undoes that function up to float
// rounding, with no extra scale factor: a block of 64 ones gives DC 8 and AC values of about 0.
void ForwardDct(const float* samples, float* coefficients) {
    const auto& b = Basis();
    float rows[64];
    for (int y = 0; y < 8; ++y) {
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int x = 0; x < 8; ++x) sum += b[x][u] * samples[y * 8 + x];
            rows[y * 8 + u] = sum;
        }
    }
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int y = 0; y < 8; ++y) sum += b[y][v] * rows[y * 8 + u];
            coefficients[v * 8 + u] = sum;
        }
    }
}

// std::lround(value) clamped to 0..255, without the library call: for a value of at least 0.5,
// value + 0.5 is exact or rounds within the same integer, so truncating it rounds half away.
std::uint8_t ToSample(float value) {
    // Written as a negation so that a NaN also ends up as 0 instead of reaching the cast.
    if (!(value >= 0.5f))
        return 0;
    // 254.5 already rounds to 255. Returning here also keeps the cast below within the range of a
    // byte.
    if (value >= 254.5f)
        return 255;
    return static_cast<std::uint8_t>(static_cast<int>(value + 0.5f));
}

// std::lround(value), the same way, for magnitudes below 2^23 (whole numbers beyond).
long RoundHalfAway(float value) {
    const float magnitude = std::fabs(value);
    // 2^23, from where on a float has no fraction bits and adding 0.5 could itself round. A NaN
    // fails the comparison too and goes to std::lround.
    if (!(magnitude < 8388608.0f))
        return std::lround(value);
    // Values below 0.5 are set to 0 explicitly: for the largest float below 0.5 the sum with 0.5
    // rounds up to 1.0, which would truncate to 1. Working on the magnitude makes -2.5 become -3,
    // as std::lround does.
    const long rounded = magnitude >= 0.5f ? static_cast<long>(magnitude + 0.5f) : 0L;
    return value < 0 ? -rounded : rounded;
}

// For each pixel column of a region, the column of a plane's samples that covers it.
std::vector<int> SampleColumns(int width, int h, int maxH) {
    std::vector<int> columns(static_cast<std::size_t>(std::max(0, width)));
    // Columns count from the region's left edge. With h = 1 and maxH = 2 the pixels 0, 1, 2, 3 map
    // to the samples 0, 0, 1, 1; with h = maxH each pixel has its own sample.
    for (int x = 0; x < width; ++x) columns[static_cast<std::size_t>(x)] = x * h / maxH;
    return columns;
}

// Rounds up for a of at least 0 and b above 0: CeilDiv(100, 16) is 7, CeilDiv(96, 16) is 6 and
// CeilDiv(0, 16) is 0. The arguments are 64 bits wide so that a pixel position times a sampling
// factor cannot overflow.
int CeilDiv(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

// Two missing tables count as the same, a missing and a present one as different. Only the values
// that have a code are compared, so leftovers behind them in huffval do not matter.
bool SameHuffmanTable(const JHUFF_TBL* a, const JHUFF_TBL* b) {
    if (!a || !b)
        return a == b;
    int count = 0;
    for (int i = 1; i <= 16; ++i) {
        if (a->bits[i] != b->bits[i])
            return false;
        count += a->bits[i];
    }
    // The code counts come from the file and can add up to more than the 256 entries of huffval,
    // so the sum is checked before it is used as a length.
    return count <= 256 && std::memcmp(a->huffval, b->huffval, static_cast<std::size_t>(count)) == 0;
}

// Whether every Huffman table of the source is the standard one in the same place (as set up in
// `dst` by jpeg_copy_critical_parameters): then the standard tables code every new block as well.
bool StandardHuffmanTables(const jpeg_decompress_struct& src, const jpeg_compress_struct& dst) {
    // A slot the source leaves empty is no obstacle, but a source table in a slot that is empty in
    // `dst` counts as different, and WriteAll then has tables made for the photo.
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if (src.dc_huff_tbl_ptrs[i] && !SameHuffmanTable(src.dc_huff_tbl_ptrs[i], dst.dc_huff_tbl_ptrs[i]))
            return false;
        if (src.ac_huff_tbl_ptrs[i] && !SameHuffmanTable(src.ac_huff_tbl_ptrs[i], dst.ac_huff_tbl_ptrs[i]))
            return false;
    }
    return true;
}

std::string LibjpegReason(const ErrorManager& err) {
    if (err.failure == libjpeg::Failure::TooManyScans)
        return "it has too many scans";
    return "libjpeg error " + std::to_string(err.code);
}

// Where the replaced memory manager functions find the arrays: the decompressor's client_data.
struct ArrayOwner {
    // Held by pointer because libjpeg keeps the addresses RequestArray returns. The capacity is
    // reserved in the constructor of Impl and serves as the upper limit on the number of arrays.
    std::vector<std::unique_ptr<jvirt_barray_control>> arrays;
    // The function libjpeg installed itself, saved by StartReading before it is replaced. It still
    // serves the virtual arrays other than these.
    void (*realizeOthers)(j_common_ptr) = nullptr;

    ~ArrayOwner() {
        // An array whose allocation failed, or that was requested but never realised, has no
        // storage to give back.
        for (const auto& array : arrays)
            if (array->storage)
                pixelstore::Give(array->storage, array->bytes);
    }
};

// Only records the wanted dimensions, as libjpeg expects: the memory follows in RealizeArrays,
// once the requests are in. The pool number and the largest access height are ignored, because
// each array is kept in memory whole.
jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int, boolean preZero, JDIMENSION blocksPerRow,
                              JDIMENSION rows, JDIMENSION) {
    auto* owner = static_cast<ArrayOwner*>(cinfo->client_data);
    // Checked before anything is added, so that emplace_back below never has to grow the vector.
    // Growing could throw, and a C++ exception must not pass through libjpeg's C frames; the
    // non-throwing new serves the same end.
    if (owner->arrays.size() == owner->arrays.capacity())
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);  // room for every component was made beforehand
    auto* array = new (std::nothrow) jvirt_barray_control;
    if (!array)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->preZero = preZero;
    owner->arrays.emplace_back(array);
    return array;
}

void RealizeArrays(j_common_ptr cinfo) {
    auto* owner = static_cast<ArrayOwner*>(cinfo->client_data);
    // The arrays libjpeg manages itself are realised first, with its own function.
    owner->realizeOthers(cinfo);
    for (const auto& array : owner->arrays) {
        // The function can be called more than once on one codec object; arrays that have their
        // memory, and perhaps their coefficients, are left alone.
        if (array->storage)
            continue;
        const std::size_t rowBytes = std::size_t{array->blocksPerRow} * sizeof(JBLOCK);
        // The error is raised only after the catch block has ended. ERREXIT leaves by a jump, and
        // jumping out of a handler would skip the end of the exception's life.
        bool allocated = false;
        try {
            array->rowPointers.resize(array->rows);
            array->bytes = rowBytes * array->rows;
            // If this throws, storage stays null and the owner's destructor skips the array.
            array->storage = pixelstore::Take(array->bytes);
            allocated = true;
        } catch (const std::bad_alloc&) {}
        if (!allocated)
            ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        // Reused pages can still hold an earlier photo's coefficients. libjpeg's entropy decoders
        // store only non-zero values and count on the rest being zero already.
        if (array->preZero)
            std::memset(array->storage, 0, array->bytes);
        for (JDIMENSION row = 0; row < array->rows; ++row)
            array->rowPointers[row] = reinterpret_cast<JBLOCKROW>(array->storage + rowBytes * row);
    }
}

// As the arrays are never swapped out, an access is just a look into the row pointers, and the
// flag for writing is ignored: a change made through the result is in the array at once.
JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                        boolean) {
    // The last test subtracts instead of adding startRow and rows, whose sum could wrap around in
    // unsigned arithmetic. The test before it guarantees that the subtraction does not go below
    // zero.
    if (!array->storage || startRow > array->rows || rows > array->rows - startRow)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return array->rowPointers.data() + startRow;
}

}  // namespace

// Holds a photo in one of two ways. Without splicing, libjpeg decodes the whole picture into
// `owner`'s arrays and WriteAll codes them again. With splicing, libjpeg reads only the header,
// `splice` decodes the blocks under the region, and WriteSpliced puts the file together. Block
// hides the difference from DecodeRegion and ApplyChanges. Functions that call setjmp keep no
// local objects with destructors, since a jump back would skip them.
struct CoefficientPicture::Impl {
    // Declared first: the arrays outlive the codec object that uses them.
    ArrayOwner owner;
    jpeg_decompress_struct src{};
    ErrorManager err;
    libjpeg::ScanLimit progress;
    libjpeg::MemorySource source;
    // Belongs to `src` and is valid until that is destroyed. It stays null when splicing, where no
    // coefficients are read through libjpeg.
    jvirt_barray_ptr* coefficients = nullptr;

    // The region of the last DecodeRegion: per component its blocks' samples (unclamped).
    struct Plane {
        // Position and size in the component's own blocks, not in pixels: in a 4:2:0 photo a
        // region starting at pixel 32 begins at luma block 4 but at chroma block 2.
        int blockLeft = 0, blockTop = 0, blocksWide = 0, blocksHigh = 0;
        int h = 1, v = 1;
        std::vector<float> samples;  // blocksWide * 8 wide, row-major
        const JQUANT_TBL* quant = nullptr;
        int Stride() const { return blocksWide * 8; }
    };
    // Set by DecodeRegion even when empty; ApplyChanges measures its bitmaps against it.
    PixelRect region;
    std::vector<Plane> planes;

    // Splicing: the photo's bytes, the scan's layout, its data once decoded.
    const std::uint8_t* data = nullptr;
    // The bytes are referred to, not copied, so the caller's buffer has to stay alive and
    // unchanged until Write is done.
    std::size_t size = 0;
    SpliceLayout layout;
    std::unique_ptr<EntropySplice> splice;
    // Set after a successful decode. DecodeRegion decodes the scan only while this is false, so a
    // later region has to lie within the MCUs of the first one.
    bool spliceDecoded = false;

    // Whether the photo read so far (its header) is one scan of baseline Huffman coding, whose
    // data can be spliced; if so, `layout` describes it.
    bool SpliceLayoutOf(const std::uint8_t* bytes, std::size_t length) {
        // The scan must hold every component, since the splicer works on a single scan. The
        // pointer tests make sure that libjpeg still reads from the caller's buffer, because
        // scanStart below is an offset into it.
        if (src.progressive_mode || src.arith_code || src.comps_in_scan != src.num_components ||
            src.num_components > 4 || err.pub.num_warnings > 0 || !src.src ||
            src.src->next_input_byte < bytes || src.src->next_input_byte > bytes + length)
            return false;
        layout = SpliceLayout{};
        for (int c = 0; c < src.num_components; ++c) {
            const jpeg_component_info* comp = src.cur_comp_info[c];
            // Comparing addresses checks that the scan lists its components in the frame's order,
            // which SpliceLayout demands. A false return from here can leave `layout` half filled;
            // Read then creates no splicer and takes the other way.
            if (comp != &src.comp_info[c] || comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS ||
                comp->ac_tbl_no < 0 || comp->ac_tbl_no >= NUM_HUFF_TBLS)
                return false;
            // Components that share a table copy it into the same slot again, which changes
            // nothing.
            for (const bool dc : {true, false}) {
                const int number = dc ? comp->dc_tbl_no : comp->ac_tbl_no;
                const JHUFF_TBL* table = dc ? src.dc_huff_tbl_ptrs[number] : src.ac_huff_tbl_ptrs[number];
                if (!table)
                    return false;
                SpliceHuffmanTable& to = dc ? layout.dc[number] : layout.ac[number];
                to.present = true;
                std::memcpy(to.bits, table->bits, sizeof(to.bits));
                std::memcpy(to.values, table->huffval, sizeof(to.values));
            }
            layout.components.push_back(
                {comp->h_samp_factor, comp->v_samp_factor, comp->dc_tbl_no, comp->ac_tbl_no});
        }
        // With several components an MCU covers 8 * MaxH() by 8 * MaxV() pixels: a 4:2:0 photo 100
        // pixels wide has CeilDiv(100, 16) = 7 per row. With one component it is a single block
        // whatever the sampling factors say, so 100 pixels make 13.
        if (src.num_components > 1) {
            layout.mcusPerRow = CeilDiv(src.image_width, 8LL * MaxH());
            layout.mcuRows = CeilDiv(src.image_height, 8LL * MaxV());
        } else {
            layout.mcusPerRow = static_cast<int>(src.comp_info[0].width_in_blocks);
            layout.mcuRows = static_cast<int>(src.comp_info[0].height_in_blocks);
        }
        layout.restartInterval = static_cast<int>(src.restart_interval);
        // After jpeg_read_header the source stands just behind the scan header, on the first
        // entropy-coded byte. WriteSpliced uses the same offset as the end of the header.
        layout.scanStart = static_cast<std::size_t>(src.src->next_input_byte - bytes);
        return true;
    }

    // The JFIF segment as libjpeg writes it for this photo: its own version and density if it had
    // one.
    JpegSegment Jfif() const {
        // The values for a photo without the segment: version 1.01, no density unit, square
        // pixels.
        std::uint8_t major = 1, minor = 1, unit = 0;
        std::uint16_t x = 1, y = 1;
        if (src.saw_JFIF_marker) {
            // Any other major version falls back to 1.01, while the density below is still taken
            // over.
            if (src.JFIF_major_version == 1 || src.JFIF_major_version == 2) {
                major = src.JFIF_major_version;
                minor = src.JFIF_minor_version;
            }
            unit = src.density_unit;
            x = src.X_density;
            y = src.Y_density;
        }
        // Numbers are stored high byte first, and the two closing zeros say that there is no
        // thumbnail. The payload is 14 bytes, to which `put` in WriteSpliced adds the length
        // field.
        return {0xE0,
                {'J', 'F', 'I', 'F', 0, major, minor, unit, static_cast<std::uint8_t>(x >> 8),
                 static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y >> 8),
                 static_cast<std::uint8_t>(y), 0, 0}};
    }

    // SOI, JFIF, `segments`, the photo's own tables, frame and scan header, the spliced data.
    void WriteSpliced(const std::vector<JpegSegment>& segments, std::vector<std::uint8_t>& out) {
        // Without a decoded region an empty rectangle is passed, so that the splicer has been
        // given the data and the layout before its Write runs.
        if (!spliceDecoded)
            DecodeSplice({});
        out.clear();
        out.reserve(size + 4096);
        out.push_back(0xFF);
        out.push_back(0xD8);
        // The length field counts its own two bytes, so a segment of 14 bytes is written with
        // length 16 and the payload can be at most 65533 bytes.
        const auto put = [&out](const JpegSegment& segment) {
            const std::size_t length = segment.data.size() + 2;
            out.insert(out.end(), {0xFF, segment.marker, static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length)});
            out.insert(out.end(), segment.data.begin(), segment.data.end());
        };
        put(Jfif());
        for (const JpegSegment& segment : segments) put(segment);
        // The header's segments that code the picture, as they stand: quantisation and Huffman
        // tables, restart interval, frame, scan.
        std::size_t at = 2;
        bool sawFrame = false;
        // Walks the segments from behind the SOI marker up to the coded data. Each end is checked
        // against scanStart, so the walk can only finish exactly there, and the spliced data
        // follows the scan header directly.
        while (at < layout.scanStart) {
            if (data[at] != 0xFF || at + 1 >= layout.scanStart) {
                throw SpliceDeclined("its header cannot be copied");
            }
            const std::uint8_t marker = data[at + 1];
            // A marker may be preceded by any number of 0xFF fill bytes. They are passed over one
            // at a time, so a copied segment starts at the last of them.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            if (at + 4 > layout.scanStart)
                throw SpliceDeclined("its header cannot be copied");
            // The length is big-endian and includes its two bytes but not the marker: a table
            // segment at offset 20 with length bytes 00 43 (67) ends at 20 + 2 + 67 = 89.
            const std::size_t end = at + 2 + (std::size_t{data[at + 2]} << 8 | data[at + 3]);
            if (end > layout.scanStart)
                throw SpliceDeclined("its header cannot be copied");
            // The range C0 to CF holds the frame headers except for three codes: C4 is the Huffman
            // tables, C8 is reserved and CC sets up arithmetic coding.
            const bool frame =
                marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            // C1, extended sequential, is accepted beside C0 because its Huffman coding of 8-bit
            // samples works the same way.
            if (frame && marker != 0xC0 && marker != 0xC1)
                throw SpliceDeclined("its frame is not baseline");
            sawFrame = sawFrame || frame;
            // Application and comment segments are left out here: the JFIF segment was rebuilt
            // above and the others are the caller's choice, passed in `segments`.
            if (frame || marker == 0xDB || marker == 0xC4 || marker == 0xDD || marker == 0xDA)
                out.insert(out.end(), data + at, data + end);
            at = end;
        }
        if (!sawFrame)
            throw SpliceDeclined("its header cannot be copied");
        std::string reason;
        // The splicer appends to the header already in `out`. When this or an earlier step throws,
        // `out` holds an incomplete file and must not be used.
        if (!splice->Write(out, reason))
            throw SpliceDeclined(reason);
    }

    // Decodes the MCUs under `rect` (empty: none).
    void DecodeSplice(const PixelRect& rect) {
        const jpeg_component_info& first = src.comp_info[0];
        // An MCU's pixels: an iMCU when interleaved, else one block of the one component.
        const bool interleaved = layout.Interleaved();
        // For 4:2:0 an MCU is 16 by 16 pixels, so a rectangle from x = 32 with width 48 gives the
        // MCU columns 2 up to, not including, 5.
        const int mw = interleaved ? 8 * MaxH() : 8 * MaxH() / first.h_samp_factor;
        const int mh = interleaved ? 8 * MaxV() : 8 * MaxV() / first.v_samp_factor;
        std::string reason;
        // The left and top edges round down and the others up, so that MCUs only partly covered,
        // as at the picture's right edge, are decoded too.
        if (!splice->Decode(data, size, layout, rect.left / mw, rect.top / mh,
                            CeilDiv(rect.left + rect.width, mw), CeilDiv(rect.top + rect.height, mh), reason))
            throw SpliceDeclined(reason);
        spliceDecoded = true;
    }

    // Both steps have to come before StartReading: errors need somewhere to go, and RequestArray
    // refuses to add an array beyond the room reserved here.
    Impl() {
        libjpeg::InstallErrors(err, src);
        owner.arrays.reserve(MAX_COMPONENTS);
    }
    // `src` starts zeroed, and libjpeg does nothing for an object without a memory manager, so
    // this also works when StartReading was never called.
    ~Impl() { jpeg_destroy_decompress(&src); }

    int MaxH() const { return src.max_h_samp_factor; }
    int MaxV() const { return src.max_v_samp_factor; }

    // The C-side steps. Each returns false after a libjpeg error.
    bool StartReading(const std::uint8_t* data, std::size_t size) {
        // A libjpeg error in this function comes back here with a non-zero value. Every step sets
        // the jump anew because the target is valid only while the function that set it is
        // running.
        if (setjmp(err.jump))
            return false;
        jpeg_create_decompress(&src);
        src.err = &err.pub;
        src.client_data = &owner;
        // jpeg_create_decompress makes src.mem, so the functions can be exchanged only after it,
        // and must be before libjpeg requests its coefficient arrays. The original has to be saved
        // before it is overwritten two lines below.
        owner.realizeOthers = src.mem->realize_virt_arrays;
        src.mem->request_virt_barray = RequestArray;
        src.mem->realize_virt_arrays = RealizeArrays;
        src.mem->access_virt_barray = AccessArray;
        libjpeg::InstallMemorySource(source, src, data, size);
        jpeg_read_header(&src, TRUE);
        return true;
    }

    bool ReadCoefficients() {
        if (setjmp(err.jump))
            return false;
        // Reads the scans through to the end of the image. The decompressor is deliberately left
        // unfinished: jpeg_finish_decompress would release the array handles that BlockRow and
        // WriteAll still need.
        coefficients = jpeg_read_coefficients(&src);
        return coefficients != nullptr;
    }

    // Whether every coefficient read lies in the range that the DCT of 8-bit samples gives: DC from
    // -1024 to 1023, AC from -1023 to 1023 (what Huffman coding can code at this precision). Arithmetic
    // decoding takes DC differences of up to 15 bits and adds them up without a limit; written back,
    // the difference of two such values no longer fits the arithmetic coder's contexts and libjpeg
    // calls the file corrupt. Such a photo is not written losslessly but encoded anew, from the
    // picture libjpeg decodes (its values are not clamped here: that would change blocks the stamp
    // does not touch).
    bool CoefficientsInRange() {
        for (int c = 0; c < src.num_components; ++c) {
            const jpeg_component_info& comp = src.comp_info[c];
            for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
                // Goes through the memory manager once per row; the blocks of the row then lie
                // next to each other.
                const JBLOCKROW blocks = BlockRow(c, static_cast<int>(row));
                if (!blocks)
                    return false;
                for (JDIMENSION column = 0; column < comp.width_in_blocks; ++column) {
                    const JCOEF* block = blocks[column];
                    if (block[0] < -1024 || block[0] > 1023)
                        return false;
                    // The AC limits are the same at every position, so the order of the
                    // coefficients does not matter here.
                    for (int k = 1; k < DCTSIZE2; ++k)
                        if (block[k] < -1023 || block[k] > 1023)
                            return false;
                }
            }
        }
        return true;
    }

    // The block at `column` of block row `row` of component `c`; nullptr after a libjpeg error.
    JCOEF* Block(int c, int row, int column) {
        // When splicing, nullptr also means a block outside the decoded MCUs. DecodeRegion and
        // ApplyChanges treat both cases as an error and throw.
        if (splice)
            return splice->Block(c, row, column);
        const JBLOCKROW blocks = BlockRow(c, row);
        return blocks ? blocks[column] : nullptr;
    }

    // The block row `row` of component `c`; nullptr after a libjpeg error.
    JBLOCKROW BlockRow(int c, int row) {
        if (setjmp(err.jump))
            return nullptr;
        // This calls AccessArray. The result points into the array's own storage, so what
        // ApplyChanges writes through it is what WriteAll later codes.
        JBLOCKARRAY rows = (*src.mem->access_virt_barray)(
            reinterpret_cast<j_common_ptr>(&src), coefficients[c], static_cast<JDIMENSION>(row), 1, TRUE);
        return rows[0];
    }

    // Needs a completed ReadCoefficients. The caller owns `dst`, its error manager and the buffer,
    // and cleans them up whether this succeeds or not.
    bool WriteAll(jpeg_compress_struct& dst, ErrorManager& dstErr, const std::vector<JpegSegment>& segments,
                  unsigned char** buffer, unsigned long* size) {
        if (setjmp(dstErr.jump))
            return false;
        jpeg_create_compress(&dst);
        dst.err = &dstErr.pub;
        // Only the access function is replaced: `dst` requests no coefficient arrays of its own
        // here, and AccessArray works from the array alone without client_data.
        dst.mem->access_virt_barray = AccessArray;  // reads the source's arrays
        jpeg_mem_dest(&dst, buffer, size);
        // Takes over size, sampling and quantisation tables, without which the coefficients would
        // mean something else. It also sets up the standard Huffman tables that
        // StandardHuffmanTables compares with, so it has to come before that.
        jpeg_copy_critical_parameters(&src, &dst);
        // Keeps the photo progressive, but with libjpeg's usual sequence of scans rather than the
        // photo's own.
        if (src.progressive_mode)
            jpeg_simple_progression(&dst);
        dst.arith_code = src.arith_code;
        dst.restart_interval = src.restart_interval;
        // Progressive Huffman coding is always optimised by libjpeg; a baseline file keeps the
        // standard tables where it had them, else gets tables made for it.
        dst.optimize_coding = !src.arith_code && !StandardHuffmanTables(src, dst) ? TRUE : FALSE;
        // Starts the file, so the settings above must be complete. The coefficients themselves are
        // coded in jpeg_finish_compress, which leaves the place in between, ahead of the frame
        // header, for the extra segments.
        jpeg_write_coefficients(&dst, coefficients);
        for (const JpegSegment& segment : segments) {
            jpeg_write_marker(&dst, segment.marker, segment.data.data(),
                              static_cast<unsigned int>(segment.data.size()));
        }
        jpeg_finish_compress(&dst);
        return true;
    }
};

CoefficientPicture::CoefficientPicture() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as unique_ptr needs it to be for deleting.
CoefficientPicture::~CoefficientPicture() = default;

int CoefficientPicture::Width() const { return static_cast<int>(impl_->src.image_width); }
int CoefficientPicture::Height() const { return static_cast<int>(impl_->src.image_height); }
int CoefficientPicture::Components() const { return impl_->src.num_components; }
// The pixels of one full interleaved MCU, 16 for a component sampled twice as densely as the
// others. Widened aligns to this grid.
int CoefficientPicture::McuWidth() const { return 8 * impl_->MaxH(); }
int CoefficientPicture::McuHeight() const { return 8 * impl_->MaxV(); }

// Works from cheap to expensive: the header is read and the kind and size of picture are checked
// before any coefficients are decoded. When splicing, decoding waits for DecodeRegion, so damage
// in the coded data shows only there, as an exception instead of a false return.
bool CoefficientPicture::Read(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                              int maxScans, std::string& reason, bool splice) {
    Impl& p = *impl_;
    if (!p.StartReading(data, size)) {
        reason = LibjpegReason(p.err);
        return false;
    }
    const jpeg_decompress_struct& src = p.src;
    const bool gray = src.num_components == 1 && src.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = src.num_components == 3 && src.jpeg_color_space == JCS_YCbCr;
    if (!gray && !ycc) {
        reason = "its colour space is neither gray nor YCbCr";
        return false;
    }
    if (src.data_precision != 8) {
        reason = "it has more than 8 bits per sample";
        return false;
    }
    // Multiplied in 64 bits, since two 16-bit dimensions can exceed 32-bit signed range, and
    // tested before memory for the coefficients is taken.
    if (static_cast<std::uint64_t>(src.image_width) * src.image_height > maxPixels) {
        reason = "the picture is too large";
        return false;
    }
    // Asking for splicing is a wish: a photo whose layout does not allow it is read completely
    // instead. Spliced() tells which way was taken.
    if (splice && p.SpliceLayoutOf(data, size)) {
        p.data = data;
        p.size = size;
        p.splice = std::make_unique<EntropySplice>();
    } else {
        // Has to be in place before the coefficients are read, because all scans of a progressive
        // photo are consumed in that one call.
        libjpeg::InstallScanLimit(p.progress, p.src, maxScans);
        if (!p.ReadCoefficients()) {
            reason = LibjpegReason(p.err);
            return false;
        }
    }
    // libjpeg reports damaged data as a warning and carries on with made-up values. Those would be
    // written back as if they were the picture, so one warning is enough to refuse the photo.
    if (p.err.pub.num_warnings > 0) {
        reason = "its picture data is damaged";
        return false;
    }
    for (int c = 0; c < src.num_components; ++c) {
        const jpeg_component_info& comp = src.comp_info[c];
        // libjpeg fills quant_table when it starts on a component's first scan. When splicing only
        // the header has been read, so the table is looked up by its number.
        const JQUANT_TBL* quant = comp.quant_table;
        if (!quant && comp.quant_tbl_no >= 0 && comp.quant_tbl_no < NUM_QUANT_TBLS)
            quant = src.quant_tbl_ptrs[comp.quant_tbl_no];
        if (!quant) {
            reason = "a quantisation table is missing";
            return false;
        }
        // A step of 0 cannot take a change back into the coefficients (ApplyChanges divides by it):
        // refused here, before any arithmetic, so that the photo is encoded anew.
        if (std::find(std::begin(quant->quantval), std::end(quant->quantval), 0) !=
            std::end(quant->quantval)) {
            reason = "a quantisation table has a step of 0";
            return false;
        }
    }
    // When splicing, no coefficients have been decoded at this point, so there is nothing to check
    // yet.
    if (!p.splice && !p.CoefficientsInRange()) {
        reason = "its coefficients lie outside the range of 8-bit samples";
        return false;
    }
    return true;
}

// Grows a rectangle to whole MCUs and cuts it to the picture. With 16-pixel MCUs and a width of
// 100, x from 20 to 50 becomes 16 to 64, and 90 to 110 becomes 80 to 100: only the picture's own
// edge may fall inside an MCU.
PixelRect CoefficientPicture::Widened(const PixelRect& rect) const {
    if (rect.Empty())
        return {};
    const int mw = McuWidth(), mh = McuHeight();
    // A negative position is moved to 0 before the division, which would otherwise round towards
    // zero from the wrong side.
    const long long left = std::max(0, rect.left) / mw * mw;
    const long long top = std::max(0, rect.top) / mh * mh;
    // Uses the original left edge, so the part of a rectangle that hangs out to the left does not
    // widen it on the right. The sum is made in 64 bits to avoid an overflow.
    const long long right =
        std::min<long long>(Width(), (static_cast<long long>(rect.left) + rect.width + mw - 1) / mw * mw);
    const long long bottom =
        std::min<long long>(Height(), (static_cast<long long>(rect.top) + rect.height + mh - 1) / mh * mh);
    // A rectangle wholly outside the picture ends up with its edges crossed: starting at 120 in a
    // picture of 100 gives left 112 and right 100.
    if (right <= left || bottom <= top)
        return {};
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

// Expects a region as Widened returns it. The planes start at a block edge while pixel rows and
// columns count from the region's corner, so the two agree only if that corner lies on the MCU
// grid.
WorkingBitmap CoefficientPicture::DecodeRegion(const PixelRect& region) {
    Impl& p = *impl_;
    // Old planes are dropped together with the old region, so after an empty region ApplyChanges
    // finds nothing to do.
    p.region = region;
    p.planes.clear();
    WorkingBitmap bitmap;
    if (region.Empty())
        return bitmap;
    // Throws SpliceDeclined if the scan's data cannot be decoded.
    if (p.splice && !p.spliceDecoded)
        p.DecodeSplice(region);
    const int maxH = p.MaxH(), maxV = p.MaxV();
    for (int c = 0; c < p.src.num_components; ++c) {
        const jpeg_component_info& comp = p.src.comp_info[c];
        Impl::Plane plane;
        plane.h = comp.h_samp_factor;
        plane.v = comp.v_samp_factor;
        plane.quant = comp.quant_table ? comp.quant_table : p.src.quant_tbl_ptrs[comp.quant_tbl_no];
        // Pixels to samples to blocks: for chroma with h = 1 and maxH = 2, left = 32 gives 32 * 1
        // / 2 / 8 = 2.
        plane.blockLeft = static_cast<int>(static_cast<long long>(region.left) * plane.h / maxH / 8);
        plane.blockTop = static_cast<int>(static_cast<long long>(region.top) * plane.v / maxV / 8);
        // Rounds up twice, to samples and then to blocks: an edge at pixel 100 gives 50 half-width
        // samples and so 7 blocks. The limit keeps it within the blocks the component really has.
        const int right = std::min<int>(
            CeilDiv(CeilDiv(static_cast<long long>(region.left + region.width) * plane.h, maxH), 8),
            static_cast<int>(comp.width_in_blocks));
        const int bottom = std::min<int>(
            CeilDiv(CeilDiv(static_cast<long long>(region.top + region.height) * plane.v, maxV), 8),
            static_cast<int>(comp.height_in_blocks));
        plane.blocksWide = std::max(0, right - plane.blockLeft);
        plane.blocksHigh = std::max(0, bottom - plane.blockTop);
        plane.samples.assign(static_cast<std::size_t>(plane.blocksWide) * plane.blocksHigh * 64, 0.0f);
        for (int by = 0; by < plane.blocksHigh; ++by) {
            for (int bx = 0; bx < plane.blocksWide; ++bx) {
                const JCOEF* block = p.Block(c, plane.blockTop + by, plane.blockLeft + bx);
                if (!block)
                    throw std::runtime_error("Cannot read the picture's blocks");
                float dequantised[64];
                // Coefficients and quantisation steps are both in natural order, so one index
                // serves for both.
                for (int k = 0; k < 64; ++k)
                    dequantised[k] =
                        static_cast<float>(block[k]) * static_cast<float>(plane.quant->quantval[k]);
                float samples[64];
                InverseDct(dequantised, samples);
                for (int y = 0; y < 8; ++y) {
                    float* out =
                        &plane.samples[static_cast<std::size_t>(by * 8 + y) * plane.Stride() + bx * 8];
                    // Adds back the level shift of 128. The value is not rounded or clamped, as
                    // ApplyChanges needs the exact sample to measure a change against.
                    for (int x = 0; x < 8; ++x) out[x] = samples[y * 8 + x] + 128.0f;
                }
            }
        }
        p.planes.push_back(std::move(plane));
    }

    const bool gray = p.planes.size() == 1;
    bitmap.Allocate(region.width, region.height, gray ? 8 : 24);
    if (gray) {
        // An even grey ramp, so that a pixel's index is also its level.
        bitmap.palette.resize(256);
        for (int i = 0; i < 256; ++i) {
            const auto level = static_cast<std::uint8_t>(i);
            bitmap.palette[static_cast<std::size_t>(i)] = PaletteEntry{level, level, level};
        }
    }
    std::vector<std::vector<int>> columns;
    for (const Impl::Plane& plane : p.planes) columns.push_back(SampleColumns(region.width, plane.h, maxH));
    // Finds the sample row that covers pixel row y: with v = 1 and maxV = 2, rows 6 and 7 both use
    // sample row 3.
    const auto sampleRow = [&](std::size_t c, int y) {
        const Impl::Plane& plane = p.planes[c];
        return plane.samples.data() + static_cast<std::size_t>(y * plane.v / maxV) * plane.Stride();
    };
    for (int y = 0; y < region.height; ++y) {
        std::uint8_t* out = bitmap.Row(y);
        const float* lumaRow = sampleRow(0, y);
        const int* lumaColumns = columns[0].data();
        if (gray) {
            for (int x = 0; x < region.width; ++x) out[x] = ToSample(lumaRow[lumaColumns[x]]);
            continue;
        }
        const float* cbRow = sampleRow(1, y);
        const float* crRow = sampleRow(2, y);
        const int* cbColumns = columns[1].data();
        const int* crColumns = columns[2].data();
        // Chroma samples are repeated, not smoothed, over the pixels they cover. That keeps each
        // pixel tied to exactly one sample per component, which ApplyChanges relies on to carry a
        // change back.
        for (int x = 0; x < region.width; ++x) {
            const float luma = lumaRow[lumaColumns[x]];
            const float cb = cbRow[cbColumns[x]] - 128.0f;
            const float cr = crRow[crColumns[x]] - 128.0f;
            // Stored as blue, green, red. Luma 100 with cb 150 and cr 128 (22 and 0 after the
            // shift) gives blue 138.98, green 92.43 and red 100, so 139, 92 and 100.
            out[3 * x + 0] = ToSample(luma + 1.772f * cb);
            out[3 * x + 1] = ToSample(luma - 0.344136f * cb - 0.714136f * cr);
            out[3 * x + 2] = ToSample(luma + 1.402f * cr);
        }
    }
    return bitmap;
}

// Needs a preceding DecodeRegion, with `before` the bitmap it returned and `after` a changed copy.
// Pixel changes are averaged per sample, transformed and added to the stored coefficients in whole
// quantisation steps. Returns how many blocks were worked on, 0 if no pixel differs.
int CoefficientPicture::ApplyChanges(const WorkingBitmap& before, const WorkingBitmap& after) {
    Impl& p = *impl_;
    const PixelRect& region = p.region;
    if (region.Empty() || p.planes.empty())
        return 0;
    const bool gray = p.planes.size() == 1;
    if (before.width != region.width || before.height != region.height || after.width != before.width ||
        after.height != before.height || before.bitsPerPixel != (gray ? 8 : 24) ||
        after.bitsPerPixel != before.bitsPerPixel)
        throw std::invalid_argument("The changed pixels do not match the decoded region");
    const int maxH = p.MaxH(), maxV = p.MaxV();

    // Per component and sample: the sum of the changes of the pixels it covers, and their count.
    std::vector<std::vector<float>> change(p.planes.size());
    // Sampling factors go up to 4, so a sample covers at most 16 pixels and 16 bits are ample.
    std::vector<std::vector<std::uint16_t>> count(p.planes.size());
    for (std::size_t c = 0; c < p.planes.size(); ++c) {
        change[c].assign(p.planes[c].samples.size(), 0.0f);
        count[c].assign(p.planes[c].samples.size(), 0);
    }
    std::vector<std::vector<int>> columns;
    for (const Impl::Plane& plane : p.planes) columns.push_back(SampleColumns(region.width, plane.h, maxH));
    bool anyChange = false;
    for (int y = 0; y < region.height; ++y) {
        const std::uint8_t* old = before.Row(y);
        const std::uint8_t* now = after.Row(y);
        std::size_t rowStart[4] = {};
        for (std::size_t c = 0; c < p.planes.size(); ++c)
            rowStart[c] = static_cast<std::size_t>(y * p.planes[c].v / maxV) * p.planes[c].Stride();
        for (int x = 0; x < region.width; ++x) {
            const bool changed = gray ? old[x] != now[x]
                                      : old[3 * x] != now[3 * x] || old[3 * x + 1] != now[3 * x + 1] ||
                                            old[3 * x + 2] != now[3 * x + 2];
            // Filled and read only for a changed pixel.
            float values[3];
            if (changed) {
                anyChange = true;
                if (gray) {
                    // The bounds-checked access throws if a pixel's index has no palette entry.
                    const PaletteEntry& entry = after.palette.at(now[x]);
                    values[0] = 0.299f * entry.red + 0.587f * entry.green + 0.114f * entry.blue;
                } else {
                    // The reverse of the conversion in DecodeRegion, with the same order of blue,
                    // green, red.
                    const float b = now[3 * x], g = now[3 * x + 1], r = now[3 * x + 2];
                    values[0] = 0.299f * r + 0.587f * g + 0.114f * b;
                    values[1] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f;
                    values[2] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f;
                }
            }
            for (std::size_t c = 0; c < p.planes.size(); ++c) {
                const std::size_t at =
                    rowStart[c] + static_cast<std::size_t>(columns[c][static_cast<std::size_t>(x)]);
                // Unchanged pixels are counted as well, so a sample moves only by its share: if
                // one of the four pixels under a chroma sample differs by 40, the sample changes
                // by 10.
                ++count[c][at];
                // Measured from the exact sample, not from the old pixel, so the rounding and
                // clamping of the display do not creep in: a sample of 262.4 shown as 255 and
                // painted over with 200 changes by -62.4.
                if (changed)
                    change[c][at] += values[c] - p.planes[c].samples[at];
            }
        }
    }
    if (!anyChange)
        return 0;

    int changedBlocks = 0;
    for (std::size_t c = 0; c < p.planes.size(); ++c) {
        const Impl::Plane& plane = p.planes[c];
        for (int by = 0; by < plane.blocksHigh; ++by) {
            for (int bx = 0; bx < plane.blocksWide; ++bx) {
                float delta[64];
                bool blockChanged = false;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        const std::size_t at =
                            static_cast<std::size_t>(by * 8 + y) * plane.Stride() + bx * 8 + x;
                        // Samples of an edge block that lie beyond the picture are covered by no
                        // pixel. Their count is 0, and they keep their value instead of causing a
                        // division by zero.
                        delta[y * 8 + x] = count[c][at] ? change[c][at] / count[c][at] : 0.0f;
                        blockChanged = blockChanged || delta[y * 8 + x] != 0.0f;
                    }
                }
                // Skipped blocks keep their coefficients bit for bit, which is what makes the
                // operation lossless outside the change.
                if (!blockChanged)
                    continue;
                JCOEF* block = p.Block(static_cast<int>(c), plane.blockTop + by, plane.blockLeft + bx);
                if (!block)
                    throw std::runtime_error("Cannot write the picture's blocks");
                float frequencies[64];
                // The transform is linear, so the change alone can be transformed and added. The
                // level shift has already cancelled out in the difference.
                ForwardDct(delta, frequencies);
                for (int k = 0; k < 64; ++k) {
                    // The change is rounded to whole steps, not the coefficient: with a step of
                    // 16, a change of 40 is 2.5 and becomes 3, while one of 7 is 0.44 and leaves
                    // the coefficient as it was.
                    const long step =
                        RoundHalfAway(frequencies[k] / static_cast<float>(plane.quant->quantval[k]));
                    // The sum is formed as long and limited before the cast to the narrower
                    // coefficient type, and stays within what CoefficientsInRange accepts.
                    block[k] =
                        static_cast<JCOEF>(std::clamp(static_cast<long>(block[k]) + step, -1023L, 1023L));
                }
                // Counts blocks with changed samples, including any where every step rounded to 0.
                ++changedBlocks;
            }
        }
    }
    return changedBlocks;
}

bool CoefficientPicture::Spliced() const { return impl_->splice != nullptr; }

// The two ways report failure differently: splicing throws SpliceDeclined and leaves `reason`
// alone, while coding through libjpeg returns false with the reason.
bool CoefficientPicture::Write(const std::vector<JpegSegment>& segments, std::vector<std::uint8_t>& out,
                               std::string& reason) {
    if (impl_->splice) {
        impl_->WriteSpliced(segments, out);
        return true;
    }
    jpeg_compress_struct dst{};
    ErrorManager err;
    libjpeg::InstallErrors(err, dst);
    // Set up here rather than in WriteAll, so that a jump out of libjpeg there still leaves
    // everything reachable for cleaning up.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool written = impl_->WriteAll(dst, err, segments, &buffer, &size);
    // Destroying the compressor does not free the output buffer, which can therefore still be
    // copied below.
    jpeg_destroy_compress(&dst);
    if (written)
        out.assign(buffer, buffer + size);
    // jpeg_mem_dest allocates with malloc and leaves the buffer to the caller, after a failure as
    // well. A pointer that is still null does no harm here.
    std::free(buffer);
    if (!written)
        reason = LibjpegReason(err);
    return written;
}

}  // namespace stampora::lossless
