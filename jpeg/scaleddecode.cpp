// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/scaleddecode.h"

#include "jpeg/jpegcodec.h"
#include "jpeg/jpegpicture.h"
#include "jpeg/jpegprecheck.h"
#include "jpeg/libjpegglue.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace stampora::jpegcodec {

namespace {

// Decodes a JPEG held in memory into a 24-bit bitmap, letting libjpeg shrink it to the smallest
// number of eighths that still covers the wanted size. DecodeScaled installs the error manager,
// runs the optional precheck, then calls Start for the header and settings and ReadRows for the
// pixels, both on one ScaledSession. A libjpeg error jumps back into whichever of these two is
// running, which returns false, and Fail turns the recorded failure into an exception. A refused
// picture is no libjpeg error: Start returns true and reports it through Refusal.
enum class Refusal { None, ColourSpace, TooLarge };

// Not copyable, because `info` holds pointers to the other members; a copy would point into the
// original.
struct ScaledSession {
    jpeg_decompress_struct info{};
    libjpeg::ErrorManager errors{};
    libjpeg::ScanLimit progress{};
    libjpeg::MemorySource source{};
    ScaledSession() = default;
    ScaledSession(const ScaledSession&) = delete;
    ScaledSession& operator=(const ScaledSession&) = delete;
    // Also runs when an exception leaves DecodeScaled before Start has created the decompressor:
    // `info` is zeroed at first, and libjpeg then finds no memory manager to free.
    ~ScaledSession() { jpeg_destroy_decompress(&info); }
};

// Reads the header and sets the scale and output colour; false on a libjpeg error.
bool Start(ScaledSession& s, const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
           std::uint64_t maxPixels, Refusal& refusal) {
    // Each stage arms the jump anew, since a jump into a function that has already returned is
    // undefined. Locals here must have no destructors.
    if (setjmp(s.errors.jump))
        return false;
    jpeg_create_decompress(&s.info);
    libjpeg::InstallScanLimit(s.progress, s.info, JpegPicture::kMaxScans);
    libjpeg::InstallMemorySource(s.source, s.info, data, size);
    jpeg_read_header(&s.info, TRUE);
    const bool gray = s.info.jpeg_color_space == JCS_GRAYSCALE && s.info.num_components == 1;
    const bool colour = (s.info.jpeg_color_space == JCS_YCbCr || s.info.jpeg_color_space == JCS_RGB) &&
                        s.info.num_components == 3;
    if (!gray && !colour) {
        refusal = Refusal::ColourSpace;
        return true;
    }
    if (static_cast<std::uint64_t>(s.info.image_width) * s.info.image_height > maxPixels) {
        refusal = Refusal::TooLarge;
        return true;
    }
    // The scale and colour settings must be in place before jpeg_start_decompress, which fixes the
    // output size from them.
    s.info.scale_num = static_cast<unsigned>(ScaleEighths(
        static_cast<int>(s.info.image_width), static_cast<int>(s.info.image_height), minWidth, minHeight));
    s.info.scale_denom = 8;
    s.info.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    s.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&s.info);
    return true;
}

// Reads every row into `bitmap`, widening gray rows in place; false on a libjpeg error.
bool ReadRows(ScaledSession& s, WorkingBitmap& bitmap) {
    if (setjmp(s.errors.jump))
        return false;
    const bool gray = s.info.output_components == 1;
    while (s.info.output_scanline < s.info.output_height) {
        JSAMPROW row = bitmap.Row(static_cast<int>(s.info.output_scanline));
        jpeg_read_scanlines(&s.info, &row, 1);
        if (gray) {
            // Goes from right to left so that each gray sample is read before it is overwritten.
            // For width 3, x = 2 fills bytes 6 to 8, x = 1 bytes 3 to 5 and x = 0 bytes 0 to 2;
            // from the left, x = 0 would destroy samples 1 and 2.
            for (int x = bitmap.width - 1; x >= 0; --x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = row[x];
        }
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

// The scan limit is tested first because that jump records no libjpeg message code.
[[noreturn]] void Fail(const ScaledSession& s) {
    if (s.errors.failure == libjpeg::Failure::TooManyScans)
        throw std::runtime_error("JPEG file has more than " + std::to_string(JpegPicture::kMaxScans) +
                                 " scans");
    throw JpegError(Release6MessageCode(s.errors.pub.msg_code));
}

}  // namespace

// Rounds up as libjpeg does for its scaled size. For 4000 x 3000 with at least 1000 x 700 wanted,
// n = 1 gives 500 x 375, too small, and n = 2 gives 1000 x 750, so the result is 2.
int ScaleEighths(int width, int height, int minWidth, int minHeight) {
    for (int n = 1; n < 8; ++n) {
        const long long w = (static_cast<long long>(width) * n + 7) / 8;
        const long long h = (static_cast<long long>(height) * n + 7) / 8;
        if (w >= minWidth && h >= minHeight)
            return n;
    }
    // Full size is the ceiling: a picture smaller than the wanted size is not enlarged.
    return 8;
}

WorkingBitmap DecodeScaled(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
                           std::uint64_t maxPixels, Precheck precheck) {
    ScaledSession s;
    libjpeg::InstallErrors(s.errors, s.info);
    if (size == 0)
        throw JpegError(Release6MessageCode(JERR_INPUT_EMPTY));
    if (precheck == Precheck::Run)
        jpegprecheck::CheckBeforeDecode(data, size, maxPixels);
    Refusal refusal = Refusal::None;
    if (!Start(s, data, size, minWidth, minHeight, maxPixels, refusal))
        Fail(s);
    if (refusal != Refusal::None) {
        // The full-size decoder refuses the same pictures before decoding anything: its message.
        Decode(data, size, maxPixels);
        throw std::logic_error("refused picture decoded");
    }
    WorkingBitmap bitmap;
    // The output size is known only after Start. The bitmap is allocated here, outside the stages,
    // so that no longjmp can skip its destructor.
    bitmap.AllocateForOverwrite(static_cast<int>(s.info.output_width), static_cast<int>(s.info.output_height),
                                24);
    if (!ReadRows(s, bitmap))
        Fail(s);
    return bitmap;
}

}  // namespace stampora::jpegcodec
