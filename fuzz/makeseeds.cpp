// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz seed corpus: small JPEG photos with EXIF blocks in both byte orders (every tag
// the reader knows), progressive and grayscale photos, and a photo without EXIF; for the splice,
// small baseline photos of every common sampling, with restart markers and with tables made for
// the picture.
// Usage: fuzz_makeseeds FOLDER   (writes FOLDER/exif/*, FOLDER/pipeline/*, FOLDER/lossless/* and
// FOLDER/splice/*)

#include "libjpegerrors.h"
#include "heiffixtures.h"
#include "photofixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using stampora::testing::MakePhoto;
using stampora::testing::PhotoSpec;

// One IFD entry before layout: its data is placed in the value field or in the data area.
struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes data;
};

// Holds nothing but the byte order. The field makers encode their numbers in that order at once
// and Build copies those bytes unchanged, so fields must be made and laid out by writers of the
// same order.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : bigEndian_(bigEndian) {}

    // Only the low 16 bits of `v` are written; higher bits are dropped without notice.
    void Put16(Bytes& out, std::uint32_t v) const {
        if (bigEndian_) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        } else {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    // Both the halves and the bytes inside them follow the byte order: 0x01020304 becomes 01 02 03
    // 04 in big-endian and 04 03 02 01 in little-endian form.
    void Put32(Bytes& out, std::uint32_t v) const {
        if (bigEndian_) {
            Put16(out, v >> 16);
            Put16(out, v & 0xFFFF);
        } else {
            Put16(out, v & 0xFFFF);
            Put16(out, v >> 16);
        }
    }

    // The count includes the terminating zero, as TIFF asks: a date such as "2019:07:14 18:03:59"
    // has 19 characters and gets the count 20.
    Field Ascii(std::uint16_t tag, const std::string& text) const {
        Bytes data(text.begin(), text.end());
        data.push_back(0);
        return {tag, 2, static_cast<std::uint32_t>(data.size()), data};
    }
    // Makes two bytes only. Build pads them at the end, so the value stands at the start of its
    // four-byte field in both byte orders, where TIFF readers look for it.
    Field Short(std::uint16_t tag, std::uint32_t value) const {
        Bytes data;
        Put16(data, value);
        return {tag, 3, 1, data};
    }
    Field Long(std::uint16_t tag, std::uint32_t value) const {
        Bytes data;
        Put32(data, value);
        return {tag, 4, 1, data};
    }
    // Type 5 is the unsigned rational and type 10 the signed one. Both are two 32-bit numbers, so
    // a negative numerator is passed as its two's complement: 0xFFFFFFF8 for -8. The count is 1
    // although the data has eight bytes.
    Field Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator,
                   std::uint16_t type = 5) const {
        Bytes data;
        Put32(data, numerator);
        Put32(data, denominator);
        return {tag, type, 1, data};
    }
    // Here the count is the number of bytes, and no terminating zero is added.
    Field Undefined(std::uint16_t tag, const Bytes& data) const {
        return {tag, 7, static_cast<std::uint32_t>(data.size()), data};
    }

    // TIFF header, IFD0 at offset 8, the sub-IFD right after it, then the values that do not fit
    // in their fields. IFD0 gets an ExifIFDPointer entry last when `sub` is not empty.
    Bytes Build(std::vector<Field> ifd0, const std::vector<Field>& sub) const {
        // An IFD is a two-byte entry count, twelve bytes for each entry and a four-byte offset of
        // the next IFD: 18 bytes for one entry.
        const auto ifdSize = [](std::size_t n) { return static_cast<std::uint32_t>(2 + 12 * n + 4); };
        // The pointer entry itself lengthens IFD0, so it has to be counted before the sub-IFD's
        // offset is worked out.
        const std::size_t ifd0Count = ifd0.size() + (sub.empty() ? 0 : 1);
        const std::uint32_t subOffset = 8 + ifdSize(ifd0Count);
        // TIFF wants the entries of an IFD in ascending tag order and nothing here sorts them. The
        // callers must list fields in that order, and those of IFD0 must have tags below 0x8769
        // when there is a sub-IFD.
        if (!sub.empty())
            ifd0.push_back(Long(0x8769, subOffset));
        // Fixed before a byte is written: it must equal the length of `out` when the area is
        // appended at the end, or the stored offsets point to the wrong place.
        std::uint32_t dataOffset = subOffset + (sub.empty() ? 0 : ifdSize(sub.size()));

        Bytes out = bigEndian_ ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
        Put32(out, 8);
        Bytes area;
        // Both IFDs put their long values into the same `area`, so the offsets of the second
        // continue where the first one stopped.
        const auto putIfd = [&](const std::vector<Field>& fields) {
            Put16(out, static_cast<std::uint32_t>(fields.size()));
            for (const Field& f : fields) {
                Put16(out, f.tag);
                Put16(out, f.type);
                Put32(out, f.count);
                // TIFF keeps a value of up to four bytes in the entry itself; for a longer one the
                // entry holds its offset from the start of the TIFF header.
                if (f.data.size() <= 4) {
                    Bytes field = f.data;
                    field.resize(4, 0);
                    out.insert(out.end(), field.begin(), field.end());
                } else {
                    Put32(out, dataOffset + static_cast<std::uint32_t>(area.size()));
                    area.insert(area.end(), f.data.begin(), f.data.end());
                    // Values start on even offsets. "BigCam" with its zero has 7 bytes and takes
                    // 8; the count in the entry stays 7.
                    if (area.size() % 2)
                        area.push_back(0);
                }
            }
            Put32(out, 0);  // no next IFD
        };
        // The order of writing must match the offsets computed above: IFD0, the sub-IFD, then the
        // values.
        putIfd(ifd0);
        if (!sub.empty())
            putIfd(sub);
        out.insert(out.end(), area.begin(), area.end());
        return out;
    }

