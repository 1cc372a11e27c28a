// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One photo through the stamping pipeline: load, date text, decode upright, draw, encode, write.
// Every front end (the main window's run and preview, stampora-cli) goes through these steps, so
// the same settings give the same bytes everywhere.

#include "datetext/datetext.h"
#include "datetext/photodate.h"
#include "fileio/fileidentity.h"
#include "draw/drawstamp.h"
#include "heif/heifpicture.h"
#include "jpeg/jpegpicture.h"
#include "raster/pixelrect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stampora {

// What of the settings decides a photo's date text.
struct DateChoice {
    bool useOtherDate = false;
    std::string otherDate;       // dd.mm.yyyy
    std::string dateTimeFormat;  // empty: no date text at all
    // For a photo without a shooting date: where else to look, and the format for a day
    // found without its time (the date part alone).
    DateFallbackMode fallback = DateFallbackMode::None;
    std::string dateOnlyFormat;
    // How far the camera's clock was off (the setting TimeShift), for every date but a fixed one
    // and a sidecar's correction.
    TimeShift shift;
    bool operator==(const DateChoice&) const = default;
};

// The date choice that the settings make: the combined format, the date part alone for a day
// without time, the fallback by its stored name (an unknown name counts as none).
DateChoice MakeDateChoice(bool useOtherDate, const std::string& otherDate, const std::string& dateTimeFormat,
                          bool showDate, const std::string& dateFormat, const std::string& fallback);

// Moves the dates of the EXIF block (DateTimeOriginal, DateTimeDigitized, DateTime) and of the
// main XMP block (exif:DateTimeOriginal, exif:DateTimeDigitized, xmp:CreateDate, xmp:ModifyDate,
// photoshop:DateCreated, their time zones kept) among `segments` by `shift`, each where it stands;
// GPS and IPTC dates stay.
void ShiftKeptDates(std::vector<JpegSegment>& segments, const TimeShift& shift);

// The shooting date of the first XMP block among a photo's segments, as written; empty without one.
std::string XmpPhotoDateOfSegments(const std::vector<JpegSegment>& segments);

// Throws "\"PATH\" changed while being stamped; nothing was written" when `path` is no longer the
// file `read` describes (device, inode, size, modification time): called just before a photo's
// output replaces anything.
void CheckSourceUnchanged(const std::string& path, const fileio::FileIdentity& read);

// One photo on its way through the pipeline. Call the steps in this order; a front end may
// show progress between them. Every step throws std::runtime_error with the user's message.
class PhotoJob {
public:
    // Reads the whole file and its header: ImageWidth, ImageHeight and StampMargin are the stored
    // picture's. A file that begins with a HEIF file-type box (LooksLikeHeif: HEIC, HEIF, AVIF) is
    // read with libheif, whatever its name: its size is the upright picture's from the start (the
    // container's rotation and mirroring), its EXIF, XMP and colour profile stand as a JPEG
    // file's segments would. Anything else must be a JPEG file.
    void Load(const std::string& path);
    // Whether the loaded photo is a HEIF one: never stamped losslessly, never in bands, written
    // as a JPEG file named by OutputName.
    bool IsHeif() const { return heif_ != nullptr; }
    // The loaded file's bytes, for a preview copy (PreviewCopy reads both kinds).
    const std::vector<std::uint8_t>& SourceBytes() const { return heif_ ? heif_->Bytes() : picture_.Bytes(); }
    // What stamping this photo needs of the run's memory budget at its busiest (PhotoMemoryNeed,
    // HeifPhotoMemoryNeed).
    std::uint64_t MemoryNeed() const;
    // Whether the loaded file carries the stamp marker (StampMarker): a photo stamped already.
    bool CarriesStampMarker() const;

    // Reads the photo's EXIF data (from the bytes Load read, not from the file again) and makes DateText and
    // its DateSource. The orientation is read for every photo and ImageWidth, ImageHeight and StampMargin
    // become those of the upright picture. With the fixed date an unreadable EXIF block only means "no
    // orientation". A HEIF photo's EXIF Orientation is never used: the container's own transforms have made
    // its picture upright already.
    void MakeDateText(const DateChoice& choice, DateTextContext& context);

