// SPDX-License-Identifier: GPL-3.0-or-later
#include "heif/heifpicture.h"

#include "fileio/fileio.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace stampora {

namespace {

// The longest side libjpeg writes (JPEG_MAX_DIMENSION): a taller or wider picture has no output.
constexpr int kMaxJpegSide = 65500;

// libheif's objects must go back through libheif's own functions; these deleters let the smart
// pointers do so on every way out, exceptions included.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using ImagePtr = std::unique_ptr<heif_image, ImageDeleter>;

// For calls whose failure must stop the work. The text is copied into the exception at once, and a
// null or empty message is replaced. Parts a photo can do without test the error code themselves.
void Check(const heif_error& error) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("HEIF error: ") +
                                 (error.message && *error.message ? error.message : "damaged file"));
}

// Needs four readable bytes. The bytes are widened first, because a byte of 0x80 or more shifted
// by 24 would not fit a signed int.
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// An item of size 0 gives an empty vector without asking libheif for data; a failed read throws.
std::vector<std::uint8_t> MetadataBlock(const heif_image_handle* handle, heif_item_id id) {
    std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle, id));
    if (!data.empty())
        Check(heif_image_handle_get_metadata(handle, id, data.data()));
    return data;
}

// The first metadata item of `type` (and, when given, `contentType`); empty when none.
std::vector<std::uint8_t> FirstMetadata(const heif_image_handle* handle, const char* type,
                                        std::string_view contentType = {}) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    // Only as many IDs as libheif says it filled in are used, which may be fewer than were
    // counted.
    for (int i = 0; i < listed; ++i) {
        if (!contentType.empty()) {
            // Items of the same type can hold different things, so the content type must match in
            // full. An item that has none is passed over.
            const char* content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
            if (!content || contentType != content)
                continue;
        }
        return MetadataBlock(handle, ids[i]);
    }
    return {};
}

// The Exif item: a 4-byte offset to the TIFF header, then the data. An offset past the end leaves
// nothing.
std::vector<std::uint8_t> TiffOfExifItem(const std::vector<std::uint8_t>& item) {
    if (item.size() < 4)
        return {};
    // Added in 64 bits: an offset of 0xFFFFFFFF would wrap to 3 in 32 bits and pass the test
    // below. An item that starts 00 00 00 06 and then has "Exif" and two zeros gives 10, just
    // behind that identifier.
    const std::uint64_t start = 4 + std::uint64_t{BigEndian32(item.data())};
    if (start >= item.size())
        return {};
    return std::vector<std::uint8_t>(item.begin() + static_cast<std::ptrdiff_t>(start), item.end());
}

// An embedded ICC profile wins. Without one, a profile is made from the nclx colour numbers, and
// with neither the result is empty. A failed read of the ICC profile throws, while failing to get
// the nclx one only means there is none.
std::vector<std::uint8_t> ColourProfile(const heif_image_handle* handle) {
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle); size > 0) {
        std::vector<std::uint8_t> icc(size);
        Check(heif_image_handle_get_raw_color_profile(handle, icc.data()));
        return icc;
    }
    heif_color_profile_nclx* raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
        return {};
    // libheif hands over ownership of the profile, so it is held before anything below can throw.
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw);
    // Red, green, blue, then white, each as x and y; NclxIccProfile gets them by position.
    const float xy[8] = {nclx->color_primary_red_x,   nclx->color_primary_red_y,  nclx->color_primary_green_x,
                         nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
                         nclx->color_primary_white_x, nclx->color_primary_white_y};
    return NclxIccProfile(nclx->color_primaries, nclx->transfer_characteristics, xy);
}

// The 8-bit interleaved picture in the raster's blue, green, red order; an alpha channel composed
// onto white.
WorkingBitmap ToBitmap(const heif_image* image, bool alpha, bool premultiplied) {
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0)
        throw std::runtime_error("HEIF error: the picture could not be decoded");
    WorkingBitmap bitmap;
    bitmap.AllocateForOverwrite(width, height, 24);
    const int step = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, since libheif may pad them beyond `width` times
        // `step` bytes.
        const std::uint8_t* in = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* out = bitmap.Row(y);
        for (int x = 0; x < width; ++x, in += step, out += 3) {
            if (!alpha) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                continue;
            }
            const unsigned a = in[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned value = in[2 - c];
                // Straight alpha is blended with 127 added to round to nearest: value 100 at alpha
                // 128 gives (12800 + 32385 + 127) / 255 = 177. A premultiplied value already
                // contains its alpha, so only the white share is added: 50 + 127 = 177. The limit
                // catches a colour value larger than its alpha, which would otherwise wrap.
                out[c] = premultiplied ? static_cast<std::uint8_t>(std::min(255u, value + (255 - a)))
                                       : static_cast<std::uint8_t>((value * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }
    return bitmap;
}

WorkingBitmap DecodeHandle(const heif_image_handle* handle) {
    // This flag picks both the layout asked of libheif and the step ToBitmap walks with, three or
    // four bytes a pixel; the two must agree.
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    // ToBitmap reads one byte per channel, so deeper pictures have to be brought down to 8 bits
    // here.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    Check(heif_decode_image(handle, &raw, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get()));
    const ImagePtr image(raw);
    return ToBitmap(image.get(), alpha, heif_image_is_premultiplied_alpha(image.get()) != 0);
}

// A view of four bytes, not a copy: it is good only as long as the memory at `p`, and no zero ends
// it.
std::string_view Brand(const std::uint8_t* p) { return {reinterpret_cast<const char*>(p), 4}; }

}  // namespace

