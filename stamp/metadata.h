#pragma once
// What a stamped photo carries over from its original: the segments written after the JFIF
// segment. No window toolkit here.
//
// - An RGB colour profile (APP2 "ICC_PROFILE" chunks, the profile's colour space "RGB ") goes
//   along always, each chunk as it was; a profile of another colour space is left out.
// - With `keepExif`: the EXIF block (APP1 "Exif") with the orientation 1, the output's size and
//   no thumbnail (UprightExifBlock); the XMP block (APP1) and its extended chunks with
//   tiff:Orientation 1 and the tiff/exif size properties of the output; IPTC (APP13 "Photoshop
//   3.0") as it was. The MPF index and every other segment are left out.
// A block that cannot be carried over safely is left out with a warning.

#include "stamp/jpegsegment.h"

#include <string>
#include <vector>

namespace stampora {

struct KeptMetadata {
    std::vector<JpegSegment> segments;  // in the order to write: EXIF, XMP, extended XMP, ICC, IPTC
    std::vector<std::string> warnings;  // for the user, one per block left out
};

// `segments` are the input file's APP1, APP2 and APP13 segments in file order; `width` and
// `height` the output picture's size.
KeptMetadata MetadataForOutput(const std::vector<JpegSegment>& segments, bool keepExif, int width,
                               int height);

// The same for a picture that keeps its stored pixels, size and `orientation` (changed only under
// the date): the EXIF block without its thumbnail and with its Orientation and size tags as they
// were, the XMP blocks as they were. The orientation must survive: without `keepExif`, or when the
// EXIF block cannot be kept, an EXIF block holding only Orientation stands in for an orientation
// 2..8.
KeptMetadata MetadataForStoredPicture(const std::vector<JpegSegment>& segments, bool keepExif,
                                      int orientation);

// The XMP text with tiff:Orientation set to 1 and tiff:ImageWidth, tiff:ImageLength,
// exif:PixelXDimension and exif:PixelYDimension set to the size, where present as attributes or
// as simple elements (the namespaces' prefixes as the text declares them).
std::string UprightXmp(std::string xmp, int width, int height);

}  // namespace stampora
