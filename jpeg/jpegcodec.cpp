// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegcodec.h"

#include "jpeg/jpegpicture.h"
#include "jpeg/jpegprecheck.h"
#include "jpeg/libjpegglue.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo's extended colour spaces (JCS_EXT_BGR) are required"
#endif

namespace stampora {

// ThrowFailure passes a code already translated by Release6MessageCode, so the number in the text
// and the stored code are both in release-6 numbering.
JpegError::JpegError(int code) : std::runtime_error("JPEG error #" + std::to_string(code)), code_(code) {}

namespace jpegcodec {
namespace {

// ---------------------------------------------------------------------------------------------
// Message numbering. libjpeg-turbo keeps release 6b's codes in 6b's order and appends the codes
// it added, but the list below names every 6b code so that the numbering does not rest on that.

constexpr int kNotInThisLibrary = -1;

// Release 6b's message table in its own order: the index is the release-6 number.
constexpr int kRelease6Codes[] = {
    JMSG_NOMESSAGE,
#if JPEG_LIB_VERSION < 70
    JERR_ARITH_NOTIMPL,
#else
    kNotInThisLibrary,
#endif
    JERR_BAD_ALIGN_TYPE,
    JERR_BAD_ALLOC_CHUNK,
    JERR_BAD_BUFFER_MODE,
    JERR_BAD_COMPONENT_ID,
    JERR_BAD_DCT_COEF,
    JERR_BAD_DCTSIZE,
    JERR_BAD_HUFF_TABLE,
    JERR_BAD_IN_COLORSPACE,
    JERR_BAD_J_COLORSPACE,
    JERR_BAD_LENGTH,
    JERR_BAD_LIB_VERSION,
    JERR_BAD_MCU_SIZE,
    JERR_BAD_POOL_ID,
    JERR_BAD_PRECISION,
    JERR_BAD_PROGRESSION,
    JERR_BAD_PROG_SCRIPT,
    JERR_BAD_SAMPLING,
    JERR_BAD_SCAN_SCRIPT,
    JERR_BAD_STATE,
    JERR_BAD_STRUCT_SIZE,
    JERR_BAD_VIRTUAL_ACCESS,
    JERR_BUFFER_SIZE,
    JERR_CANT_SUSPEND,
    JERR_CCIR601_NOTIMPL,
    JERR_COMPONENT_COUNT,
    JERR_CONVERSION_NOTIMPL,
    JERR_DAC_INDEX,
    JERR_DAC_VALUE,
    JERR_DHT_INDEX,
    JERR_DQT_INDEX,
    JERR_EMPTY_IMAGE,
    JERR_EMS_READ,
    JERR_EMS_WRITE,
    JERR_EOI_EXPECTED,
    JERR_FILE_READ,
    JERR_FILE_WRITE,
    JERR_FRACT_SAMPLE_NOTIMPL,
    JERR_HUFF_CLEN_OVERFLOW,
    JERR_HUFF_MISSING_CODE,
    JERR_IMAGE_TOO_BIG,
    JERR_INPUT_EMPTY,
    JERR_INPUT_EOF,
    JERR_MISMATCHED_QUANT_TABLE,
    JERR_MISSING_DATA,
    JERR_MODE_CHANGE,
    JERR_NOTIMPL,
    JERR_NOT_COMPILED,
    JERR_NO_BACKING_STORE,
    JERR_NO_HUFF_TABLE,
    JERR_NO_IMAGE,
    JERR_NO_QUANT_TABLE,
    JERR_NO_SOI,
    JERR_OUT_OF_MEMORY,
    JERR_QUANT_COMPONENTS,
    JERR_QUANT_FEW_COLORS,
    JERR_QUANT_MANY_COLORS,
    JERR_SOF_DUPLICATE,
    JERR_SOF_NO_SOS,
    JERR_SOF_UNSUPPORTED,
    JERR_SOI_DUPLICATE,
    JERR_SOS_NO_SOF,
    JERR_TFILE_CREATE,
    JERR_TFILE_READ,
    JERR_TFILE_SEEK,
    JERR_TFILE_WRITE,
    JERR_TOO_LITTLE_DATA,
    JERR_UNKNOWN_MARKER,
    JERR_VIRTUAL_BUG,
    JERR_WIDTH_OVERFLOW,
    JERR_XMS_READ,
    JERR_XMS_WRITE,
    JMSG_COPYRIGHT,
    JMSG_VERSION,
    JTRC_16BIT_TABLES,
    JTRC_ADOBE,
    JTRC_APP0,
    JTRC_APP14,
    JTRC_DAC,
    JTRC_DHT,
    JTRC_DQT,
    JTRC_DRI,
    JTRC_EMS_CLOSE,
    JTRC_EMS_OPEN,
    JTRC_EOI,
    JTRC_HUFFBITS,
    JTRC_JFIF,
    JTRC_JFIF_BADTHUMBNAILSIZE,
    JTRC_JFIF_EXTENSION,
    JTRC_JFIF_THUMBNAIL,
    JTRC_MISC_MARKER,
    JTRC_PARMLESS_MARKER,
    JTRC_QUANTVALS,
    JTRC_QUANT_3_NCOLORS,
    JTRC_QUANT_NCOLORS,
    JTRC_QUANT_SELECTED,
    JTRC_RECOVERY_ACTION,
    JTRC_RST,
    JTRC_SMOOTH_NOTIMPL,
    JTRC_SOF,
    JTRC_SOF_COMPONENT,
    JTRC_SOI,
    JTRC_SOS,
    JTRC_SOS_COMPONENT,
    JTRC_SOS_PARAMS,
    JTRC_TFILE_CLOSE,
    JTRC_TFILE_OPEN,
    JTRC_THUMB_JPEG,
    JTRC_THUMB_PALETTE,
    JTRC_THUMB_RGB,
    JTRC_UNKNOWN_IDS,
    JTRC_XMS_CLOSE,
    JTRC_XMS_OPEN,
    JWRN_ADOBE_XFORM,
    JWRN_BOGUS_PROGRESSION,
    JWRN_EXTRANEOUS_DATA,
    JWRN_HIT_MARKER,
    JWRN_HUFF_BAD_CODE,
    JWRN_JFIF_MAJOR,
    JWRN_JPEG_EOF,
    JWRN_MUST_RESYNC,
    JWRN_NOT_SEQUENTIAL,
    JWRN_TOO_MUCH_DATA,
};
constexpr int kRelease6Count = static_cast<int>(std::size(kRelease6Codes));
// An entry added or dropped would shift the number of every entry after it. A code this library
// lacks therefore keeps its slot through a placeholder instead of being removed.
static_assert(kRelease6Count == 124, "release 6b has 124 message codes");

int Release6Index(int libraryCode) {
    // The position in the table is the answer, so this is a search by value and not a lookup by
    // index.
    for (int i = 0; i < kRelease6Count; ++i) {
        if (kRelease6Codes[i] == libraryCode)
            return i;
    }
    return kNotInThisLibrary;
}

// ---------------------------------------------------------------------------------------------
// libjpeg's callbacks. Nothing dynamic lives in these structures: longjmp skips destructors.

using libjpeg::ErrorManager;
using libjpeg::Failure;

struct VectorDestination {
    // This must stay the first member: the callbacks get a pointer to it from libjpeg and cast
    // that back to the whole VectorDestination.
    jpeg_destination_mgr pub;
    // Not owned. The buffer belongs to the caller and must live until compression has finished.
    PixelBytes* bytes;
};

// Grows the output buffer; false when memory runs out. Never lets an exception reach libjpeg.
bool GrowOutput(PixelBytes& bytes) noexcept {
    try {
        // Doubling alone would leave an empty buffer at 0 for good, hence the floor of 4096 bytes.
        // A 16384-byte buffer grows to 32768.
        bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
        return true;
    } catch (...) {
        // The exception stops here because the caller is a libjpeg callback, and unwinding through
        // C frames is not defined. The callback turns false into a libjpeg error instead.
        return false;
    }
}

extern "C" {

// libjpeg calls this from jpeg_start_compress. It offers the whole buffer at the size
// SetDestination gave it, so that size must be set earlier.
static void OnInitDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->pub.next_output_byte = destination->bytes->data();
    destination->pub.free_in_buffer = destination->bytes->size();
}

static boolean OnEmptyOutputBuffer(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    // libjpeg calls this with the whole buffer full.
    const std::size_t used = destination->bytes->size();
    // ERREXIT1 does not come back: it leaves through the error manager to the setjmp of the
    // running stage. No object with a destructor may be alive in this function at that point.
    if (!GrowOutput(*destination->bytes))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    // Growing may have moved the storage, so the write position is rebuilt from data(). After
    // 16384 full bytes grow to 32768, writing goes on at offset 16384 with 16384 bytes free.
    destination->pub.next_output_byte = destination->bytes->data() + used;
    destination->pub.free_in_buffer = destination->bytes->size() - used;
    // TRUE says there is room again; FALSE would ask libjpeg to suspend, which the write loops
    // here do not handle.
    return TRUE;
}

// Runs from jpeg_finish_compress and cuts off the unused tail: a buffer of 32768 bytes with 2768
// free ends at 30000. Until then the buffer's size says nothing about how much was encoded.
static void OnTermDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->bytes->resize(destination->bytes->size() - destination->pub.free_in_buffer);
}

}  // extern "C"

// Bytes of libjpeg's own working memory (coefficient buffers of progressive files, the
// quantiser's whole-image buffer) allowed for a picture of `maxPixels` pixels: a progressive
// 4:4:4 photo needs 6 bytes per pixel, the quantiser one more. Beyond it libjpeg stops with
// "backing store not supported" rather than exhausting memory.
long WorkingMemoryCap(std::uint64_t maxPixels) {
    constexpr std::uint64_t kFloor = 64u << 20;
    // Saturates instead of wrapping: a huge `maxPixels` times 8 could otherwise overflow to a tiny
    // cap.
    const std::uint64_t perPixel = maxPixels > (UINT64_MAX / 8) ? UINT64_MAX : maxPixels * 8;
    // 24,000,000 pixels allow 192,000,000 bytes, while 1,000,000 pixels are raised to the 64 MiB
    // floor. The upper bound matters where long has 32 bits: 500,000,000 pixels would ask for
    // 4,000,000,000 bytes, more than it can hold.
    return static_cast<long>(std::min<std::uint64_t>(std::max(perPixel, kFloor), LONG_MAX));
}

// ---------------------------------------------------------------------------------------------
// Decompression. The session owns the libjpeg object; stages only drive it.

struct DecompressSession {
    // Zeroed from the start, because the destructor may hand it to libjpeg even if creation failed
    // halfway.
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    libjpeg::MemorySource source{};
    libjpeg::ScanLimit scanLimit{};
    // Set by OpenDecompressor before CreateStage runs, so whatever a failing creation had
    // allocated is still released.
    bool created = false;

