// SPDX-License-Identifier: GPL-3.0-or-later
// The lossless stamp's coefficient round trip, with a small pixel cap: the cheap refusals, the
// coefficients read (spliced where the photo allows, else whole), one region decoded, drawn on and
// put back, the file written. A photo read whole must come out as a JPEG that libjpeg reads without
// a warning, at the photo's size.

#include "jpeg/jpegprecheck.h"
#include "lossless/losslessjpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr std::uint64_t kFuzzMaxPixels = 256 * 256;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Errors {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
};

[[noreturn]] void OnError(j_common_ptr codec) {
    std::longjmp(reinterpret_cast<Errors*>(codec->err)->jump, 1);
}

void OnMessage(j_common_ptr codec, int level) {
    if (level < 0)
        ++codec->err->num_warnings;
}

// Reads every coefficient of `bytes`; false on an error or a warning. Width and height are set.
bool ReadsCleanly(jpeg_decompress_struct& info, const std::vector<std::uint8_t>& bytes, int& width,
                  int& height) {
    if (setjmp(reinterpret_cast<Errors*>(info.err)->jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_read_coefficients(&info);
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    return info.err->num_warnings == 0;
}

// Stamps a box of the picture; false when the photo is not handled so (or its data cannot be
// spliced, when `splice`).
bool RoundTrip(const std::uint8_t* data, std::size_t size, bool splice, std::size_t seed) {
    stampora::lossless::CoefficientPicture picture;
    std::string reason;
    if (!picture.Read(data, size, kFuzzMaxPixels, 500, reason, splice))
        return false;
    const int width = picture.Width(), height = picture.Height();
    // A box at the bottom right corner, where the stamp goes by default.
    const int boxWidth = std::min(width, 24 + static_cast<int>(seed % 7));
    const int boxHeight = std::min(height, 12 + static_cast<int>(seed % 5));
    const stampora::lossless::PixelRect region =
        picture.Widened({width - boxWidth, height - boxHeight, boxWidth, boxHeight});
    const stampora::WorkingBitmap before = picture.DecodeRegion(region);
    stampora::WorkingBitmap after = before;
    for (int y = 0; y < after.height; ++y) {
        std::uint8_t* row = after.Row(y);
        const int bytesPerPixel = after.bitsPerPixel / 8;
        for (int x = 0; x < after.width; ++x)
            if ((x + y + static_cast<int>(seed)) % 3 == 0)
                std::fill(row + x * bytesPerPixel, row + (x + 1) * bytesPerPixel, (x ^ y) & 1 ? 0 : 255);
    }
    picture.ApplyChanges(before, after);
    std::vector<std::uint8_t> out;
    if (!picture.Write({}, out, reason))
        return true;
    if (picture.Spliced())
        return true;  // the data outside the region was copied, not checked
    jpeg_decompress_struct info{};
    Errors errors;
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnError;
    errors.pub.emit_message = OnMessage;
    info.err = &errors.pub;
    int outWidth = 0, outHeight = 0;
    const bool clean = ReadsCleanly(info, out, outWidth, outHeight);
    jpeg_destroy_decompress(&info);
    if (!clean)
        Fail("the written file is not clean JPEG data");
    if (outWidth != width || outHeight != height)
        Fail("the written file has another size");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        stampora::jpegprecheck::CheckBeforeDecode(data, size, kFuzzMaxPixels);
    } catch (const std::runtime_error&) {
        return 0;
    }
    try {
        RoundTrip(data, size, true, size);
    } catch (const stampora::lossless::SpliceDeclined&) {
        try {
            RoundTrip(data, size, false, size);
        } catch (const std::runtime_error&) {}
    } catch (const std::runtime_error&) {}
    return 0;
}
