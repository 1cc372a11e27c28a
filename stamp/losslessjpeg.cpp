/*
 * Changes pixels of a JPEG by altering only the DCT blocks under them and writing the rest back
 * with the same coefficients. Read parses the file and loads the coefficients; Widened rounds a
 * rectangle out to the MCU grid; DecodeRegion turns that rectangle into a raster and remembers its
 * unclamped samples; ApplyChanges compares the raster before and after drawing and adds the
 * quantised difference to the coefficients in place; Write encodes them anew. They share the Impl,
 * so the calls must come in that order. libjpeg errors jump back into small Impl methods, which
 * report them by return value.
 */
#include "stamp/losslessjpeg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>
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
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    bool preZero = false;
    std::uint8_t* storage = nullptr;
    std::size_t bytes = 0;
    std::vector<JBLOCKROW> rowPointers;
};

namespace stampora::lossless {
namespace {

// libjpeg's error_exit longjmps back into the small function that made the call. Those functions
// own nothing with a destructor; the C++ side owns the libjpeg objects and releases them.
struct ErrorManager {
    // Must stay the first member: ErrorExit and CheckScans cast libjpeg's jpeg_error_mgr pointer
    // back to ErrorManager.
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    int code = 0;
    bool tooManyScans = false;
};

// Saves the code before the jump, for LibjpegReason. libjpeg requires that error_exit does not
// return, and `jump` must have been set by a function that is still running, which is why the Impl
// methods that call into libjpeg set it anew.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = err->pub.msg_code;
    std::longjmp(err->jump, 1);
}

// Negative levels are warnings; trace messages (0 and up) are dropped. Read refuses the file when
// the count is above 0.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0)
        ++cinfo->err->num_warnings;  // data libjpeg had to skip or repair
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

// Ends reading a file of more scans than allowed (a hostile progressive file can have thousands).
struct ScanLimit {
    jpeg_progress_mgr pub{};
    int maxScans = 0;
};

// libjpeg calls this through `progress` while it reads the coefficients. With maxScans 500, an
// input_scan_number of 501 ends the read. The flag lets LibjpegReason name the cause, as the error
// code alone would not; msg_code is set first because ErrorExit copies it.
void CheckScans(j_common_ptr cinfo) {
    const auto* limit = reinterpret_cast<const ScanLimit*>(cinfo->progress);
    const auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (info->input_scan_number > limit->maxScans) {
        reinterpret_cast<ErrorManager*>(cinfo->err)->tooManyScans = true;
        cinfo->err->msg_code = JERR_BAD_PROGRESSION;
        (*cinfo->err->error_exit)(cinfo);
    }
}

// The 8-point DCT basis, orthonormal: kBasis[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16).
const std::array<std::array<float, 8>, 8>& Basis() {
    static const auto basis = [] {
        std::array<std::array<float, 8>, 8> b{};
        const double pi = std::acos(-1.0);
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) {
                const double c = u == 0 ? std::sqrt(0.5) : 1.0;
                // Orthonormal, so the inverse is the transpose and both transforms share the
                // table. A DC coefficient of 8 gives 8 * 0.3536 * 0.3536, about 1, in every
                // sample.
                b[x][u] = static_cast<float>(c / 2 * std::cos((2 * x + 1) * u * pi / 16));
            }
        }
        return b;
    }();
    return basis;
}