    DecompressSession() = default;
    // Copying is ruled out because libjpeg keeps pointers to the error manager and source inside
    // `info`; a copy would point into the original session.
    DecompressSession(const DecompressSession&) = delete;
    DecompressSession& operator=(const DecompressSession&) = delete;
    ~DecompressSession() {
        // Safe after a failed creation too: libjpeg leaves `mem` null until it has one.
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

struct DecodeTarget {
    JSAMPROW* rows;  // one pointer per output row
    // The width the caller's rows were laid out for; TakeLayout refuses a decoder output that
    // differs from it.
    JDIMENSION width;
    int components;         // expected output components: 1 or 3
    PaletteEntry* palette;  // 256 entries, filled when quantising
    // Written by TakeLayout with the number of entries really filled; it stays 0 for a colour
    // picture.
    int paletteSize;
};

// The pattern of the stages: setjmp first, then the libjpeg calls, and false when an error jumped
// back. Each stage sets its own jump point because the one from an earlier stage dies with that
// function's frame. Keeping stages out of line separates setjmp from callers that own vectors and
// other objects with destructors.
[[gnu::noinline]] bool CreateStage(DecompressSession& s) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    jpeg_create_decompress(&s.info);
    return true;
}

[[gnu::noinline]] bool HeaderStage(DecompressSession& s, HeaderFacts& facts, bool saveSegments) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    // The request has to come before jpeg_read_header, which passes over these segments while
    // looking for the image.
    if (saveSegments) {
        // The limit of 0xFFFF truncates nothing by itself, since a segment holds at most 65533
        // data bytes: its 16-bit length counts its own two bytes.
        for (int marker = JPEG_APP0; marker <= JPEG_APP0 + 15; ++marker)
            jpeg_save_markers(&s.info, marker, 0xFFFF);
        jpeg_save_markers(&s.info, JPEG_COM, 0xFFFF);
    }
    // TRUE makes a stream that holds only tables an error, so past this line there is an image
    // whose facts can be read.
    jpeg_read_header(&s.info, TRUE);
    facts.width = static_cast<int>(s.info.image_width);
    facts.height = static_cast<int>(s.info.image_height);
    // This is also true of a sequential file that stores its components in separate scans, so the
    // flag covers more than progressive coding. The answer is valid only once the header has been
    // read.
    facts.progressive = jpeg_has_multiple_scans(&s.info) != 0;
    facts.components = s.info.num_components;
    return true;
}

// After jpeg_start_decompress: checks the output layout and takes the palette. Calls nothing in
// libjpeg that can fail.
bool TakeLayout(DecompressSession& s, DecodeTarget& target) {
    // The caller's rows hold exactly width times components bytes of picture. Going on with a
    // larger output would write beyond them, so the check comes before any row is read.
    if (s.info.output_width != target.width || s.info.output_components != target.components) {
        // No libjpeg error was raised here, so the reason is recorded by hand for ThrowFailure to
        // find.
        s.errors.failure = Failure::UnexpectedLayout;
        return false;
    }
    if (s.info.quantize_colors) {
        // Capped at the 256 entries the palette array has.
        const int colours = std::min(s.info.actual_number_of_colors, 256);
        const bool gray = s.info.out_color_components == 1;
        for (int i = 0; i < colours; ++i) {
            PaletteEntry& entry = target.palette[i];
            // The colour map is indexed by component first and colour second. A gray map has
            // component 0 only, so green and blue repeat red instead of reading rows that do not
            // exist.
            entry.red = s.info.colormap[0][i];
            entry.green = gray ? entry.red : s.info.colormap[1][i];
            entry.blue = gray ? entry.red : s.info.colormap[2][i];
        }
        target.paletteSize = colours;
    }
    return true;
}

[[gnu::noinline]] bool DecodeStage(DecompressSession& s, DecodeTarget& target) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    jpeg_start_decompress(&s.info);
    if (!TakeLayout(s, target))
        return false;
    // One call may deliver fewer rows than asked for, so the loop goes by libjpeg's own row
    // counter, and the pointer array is advanced to match it.
    while (s.info.output_scanline < s.info.output_height) {
        const JDIMENSION row = s.info.output_scanline;
        // Zero rows means no progress; leaving the loop avoids spinning and lets
        // jpeg_finish_decompress report the missing rows as an error.
        if (jpeg_read_scanlines(&s.info, target.rows + row, s.info.output_height - row) == 0)
            break;
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

// Turns a stage's false into an exception. It is called after the stage has returned, so the
// exception does not travel through libjpeg's frames. The recorded failure picks the message, and
// libjpeg's own errors carry their translated code.
[[noreturn]] void ThrowFailure(const ErrorManager& errors) {
    switch (errors.failure) {
    case Failure::TooManyScans:
        throw std::runtime_error("JPEG file has more than " + std::to_string(JpegPicture::kMaxScans) +
                                 " scans");
    case Failure::UnexpectedLayout:
        throw std::runtime_error("JPEG decoder produced an unexpected pixel layout");
    case Failure::None:
    case Failure::Library:
        break;
    }
    throw JpegError(Release6MessageCode(errors.pub.msg_code));
}

std::unique_ptr<DecompressSession> OpenDecompressor(const std::uint8_t* data, std::size_t size,
                                                    std::uint64_t maxPixels) {
    auto s = std::make_unique<DecompressSession>();
    // The error manager goes in first because jpeg_create_decompress already reports its failures
    // through it.
    libjpeg::InstallErrors(s->errors, s->info);
    s->created = true;
    if (!CreateStage(*s))
        ThrowFailure(s->errors);
    // The memory manager exists only after creation, so the cap cannot be set earlier. `maxPixels`
    // serves just this cap here; refusing a picture for its size is left to ConfigureDecode.
    s->info.mem->max_memory_to_use = WorkingMemoryCap(maxPixels);

    // Creation clears the libjpeg structure, so a source installed before it would be lost.
    libjpeg::InstallMemorySource(s->source, s->info, data, size);
    return s;
}

// "CMYK", "YCCK", or what libjpeg saw for any other refused layout.
std::string ColourSpaceDescription(J_COLOR_SPACE space, int components) {
    switch (space) {
    case JCS_CMYK:
        return "CMYK";
    case JCS_YCCK:
        return "YCCK";
    case JCS_GRAYSCALE:
        // The known spaces come with their component count because the count is what got them
        // refused: grayscale is taken with 1 component, RGB and YCbCr with 3.
        return "grayscale with " + std::to_string(components) + " components";
    case JCS_RGB:
        return "RGB with " + std::to_string(components) + " components";
    case JCS_YCbCr:
        return "YCbCr with " + std::to_string(components) + " components";
    default:
        return "unknown with " + std::to_string(components) + " components";
    }
}

// ---------------------------------------------------------------------------------------------
// Compression.

struct CompressSession {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    VectorDestination destination{};
    // Set before CreateStage, as in DecompressSession, so that a failed creation is cleaned up
    // too.
    bool created = false;

    CompressSession() = default;
    // `info.dest` points at the `destination` member of the same object (see SetDestination), so a
    // copy would write through the original.
    CompressSession(const CompressSession&) = delete;
    CompressSession& operator=(const CompressSession&) = delete;
    ~CompressSession() {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

// Only application segments and comments of a length a segment can hold are written.
void CheckSegments(const std::vector<JpegSegment>& segments) {
    for (const JpegSegment& segment : segments) {
        // One unfit segment refuses the whole picture instead of being dropped. Encode and
        // RowEncoder both check this before creating the libjpeg object.
        if (segment.data.size() > kMaxSegmentData || !IsCarriedMarker(segment.marker))
            throw std::invalid_argument("A JPEG segment does not fit into a JPEG file");
    }
}

// Sets the encoding parameters, starts and writes `segments` after the JFIF segment; call within
// a stage (libjpeg may jump out).
void StartCompress(CompressSession& s, int width, int height, int quality, bool progressive,
                   const JpegSegment* segments, std::size_t segmentCount) {
    s.info.image_width = static_cast<JDIMENSION>(width);
    s.info.image_height = static_cast<JDIMENSION>(height);
    s.info.input_components = 3;
    s.info.in_color_space = JCS_EXT_BGR;  // the raster's own byte order: no swap pass
    // The defaults depend on the input colour space, so they come after it. They also reset the
    // DCT method, the quality tables and the scan script, so those settings have to follow.
    jpeg_set_defaults(&s.info);
    s.info.dct_method = JDCT_FLOAT;
    // TRUE limits the quantisation values to 255, which keeps even very low qualities readable by
    // baseline decoders.
    jpeg_set_quality(&s.info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&s.info);
    // TRUE writes the quantisation and Huffman tables into the stream, making it a complete file
    // by itself.
    jpeg_start_compress(&s.info, TRUE);
    // Markers are accepted only between jpeg_start_compress, which has just written the JFIF
    // header, and the first row. The order of `segments` becomes their order in the file.
    for (std::size_t i = 0; i < segmentCount; ++i) {
        const JpegSegment& segment = segments[i];
        jpeg_write_marker(&s.info, segment.marker, segment.data.data(),
                          static_cast<unsigned int>(segment.data.size()));
    }
}

// The encoder's input for a stored row: the row itself (24 bits), or its palette colours in
// `buffer` (8 bits; `palette` has 256 entries).
JSAMPROW EncoderRow(const std::uint8_t* stored, int bitsPerPixel, int width, const PaletteEntry* palette,
                    JSAMPLE* buffer) {
    if (bitsPerPixel == 24)
        return const_cast<JSAMPROW>(stored);  // libjpeg only reads its input rows
    for (int x = 0; x < width; ++x) {
        // The index is a byte, so with 256 palette entries no stored value can read past the end;
        // a shorter palette must be extended before it gets here.
        const PaletteEntry& colour = palette[stored[x]];
        // Blue comes first to match JCS_EXT_BGR: an entry with red 200, green 100 and blue 50
        // becomes the bytes 50, 100, 200.
        buffer[3 * x] = colour.blue;
        buffer[3 * x + 1] = colour.green;
        buffer[3 * x + 2] = colour.red;
    }
    return buffer;
}

// Sends the encoder's output into `bytes`. The encoder writes into raster storage: a large buffer
// is then a block kept warm from earlier photos and is never zero-filled. The first guess, one
// byte per pixel (at most 64 MiB), holds quality 100 of most photos; the destination doubles it
// when it runs out.
void SetDestination(CompressSession& s, PixelBytes& bytes, int width, int height) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // A 6000 x 4000 picture starts with 24,000,000 bytes; a 100 x 100 one is raised from 10,000 to
    // 16,384. A wrong guess costs only a regrowth in OnEmptyOutputBuffer or a cut in
    // OnTermDestination.
    bytes.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(pixels, 16384, std::uint64_t{64} << 20)));
    s.destination.bytes = &bytes;
    s.destination.pub.init_destination = OnInitDestination;
    s.destination.pub.empty_output_buffer = OnEmptyOutputBuffer;
    s.destination.pub.term_destination = OnTermDestination;
    // Has to run after CreateStage, because creation clears `info` and this pointer with it.
    s.info.dest = &s.destination.pub;
}

struct EncodeSource {
    // The pointers in this struct are borrowed: the caller's objects must outlive the stage, and a
    // jump out of the stage then skips no destructor.
    const WorkingBitmap* bitmap;
    const PaletteEntry* palette;  // 256 entries, 8-bit rasters only
    JSAMPLE* rowBuffer;           // width * 3 bytes, 8-bit rasters only
    int quality;
    bool progressive;
    const JpegSegment* segments;  // written after the JFIF segment
    std::size_t segmentCount;
};

// The compressor's counterpart of the stage above: the error manager must be installed and
// `created` set before it is called.
[[gnu::noinline]] bool CreateStage(CompressSession& s) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    jpeg_create_compress(&s.info);
    return true;
}

