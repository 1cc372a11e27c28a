// SPDX-License-Identifier: GPL-3.0-or-later
#include "testjpeg.h"

#include "libjpegerrors.h"
#include "photofixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

namespace stampora::test {
namespace {

// Builds small JPEGs from one computed pattern and reads encoded files back for checking, with
// helpers for marker lists, file bytes and a temporary folder. MakeJpeg fills a packed pixel
// buffer from PatternAt and hands it to EncodeJpeg row by row. Read owns the libjpeg state and
// calls this function, which fills the ReadBack; the error manager has to be in info.err before
// that call, because a libjpeg failure leaves through its jump buffer.
bool DecodeWithLibjpeg(jpeg_decompress_struct& info, const std::vector<std::uint8_t>& jpeg, ReadBack& out) {
    // Set before the first libjpeg call, so a failure at any later step lands here. Fields filled
    // by then stay in `out`, which belongs to the caller and outlives the jump.
    if (setjmp(stampora::testing::JpegErrorsOf(reinterpret_cast<j_common_ptr>(&info)).jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    out.width = static_cast<int>(info.image_width);
    out.height = static_cast<int>(info.image_height);
    out.components = info.num_components;
    out.progressive = info.progressive_mode != 0;
    // Other component counts leave the sampling arrays at zero. A 4:2:0 file gives 2, 2 for Y and
    // 1, 1 for Cb and Cr.
    if (info.num_components == 3) {
        out.ySampling[0] = info.comp_info[0].h_samp_factor;
        out.ySampling[1] = info.comp_info[0].v_samp_factor;
        out.cbSampling[0] = info.comp_info[1].h_samp_factor;
        out.cbSampling[1] = info.comp_info[1].v_samp_factor;
        out.crSampling[0] = info.comp_info[2].h_samp_factor;
        out.crSampling[1] = info.comp_info[2].v_samp_factor;
    }
    if (info.quant_tbl_ptrs[0] != nullptr) {
        // The table is stored in zigzag order in the file and natural order here.
        for (int i = 0; i < DCTSIZE2; ++i) out.lumaQuant.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
    }
    // Must come after jpeg_read_header, which sets its own default, and before
    // jpeg_start_decompress. Gray is expanded to three equal channels; libjpeg has no CMYK to RGB
    // conversion, so such a file ends with ok false but its size and component count filled in.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline itself, so the target row is worked out afresh on each
        // pass.
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

Rgb PatternAt(int x, int y, int width, int height) {
    // The far edge reaches exactly 255: with width 5, x = 2 gives 127 and x = 4 gives 255. The max
    // keeps a side of one pixel from dividing by zero.
    return {x * 255 / std::max(width - 1, 1), y * 255 / std::max(height - 1, 1), 60};
}

int GrayAt(int x, int y, int width, int height) {
    const Rgb c = PatternAt(x, y, width, height);
    // Runs from (0 + 0 + 60) / 3 = 20 at the top left to (255 + 255 + 60) / 3 = 190 at the bottom
    // right of a picture larger than one pixel each way.
    return (c.red + c.green + c.blue) / 3;
}

std::vector<std::uint8_t> MakeJpeg(int width, int height, Kind kind, bool progressive, int quality) {
    const int components = kind == Kind::Gray ? 1 : kind == Kind::Cmyk ? 4 : 3;
    std::vector<JSAMPLE> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = PatternAt(x, y, width, height);
            if (components == 1) {
                pixels.push_back(static_cast<JSAMPLE>(GrayAt(x, y, width, height)));
            } else if (components == 3) {
                pixels.insert(pixels.end(), {static_cast<JSAMPLE>(c.red), static_cast<JSAMPLE>(c.green),
                                             static_cast<JSAMPLE>(c.blue)});
            } else {
                // CMYK holds the complement of the colour with black left at 0, so red 255 is
                // stored as cyan 0.
                pixels.insert(pixels.end(),
                              {static_cast<JSAMPLE>(255 - c.red), static_cast<JSAMPLE>(255 - c.green),
                               static_cast<JSAMPLE>(255 - c.blue), 0});
            }
        }
    }
    stampora::testing::JpegEncoding encoding;
    encoding.quality = quality;
    encoding.progressive = progressive;
    encoding.fullChroma = kind == Kind::Colour444;
    // Rows lie back to back without padding, so row y starts at y * rowBytes.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * components;
    return stampora::testing::EncodeJpeg(
        width, height, components,
        [&](int y, std::uint8_t* row) { std::copy_n(pixels.data() + y * rowBytes, rowBytes, row); },
        encoding);
}

Rgb ReadBack::At(int x, int y) const {
    // x and y must lie inside the picture, and rgb is filled completely only when ok is true.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

ReadBack Read(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct info{};
    stampora::testing::JpegErrors errors{};
    info.err = stampora::testing::InitJpegErrors(errors);
    ReadBack out;
    out.ok = DecodeWithLibjpeg(info, jpeg, out);
    // Runs after success and failure alike; the zeroed struct lets it cope with a decompressor
    // that was never fully created.
    jpeg_destroy_decompress(&info);
    return out;
}

std::vector<int> HeaderMarkers(const std::vector<std::uint8_t>& jpeg) {
    std::vector<int> markers;
    std::size_t at = 2;  // after SOI
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        markers.push_back(marker);
        // The scan marker is listed too, then the walk ends, since entropy-coded data follows that
        // scan's header and has no segment lengths.
        if (marker == 0xDA)
            break;
        // The big-endian length counts its own two bytes but not the marker's, hence the extra 2:
        // length 0x0010 moves on by 18.
        at += 2 + (static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return markers;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("test fixture could not be written: " + path.string());
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stampora-jpeg-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real folder name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare against a plain list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace stampora::test