    // Decodes at full size and turns the raster upright (a HEIF photo: decoded by libheif, 8 bits
    // per sample, alpha composed onto white; its bytes are dropped afterwards).
    void Decode();

    // Sets up the stamp font for this photo and measures DateText.
    void PrepareStamp(const StampStyle& style, int pixelsPerInch);
    // Draws DateText onto the decoded raster at the style's corner.
    void DrawStamp();
    // The part of the upright picture that DrawStamp changes: the stamp's box widened by its edge,
    // cut to the picture (empty when nothing is drawn). Needs PrepareStamp.
    PixelRect StampBox() const;

    // Encodes the raster at `quality` (libjpeg clamps 0 to 1), with the original's RGB colour
    // profile and, with `keepExif`, its EXIF, XMP, Photoshop and other application blocks and
    // comments made to fit the upright, stamped picture, then the stamp marker
    // (MetadataForOutput). Blocks left out are named in Warnings().
    void Encode(std::uint8_t quality, bool keepExif = false);

    // Instead of Decode, DrawStamp and Encode, with the same bytes: decodes, draws and encodes a band
    // of rows at a time, never holding the whole raster (no Bitmap afterwards). Only for a picture
    // that needs no turn (see OrientationAllowsBands) and a stamp at its top or bottom; false, with
    // nothing done, for any other. Needs PrepareStamp.
    bool StampInBands(std::uint8_t quality, bool keepExif = false);

    // Stamps the photo by changing only its blocks under the date (StampLosslessly): its own
    // quantisation, sampling, coding and orientation stay, its metadata follows
    // MetadataForStoredPicture. Needs PrepareStamp; Decode and DrawStamp are not needed. A photo
    // that cannot be stamped so is decoded and drawn on (unless it was already) and encoded at
    // `quality` as by Encode, with the reason first among Warnings(). True when done losslessly;
    // never for a HEIF photo.
    bool EncodeLossless(std::uint8_t quality, bool keepExif = false);
    // Creates `outDir` with every missing parent (an uncreatable folder fails on the write)
    // and replaces outDir + OutputName(path, nameSuffix) safely. `outDir` ends with a separator.
    // Right before the replace, the photo's file must still be the one Load read (same device,
    // inode, size and modification time): otherwise nothing is replaced and the photo fails with
    // ""<path>" changed while being stamped; nothing was written".
    // Unless `replaceExisting`, a file that is at the output's place by then, other than the photo
    // itself, is left as it is and the photo fails (jpegfileio::ReplaceFile's ExistingFile::Keep).
    void Save(const std::string& outDir, const std::string& nameSuffix = std::string(),
              bool replaceExisting = true);

    const std::string& Path() const { return path_; }
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }
    int StampMargin() const { return stampMargin_; }
    int Orientation() const { return orientation_; }
    const std::string& DateText() const { return dateText_; }
    DateSource DateTextSource() const { return dateSource_; }
    int TextWidth() const { return textWidth_; }
    const JpegPicture& Picture() const { return picture_; }
    const WorkingBitmap& Bitmap() const { return picture_.Bitmap(); }
    // What Encode had to leave out of the original's metadata, one text per block.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // The file Load read, as it was then.
    const fileio::FileIdentity& SourceIdentity() const { return read_; }

private:
    void SetSize(int width, int height);

    void CheckSourceUnchanged() const { stampora::CheckSourceUnchanged(path_, read_); }

    std::string path_;
    fileio::FileIdentity read_;  // the file Load read
    JpegPicture picture_;
    std::unique_ptr<HeifPicture> heif_;     // a HEIF photo's container; its picture goes to picture_
    std::vector<std::string> heifLeftOut_;  // a HEIF photo's metadata that no JPEG file can hold
    std::vector<JpegSegment> segments_;     // the original's application segments and comments
    int storedComponents_ = 0;              // the original's stored colour components
    std::vector<std::uint8_t> original_;    // the file's bytes, once Decode has turned the picture
    bool drawn_ = false;
    std::vector<std::string> warnings_;
    int imageWidth_ = 0, imageHeight_ = 0, stampMargin_ = 0;
    int orientation_ = 1;
    std::string dateText_;
    DateSource dateSource_ = DateSource::None;
    TimeShift shift_;  // for the kept EXIF and XMP dates
    std::unique_ptr<StampPainter> painter_;
    std::string datePos_;
    int textWidth_ = 0;
    PixelBytes encodedInBands_;  // StampInBands' output; Save writes it when not empty
};