[[gnu::noinline]] bool EncodeStage(CompressSession& s, const EncodeSource& source) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    const WorkingBitmap& bitmap = *source.bitmap;
    StartCompress(s, bitmap.width, bitmap.height, source.quality, source.progressive, source.segments,
                  source.segmentCount);
    // libjpeg advances next_scanline with each row written, so the loop needs no counter of its
    // own.
    while (s.info.next_scanline < s.info.image_height) {
        JSAMPROW row = EncoderRow(bitmap.Row(static_cast<int>(s.info.next_scanline)), bitmap.bitsPerPixel,
                                  bitmap.width, source.palette, source.rowBuffer);
        // Rows go in singly because 8-bit rows are all expanded into the same `rowBuffer`, and the
        // next one overwrites it.
        jpeg_write_scanlines(&s.info, &row, 1);
    }
    // Flushes what libjpeg still holds and triggers OnTermDestination; only then does the output
    // have its true size.
    jpeg_finish_compress(&s.info);
    return true;
}

void CheckRaster(const WorkingBitmap& bitmap) {
    const bool depthOk = bitmap.bitsPerPixel == 24 || bitmap.bitsPerPixel == 8;
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * (bitmap.bitsPerPixel / 8);
    // The order of the tests matters. Once depth and width have passed, a row has at least one
    // byte, so a stride that covers it is not zero and the division is valid. Dividing the buffer
    // size also avoids the overflow that stride times height could have. With stride 300 and
    // 15,000 bytes there are 50 rows, so a height of 50 passes and 51 fails.
    if (!depthOk || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > JPEG_MAX_DIMENSION ||
        bitmap.height > JPEG_MAX_DIMENSION || bitmap.stride < rowBytes ||
        bitmap.pixels.size() / bitmap.stride < static_cast<std::size_t>(bitmap.height) ||
        bitmap.palette.size() > 256) {
        throw std::invalid_argument("Raster fields do not describe its pixels");
    }
}

