// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a stamped photo carries over from its original: the segments written after the JFIF
// segment. No window toolkit here.
//
// - A colour profile (APP2 "ICC_PROFILE" chunks) whose colour space fits the written picture goes
//   along always, each chunk as it was: "RGB " for a picture encoded anew (always three
//   components), the stored picture's own ("GRAY" for one component, "RGB " for three) when the
//   stored pixels stay. A profile of another colour space is left out.
// - With `keepExif`, every application segment and comment goes along, in file order, except
//   those the stamping makes wrong:
//   - the EXIF block (APP1 "Exif"): the first one only, without its thumbnail; for a picture
//     encoded anew with the orientation 1 and the output's size (UprightExifBlock);
//   - the XMP block (APP1) and its extended chunks: for a picture encoded anew with
//     tiff:Orientation 1 and the tiff/exif size properties of the output; without
//     xmpNote:HasExtendedXMP when no extended chunk of its identifier goes along. The extended
//     chunks go along only when they make one text (the same length claimed by each, their parts
//     following each other from offset 0 to that length; an exact repeat counts once), else they
//     are left out with a warning; an extended part claiming more than 16 MB leaves the whole
//     XMP out with a warning;
//   - Photoshop's image resources (APP13 "Photoshop 3.0", one or more segments read as one):
//     without the thumbnail resources 0x0409 and 0x040C, IPTC and every other resource kept;
//     more than 16 MB of them are left out with a warning;
//   - left out: JFIF and JFXX (APP0; the encoder writes its own JFIF), SPIFF (APP8), JPEG XT and
//     JUMBF (APP11), the MPF index (APP2 "MPF"), Adobe's colour transform (APP14 "Adobe") for a
//     picture encoded anew, and any earlier stamp marker.
// - Last, always: the stamp marker (StampMarker).
// A block that cannot be carried over safely is left out with a warning. Every block is bounded:
// one segment each, the colour profile by its 255 chunks, the extended XMP and Photoshop's
// resources by 16 MB; the work takes time in proportion to the segments' size.

#include "jpeg/jpegsegment.h"

#include <string>
#include <vector>

namespace stampora {

struct KeptMetadata {
    std::vector<JpegSegment> segments;  // in the order to write
    std::vector<std::string> warnings;  // for the user, one per block left out
};

// `segments` are the input file's APPn and COM segments in file order; `width` and `height` the
// output picture's size.
KeptMetadata MetadataForOutput(const std::vector<JpegSegment>& segments, bool keepExif, int width,
                               int height);

// The same for a picture that keeps its stored pixels, size and `orientation` (changed only under
// the date), of `components` (1 or 3) stored components: the EXIF block without its thumbnail and
// with its Orientation and size tags as they were, the XMP blocks as they were, Adobe's APP14
// kept. The orientation must survive: without `keepExif`, or when the EXIF block cannot be kept,
// an EXIF block holding only Orientation stands first for an orientation 2..8.
KeptMetadata MetadataForStoredPicture(const std::vector<JpegSegment>& segments, bool keepExif,
                                      int orientation, int components);

// The marker every stamped photo carries: an APP15 segment of the identifier "Stampora\0" and the
// word "dated".
JpegSegment StampMarker();

// Whether `segments` hold a stamp marker (an APP15 segment starting "Stampora\0").
bool CarriesStampMarker(const std::vector<JpegSegment>& segments);

// The XMP text with tiff:Orientation set to 1 and tiff:ImageWidth, tiff:ImageLength,
// exif:PixelXDimension and exif:PixelYDimension set to the size, where present as attributes or
// as simple elements (the namespaces' prefixes as the text declares them, and the usual ones).
// One pass over the text, however many prefixes it declares.
std::string UprightXmp(std::string xmp, int width, int height);

}  // namespace stampora