// The order matters: members are destroyed from last to first, so the image handle is released
// before the context it came from.
struct HeifPicture::Handle {
    ContextPtr context;
    HandlePtr primary;
};

// An ISO media file opens with a four-byte box size, "ftyp" at byte 4 and the major brand at byte
// 8. Only the major brand is compared, not the list of compatible ones after it. The size is
// tested first because of the reads that follow.
bool LooksLikeHeif(const std::uint8_t* head, std::size_t size) {
    if (size < kHeifHeadSize || Brand(head + 4) != "ftyp")
        return false;
    const std::string_view major = Brand(head + 8);
    for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"})
        if (major == brand)
            return true;
    return false;
}

bool FileLooksLikeHeif(const std::string& path) {
    const fileio::OpenedFile opened = fileio::OpenRegularFile(path);
    if (opened.notRegular || opened.error != 0)
        return false;
    std::uint8_t head[kHeifHeadSize] = {};
    int error = 0;
    // A file shorter than the head gives a smaller count, which LooksLikeHeif turns down.
    const std::size_t got = fileio::ReadAt(opened.file.Get(), 0, head, sizeof head, error);
    return error == 0 && LooksLikeHeif(head, got);
}

// Takes over the file's bytes and reads everything but the pixels. The old picture goes first, and
// `handle_` is set only in the last step, so after a Load that throws, Decode refuses to work.
void HeifPicture::Load(std::vector<std::uint8_t> bytes, std::uint64_t maxPixels) {
    Release();
    exifTiff_.clear();
    xmp_.clear();
    icc_.clear();
    auto handle = std::make_shared<Handle>();
    handle->context.reset(heif_context_alloc());
    if (!handle->context)
        throw std::bad_alloc();
    // libheif refuses, while it reads the boxes, any image whose side is longer than this.
    heif_context_set_maximum_image_size_limit(
        handle->context.get(), static_cast<int>(std::min<std::uint64_t>(maxPixels, kMaxJpegSide)));
    // The context goes on reading from this buffer, which must outlive it. Moving the vector into
    // `bytes_` below keeps the buffer at its address. If something throws before that, the local
    // handle is destroyed ahead of the parameter `bytes`.
    Check(heif_context_read_from_memory_without_copy(handle->context.get(), bytes.data(), bytes.size(),
                                                     nullptr));
    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(handle->context.get(), &primary));
    handle->primary.reset(primary);

    const int width = heif_image_handle_get_width(primary);
    const int height = heif_image_handle_get_height(primary);
    if (width <= 0 || height <= 0)
        throw std::runtime_error("HEIF error: the primary image has no size");
    if (width > kMaxJpegSide || height > kMaxJpegSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels)
        throw std::runtime_error("Image too large: " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
    width_ = width;
    height_ = height;
    // libheif gives a negative number when the depth is unknown, which counts as 8 here.
    bitDepth_ = std::max(8, heif_image_handle_get_luma_bits_per_pixel(primary));
    hasAlpha_ = heif_image_handle_has_alpha_channel(primary) != 0;
    exifTiff_ = TiffOfExifItem(FirstMetadata(primary, "Exif"));
    xmp_ = FirstMetadata(primary, "mime", "application/rdf+xml");
    icc_ = ColourProfile(primary);
    // Taken before the move, which leaves `bytes` empty.
    fileBytes_ = bytes.size();
    bytes_ = std::move(bytes);
    handle_ = std::move(handle);
}