// The output's file name: the file name part of a path (what follows its last separator, or ':'
// on Windows), with a HEIF photo's extension (".heic", ".heif", ".avif" in any letter case) made
// ".jpg" in the letter case of the original's extension: "IMG_0001.HEIC" gives "IMG_0001.JPG",
// "img.heic" "img.jpg" (an extension of mixed case gives lower case).
std::string OutputName(const std::string& path);
// The same with `suffix` put between the name and its extension (the part from its last dot):
// "IMG_0001.JPG" with "_dated" gives "IMG_0001_dated.JPG"; a name without an extension gets it at
// its end.
std::string OutputName(const std::string& path, const std::string& suffix);
// Whether a file's name ends in ".heic", ".heif" or ".avif" in any letter case.
bool HasHeifExtension(const std::string& name);

// Appends the native separator unless the text already ends with it (an empty text included).
std::string WithTrailingSeparator(const std::string& folder);

// Whether `output` names the same file as `photo` now (device and inode, links resolved): the
// photo's output would replace the photo itself.
bool WritesInPlace(const std::string& photo, const std::string& output);

// Creates a folder with every missing parent; returns false when it could not.
bool CreateFolderPath(const std::string& folder);

// Everything a front end without a window needs to stamp one photo.
// A photo replaced in place always keeps its metadata, whatever `keepExif` says: the original
// is gone afterwards, and with it anything the copy left out.
struct StampJobSettings {
    DateChoice date;
    StampStyle style;
    std::uint8_t quality = 100;
    bool keepExif = false;
    bool lossless = false;  // EncodeLossless in place of Decode, DrawStamp and Encode
    int pixelsPerInch = 96;
    std::string outDir;      // with its trailing separator
    std::string nameSuffix;  // put before the extension of each output name; empty: none
    // Whether the output may replace a file that is there when it is put in place. Without it,
    // only the photo itself may be replaced (stamped in place); any other file there (one that
    // appeared after the caller's checks, say another process's output) fails the photo and is
    // left as it is.
    bool replaceExisting = true;
};

// What StampPhoto wrote.
struct StampedPhoto {
    std::string path;  // the output file
    std::string dateText;
    DateSource dateSource = DateSource::None;
    std::vector<std::string> warnings;  // PhotoJob::Warnings
    bool skipped = false;               // checks.skipAfterLoad said so: nothing was written
    std::string skipReason;
};

// How the warning of a photo that EncodeLossless had to encode anew begins (its reason follows).
inline constexpr const char* kEncodedAnewWarning = "encoded anew, not losslessly: ";

// What a run of several photos watches over in each photo's steps; each may be left empty and
// may end the photo by throwing.
struct StampRunChecks {
    std::function<void(const PhotoJob&)> afterLoad;  // the header is known
    // The photo's metadata is known: a reason returned skips it, nothing written.
    std::function<std::optional<std::string>(const PhotoJob&)> skipAfterLoad;
    std::function<void(const std::string& output)> beforeWrite;  // nothing written yet
};

// All steps for one photo.
StampedPhoto StampPhoto(const std::string& path, const StampJobSettings& settings, DateTextContext& context,
                        const StampRunChecks& checks = {});

// Which names a folder's photos have: "*.jpg" (the window's add-folder command), or "*.jpeg" too;
// both with the HEIF photos' "*.heic", "*.heif" and "*.avif".
enum class FolderPhotoNames { Jpg, JpgAndJpeg };

// The photos of a folder as the add-folder command takes them: every entry whose name matches
// "*.jpg" (with JpgAndJpeg also "*.jpeg"), "*.heic", "*.heif" or "*.avif" in any letter case (hidden files
// and matching sub-folders included), in the order the system returns them, that folder only. Calls `onEntry`
// with each bare name; stops at the first failure of the search. 0, or the errno of opening the
// folder.
int ForEachFolderPhoto(const std::string& folder, const std::function<void(const std::string&)>& onEntry,
                       FolderPhotoNames names = FolderPhotoNames::Jpg);

}  // namespace stampora