// Checks the header's colour space and size against what the pipeline takes and sets the decoding
// parameters. True for a grayscale picture (8 bits with a palette), false for colour (24 bits).
bool ConfigureDecode(DecompressSession& s, std::uint64_t maxPixels) {
    // Works on what HeaderStage left in `info`, so it must follow that stage; it must also precede
    // jpeg_start_decompress, which fixes the parameters.
    const bool gray = s.info.jpeg_color_space == JCS_GRAYSCALE && s.info.num_components == 1;
    const bool colour = (s.info.jpeg_color_space == JCS_YCbCr || s.info.jpeg_color_space == JCS_RGB) &&
                        s.info.num_components == 3;
    if (!gray && !colour) {
        throw std::runtime_error("Unsupported JPEG colour space: " +
                                 ColourSpaceDescription(s.info.jpeg_color_space, s.info.num_components));
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(s.info.image_width) * s.info.image_height;
    // Compared before the callers allocate a raster or start decoding, so an oversized header
    // costs no more than reading it.
    if (pixels > maxPixels) {
        throw std::runtime_error("Image too large: " + std::to_string(s.info.image_width) + " x " +
                                 std::to_string(s.info.image_height) + " pixels");
    }

    // Full scale keeps the output width equal to the header's width, which TakeLayout insists on.
    s.info.scale_num = 1;
    s.info.scale_denom = 1;
    s.info.do_block_smoothing = TRUE;
    s.info.do_fancy_upsampling = TRUE;
    s.info.dct_method = JDCT_FLOAT;
    if (gray) {
        // libjpeg's two-pass quantiser works on three components only, so for one it runs its
        // one-pass quantiser: 236 evenly spaced grays from black to white.
        s.info.out_color_space = JCS_GRAYSCALE;
        s.info.quantize_colors = TRUE;
        s.info.desired_number_of_colors = 236;
        // Floyd-Steinberg dithering passes a pixel's rounding error on to its neighbours, which
        // hides the steps between the 236 grays.
        s.info.dither_mode = JDITHER_FS;
        s.info.two_pass_quantize = TRUE;
    } else {
        // The raster's own byte order, so libjpeg can write straight into its rows.
        s.info.out_color_space = JCS_EXT_BGR;
        s.info.quantize_colors = FALSE;
    }
    // In place before jpeg_start_decompress, because for a file of several scans that call already
    // reads through them.
    libjpeg::InstallScanLimit(s.scanLimit, s.info, JpegPicture::kMaxScans);
    return gray;
}

}  // namespace