// Samples (row-major, y * 8 + x) from coefficients (row-major, v * 8 + u).
void InverseDct(const float* coefficients, float* samples) {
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

std::uint8_t ToSample(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

int CeilDiv(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

// bits[i] is the number of codes of length i, from 1 to 16; their sum is how many entries of
// huffval count. A sum above 256 would run past huffval, so it is taken as different.
bool SameHuffmanTable(const JHUFF_TBL* a, const JHUFF_TBL* b) {
    if (!a || !b)
        return a == b;
    int count = 0;
    for (int i = 1; i <= 16; ++i) {
        if (a->bits[i] != b->bits[i])
            return false;
        count += a->bits[i];
    }
    return count <= 256 && std::memcmp(a->huffval, b->huffval, static_cast<std::size_t>(count)) == 0;
}

// Whether every Huffman table of the source is the standard one in the same place (as set up in
// `dst` by jpeg_copy_critical_parameters): then the standard tables code every new block as well.
bool StandardHuffmanTables(const jpeg_decompress_struct& src, const jpeg_compress_struct& dst) {
    // Tables the source lacks are not compared. One in a slot where `dst` has none, slot 2 for
    // instance, counts as not standard.
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if (src.dc_huff_tbl_ptrs[i] && !SameHuffmanTable(src.dc_huff_tbl_ptrs[i], dst.dc_huff_tbl_ptrs[i]))
            return false;
        if (src.ac_huff_tbl_ptrs[i] && !SameHuffmanTable(src.ac_huff_tbl_ptrs[i], dst.ac_huff_tbl_ptrs[i]))
            return false;
    }
    return true;
}

std::string LibjpegReason(const ErrorManager& err) {
    if (err.tooManyScans)
        return "it has too many scans";
    return "libjpeg error " + std::to_string(err.code);
}

// Where the replaced memory manager functions find the arrays: the decompressor's client_data.
struct ArrayOwner {
    std::vector<std::unique_ptr<jvirt_barray_control>> arrays;
    // libjpeg's own function, saved by StartReading so that RealizeArrays can still call it for
    // arrays of other kinds.
    void (*realizeOthers)(j_common_ptr) = nullptr;

    // libjpeg's pools know nothing of these arrays, so they are given back here with the byte
    // count they were taken with.
    ~ArrayOwner() {
        for (const auto& array : arrays)
            if (array->storage)
                pixelstore::Give(array->storage, array->bytes);
    }
};

// Runs in place of libjpeg's request function and only records the size; RealizeArrays gets the
// memory. The capacity test keeps emplace_back from reallocating, whose exception would have to
// pass through libjpeg's C frames.
jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int, boolean preZero, JDIMENSION blocksPerRow,
                              JDIMENSION rows, JDIMENSION) {
    auto* owner = static_cast<ArrayOwner*>(cinfo->client_data);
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
    owner->realizeOthers(cinfo);
    for (const auto& array : owner->arrays) {
        if (array->storage)
            continue;
        const std::size_t rowBytes = std::size_t{array->blocksPerRow} * sizeof(JBLOCK);
        // The error is raised after the handler has ended: a longjmp out of the catch block would
        // leave the exception unfinished.
        bool allocated = false;
        try {
            array->rowPointers.resize(array->rows);
            array->bytes = rowBytes * array->rows;
            array->storage = pixelstore::Take(array->bytes);
            allocated = true;
        } catch (const std::bad_alloc&) {}
        if (!allocated)
            ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        if (array->preZero)
            std::memset(array->storage, 0, array->bytes);
        for (JDIMENSION row = 0; row < array->rows; ++row)
            array->rowPointers[row] = reinterpret_cast<JBLOCKROW>(array->storage + rowBytes * row);
    }
}

JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                        boolean) {
    if (!array->storage || startRow > array->rows || rows > array->rows - startRow)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return array->rowPointers.data() + startRow;
}

}  // namespace

struct CoefficientPicture::Impl {
    // Declared first: the arrays outlive the codec object that uses them.
    ArrayOwner owner;
    jpeg_decompress_struct src{};
    ErrorManager err;
    ScanLimit progress;
    jvirt_barray_ptr* coefficients = nullptr;

    // The region of the last DecodeRegion: per component its blocks' samples (unclamped).
    struct Plane {
        int blockLeft = 0, blockTop = 0, blocksWide = 0, blocksHigh = 0;
        int h = 1, v = 1;
        std::vector<float> samples;  // blocksWide * 8 wide, row-major
        const JQUANT_TBL* quant = nullptr;
        int Stride() const { return blocksWide * 8; }
    };
    PixelRect region;
    std::vector<Plane> planes;

    Impl() {
        InstallErrorManager(err);
        src.err = &err.pub;
        owner.arrays.reserve(MAX_COMPONENTS);
    }
    // Also right when reading never began: `src` starts zeroed, and libjpeg skips an object
    // without a memory manager.
    ~Impl() { jpeg_destroy_decompress(&src); }

    int MaxH() const { return src.max_h_samp_factor; }
    int MaxV() const { return src.max_v_samp_factor; }

