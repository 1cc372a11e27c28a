// SPDX-License-Identifier: GPL-3.0-or-later
#include "photofixtures.h"

#include "libjpegerrors.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <sys/time.h>

namespace stampora::testing {

namespace {

// Builds test JPEGs in memory and handles the files and folders tests put them in. A picture
// starts as a per-row callback, is compressed by libjpeg into a heap buffer and is copied into a
// byte vector; the photo maker then inserts an EXIF segment that is assembled by hand, byte by
// byte. libjpeg errors come back by longjmp and leave the encoder as C++ exceptions, so the error
// handler has to be installed before any codec call.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
void PutEntry(std::vector<std::uint8_t>& out, unsigned tag, unsigned type, std::uint32_t count,
              std::uint32_t value) {
    Put16(out, tag);
    Put16(out, type);
    Put32(out, count);
    Put32(out, value);
}

}  // namespace

// Sizes are worked out first because entries hold offsets, counted from the start of the TIFF
// block, to data written later. With orientation 6 and one 19-character original date, IFD0 has 2
// entries, the sub-IFD starts at 8+2+24+4 = 38 and the texts at 38+2+12+4 = 56.
std::vector<std::uint8_t> MakeExifSegment(const std::string& dateTimeOriginal, int orientation,
                                          const std::string& dateTimeDigitized, const std::string& dateTime) {
    // TIFF block: header, IFD0 (Orientation?, DateTime?, ExifIFDPointer), sub-IFD (DateTimeOriginal?,
    // DateTimeDigitized?), then the texts.
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // The 1u is the sub-IFD pointer, which is written even when the sub-IFD has no entries. This
    // count must match the entries written below, or every later offset is off by 12 bytes.
    const unsigned ifd0Count = (orientation ? 1u : 0u) + (dateTime.empty() ? 0u : 1u) + 1u;
    const std::uint32_t subIfdOffset = 8 + 2 + 12 * ifd0Count + 4;
    const unsigned subCount = (dateTimeOriginal.empty() ? 0u : 1u) + (dateTimeDigitized.empty() ? 0u : 1u);
    std::uint32_t textOffset = subIfdOffset + 2 + 12 * subCount + 4;
    std::vector<std::uint8_t> texts;
    // An ASCII entry whose text (with its zero byte) follows the sub-IFD.
    auto putText = [&](unsigned tag, const std::string& text) {
        // The offset is taken before the text is appended, so it points at this text's first byte.
        // The count includes the zero byte: 20 for a 19-character date.
        PutEntry(tiff, tag, 2, static_cast<std::uint32_t>(text.size() + 1),
                 textOffset + static_cast<std::uint32_t>(texts.size()));
        texts.insert(texts.end(), text.begin(), text.end());
        texts.push_back(0);
    };
    // TIFF wants the entries of a directory in ascending tag order, so 0x0112, 0x0132 and 0x8769
    // must keep this sequence.
    Put16(tiff, ifd0Count);
    if (orientation) {
        // SHORT stored in the value field itself.
        PutEntry(tiff, 0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
    }
    if (!dateTime.empty())
        putText(0x0132, dateTime);
    PutEntry(tiff, 0x8769, 4, 1, subIfdOffset);
    // A next-directory offset of zero ends the chain; these are the 4 bytes added after the
    // entries in the offset sums.
    Put32(tiff, 0);
    Put16(tiff, subCount);
    if (!dateTimeOriginal.empty())
        putText(0x9003, dateTimeOriginal);
    if (!dateTimeDigitized.empty())
        putText(0x9004, dateTimeDigitized);
    Put32(tiff, 0);
    tiff.insert(tiff.end(), texts.begin(), texts.end());
    // The JPEG length counts its own two bytes and the six of the Exif identifier, but not the
    // marker. It is written high byte first, unlike the little-endian TIFF block.
    const std::size_t length = 2 + 6 + tiff.size();
    // Marker, length, "Exif\0\0", then the TIFF block.
    const std::uint8_t header[] = {0xFF,
                                   0xE1,
                                   static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF),
                                   'E',
                                   'x',
                                   'i',
                                   'f',
                                   0,
                                   0};
    std::vector<std::uint8_t> segment(sizeof header + tiff.size());
    std::copy(std::begin(header), std::end(header), segment.begin());
    std::copy(tiff.begin(), tiff.end(), segment.begin() + sizeof header);
    return segment;
}

namespace {

extern "C" {
// libjpeg requires that error_exit does not return, so control goes back to the setjmp in
// Compress, which then yields 1.
[[noreturn]] static void JumpBack(j_common_ptr codec) { std::longjmp(JpegErrorsOf(codec).jump, 1); }
static void PrintNothing(j_common_ptr) {}
}

}  // namespace

// The standard handlers are filled in first, since doing it later would overwrite the two
// replacements. JpegErrorsOf can cast the returned pointer back because pub is the first member;
// `errors` must therefore outlive the codec.
jpeg_error_mgr* InitJpegErrors(JpegErrors& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JumpBack;
    errors.pub.output_message = PrintNothing;
    return &errors.pub;
}

namespace {

// Runs libjpeg's compressor; false when it reported an error. No C++ object with a destructor
// lives in this frame, so leaving it through longjmp is safe.
bool Compress(jpeg_compress_struct& info, int width, int height, int components, const RowFiller& fillRow,
              const JpegEncoding& encoding, std::uint8_t* row, unsigned char** output,
              unsigned long* outputSize) {
    // Set before jpeg_create_compress, because creation itself can report an error. The caller
    // must already have set info.err.
    if (setjmp(JpegErrorsOf(reinterpret_cast<j_common_ptr>(&info)).jump) != 0)
        return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, output, outputSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // Depends on in_color_space and resets the other parameters, so each setting below has to
    // follow it.
    jpeg_set_defaults(&info);
    // The default for colour samples luma 2x2 against 1x1 chroma; lowering luma to 1x1 gives all
    // components full resolution.
    if (encoding.fullChroma) {
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    if (!encoding.jfif)
        info.write_JFIF_header = FALSE;
    jpeg_set_quality(&info, encoding.quality, TRUE);
    if (encoding.rgbColorSpace && components == 3)
        jpeg_set_colorspace(&info, JCS_RGB);
    // The scan script is built from the current colour space, so this comes after
    // jpeg_set_colorspace.
    if (encoding.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = encoding.arithmetic ? TRUE : FALSE;
    info.restart_interval = static_cast<unsigned>(encoding.restartInterval);
    info.optimize_coding = encoding.optimizeCoding ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress, which writes the APP0, and
    // the first scanline.
    if (!encoding.app1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, encoding.app1.data(),
                          static_cast<unsigned>(encoding.app1.size()));
    for (const auto& segment : encoding.segments)
        jpeg_write_marker(&info, segment.first, segment.second.data(),
                          static_cast<unsigned>(segment.second.size()));
    // jpeg_write_scanlines advances next_scanline, which ends the loop; the one row buffer is
    // refilled each time.
    while (info.next_scanline < info.image_height) {
        fillRow(static_cast<int>(info.next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(int width, int height, int components, const RowFiller& fillRow,
                                     const JpegEncoding& encoding) {
    // Owned here rather than in Compress, so a longjmp skips no destructor.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = InitJpegErrors(errors);
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    const bool ok =
        Compress(info, width, height, components, fillRow, encoding, row.data(), &output, &outputSize);
    // Runs after success and failure alike. It releases libjpeg's own memory but not the output
    // buffer, which is freed separately below.
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes;
    if (ok) {
        bytes.assign(output, output + outputSize);
        bytes.insert(bytes.end(), encoding.trailer.begin(), encoding.trailer.end());
    }
    std::free(output);
    if (!ok)
        throw std::runtime_error("test photo could not be encoded");
    return bytes;
}

std::vector<std::uint8_t> MakePhoto(const PhotoSpec& spec) {
    JpegEncoding encoding;
    encoding.quality = spec.quality;
    encoding.progressive = spec.progressive;
    return MakePhoto(spec, encoding);
}

std::vector<std::uint8_t> MakePhoto(const PhotoSpec& spec, const JpegEncoding& encoding) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(
        spec.width, spec.height, spec.grayscale ? 1 : 3,
        [&](int y, std::uint8_t* row) {
            for (int x = 0; x < spec.width; ++x) {
                // The max keeps a picture one pixel wide or high from dividing by zero.
                const double fx = static_cast<double>(x) / std::max(1, spec.width - 1);
                const double fy = static_cast<double>(y) / std::max(1, spec.height - 1);
                // Adds at most 20 either way, so red runs from 40 to 230 and gray from 20 to 230.
                const double texture = 20.0 * std::sin(x * 0.37) * std::cos(y * 0.23);
                auto clamp = [](double v) {
                    return static_cast<JSAMPLE>(std::lround(std::min(255.0, std::max(0.0, v))));
                };
                if (spec.grayscale) {
                    row[x] = clamp(40 + 170 * fx + texture);
                } else {
                    row[3 * x + 0] = clamp(60 + 150 * fx + texture);
                    row[3 * x + 1] = clamp(80 + 120 * fy - texture);
                    row[3 * x + 2] = clamp(140 - 90 * fx + 60 * fy);
                }
            }
        },
        encoding);

    if (spec.exif) {
        const auto segment =
            MakeExifSegment(spec.dateTimeOriginal, spec.orientation, spec.dateTimeDigitized, spec.dateTime);
        // Offset 2 is just past the start-of-image marker, so this block precedes the JFIF segment
        // and any encoding.app1.
        bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also makes the write fail, so one check covers both.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void SetModifiedLocal(const std::string& path, int year, int month, int day, int hour, int minute,
                      int second) {
    std::tm local{};
    // tm counts years from 1900 and months from 0: March 2023 becomes 123 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime decide whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const timeval times[2] = {{when, 0}, {when, 0}};
    if (::utimes(path.c_str(), times) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take raw bytes without skipping whitespace; an empty file gives an
    // empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeTempFolder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so the string then holds the real folder name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Errors are dropped through the error_code overload, so cleaning up cannot fail a test; a path
// that does not exist is fine.
void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace stampora::testing
