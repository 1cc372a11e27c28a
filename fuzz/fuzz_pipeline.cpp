// SPDX-License-Identifier: GPL-3.0-or-later
// One photo through load -> EXIF date and orientation -> decode -> upright -> stamp -> encode,
// all in memory, with a small pixel cap. The same steps as PhotoJob, minus the files. What comes
// out must be a JPEG that decodes again to the upright picture's size.

#include "datetext/datetext.h"
#include "exif/exif.h"
#include "draw/drawstamp.h"
#include "jpeg/jpegpicture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Big enough for every seed and for odd sampling factors, small enough to keep runs fast.
constexpr std::uint64_t kFuzzMaxPixels = 256 * 256;

const char* const kCorners[] = {"lefttop", "righttop", "leftbottom", "rightbottom"};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static stampora::DateTextContext context(stampora::LocaleInfo::English());

    stampora::JpegPicture picture;
    picture.SetMaxPixels(kFuzzMaxPixels);
    try {
        picture.LoadFromMemory(std::vector<std::uint8_t>(data, data + size));
    } catch (const std::runtime_error&) {
        return 0;
    }

    // The date text and orientation, as PhotoJob::MakeDateText reads them.
    stampora::TExif exif;
    std::string dateText;
    int orientation = 1;
    try {
        exif.ReadExifFromMemory(data, size);
        if (exif.Info().ExifFound)
            orientation = exif.Info().Orientation;
        dateText = stampora::DateTextFromExif(exif.Info().ExifFound, exif.Info().DateTimeOriginal,
                                              "dd.mm.yyyy hh:nn", context);
    } catch (const std::runtime_error&) {
        dateText = "31.12.1999 23:59";  // the run would stop here; stamp something anyway
    }

    try {
        picture.Decode();
    } catch (const std::runtime_error&) {
        return 0;
    }
    const bool progressive = picture.Progressive();
    if (orientation >= 2 && orientation <= 8)
        picture.AssignBitmap(stampora::OrientUpright(picture.Bitmap(), orientation));
    const int width = picture.Width();
    const int height = picture.Height();

    stampora::StampStyle style;
    style.datePos = kCorners[size % 4];
    style.colorDate =
        size % 7 == 0 ? -2147483643 : 0x00FFFFFF & static_cast<std::int32_t>(size * 2654435761u);
    style.font = "DejaVu Sans";
    const stampora::StampPainter painter(style, stampora::StampMarginFor(height), 96);
    painter.Draw(picture.Bitmap(), dateText, painter.Measure(dateText));

    picture.SetQuality(static_cast<std::uint8_t>(size));
    picture.Compress();
    if (picture.Progressive() != progressive)
        Fail("progressive flag lost");

    stampora::JpegPicture again;
    again.LoadFromMemory(picture.Bytes());
    again.Decode();
    if (again.Width() != width || again.Height() != height)
        Fail("encoded picture has another size");
    return 0;
}