    // The C-side steps. Each returns false after a libjpeg error.
    bool StartReading(const std::uint8_t* data, std::size_t size) {
        if (setjmp(err.jump))
            return false;
        jpeg_create_decompress(&src);
        src.err = &err.pub;
        src.client_data = &owner;
        // The memory manager exists only after jpeg_create_decompress, and the arrays are
        // requested in jpeg_read_coefficients, so the functions are swapped in between.
        owner.realizeOthers = src.mem->realize_virt_arrays;
        src.mem->request_virt_barray = RequestArray;
        src.mem->realize_virt_arrays = RealizeArrays;
        src.mem->access_virt_barray = AccessArray;
        jpeg_mem_src(&src, data, static_cast<unsigned long>(size));
        jpeg_read_header(&src, TRUE);
        return true;
    }

    bool ReadCoefficients() {
        if (setjmp(err.jump))
            return false;
        coefficients = jpeg_read_coefficients(&src);
        return coefficients != nullptr;
    }

    // The block row `row` of component `c`; nullptr after a libjpeg error.
    JBLOCKROW BlockRow(int c, int row) {
        if (setjmp(err.jump))
            return nullptr;
        JBLOCKARRAY rows = (*src.mem->access_virt_barray)(
            reinterpret_cast<j_common_ptr>(&src), coefficients[c], static_cast<JDIMENSION>(row), 1, TRUE);
        return rows[0];
    }

    bool WriteAll(jpeg_compress_struct& dst, ErrorManager& dstErr, const std::vector<JpegSegment>& segments,
                  unsigned char** buffer, unsigned long* size) {
        if (setjmp(dstErr.jump))
            return false;
        jpeg_create_compress(&dst);
        dst.err = &dstErr.pub;
        dst.mem->access_virt_barray = AccessArray;  // reads the source's arrays
        jpeg_mem_dest(&dst, buffer, size);
        // Sets the defaults and copies size, sampling and quantisation tables. It comes before the
        // lines below because it resets the progression, arithmetic coding and restart settings
        // and puts the standard Huffman tables in place for the comparison.
        jpeg_copy_critical_parameters(&src, &dst);
        if (src.progressive_mode)
            jpeg_simple_progression(&dst);
        dst.arith_code = src.arith_code;
        dst.restart_interval = src.restart_interval;
        // Progressive Huffman coding is always optimised by libjpeg; a baseline file keeps the
        // standard tables where it had them, else gets tables made for it.
        dst.optimize_coding = !src.arith_code && !StandardHuffmanTables(src, dst) ? TRUE : FALSE;
        jpeg_write_coefficients(&dst, coefficients);
        // Markers are allowed only between jpeg_write_coefficients, which puts out the file's
        // start, and jpeg_finish_compress, which writes the scans.
        for (const JpegSegment& segment : segments) {
            jpeg_write_marker(&dst, segment.marker, segment.data.data(),
                              static_cast<unsigned int>(segment.data.size()));
        }
        jpeg_finish_compress(&dst);
        return true;
    }
};

CoefficientPicture::CoefficientPicture() : impl_(std::make_unique<Impl>()) {}
CoefficientPicture::~CoefficientPicture() = default;

int CoefficientPicture::Width() const { return static_cast<int>(impl_->src.image_width); }
int CoefficientPicture::Height() const { return static_cast<int>(impl_->src.image_height); }
int CoefficientPicture::Components() const { return impl_->src.num_components; }
int CoefficientPicture::McuWidth() const { return 8 * impl_->MaxH(); }
int CoefficientPicture::McuHeight() const { return 8 * impl_->MaxV(); }

