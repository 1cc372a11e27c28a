// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/pipeline.h"

#include "datetext/ascii.h"
#include "pipeline/bandedstamp.h"
#include "jpeg/jpegfileio.h"
#include "exif/exif.h"
#include "fileio/fileio.h"
#include "pipeline/losslessstamp.h"
#include "metadata/metadata.h"
#include "xmp/xmpdates.h"
#include "datetext/xmpdate.h"
#include "exif/exifrewrite.h"
#include "jpeg/jpegprecheck.h"
#include "raster/memorybudget.h"

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>

namespace stampora {

namespace {

#ifdef _WIN32
// Carries one photo from its file to a stamped JPEG. PhotoJob holds the shared state: Load fills
// in bytes, segments and size, MakeDateText settles the text and the upright size, and
// PrepareStamp builds the painter from both. One of three routes then makes the output: the whole
// raster, bands of rows, or only the blocks under the date. Save writes whichever result is held.
// The steps build on each other, so the drawing and encoding routes that need the painter throw
// std::logic_error without it. StampPhoto runs the whole sequence and picks the route.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool EndsWithJpgIgnoringCase(std::string_view name) { return ascii::EndsWithIgnoringCase(name, ".jpg"); }

// Orientations 5 to 8 exchange width and height; 2 to 4 mirror or turn by 180 degrees and keep the
// size.
bool IsUprightTurned(int orientation) { return orientation >= 5 && orientation <= 8; }

// A photo's first bytes: a HEIF file-type box, or else a JPEG file's start of image.
void CheckPhotoHead(const std::uint8_t* head, std::size_t size) {
    // The HEIF test comes first because such a file has no JPEG start of image and would fail the
    // other check.
    if (!LooksLikeHeif(head, size))
        jpegprecheck::CheckStartOfImage(head, size);
}

// Why a HEIF photo is never stamped losslessly.
constexpr const char* kHeifNotLossless = "a HEIF photo holds no JPEG data to keep";

}  // namespace

// The margin follows the height, so size and margin are set together. PrepareStamp hands the
// margin to the painter, so the size must be the upright one by then.
void PhotoJob::SetSize(int width, int height) {
    imageWidth_ = width;
    imageHeight_ = height;
    stampMargin_ = StampMarginFor(height);
}

void PhotoJob::Load(const std::string& path) {
    path_ = path;
    // Clears what an earlier photo left, so that one job can load several in turn. Date text,
    // source and shift are not cleared here; MakeDateText sets them.
    painter_.reset();
    textWidth_ = 0;
    orientation_ = 1;
    warnings_.clear();
    segments_.clear();
    storedComponents_ = 0;
    original_.clear();
    drawn_ = false;
    // Save prefers these bytes to picture_ whenever there are some, so leftovers would be written
    // under the next photo's name.
    encodedInBands_.clear();
    heif_.reset();
    heifLeftOut_.clear();
    // Fills read_ with the file's identity as well, which Save compares with the file on disk just
    // before it replaces anything.
    std::vector<std::uint8_t> bytes = jpegfileio::ReadWholeFile(path, CheckPhotoHead, &read_);
    if (LooksLikeHeif(bytes.data(), bytes.size())) {
        picture_.Release();
        // Held locally until everything has been read: if Load or Segments throws, heif_ stays
        // null and IsHeif does not report a half-read container.
        auto heif = std::make_unique<HeifPicture>();
        heif->Load(std::move(bytes), picture_.MaxPixels());
        segments_ = heif->Segments(heifLeftOut_);
        storedComponents_ = 3;
        SetSize(heif->Width(), heif->Height());
        heif_ = std::move(heif);
        return;
    }
    picture_.LoadFromMemory(std::move(bytes));
    segments_ = picture_.TakeSegments();
    storedComponents_ = picture_.StoredComponents();
    SetSize(picture_.Width(), picture_.Height());
}

// The qualified name is needed: inside the class the plain name finds this member, not the free
// function that takes the segments.
bool PhotoJob::CarriesStampMarker() const { return stampora::CarriesStampMarker(segments_); }

void PhotoJob::MakeDateText(const DateChoice& choice, DateTextContext& context) {
    // Kept for the encoding steps, which move the dates in the copied metadata by the same amount
    // as the date text.
    shift_ = choice.shift;
    TExif exif;
    bool exifRead = true;
    // Picks one of three sources: the JPEG bytes in memory, the file when those bytes are no
    // longer held, or the HEIF container's TIFF block. A HEIF photo without such a block reads
    // nothing, and exif keeps its initial state.
    const auto readExif = [&] {
        if (!heif_ && picture_.HasBytes())  // from the bytes Load read: the file is read once
            exif.ReadExifFromMemory(picture_.Bytes().data(), picture_.Bytes().size());
        else if (!heif_)
            exif.ReadExif(path_);
        else if (!heif_->ExifTiff().empty())
            exif.ReadExifFromTiff(heif_->ExifTiff().data(), heif_->ExifTiff().size());
    };
    if (choice.useOtherDate) {
        // The fixed date needs nothing from the file; its EXIF block only tells how the
        // picture stands, so a damaged block must not end the photo.
        try {
            readExif();
        } catch (const std::exception&) {
            // Keeps an orientation from a partly read block from being used below; the photo then
            // counts as upright.
            exifRead = false;
        }
    } else {
        // Not caught here: the date text depends on this block, so an exception ends the photo.
        readExif();
    }
    const ExifInfo& info = exif.Info();
    // A HEIF photo stands upright by its container's transforms, whatever its EXIF block says.
    orientation_ = !heif_ && exifRead && info.ExifFound ? info.Orientation : 1;
    // A photo stored as 4000 x 3000 with orientation 6 becomes 3000 x 4000, and its margin is
    // worked out from 4000. This must run before Decode, after which picture_ itself has the
    // upright size.
    if (IsUprightTurned(orientation_))
        SetSize(picture_.Height(), picture_.Width());

    if (choice.useOtherDate) {
        dateText_ = choice.dateTimeFormat.empty()
                        ? std::string()
                        : DateTextFromOtherDate(choice.otherDate, choice.dateTimeFormat, context);
        dateSource_ = choice.dateTimeFormat.empty() ? DateSource::None : DateSource::Fixed;
    } else {
        PhotoExifDates dates{
            info.ExifFound, info.DateTimeOriginal, info.DateTimeDigitized, info.DateTime, {}, {}};
        // With an empty format no text is wanted, so neither the XMP packet nor a sidecar is
        // looked up.
        if (!choice.dateTimeFormat.empty()) {
            dates.xmpDate = XmpPhotoDateOfSegments(segments_);
            dates.sidecarDate = SidecarPhotoDate(path_);
        }
        PhotoDateText date = DateTextForPhoto(dates, path_, choice.fallback, choice.dateTimeFormat,
                                              choice.dateOnlyFormat, context, choice.shift);
        dateText_ = std::move(date.text);
        dateSource_ = date.source;
    }
}

void ShiftKeptDates(std::vector<JpegSegment>& segments, const TimeShift& shift) {
    if (shift.IsZero())
        return;
    // The length is given because the text holds two zero bytes; without it the view would end
    // after the four letters of "Exif".
    static constexpr std::string_view kExifId("Exif\0\0", 6);
    for (JpegSegment& segment : segments) {
        if (segment.marker != kApp1)
            continue;
        std::vector<std::uint8_t>& data = segment.data;
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        if (text.substr(0, kExifId.size()) == kExifId) {
            // The TIFF data is copied out without its six-byte identifier, so that its offsets
            // count from the start of the vector.
            std::vector<std::uint8_t> tiff(data.begin() + kExifId.size(), data.end());
            ChangeExifDateTags(tiff, [&](const std::string& date) { return ShiftExifDateText(date, shift); });
            // Written back over the same bytes without resizing the segment, so ChangeExifDateTags
            // must keep the length. The same holds for the XMP text below.
            std::copy(tiff.begin(), tiff.end(), data.begin() + kExifId.size());
        } else if (const auto packet = XmpPacketOfApp1(text)) {
            const std::string changed = ChangeXmpDates(
                std::string(*packet), [&](const std::string& date) { return ShiftXmpDateText(date, shift); });
            std::copy(changed.begin(), changed.end(), data.begin() + kXmpSegmentId.size());
        }
    }
}

std::string XmpPhotoDateOfSegments(const std::vector<JpegSegment>& segments) {
    for (const JpegSegment& segment : segments) {
        if (segment.marker != kApp1)
            continue;
        const std::string_view data(reinterpret_cast<const char*>(segment.data.data()), segment.data.size());
        // The first XMP packet decides, even when it yields no date; later ones are not searched.
        if (const auto packet = XmpPacketOfApp1(data))
            return XmpPhotoDate(*packet);
    }
    return {};
}

DateChoice MakeDateChoice(bool useOtherDate, const std::string& otherDate, const std::string& dateTimeFormat,
                          bool showDate, const std::string& dateFormat, const std::string& fallback) {
    // The values follow the order of DateChoice's fields. The date-only format is built with its
    // time part switched off, and the shift starts at zero for the caller to set.
    return DateChoice{useOtherDate,
                      otherDate,
                      dateTimeFormat,
                      ParseDateFallback(fallback).value_or(DateFallbackMode::None),
                      CreateDateTimeFormat(showDate, dateFormat, false, std::string()),
                      TimeShift{}};
}

std::uint64_t PhotoJob::MemoryNeed() const {
    if (heif_)
        return HeifPhotoMemoryNeed(heif_->Width(), heif_->Height(), heif_->BitDepth(), heif_->HasAlpha(),
                                   heif_->FileBytes());
    return PhotoMemoryNeed(picture_.Width(), picture_.Height(), picture_.Progressive(),
                           picture_.Bytes().size());
}

void PhotoJob::Decode() {
    // A second call finds the bitmap and skips decoding, since the container's bytes are gone by
    // then. heif_ itself stays set, so later steps still know the photo's kind.
    if (heif_) {
        if (!picture_.HasBitmap()) {
            picture_.AssignBitmap(heif_->Decode());
            heif_->Release();  // the picture is all that is needed of the file now
        }
        SetSize(picture_.Width(), picture_.Height());
        return;
    }
    picture_.Decode();
    // Orientation 1, or a value outside 1 to 8, leaves the raster as decoded. In that case no copy
    // is made and EncodeLossless takes the bytes from picture_.
    if (orientation_ >= 2 && orientation_ <= 8) {
        original_ = picture_.Bytes();  // a lossless encode still needs them
        picture_.AssignBitmap(OrientUpright(picture_.Bitmap(), orientation_));
    }
    SetSize(picture_.Width(), picture_.Height());
}

// Needs the text and upright size from MakeDateText. The width is measured once and handed to
// every later drawing or box calculation, so they agree on where the text lies.
void PhotoJob::PrepareStamp(const StampStyle& style, int pixelsPerInch) {
    painter_ = std::make_unique<StampPainter>(style, stampMargin_, pixelsPerInch);
    datePos_ = style.datePos;
    textWidth_ = painter_->Measure(dateText_);
}

void PhotoJob::DrawStamp() {
    if (!painter_)
        throw std::logic_error("DrawStamp before PrepareStamp");
    painter_->Draw(picture_.Bitmap(), dateText_, textWidth_);
    // Tells EncodeLossless that the raster already carries the date, so its fallback does not draw
    // it twice.
    drawn_ = true;
}

PixelRect PhotoJob::StampBox() const {
    if (!painter_)
        throw std::logic_error("StampBox before PrepareStamp");
    // Uses the stored upright size rather than the raster, so the box is known before Decode.
    return painter_->Box(imageWidth_, imageHeight_, dateText_, textWidth_);
}

// The shift is applied to the kept copies, never to segments_. Encoding twice, say at quality 90
// and then 80 with a shift of one hour, therefore moves the written dates by one hour both times.
void PhotoJob::Encode(std::uint8_t quality, bool keepExif) {
    KeptMetadata kept = MetadataForOutput(segments_, keepExif, picture_.Width(), picture_.Height());
    if (keepExif)
        ShiftKeptDates(kept.segments, shift_);
    warnings_ = std::move(kept.warnings);
    // What the HEIF container could not pass on matters only when metadata was asked for; it goes
    // before the other warnings.
    if (keepExif)
        warnings_.insert(warnings_.begin(), heifLeftOut_.begin(), heifLeftOut_.end());
    picture_.SetQuality(quality);
    picture_.Compress(kept.segments);
}

bool PhotoJob::StampInBands(std::uint8_t quality, bool keepExif) {
    if (!painter_)
        throw std::logic_error("StampInBands before PrepareStamp");
    // Each refusal returns before any member is changed, so the caller can go on with Decode,
    // DrawStamp and Encode.
    if (heif_ || picture_.HasBitmap() || !picture_.HasBytes() || picture_.Bytes().empty() ||
        !OrientationAllowsBands(orientation_))
        return false;
    const std::optional<StampBand> band =
        BandForStamp(datePos_, imageWidth_, imageHeight_, stampMargin_, textWidth_, StampBox());
    if (!band)
        return false;
    KeptMetadata kept = MetadataForOutput(segments_, keepExif, imageWidth_, imageHeight_);
    if (keepExif)
        ShiftKeptDates(kept.segments, shift_);
    warnings_ = std::move(kept.warnings);
    const std::vector<std::uint8_t>& bytes = picture_.Bytes();
    try {
        // The qualified name selects the free function. The lambda draws on the rows it is handed,
        // and the encoded bytes collect in encodedInBands_, where Save finds them.
        stampora::StampInBands(
            bytes.data(), bytes.size(), picture_.MaxPixels(), orientation_, *band,
            [this](WorkingBitmap& rows) { painter_->Draw(rows, dateText_, textWidth_); }, quality,
            picture_.Progressive(), kept.segments, encodedInBands_);
    } catch (...) {
        encodedInBands_.clear();  // a part of a picture is never saved
        throw;
    }
    return true;
}

bool PhotoJob::EncodeLossless(std::uint8_t quality, bool keepExif) {
    if (!painter_)
        throw std::logic_error("EncodeLossless before PrepareStamp");
    // Takes the ordinary route, skipping whatever the caller has done already.
    if (heif_) {
        if (!picture_.HasBitmap())
            Decode();
        if (!drawn_)
            DrawStamp();
        Encode(quality, keepExif);
        // Inserted after Encode, because Encode replaces the whole list. One side has to be a
        // std::string, as two plain character pointers cannot be added.
        warnings_.insert(warnings_.begin(), std::string(kEncodedAnewWarning) + kHeifNotLossless);
        return false;
    }
    // Once Decode has turned the picture, the file's bytes are in original_; otherwise picture_
    // still holds them. The reference may point at original_, so that must stay untouched until
    // StampLosslessly returns.
    const std::vector<std::uint8_t>& original = original_.empty() ? picture_.Bytes() : original_;
    // The stored orientation stays in this output, so the metadata is fitted to the stored picture
    // and not to the upright one as in Encode.
    KeptMetadata kept = MetadataForStoredPicture(segments_, keepExif, orientation_, storedComponents_);
    if (keepExif)
        ShiftKeptDates(kept.segments, shift_);
    std::vector<std::uint8_t> out;
    // The size passed is the upright one, although the bytes hold the stored picture. The result
    // goes to a separate vector, so a refusal leaves picture_ as it was for the fallback below.
    const LosslessOutcome outcome =
        StampLosslessly(original, orientation_, imageWidth_, imageHeight_, *painter_, dateText_, textWidth_,
                        kept.segments, out, picture_.MaxPixels(), JpegPicture::kMaxScans);
    if (outcome.done) {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(original_);
        picture_.HoldEncoded(std::move(out));
        warnings_ = std::move(kept.warnings);
        return true;
    }
    // The fallback reuses a raster and a stamp that exist already. Encode gathers its own
    // warnings, so those in kept are dropped here.
    if (!picture_.HasBitmap())
        Decode();
    if (!drawn_)
        DrawStamp();
    Encode(quality, keepExif);
    warnings_.insert(warnings_.begin(), kEncodedAnewWarning + outcome.reason);
    return false;
}

void PhotoJob::Save(const std::string& outDir, const std::string& nameSuffix, bool replaceExisting) {
    CreateFolderPath(outDir);
    // Joined as it stands, so outDir must bring its own separator: "out/" and "IMG_1.jpg" give
    // "out/IMG_1.jpg".
    const std::string output = outDir + OutputName(path_, nameSuffix);
    const fileio::ExistingFile existing =
        replaceExisting ? fileio::ExistingFile::Replace : fileio::ExistingFile::Keep;
    // Only StampInBands fills this buffer; the other two routes leave their JPEG in picture_. Both
    // ways of writing run the source check through the callback.
    if (!encodedInBands_.empty())
        jpegfileio::ReplaceFile(
            output, encodedInBands_.data(), encodedInBands_.size(), [this] { CheckSourceUnchanged(); },
            existing);
    else
        picture_.SaveToFile(
            output, [this] { CheckSourceUnchanged(); }, existing);
}

void CheckSourceUnchanged(const std::string& path, const fileio::FileIdentity& read) {
    if (fileio::IdentityOf(path) != read)
        throw std::runtime_error("\"" + path + "\" changed while being stamped; nothing was written");
}

bool HasHeifExtension(const std::string& name) {
    for (const char* extension : {".heic", ".heif", ".avif"})
        if (ascii::EndsWithIgnoringCase(name, extension))
            return true;
    return false;
}

std::string OutputName(const std::string& path) {
#ifdef _WIN32
    // The colon covers a drive without a folder: "C:a.jpg" gives "a.jpg".
    const auto cut = path.find_last_of("\\:");
#else
    const auto cut = path.find_last_of('/');
#endif
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // All three extensions have five characters with the dot, so a name that is nothing but
    // ".heic" is left alone.
    if (HasHeifExtension(name) && name.size() > 5) {
        // The last four characters are the letters after the dot. "HEIC" has no lower-case letter
        // and becomes "JPG"; "Heic" has some and becomes "jpg".
        const std::string_view extension = std::string_view(name).substr(name.size() - 4);
        const bool upper = extension.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
        name.replace(name.size() - 4, 4, upper ? "JPG" : "jpg");
    }
    return name;
}

std::string OutputName(const std::string& path, const std::string& suffix) {
    std::string name = OutputName(path);
    const std::size_t dot = name.rfind('.');
    // A dot at the very start marks a hidden file, not an extension, so ".jpg" with "_dated" gives
    // ".jpg_dated". The HEIF extension is changed before this: "a.HEIC" gives "a_dated.JPG".
    return name.insert(dot == std::string::npos || dot == 0 ? name.size() : dot, suffix);
}

std::string WithTrailingSeparator(const std::string& folder) {
    if (!folder.empty() && folder.back() == kSeparator)
        return folder;
    return folder + kSeparator;
}

bool WritesInPlace(const std::string& photo, const std::string& output) {
    struct stat photoInfo {};
    struct stat outputInfo {};
    // An output that does not exist yet fails the second stat and so counts as a different file.
    return ::stat(photo.c_str(), &photoInfo) == 0 && ::stat(output.c_str(), &outputInfo) == 0 &&
           photoInfo.st_dev == outputInfo.st_dev && photoInfo.st_ino == outputInfo.st_ino;
}

bool CreateFolderPath(const std::string& folder) {
    struct stat st {};
    if (folder.empty())
        return false;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Create every level from the top; a level that exists already is fine.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        // Acts at each separator and at the end of the text: "/a/b" creates "/a" at position 2 and
        // "/a/b" at position 4. Starting at 1 keeps a leading separator from giving an empty
        // level.
        if (pos != folder.size() && folder[pos] != kSeparator)
            continue;
        const std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported for a plain file of that name, so only this last look tells whether
    // a folder stands there.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

StampedPhoto StampPhoto(const std::string& path, const StampJobSettings& settings, DateTextContext& context,
                        const StampRunChecks& checks) {
    PhotoJob job;
    job.Load(path);
    if (checks.afterLoad)
        checks.afterLoad(job);
    // Asked before any date or drawing work, so a skipped photo costs only its loading.
    if (checks.skipAfterLoad) {
        if (std::optional<std::string> why = checks.skipAfterLoad(job)) {
            StampedPhoto skipped;
            skipped.skipped = true;
            skipped.skipReason = std::move(*why);
            return skipped;
        }
    }
    job.MakeDateText(settings.date, context);
    job.PrepareStamp(settings.style, settings.pixelsPerInch);
    // Built exactly as Save builds it, so the in-place test and beforeWrite speak of the file that
    // will be written.
    const std::string output = settings.outDir + OutputName(path, settings.nameSuffix);
    const bool inPlace = WritesInPlace(path, output);
    const bool keepExif = settings.keepExif || inPlace;
    if (settings.lossless) {
        // The result needs no test: when the lossless way fails, EncodeLossless has already
        // encoded the picture anew and noted why in the warnings.
        job.EncodeLossless(settings.quality, keepExif);
    } else if (!job.StampInBands(settings.quality, keepExif)) {
        job.Decode();
        job.DrawStamp();
        job.Encode(settings.quality, keepExif);
    }
    if (checks.beforeWrite)
        checks.beforeWrite(output);
    // Stamping in place has to replace the existing file, so it overrides a setting that forbids
    // replacing.
    job.Save(settings.outDir, settings.nameSuffix, settings.replaceExisting || inPlace);
    StampedPhoto stamped;
    stamped.path = output;
    stamped.dateText = job.DateText();
    stamped.dateSource = job.DateTextSource();
    stamped.warnings = job.Warnings();
    return stamped;
}

int ForEachFolderPhoto(const std::string& folder, const std::function<void(const std::string&)>& onEntry,
                       FolderPhotoNames names) {
    // readdir's order is the file system's; the entries keep it.
    return fileio::ForEachEntry(folder, [&](const std::string& name) {
        // Judged by the name alone. The ".jpg" test does not match "a.jpeg", which therefore needs
        // its own test when asked for.
        if (EndsWithJpgIgnoringCase(name) || HasHeifExtension(name) ||
            (names == FolderPhotoNames::JpgAndJpeg && ascii::EndsWithIgnoringCase(name, ".jpeg")))
            onEntry(name);
    });
}

}  // namespace stampora
