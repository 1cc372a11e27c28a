// SPDX-License-Identifier: GPL-3.0-or-later
#include "heiffixtures.h"

#include "photofixtures.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace stampora::testing {

namespace {

// Encodes a synthetic picture as HEIF or AVIF bytes in memory, with the depth, alpha, colour
// profiles, orientation, thumbnail and Exif data that a HeifSpec asks for. MakeHeif fills the
// pixels from HeifTestColour, which a caller can also use to work out the expected colours, and
// collects the finished file through WriteToVector. Check turns a libheif error into an exception,
// so each raw handle goes into an owning pointer right after the call that made it, and a later
// throw still releases it.
void Check(const heif_error& error) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("libheif: ") + error.message);
}

// Appends instead of assigning, so the output stays whole even if it arrives in several pieces.
// userdata must be the byte vector that is passed to heif_context_write.
heif_error WriteToVector(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

// Red rises from 30 to 220 to the right and green likewise downwards, while blue is 220 only in
// the top left quarter, so a turned or mirrored picture can be told apart. In a picture 101 wide,
// x = 50 gives red 30 + 50 * 190 / 100 = 125. The max() avoids dividing by zero when a side is one
// pixel long.
void HeifTestColour(int x, int y, int width, int height, std::uint8_t rgb[3]) {
    rgb[0] = static_cast<std::uint8_t>(30 + x * 190 / std::max(1, width - 1));
    rgb[1] = static_cast<std::uint8_t>(30 + y * 190 / std::max(1, height - 1));
    rgb[2] = (x < width / 2 && y < height / 2) ? 220 : 40;
}

std::vector<std::uint8_t> MakeHeif(const HeifSpec& spec) {
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                         heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    Check(heif_context_get_encoder_for_format(
        context.get(), spec.avif ? heif_compression_AV1 : heif_compression_HEVC, &rawEncoder));
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    if (spec.lossless) {
        Check(heif_encoder_set_lossless(encoder.get(), 1));
        // Lossless coding alone is not enough: with reduced chroma resolution neighbouring pixels
        // would share colour values and no longer decode as they were.
        Check(heif_encoder_set_parameter(encoder.get(), "chroma", "444"));
    } else {
        Check(heif_encoder_set_lossy_quality(encoder.get(), 90));
    }

    const bool deep = spec.bitDepth > 8;
    const heif_chroma chroma =
        deep ? (spec.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (spec.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    Check(heif_image_create(spec.width, spec.height, heif_colorspace_RGB, chroma, &rawImage));
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    Check(
        heif_image_add_plane(image.get(), heif_channel_interleaved, spec.width, spec.height, spec.bitDepth));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = spec.alpha ? 4 : 3;
    for (int y = 0; y < spec.height; ++y) {
        // libheif chooses the stride, which may be larger than the packed row, so rows are not
        // assumed to follow one another directly.
        std::uint8_t* row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < spec.width; ++x) {
            // Alpha is 0 in the left half and 255 in the right. HeifTestColour overwrites only the
            // first three bytes, so the alpha set here survives.
            std::uint8_t rgba[4] = {0, 0, 0, static_cast<std::uint8_t>(x < spec.width / 2 ? 0 : 255)};
            HeifTestColour(x, y, spec.width, spec.height, rgba);
            for (int c = 0; c < channels; ++c) {
                if (deep) {
                    // Scales 0..255 to 0..1023, the range of a 10-bit sample, and stores it low
                    // byte first as the LE chroma formats require: 220 becomes 882, or 0x372,
                    // written as 0x72, 0x03.
                    const unsigned value = rgba[c] * 1023u / 255u;
                    row[(x * channels + c) * 2] = static_cast<std::uint8_t>(value & 0xFF);
                    row[(x * channels + c) * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
                } else {
                    row[x * channels + c] = rgba[c];
                }
            }
        }
    }
    if (!spec.icc.empty())
        Check(heif_image_set_raw_color_profile(image.get(), "prof", spec.icc.data(), spec.icc.size()));
    // Zero primaries mean that no nclx profile is attached; the transfer value is then ignored.
    if (spec.nclxPrimaries != 0) {
        const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(
            heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
        Check(heif_nclx_color_profile_set_color_primaries(nclx.get(),
                                                          static_cast<std::uint16_t>(spec.nclxPrimaries)));
        Check(heif_nclx_color_profile_set_transfer_characteristics(
            nclx.get(), static_cast<std::uint16_t>(spec.nclxTransfer)));
        Check(heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), 6));
        nclx->full_range_flag = 1;
        Check(heif_image_set_nclx_color_profile(image.get(), nclx.get()));
    }

    const std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    // This orientation goes to the encoder and is separate from exifOrientation, which is written
    // only into the Exif data below, so the two may disagree on purpose.
    options->image_orientation = static_cast<heif_orientation>(spec.orientation);
    // When the spec sets both an ICC and an nclx profile, the file does not get a colour box for
    // each.
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 0;
    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle));
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        rawHandle, heif_image_handle_release);
    if (spec.thumbnail > 0) {
        heif_image_handle* thumbnail = nullptr;
        Check(heif_context_encode_thumbnail(context.get(), image.get(), handle.get(), encoder.get(),
                                            options.get(), spec.thumbnail, &thumbnail));
        // The handle can stay null after a successful call when no thumbnail was made, so it is
        // released only if present.
        if (thumbnail)
            heif_image_handle_release(thumbnail);
    }
    // Either value alone is enough to add Exif data; with neither, the file has none.
    if (!spec.dateTimeOriginal.empty() || spec.exifOrientation != 0) {
        const std::vector<std::uint8_t> segment =
            MakeExifSegment(spec.dateTimeOriginal, spec.exifOrientation);
        // The segment: marker, length, "Exif\0\0", then the TIFF data libheif wants.
        Check(heif_context_add_exif_metadata(context.get(), handle.get(), segment.data() + 10,
                                             static_cast<int>(segment.size() - 10)));
    }
    std::vector<std::uint8_t> bytes;
    heif_writer writer{1, WriteToVector};
    Check(heif_context_write(context.get(), &writer, &bytes));
    return bytes;
}

}  // namespace stampora::testing