bool CoefficientPicture::Read(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                              int maxScans, std::string& reason) {
    Impl& p = *impl_;
    if (!p.StartReading(data, size)) {
        reason = LibjpegReason(p.err);
        return false;
    }
    const jpeg_decompress_struct& src = p.src;
    const bool gray = src.num_components == 1 && src.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = src.num_components == 3 && src.jpeg_color_space == JCS_YCbCr;
    // DecodeRegion and ApplyChanges know just these two layouts: one plane taken as gray, or three
    // as YCbCr.
    if (!gray && !ycc) {
        reason = "its colour space is neither gray nor YCbCr";
        return false;
    }
    if (src.data_precision != 8) {
        reason = "it has more than 8 bits per sample";
        return false;
    }
    // Checked before the coefficients are read, since their arrays grow with the picture: three
    // components without subsampling take 3 * 2 = 6 bytes per pixel. The cast keeps the product
    // from overflowing 32 bits.
    if (static_cast<std::uint64_t>(src.image_width) * src.image_height > maxPixels) {
        reason = "the picture is too large";
        return false;
    }
    p.progress.maxScans = maxScans;
    p.progress.pub.progress_monitor = CheckScans;
    p.src.progress = &p.progress.pub;
    if (!p.ReadCoefficients()) {
        reason = LibjpegReason(p.err);
        return false;
    }
    // After a warning libjpeg goes on with gaps filled in; writing such coefficients back would
    // turn the damage into a file that looks whole.
    if (p.err.pub.num_warnings > 0) {
        reason = "its picture data is damaged";
        return false;
    }
    for (int c = 0; c < src.num_components; ++c) {
        const jpeg_component_info& comp = src.comp_info[c];
        const JQUANT_TBL* quant = comp.quant_table;
        // libjpeg fills comp.quant_table when the component's first scan starts; otherwise the
        // table in its slot is used. DecodeRegion makes the same choice without a test and relies
        // on this one.
        if (!quant && comp.quant_tbl_no >= 0 && comp.quant_tbl_no < NUM_QUANT_TBLS)
            quant = src.quant_tbl_ptrs[comp.quant_tbl_no];
        if (!quant) {
            reason = "a quantisation table is missing";
            return false;
        }
    }
    return true;
}

// Rounds outwards to whole MCUs, so that each block touched by the rectangle is decoded in all
// components. With 16-pixel MCUs, left 35 and width 20 become 32 to 64. The picture's edge cuts
// the result, whose right or bottom end may then lie within an MCU. A rectangle wholly outside
// comes back empty.
PixelRect CoefficientPicture::Widened(const PixelRect& rect) const {
    if (rect.Empty())
        return {};
    const int mw = McuWidth(), mh = McuHeight();
    const long long left = std::max(0, rect.left) / mw * mw;
    const long long top = std::max(0, rect.top) / mh * mh;
    const long long right =
        std::min<long long>(Width(), (static_cast<long long>(rect.left) + rect.width + mw - 1) / mw * mw);
    const long long bottom =
        std::min<long long>(Height(), (static_cast<long long>(rect.top) + rect.height + mh - 1) / mh * mh);
    if (right <= left || bottom <= top)
        return {};
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

// Expects a region from Widened: sampleAt counts from the region's corner, which must therefore be
// a block corner in each component. Remembers region and planes for ApplyChanges and drops those
// of the previous call; an empty region gives an empty raster.
WorkingBitmap CoefficientPicture::DecodeRegion(const PixelRect& region) {
    Impl& p = *impl_;
    p.region = region;
    p.planes.clear();
    WorkingBitmap bitmap;
    if (region.Empty())
        return bitmap;
    const int maxH = p.MaxH(), maxV = p.MaxV();
    for (int c = 0; c < p.src.num_components; ++c) {
        const jpeg_component_info& comp = p.src.comp_info[c];
        Impl::Plane plane;
        plane.h = comp.h_samp_factor;
        plane.v = comp.v_samp_factor;
        plane.quant = comp.quant_table ? comp.quant_table : p.src.quant_tbl_ptrs[comp.quant_tbl_no];
        // From picture pixels to the component's blocks. For left 32 and width 32 with chroma at
        // half width, luma covers blocks 4 to 7 and chroma blocks 2 and 3. The end is rounded up
        // and held to the blocks that the component has.
        plane.blockLeft = static_cast<int>(static_cast<long long>(region.left) * plane.h / maxH / 8);
        plane.blockTop = static_cast<int>(static_cast<long long>(region.top) * plane.v / maxV / 8);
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
            const JBLOCKROW row = p.BlockRow(c, plane.blockTop + by);
            if (!row)
                throw std::runtime_error("Cannot read the picture's blocks");
            for (int bx = 0; bx < plane.blocksWide; ++bx) {
                const JCOEF* block = row[plane.blockLeft + bx];
                float dequantised[64];
                // Coefficients and quantval are both in row-major order in libjpeg, not zigzag, so
                // one index serves both.
                for (int k = 0; k < 64; ++k)
                    dequantised[k] =
                        static_cast<float>(block[k]) * static_cast<float>(plane.quant->quantval[k]);
                float samples[64];
                InverseDct(dequantised, samples);
                for (int y = 0; y < 8; ++y) {
                    float* out =
                        &plane.samples[static_cast<std::size_t>(by * 8 + y) * plane.Stride() + bx * 8];
                    // JPEG samples are coded centred on 0. They stay unclamped floats here, so
                    // ApplyChanges can measure a change from the value the block really holds.
                    for (int x = 0; x < 8; ++x) out[x] = samples[y * 8 + x] + 128.0f;
                }
            }
        }
        p.planes.push_back(std::move(plane));
    }

    const bool gray = p.planes.size() == 1;
    bitmap.Allocate(region.width, region.height, gray ? 8 : 24);
    if (gray) {
        bitmap.palette.resize(256);
        for (int i = 0; i < 256; ++i) {
            const auto level = static_cast<std::uint8_t>(i);
            bitmap.palette[static_cast<std::size_t>(i)] = PaletteEntry{level, level, level};
        }
    }
    // Repeats the nearest sample without smoothing: at half width, pixels 4 and 5 both read sample
    // 2. ApplyChanges maps pixels in the same way, so the two must change together.
    const auto sampleAt = [&](const Impl::Plane& plane, int x, int y) {
        const int sx = x * plane.h / maxH, sy = y * plane.v / maxV;
        return plane.samples[static_cast<std::size_t>(sy) * plane.Stride() + sx];
    };
    for (int y = 0; y < region.height; ++y) {
        std::uint8_t* out = bitmap.Row(y);
        for (int x = 0; x < region.width; ++x) {
            const float luma = sampleAt(p.planes[0], x, y);
            if (gray) {
                out[x] = ToSample(luma);
                continue;
            }
            const float cb = sampleAt(p.planes[1], x, y) - 128.0f;
            const float cr = sampleAt(p.planes[2], x, y) - 128.0f;
            out[3 * x + 0] = ToSample(luma + 1.772f * cb);
            out[3 * x + 1] = ToSample(luma - 0.344136f * cb - 0.714136f * cr);
            out[3 * x + 2] = ToSample(luma + 1.402f * cr);
        }
    }
    return bitmap;
}