std::vector<JpegSegment> HeifPicture::Segments(std::vector<std::string>& leftOut) const {
    static constexpr char kExifId[] = "Exif\0";  // with the array's own zero: "Exif\0\0"
    // `sizeof` counts the terminating zero of each identifier, and that zero is part of what is
    // written to the segment.
    static constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
    static constexpr char kIccId[] = "ICC_PROFILE";
    std::vector<JpegSegment> segments;
    const auto add = [&](std::uint8_t marker, const char* id, std::size_t idSize,
                         const std::vector<std::uint8_t>& data, const char* what) {
        if (data.empty())
            return;
        // A block that is too long is dropped whole and reported, as half of it would be of no
        // use. An empty block is no loss and is passed over silently.
        if (idSize + data.size() > kMaxSegmentData) {
            leftOut.push_back(std::string(what) + " of " + std::to_string(data.size()) +
                              " bytes left out: longer than a JPEG segment holds");
            return;
        }
        JpegSegment segment{marker, {}};
        segment.data.assign(id, id + idSize);
        segment.data.insert(segment.data.end(), data.begin(), data.end());
        segments.push_back(std::move(segment));
    };
    add(kApp1, kExifId, sizeof kExifId, exifTiff_, "the HEIF photo's EXIF block");
    add(kApp1, kXmpId, sizeof kXmpId, xmp_, "the HEIF photo's XMP block");
    if (!icc_.empty()) {
        // Each ICC segment also carries the 12 bytes of the identifier, its own number and the
        // number of segments.
        constexpr std::size_t kChunk = kMaxSegmentData - sizeof kIccId - 2;
        // Rounded up: a profile of exactly `kChunk` bytes takes one segment, one byte more takes
        // two.
        const std::size_t chunks = (icc_.size() + kChunk - 1) / kChunk;
        // The segment number, counted from 1, and the total are one byte each, so 255 is the most
        // that can be written.
        if (chunks > 255) {
            leftOut.push_back("the HEIF photo's colour profile of " + std::to_string(icc_.size()) +
                              " bytes left out: longer than a JPEG file holds");
        } else {
            for (std::size_t i = 0; i < chunks; ++i) {
                JpegSegment segment{kApp2, {}};
                segment.data.assign(kIccId, kIccId + sizeof kIccId);
                segment.data.push_back(static_cast<std::uint8_t>(i + 1));
                segment.data.push_back(static_cast<std::uint8_t>(chunks));
                const auto from = icc_.begin() + static_cast<std::ptrdiff_t>(i * kChunk);
                // All pieces are `kChunk` long except the last, which takes what remains.
                segment.data.insert(
                    segment.data.end(), from,
                    from + static_cast<std::ptrdiff_t>(std::min(kChunk, icc_.size() - i * kChunk)));
                segments.push_back(std::move(segment));
            }
        }
    }
    return segments;
}

// Decodes anew at each call and keeps no copy. Calling it before Load or after Release is a
// mistake of the caller, hence the logic_error.
WorkingBitmap HeifPicture::Decode() const {
    if (!handle_)
        throw std::logic_error("HeifPicture: nothing loaded");
    WorkingBitmap bitmap = DecodeHandle(handle_->primary.get());
    // `width_` and `height_` were read from the file before decoding; this keeps a bitmap of
    // another size from reaching the caller.
    if (bitmap.width != width_ || bitmap.height != height_)
        throw std::runtime_error("HEIF error: the decoded picture is not of the size the file declares");
    return bitmap;
}

// Unlike Decode it does not throw for an unusable picture: whatever is wrong with the thumbnail
// gives nullopt, and the caller can decode the full picture instead.
std::optional<WorkingBitmap> HeifPicture::DecodeThumbnail(int minWidth, int minHeight) const {
    if (!handle_)
        return std::nullopt;
    const heif_image_handle* primary = handle_->primary.get();
    heif_item_id id = 0;
    // Room for one ID only, so just the first thumbnail is looked at, even if a later one would be
    // large enough.
    if (heif_image_handle_get_list_of_thumbnail_IDs(primary, &id, 1) != 1)
        return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_thumbnail(primary, id, &raw).code != heif_error_Ok || !raw)
        return std::nullopt;
    const HandlePtr thumbnail(raw);
    // The shape test compares cross products, without division. For a 4000 x 3000 picture, 160 x
    // 120 gives 480000 - 480000 = 0 and 160 x 121 a difference of 4000, just within the longer
    // side; 160 x 122 gives 8000 and is refused.
    const int width = heif_image_handle_get_width(raw);
    const int height = heif_image_handle_get_height(raw);
    // Proportions within a pixel of the picture's: a thumbnail of another shape (or turned
    // otherwise) is no stand-in.
    if (width < minWidth || height < minHeight || width <= 0 || height <= 0 ||
        std::abs(static_cast<std::int64_t>(width) * height_ - static_cast<std::int64_t>(height) * width_) >
            std::int64_t{std::max(width_, height_)})
        return std::nullopt;
    try {
        return DecodeHandle(raw);
    } catch (const std::exception&) {
        return std::nullopt;  // a damaged thumbnail only means none
    }
}

// The context reads from `bytes_`, so the handle goes first. Swapping with an empty vector gives
// the memory back, where clear() would keep it. The metadata stays, so Segments still works
// afterwards.
void HeifPicture::Release() {
    handle_.reset();
    std::vector<std::uint8_t>().swap(bytes_);
}

}  // namespace stampora