int Release6MessageCode(int libraryCode) {
    const int index = Release6Index(libraryCode);
    if (index != kNotInThisLibrary)
        return index;
    // A number outside the library's message table has no place in either numbering and is
    // returned unchanged.
    if (libraryCode < 0 || libraryCode >= JMSG_LASTMSGCODE)
        return libraryCode;
    // Codes release 6b did not have are numbered from 124 upwards in the library's order: the
    // first such code gets 124, the next 125. The loop counts how many of them come before this
    // one.
    int number = kRelease6Count;
    for (int code = 0; code < libraryCode; ++code) {
        if (Release6Index(code) == kNotInThisLibrary)
            ++number;
    }
    return number;
}

HeaderFacts ReadHeader(const std::uint8_t* data, std::size_t size, std::vector<JpegSegment>* segments) {
    // The pixel limit sets only the working-memory cap here; ReadHeader does not refuse a picture
    // for its size.
    auto s = OpenDecompressor(data, size, JpegPicture::kDefaultMaxPixels);
    HeaderFacts facts;
    if (!HeaderStage(*s, facts, segments != nullptr))
        ThrowFailure(s->errors);
    if (segments) {
        // Cleared only after the header was read, so a failure leaves the caller's list as it was.
        segments->clear();
        for (jpeg_saved_marker_ptr m = s->info.marker_list; m; m = m->next) {
            // A segment libjpeg kept only in part is left out whole, since its data would be
            // incomplete.
            if (m->data_length != m->original_length)
                continue;
            // The data is copied because the marker list lives in libjpeg's memory and goes when
            // the session is destroyed on return.
            segments->push_back(JpegSegment{static_cast<std::uint8_t>(m->marker),
                                            std::vector<std::uint8_t>(m->data, m->data + m->data_length)});
        }
    }
    return facts;
}