private:
    bool bigEndian_;
};

// The segment length counts its own two bytes, the six of the identifier and the TIFF data, but
// not the marker FF E1. It is a 16-bit field, so `tiff` may have at most 65535 - 8 = 65527 bytes.
Bytes App1(const Bytes& tiff) {
    Bytes segment = {0xFF, 0xE1};
    const std::size_t length = 2 + 6 + tiff.size();
    segment.push_back(static_cast<std::uint8_t>(length >> 8));
    segment.push_back(static_cast<std::uint8_t>(length & 0xFF));
    const char id[] = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), id, id + 6);
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// Every tag the reader knows, with plausible camera values.
Bytes FullExif(bool bigEndian, int orientation, const std::string& date) {
    const TiffWriter w(bigEndian);
    // The tags ascend, here and in the sub-IFD below, because Build writes the fields in the order
    // given.
    std::vector<Field> ifd0 = {
        w.Ascii(0x010E, "Fuzz seed"), w.Ascii(0x010F, bigEndian ? "BigCam" : "LittleCam"),
        w.Ascii(0x0110, "Model 7"),   w.Short(0x0112, static_cast<std::uint32_t>(orientation)),
        w.Rational(0x011A, 72, 1),    w.Rational(0x011B, 72, 1),
        w.Ascii(0x0131, "makeseeds"), w.Ascii(0x0132, date),
        w.Ascii(0x013B, "Nobody"),    w.Ascii(0x8298, "(c) nobody"),
    };
    std::vector<Field> sub = {
        w.Rational(0x829A, 1, 250), w.Rational(0x829D, 28, 10),
        w.Short(0x8822, 2),         w.Short(0x8827, 400),
        w.Ascii(0x9003, date),      w.Ascii(0x9004, date),
        w.Rational(0x9102, 4, 1),   w.Rational(0x9201, 0xFFFFFFF8u, 1, 10),  // SRATIONAL -8: a long exposure
        w.Rational(0x9202, 30, 10), w.Rational(0x9205, 28, 10),
        w.Short(0x9207, 5),         w.Short(0x9208, 1),
        w.Short(0x9209, 0x19),      w.Undefined(0x9286, Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'}),
        w.Short(0xA002, 48),        w.Long(0xA003, 32),
    };
    return App1(w.Build(ifd0, sub));
}

// Only a date, as small cameras write it.
Bytes DateOnlyExif(bool bigEndian, const std::string& date) {
    const TiffWriter w(bigEndian);
    // IFD0 then holds the pointer alone. It takes bytes 8 to 25, the sub-IFD 26 to 43, and the 20
    // bytes of the date start at 44, which makes 64 bytes of TIFF data and a segment length of 72.
    return App1(w.Build({}, {w.Ascii(0x9003, date)}));
}

// Puts the segment right behind the two-byte SOI marker that opens a JPEG file, ahead of the
// segments already there. `photo` must have at least those two bytes.
Bytes WithSegment(Bytes photo, const Bytes& segment) {
    photo.insert(photo.begin() + 2, segment.begin(), segment.end());
    return photo;
}

PhotoSpec Spec(int width, int height, bool grayscale, bool progressive) {
    PhotoSpec spec;
    spec.width = width;
    spec.height = height;
    spec.grayscale = grayscale;
    spec.progressive = progressive;
    spec.quality = 50;
    // The photos that are to carry EXIF get it from WithSegment instead, with the byte order and
    // tags chosen in main.
    spec.exif = false;
    return spec;
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The tests run from left to right, so a file that did not open is never written to. Closing
    // is tested too, since buffered bytes may reach the disk only then and a full disk would
    // otherwise go unseen.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// A baseline photo for the splice: its luma sampled `lumaH` x `lumaV` times the chroma's.
struct Baseline {
    // With the default 2 x 2 sampling an MCU covers 16 x 16 pixels, so 40 x 24 is two and a half
    // MCUs wide and one and a half high.
    int width = 40, height = 24;
    bool gray = false;
    int lumaH = 2, lumaV = 2;
    int quality = 75;
    // Counted in MCUs; 0 writes no restart markers.
    int restartInterval = 0;
    bool optimise = false;
    enum Picture { Smooth, Noise, Checkerboard } picture = Smooth;
};

// Fills `width` interleaved pixels of one or three samples. The result depends on nothing but the
// settings and `y`, so each run of the program gives the same pictures.
void FillRow(const Baseline& b, int y, std::uint8_t* row) {
    const int components = b.gray ? 1 : 3;
    // The noise starts anew in each row from a state made of the row number. The arithmetic is
    // unsigned, where wrapping past 32 bits is well defined.
    std::uint32_t state = static_cast<std::uint32_t>(y) * 2654435761u + 7u;
    for (int x = 0; x < b.width; ++x)
        for (int c = 0; c < components; ++c) {
            int value = 0;
            switch (b.picture) {
            case Baseline::Smooth:
                value = 40 + (x * 150 / b.width) + c * 30 +
                        static_cast<int>(20.0 * std::sin(x * 0.37 + c) * std::cos(y * 0.23));
                break;
            case Baseline::Noise:
                // The top byte is taken because the low bits of such a generator repeat after
                // short cycles.
                state = state * 1664525u + 1013904223u;
                value = static_cast<int>(state >> 24);
                break;
            case Baseline::Checkerboard:
                // The same value goes to all components, so the picture is grey and its detail
                // lies in the luma alone, changing at every pixel.
                value = (x + y) % 2 ? 160 : 96;
                break;
            }
            // The smooth picture can pass 255: in the last column of a 40 pixel wide row the third
            // component reaches 40 + 146 + 60 = 246 before the wave adds up to 20. Without the
            // limit it would wrap round to black.
            row[x * components + c] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
}

// Runs libjpeg's compressor; false when it reported an error. No C++ object with a destructor
// lives in this frame, so leaving it through longjmp is safe.
bool CompressBaseline(jpeg_compress_struct& info, const Baseline& b, std::uint8_t* row,
                      unsigned char** output, unsigned long* outputSize) {
    // Set before the first libjpeg call, because an error in any of them jumps back here. The
    // error handler must already be in `info.err`, which jpeg_create_compress leaves as it is.
    if (setjmp(stampora::testing::JpegErrorsOf(reinterpret_cast<j_common_ptr>(&info)).jump) != 0)
        return false;
    jpeg_create_compress(&info);
    // With a null pointer and size 0 coming in, libjpeg allocates the buffer itself and enlarges
    // it as needed. It belongs to the caller, who frees it.
    jpeg_mem_dest(&info, output, outputSize);
    info.image_width = static_cast<JDIMENSION>(b.width);
    info.image_height = static_cast<JDIMENSION>(b.height);
    info.input_components = b.gray ? 1 : 3;
    info.in_color_space = b.gray ? JCS_GRAYSCALE : JCS_RGB;
    // Reads the colour space set above and resets sampling, quality, restart interval and coding,
    // so it has to stand between the two groups of settings.
    jpeg_set_defaults(&info);
    // Only the first component is changed. The chroma components keep the 1 x 1 of the defaults,
    // which makes these factors the ratio of luma to chroma.
    info.comp_info[0].h_samp_factor = b.lumaH;
    info.comp_info[0].v_samp_factor = b.lumaV;
    // TRUE limits the quantisation values to 255, as baseline JPEG requires.
    jpeg_set_quality(&info, b.quality, TRUE);
    info.restart_interval = static_cast<unsigned>(b.restartInterval);
    // libjpeg then collects statistics over the whole picture before it writes, and the Huffman
    // tables have codes only for symbols that occur.
    info.optimize_coding = b.optimise ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances `next_scanline`, which both ends the loop and tells FillRow
    // which row is due.
    while (info.next_scanline < info.image_height) {
        FillRow(b, static_cast<int>(info.next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Flushes the last bytes and sets the final pointer and size; before this call neither is to
    // be relied on.
    jpeg_finish_compress(&info);
    return true;
}

Bytes EncodeBaseline(const Baseline& b) {
    // Room for three components, which is more than a grey row needs. It lives here and not in
    // CompressBaseline, because a longjmp out of that frame would skip its destructor.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(b.width) * 3);
    // Zeroed so that jpeg_destroy_compress finds nothing to release if the compressor could not
    // even be created.
    jpeg_compress_struct info{};
    stampora::testing::JpegErrors errors{};
    info.err = stampora::testing::InitJpegErrors(errors);
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    const bool ok = CompressBaseline(info, b, row.data(), &output, &outputSize);
    // Runs after success and failure alike. It releases libjpeg's own memory but not the output
    // buffer, which std::free takes below once the bytes are copied.
    jpeg_destroy_compress(&info);
    Bytes bytes;
    if (ok)
        bytes.assign(output, output + outputSize);
    std::free(output);
    if (!ok) {
        std::fprintf(stderr, "a splice seed could not be encoded\n");
        std::exit(1);
    }
    return bytes;
}

// Starts from the defaults, so each seed names only what differs. The parameter is a plain
// function pointer: a lambda passed here cannot capture anything.
Baseline With(void (*change)(Baseline&)) {
    Baseline b;
    change(b);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::vector<std::pair<std::string, Bytes>> photos = {
        {"exif-le-baseline.jpg",
         WithSegment(MakePhoto(Spec(24, 16, false, false)), FullExif(false, 6, "2019:07:14 18:03:59"))},
        {"exif-be-baseline.jpg",
         WithSegment(MakePhoto(Spec(16, 24, false, false)), FullExif(true, 3, "2001:02:28 00:00:01"))},
        {"exif-be-progressive.jpg",
         WithSegment(MakePhoto(Spec(24, 16, false, true)), DateOnlyExif(true, "1999:12:31 23:59:59"))},
        {"exif-le-gray.jpg",
         WithSegment(MakePhoto(Spec(16, 16, true, false)), DateOnlyExif(false, "2024:02:29 12:00:00"))},
        {"gray-progressive.jpg", MakePhoto(Spec(16, 8, true, true))},
        {"no-exif.jpg", MakePhoto(Spec(8, 8, false, false))},
    };
    for (const char* target : {"exif", "pipeline", "lossless"}) {
        // Makes missing parent folders as well and accepts a folder that already exists; files of
        // the same name are overwritten.
        std::filesystem::create_directories(root / target);
        for (const auto& [name, bytes] : photos) Write(root / target / name, bytes);
    }
    // The codings the lossless stamp keeps: arithmetic, restart markers.
    stampora::testing::JpegEncoding arithmetic;
    arithmetic.arithmetic = true;
    Write(root / "lossless" / "arithmetic.jpg", MakePhoto(Spec(24, 16, false, false), arithmetic));
    // The same settings are used again, so this photo is both arithmetic and progressive.
    arithmetic.progressive = true;
    Write(root / "lossless" / "arithmetic-progressive.jpg", MakePhoto(Spec(16, 16, true, true), arithmetic));
    stampora::testing::JpegEncoding restart;
    restart.restartInterval = 1;
    Write(root / "lossless" / "restart-markers.jpg", MakePhoto(Spec(32, 16, false, false), restart));

    // The splice: sizes that are no multiple of the MCU, so the last MCU column and row are partial.
    const std::vector<std::pair<std::string, Baseline>> baselines = {
        {"420.jpg", Baseline{}},
        {"422.jpg", With([](Baseline& b) { b.lumaV = 1; })},
        {"440.jpg", With([](Baseline& b) { b.lumaH = 1, b.width = 24, b.height = 40; })},
        {"444.jpg", With([](Baseline& b) { b.lumaH = b.lumaV = 1, b.width = 20, b.quality = 90; })},
        {"411.jpg", With([](Baseline& b) { b.lumaH = 4, b.lumaV = 1, b.width = 72, b.height = 16; })},
        {"gray.jpg", With([](Baseline& b) { b.gray = true, b.lumaH = b.lumaV = 1; })},
        // One component sampled 2 x 2: its MCU is one block, its iMCU four.
        {"gray-sampled-2x2.jpg", With([](Baseline& b) { b.gray = true; })},
        {"gray-restart-2.jpg",
         With([](Baseline& b) { b.gray = true, b.lumaH = b.lumaV = 1, b.restartInterval = 2; })},
        {"420-restart-1.jpg", With([](Baseline& b) { b.restartInterval = 1; })},
        {"422-restart-2.jpg", With([](Baseline& b) { b.lumaV = 1, b.restartInterval = 2; })},
        {"420-optimised.jpg", With([](Baseline& b) { b.optimise = true; })},
        {"444-optimised-restart-3.jpg",
         With([](Baseline& b) { b.lumaH = b.lumaV = 1, b.optimise = true, b.restartInterval = 3; })},
        {"gray-optimised.jpg",
         With([](Baseline& b) { b.gray = true, b.lumaH = b.lumaV = 1, b.optimise = true; })},
        // Every coefficient non-zero, and long runs of zeros coded with ZRL.
        {"444-noise-q100.jpg", With([](Baseline& b) {
             b.lumaH = b.lumaV = 1, b.width = b.height = 16, b.quality = 100, b.picture = Baseline::Noise;
         })},
        {"420-checkerboard-optimised.jpg", With([](Baseline& b) {
             b.width = 32, b.height = 16, b.optimise = true, b.picture = Baseline::Checkerboard;
         })},
    };
    std::filesystem::create_directories(root / "splice");
    for (const auto& [name, b] : baselines) Write(root / "splice" / name, EncodeBaseline(b));

    // The HEIF reader: small files of every kind it meets.
    using stampora::testing::HeifSpec;
    // The turned photo has different values for `orientation` (6) and `exifOrientation` (8), so
    // taking one for the other changes the result.
    const std::vector<std::pair<std::string, HeifSpec>> heifs = {
        {"plain.heic", HeifSpec{.width = 32, .height = 24}},
        {"turned-exif.heic", HeifSpec{.width = 32,
                                      .height = 24,
                                      .orientation = 6,
                                      .dateTimeOriginal = "2021:06:15 10:20:30",
                                      .exifOrientation = 8}},
        {"mirrored.heic", HeifSpec{.width = 32, .height = 24, .orientation = 5}},
        {"odd-grid.heic", HeifSpec{.width = 33, .height = 23}},
        {"alpha.heic", HeifSpec{.width = 32, .height = 24, .alpha = true}},
        {"tenbit.heic", HeifSpec{.width = 32, .height = 24, .bitDepth = 10}},
        {"thumbnail.heic", HeifSpec{.width = 64, .height = 48, .thumbnail = 16}},
        {"plain.avif", HeifSpec{.width = 32, .height = 24, .avif = true}},
        {"p3.avif", HeifSpec{.width = 32, .height = 24, .avif = true, .nclxPrimaries = 12}},
    };
    std::filesystem::create_directories(root / "heif");
    for (const auto& [name, spec] : heifs) Write(root / "heif" / name, stampora::testing::MakeHeif(spec));
    return 0;
}