// Adds to the coefficients what drawing changed between `before`, the raster from DecodeRegion,
// and `after`. Returns the number of blocks with a change, also counting those where each step
// rounds to 0. The stored samples are not brought up to date, so decode the region again before a
// further change.
int CoefficientPicture::ApplyChanges(const WorkingBitmap& before, const WorkingBitmap& after) {
    Impl& p = *impl_;
    const PixelRect& region = p.region;
    if (region.Empty() || p.planes.empty())
        return 0;
    if (before.width != region.width || before.height != region.height || after.width != before.width ||
        after.height != before.height || after.bitsPerPixel != before.bitsPerPixel)
        throw std::invalid_argument("The changed pixels do not match the decoded region");
    const int maxH = p.MaxH(), maxV = p.MaxV();
    const bool gray = p.planes.size() == 1;
    const int bytes = before.bitsPerPixel / 8;

    // Per component and sample: the sum of the changes of the pixels it covers, and their count.
    std::vector<std::vector<float>> change(p.planes.size());
    std::vector<std::vector<std::uint16_t>> count(p.planes.size());
    for (std::size_t c = 0; c < p.planes.size(); ++c) {
        change[c].assign(p.planes[c].samples.size(), 0.0f);
        count[c].assign(p.planes[c].samples.size(), 0);
    }
    bool anyChange = false;
    for (int y = 0; y < region.height; ++y) {
        const std::uint8_t* old = before.Row(y);
        const std::uint8_t* now = after.Row(y);
        for (int x = 0; x < region.width; ++x) {
            // Only pixels whose bytes differ count. Comparing `after` with the unclamped samples
            // alone would find small rounding differences in many places and touch blocks that the
            // drawing left alone.
            const bool changed =
                std::memcmp(old + x * bytes, now + x * bytes, static_cast<std::size_t>(bytes)) != 0;
            float values[3];
            if (changed) {
                anyChange = true;
                if (gray) {
                    // The new level comes from the entry's colour, so a drawn index need not equal
                    // its gray level. An index beyond the palette throws std::out_of_range.
                    const PaletteEntry& entry = after.palette.at(now[x]);
                    values[0] = 0.299f * entry.red + 0.587f * entry.green + 0.114f * entry.blue;
                } else {
                    const float b = now[3 * x], g = now[3 * x + 1], r = now[3 * x + 2];
                    values[0] = 0.299f * r + 0.587f * g + 0.114f * b;
                    values[1] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f;
                    values[2] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f;
                }
            }
            for (std::size_t c = 0; c < p.planes.size(); ++c) {
                const Impl::Plane& plane = p.planes[c];
                const int sx = x * plane.h / maxH, sy = y * plane.v / maxV;
                const std::size_t at = static_cast<std::size_t>(sy) * plane.Stride() + sx;
                // Unchanged pixels are counted too and so weigh in as no change: when one of the 4
                // pixels over a chroma sample asks for +40, the sample moves by 40 / 4 = 10.
                ++count[c][at];
                if (changed)
                    change[c][at] += values[c] - plane.samples[at];
            }
        }
    }
    if (!anyChange)
        return 0;

    int changedBlocks = 0;
    for (std::size_t c = 0; c < p.planes.size(); ++c) {
        const Impl::Plane& plane = p.planes[c];
        for (int by = 0; by < plane.blocksHigh; ++by) {
            JBLOCKROW row = nullptr;
            for (int bx = 0; bx < plane.blocksWide; ++bx) {
                float delta[64];
                bool blockChanged = false;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        const std::size_t at =
                            static_cast<std::size_t>(by * 8 + y) * plane.Stride() + bx * 8 + x;
                        // Samples that no pixel of the region maps to, such as padding past the
                        // picture's edge, have count 0 and stay as they are.
                        delta[y * 8 + x] = count[c][at] ? change[c][at] / count[c][at] : 0.0f;
                        blockChanged = blockChanged || delta[y * 8 + x] != 0.0f;
                    }
                }
                if (!blockChanged)
                    continue;
                if (!row) {
                    row = p.BlockRow(static_cast<int>(c), plane.blockTop + by);
                    if (!row)
                        throw std::runtime_error("Cannot write the picture's blocks");
                }
                float frequencies[64];
                ForwardDct(delta, frequencies);
                JCOEF* block = row[plane.blockLeft + bx];
                for (int k = 0; k < 64; ++k) {
                    // The step is added to the old coefficient rather than quantising the block
                    // anew, so frequencies that the change does not reach keep their value. A flat
                    // +5 makes 40 in DC; with a divisor of 12 the step is 3, which decodes as 36 /
                    // 8 = 4.5 levels.
                    const long step =
                        std::lround(frequencies[k] / static_cast<float>(plane.quant->quantval[k]));
                    // Keeps each value within 10 bits, the most that an AC coefficient of an 8-bit
                    // baseline JPEG may have; beyond that libjpeg's encoder would fail.
                    block[k] =
                        static_cast<JCOEF>(std::clamp(static_cast<long>(block[k]) + step, -1023L, 1023L));
                }
                ++changedBlocks;
            }
        }
    }
    return changedBlocks;
}

// Fills `out` only on success and `reason` only on failure.
bool CoefficientPicture::Write(const std::vector<JpegSegment>& segments, std::vector<std::uint8_t>& out,
                               std::string& reason) {
    jpeg_compress_struct dst{};
    ErrorManager err;
    InstallErrorManager(err);
    dst.err = &err.pub;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool written = impl_->WriteAll(dst, err, segments, &buffer, &size);
    jpeg_destroy_compress(&dst);
    // jpeg_finish_compress has set buffer and size by now. The buffer comes from malloc and is the
    // caller's, so jpeg_destroy_compress leaves it alone.
    if (written)
        out.assign(buffer, buffer + size);
    std::free(buffer);
    if (!written)
        reason = LibjpegReason(err);
    return written;
}

}  // namespace stampora::lossless