WorkingBitmap Decode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels) {
    auto s = OpenDecompressor(data, size, maxPixels);
    HeaderFacts facts;
    if (!HeaderStage(*s, facts, false))
        ThrowFailure(s->errors);

    const bool gray = ConfigureDecode(*s, maxPixels);

    // The raster, rows and palette live here and not in DecodeStage: a jump out of the stage would
    // skip their destructors, while the exception thrown after it runs them.
    WorkingBitmap bitmap;
    std::vector<JSAMPROW> rows;
    std::vector<PaletteEntry> palette;
    try {
        // Every pixel is written below: a decode that stops short of the last row fails in
        // jpeg_finish_decompress, and its raster is dropped.
        bitmap.AllocateForOverwrite(facts.width, facts.height, gray ? 8 : 24);
        rows.resize(static_cast<std::size_t>(facts.height));
        palette.resize(256);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Not enough memory for an image of " + std::to_string(facts.width) + " x " +
                                 std::to_string(facts.height) + " pixels");
    }
    // The pointers lead into the raster itself, so libjpeg decodes in place and any padding
    // between rows is left alone.
    for (int y = 0; y < facts.height; ++y) rows[static_cast<std::size_t>(y)] = bitmap.Row(y);

    DecodeTarget target{rows.data(), static_cast<JDIMENSION>(facts.width), gray ? 1 : 3, palette.data(), 0};
    if (!DecodeStage(*s, target))
        ThrowFailure(s->errors);
    if (gray) {
        // Cuts the 256 prepared entries down to those the quantiser used.
        palette.resize(static_cast<std::size_t>(target.paletteSize));
        bitmap.palette = std::move(palette);
    }
    return bitmap;
}

void Encode(const WorkingBitmap& bitmap, std::uint8_t quality, bool progressive,
            std::vector<std::uint8_t>& out, const std::vector<JpegSegment>& segments) {
    // Both checks come before any libjpeg object exists. EncodeStage then reads rows through raw
    // pointers and relies on the raster's fields being consistent.
    CheckRaster(bitmap);
    CheckSegments(segments);
    std::vector<PaletteEntry> palette;
    std::vector<JSAMPLE> rowBuffer;
    if (bitmap.bitsPerPixel == 8) {
        // Indices past the palette's end come out black.
        palette = bitmap.palette;
        palette.resize(256);
        rowBuffer.resize(static_cast<std::size_t>(bitmap.width) * 3);
    }

    auto s = std::make_unique<CompressSession>();
    libjpeg::InstallErrors(s->errors, s->info);
    s->created = true;
    if (!CreateStage(*s))
        ThrowFailure(s->errors);

    // The result is copied out once, at its exact size.
    PixelBytes bytes;
    SetDestination(*s, bytes, bitmap.width, bitmap.height);

    // For 24-bit rasters the palette and row buffer are empty; EncoderRow returns before touching
    // either.
    const EncodeSource source{&bitmap,     palette.data(),  rowBuffer.data(), quality,
                              progressive, segments.data(), segments.size()};
    if (!EncodeStage(*s, source))
        ThrowFailure(s->errors);
    // `out` is first touched here, so a failed encode leaves the caller's earlier contents in
    // place.
    out.assign(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------------------------------------
// Row by row.

namespace {

[[gnu::noinline]] bool StartDecompressStage(DecompressSession& s, DecodeTarget& target) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    jpeg_start_decompress(&s.info);
    // The row pointers are not looked at here, which lets RowDecoder pass null for them. The
    // decompressor stays open, ready for row 0.
    return TakeLayout(s, target);
}

[[gnu::noinline]] bool ReadStage(DecompressSession& s, JSAMPROW* rows, JDIMENSION count) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    // Repeats until `count` rows have arrived, since one libjpeg call may return fewer.
    for (JDIMENSION done = 0; done < count;) {
        const JDIMENSION got = jpeg_read_scanlines(&s.info, rows + done, count - done);
        if (got == 0) {
            // As a whole decode that stops short: finishing reports what is wrong.
            jpeg_finish_decompress(&s.info);
            // Reached only if finishing raised no error; otherwise it has already jumped to the
            // setjmp above. Setting a reason keeps ThrowFailure from reporting a libjpeg code that
            // was never raised.
            s.errors.failure = Failure::UnexpectedLayout;
            return false;
        }
        done += got;
    }
    return true;
}

[[gnu::noinline]] bool FinishDecompressStage(DecompressSession& s) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    // libjpeg treats finishing with rows still unread as an error, so this belongs after the last
    // row.
    jpeg_finish_decompress(&s.info);
    return true;
}

[[gnu::noinline]] bool StartCompressStage(CompressSession& s, int width, int height, int quality,
                                          bool progressive, const std::vector<JpegSegment>& segments) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    // Leaves the compressor open with the header and segments written; WriteStage calls then
    // continue from the row libjpeg has reached.
    StartCompress(s, width, height, quality, progressive, segments.data(), segments.size());
    return true;
}

struct RowSource {
    // `count` borrowed row pointers, needed only during the WriteStage call that uses them.
    const std::uint8_t* const* rows;
    int count;
    int bitsPerPixel;
    int width;
    const PaletteEntry* palette;
    JSAMPLE* rowBuffer;
};

[[gnu::noinline]] bool WriteStage(CompressSession& s, const RowSource& source) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    for (int i = 0; i < source.count; ++i) {
        JSAMPROW row =
            EncoderRow(source.rows[i], source.bitsPerPixel, source.width, source.palette, source.rowBuffer);
        // Written one at a time for the same reason as in EncodeStage: palette rows share one
        // buffer.
        jpeg_write_scanlines(&s.info, &row, 1);
    }
    return true;
}

[[gnu::noinline]] bool FinishCompressStage(CompressSession& s) {
    if (setjmp(s.errors.jump) != 0)
        return false;
    // Fails if fewer rows were written than the height announced at the start; on success
    // OnTermDestination trims the output.
    jpeg_finish_compress(&s.info);
    return true;
}

}  // namespace

struct RowDecoder::Session {
    std::unique_ptr<DecompressSession> jpeg;
    // Holds 256 entries while TakeLayout fills it, then only the used ones; empty for colour
    // pictures.
    std::vector<PaletteEntry> palette;
    int width = 0, height = 0, bitsPerPixel = 24;
};

RowDecoder::RowDecoder(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels)
    : s_(std::make_unique<Session>()) {
    // Takes place before the libjpeg session is opened, on the same bytes and pixel limit.
    jpegprecheck::CheckBeforeDecode(data, size, maxPixels);
    s_->jpeg = OpenDecompressor(data, size, maxPixels);
    DecompressSession& s = *s_->jpeg;
    HeaderFacts facts;
    if (!HeaderStage(s, facts, false))
        ThrowFailure(s.errors);
    const bool gray = ConfigureDecode(s, maxPixels);
    s_->width = facts.width;
    s_->height = facts.height;
    s_->bitsPerPixel = gray ? 8 : 24;
    s_->palette.resize(256);
    // Rows are null because this stage reads none; Read supplies them later. `target` itself may
    // be local, as the session keeps no pointer to it.
    DecodeTarget target{nullptr, static_cast<JDIMENSION>(facts.width), gray ? 1 : 3, s_->palette.data(), 0};
    if (!StartDecompressStage(s, target))
        ThrowFailure(s.errors);
    s_->palette.resize(gray ? static_cast<std::size_t>(target.paletteSize) : 0);
}

// Defined here because Session is a complete type only in this file, and destroying it needs that.
RowDecoder::~RowDecoder() = default;

int RowDecoder::Width() const { return s_->width; }
int RowDecoder::Height() const { return s_->height; }
int RowDecoder::BitsPerPixel() const { return s_->bitsPerPixel; }
const std::vector<PaletteEntry>& RowDecoder::Palette() const { return s_->palette; }
// Taken from libjpeg's counter: 0 after construction and Height() once the last row is read.
int RowDecoder::NextRow() const { return static_cast<int>(s_->jpeg->info.output_scanline); }

void RowDecoder::Read(std::uint8_t* const* rows, int count) {
    // With 100 rows and NextRow() at 90, a count of 10 is accepted and 11 throws before libjpeg is
    // called. A count of 0 reads nothing.
    if (count < 0 || count > Height() - NextRow())
        throw std::logic_error("RowDecoder::Read past the last row");
    // The cast drops only the constness of the pointer array; libjpeg writes to the rows, not to
    // the pointers.
    if (!ReadStage(*s_->jpeg, const_cast<JSAMPROW*>(rows), static_cast<JDIMENSION>(count)))
        ThrowFailure(s_->jpeg->errors);
}

void RowDecoder::Finish() {
    // Call it after the last row: with rows left over, libjpeg's error becomes a JpegError.
    if (!FinishDecompressStage(*s_->jpeg))
        ThrowFailure(s_->jpeg->errors);
}

struct RowEncoder::Session {
    // Held by value, so it has to stay at one address; the heap-allocated Session gives it that.
    CompressSession jpeg;
    std::vector<PaletteEntry> palette;
    std::vector<JSAMPLE> rowBuffer;
    int width = 0, bitsPerPixel = 24;
};

RowEncoder::RowEncoder(int width, int height, int bitsPerPixel, const std::vector<PaletteEntry>& palette,
                       std::uint8_t quality, bool progressive, PixelBytes& out,
                       const std::vector<JpegSegment>& segments)
    : s_(std::make_unique<Session>()) {
    // The same limits as CheckRaster, less the stride and buffer size, which are unknown when rows
    // arrive later.
    if ((bitsPerPixel != 24 && bitsPerPixel != 8) || width <= 0 || height <= 0 ||
        width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION || palette.size() > 256)
        throw std::invalid_argument("Raster fields do not describe its pixels");
    CheckSegments(segments);
    s_->width = width;
    s_->bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel == 8) {
        s_->palette = palette;
        // Padded with black entries to 256, so a stored index beyond the given palette still reads
        // a valid one.
        s_->palette.resize(256);
        s_->rowBuffer.resize(static_cast<std::size_t>(width) * 3);
    }
    CompressSession& s = s_->jpeg;
    libjpeg::InstallErrors(s.errors, s.info);
    s.created = true;
    if (!CreateStage(s))
        ThrowFailure(s.errors);
    // Output goes straight into the caller's buffer, without the final copy Encode makes. `out`
    // must therefore outlive the encoding, and it contains unused space until Finish trims it.
    SetDestination(s, out, width, height);
    if (!StartCompressStage(s, width, height, quality, progressive, segments))
        ThrowFailure(s.errors);
}

RowEncoder::~RowEncoder() = default;

// The number of rows written so far, from libjpeg's counter.
int RowEncoder::NextRow() const { return static_cast<int>(s_->jpeg.info.next_scanline); }

void RowEncoder::Write(const std::uint8_t* const* rows, int count) {
    // Only pointers are gathered here; the palette and row buffer stay in the session and are
    // reused from one call to the next.
    const RowSource source{
        rows, count, s_->bitsPerPixel, s_->width, s_->palette.data(), s_->rowBuffer.data()};
    if (!WriteStage(s_->jpeg, source))
        ThrowFailure(s_->jpeg.errors);
}

void RowEncoder::Finish() {
    // All rows must have been written by now. Only after this succeeds is the caller's buffer a
    // complete JPEG file.
    if (!FinishCompressStage(s_->jpeg))
        ThrowFailure(s_->jpeg.errors);
}

}  // namespace jpegcodec
}  // namespace stampora
