// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegreason.h"

#include "jpeg/jpegcodec.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <initializer_list>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

namespace stampora {

namespace {

// Turns a libjpeg error number into a short phrase in English or Russian and appends it to
// messages of the fixed "JPEG error #" form. WithJpegReason parses the number off the end of the
// message, ReasonOf tries groups of library codes in turn until one matches, and JpegErrorReason
// picks the language. Numbers are compared in the numbering that Release6MessageCode gives, so
// callers must pass codes already converted that way.
struct Reason {
    const char* english;
    const char* russian;
};

constexpr Reason kNotJpeg{"not a JPEG file", "это не файл JPEG"};
constexpr Reason kEmpty{"the file is empty", "файл пуст"};
constexpr Reason kCutShort{"the file ends before the picture does", "файл обрывается раньше, чем снимок"};
constexpr Reason kTooLarge{"the picture is too large", "снимок слишком велик"};
constexpr Reason kNoMemory{"not enough memory", "не хватает памяти"};
constexpr Reason kUnsupported{"a kind of JPEG this program does not read", "такой JPEG программа не читает"};
constexpr Reason kNoPixels{"the picture has no pixels", "в снимке нет ни одной точки"};
constexpr Reason kUnreadable{"the file cannot be read", "файл не читается"};
constexpr Reason kDamaged{"the file is damaged", "файл повреждён"};

// Each library constant is converted before the comparison because `code` is in the converted
// numbering; a raw JERR_ value could match the wrong message wherever the two numberings differ.
bool OneOf(int code, std::initializer_list<int> libraryCodes) {
    for (int libraryCode : libraryCodes) {
        if (code == jpegcodec::Release6MessageCode(libraryCode))
            return true;
    }
    return false;
}

// The first matching group wins. The result refers to a namespace-scope constant, so it stays
// valid after the call.
const Reason& ReasonOf(int code) {
    if (OneOf(code, {JERR_NO_SOI}))
        return kNotJpeg;
    if (OneOf(code, {JERR_INPUT_EMPTY}))
        return kEmpty;
    // A file cut short: its end stands in for an end-of-image marker before the picture began
    // (before its frame header, or between the frame header and the first scan).
    if (OneOf(code, {JERR_NO_IMAGE, JERR_SOF_NO_SOS, JERR_INPUT_EOF, JWRN_JPEG_EOF}))
        return kCutShort;
    if (OneOf(code, {JERR_IMAGE_TOO_BIG, JERR_WIDTH_OVERFLOW}))
        return kTooLarge;
    if (OneOf(code, {JERR_OUT_OF_MEMORY}))
        return kNoMemory;
    if (OneOf(code, {JERR_SOF_UNSUPPORTED, JERR_NOT_COMPILED, JERR_NOTIMPL, JERR_BAD_PRECISION,
                     JERR_CONVERSION_NOTIMPL, JERR_CCIR601_NOTIMPL, JERR_FRACT_SAMPLE_NOTIMPL}))
        return kUnsupported;
    if (OneOf(code, {JERR_EMPTY_IMAGE}))
        return kNoPixels;
    if (OneOf(code, {JERR_FILE_READ}))
        return kUnreadable;
    // A code in none of the groups ends here, so callers get a reason for every int.
    return kDamaged;
}

}  // namespace

std::string JpegErrorReason(int code, ReasonLanguage language) {
    const Reason& reason = ReasonOf(code);
    return language == ReasonLanguage::Russian ? reason.russian : reason.english;
}

std::string WithJpegReason(const std::string& message, ReasonLanguage language) {
    constexpr std::string_view kPrefix = "JPEG error #";
    // At most nine digits may follow the prefix, which keeps the sum below inside a 32-bit int
    // (999999999 fits). A message that already carries its reason is longer than that and comes
    // back unchanged, so a second call adds nothing.
    if (message.size() <= kPrefix.size() || message.size() > kPrefix.size() + 9 ||
        message.compare(0, kPrefix.size(), kPrefix) != 0)
        return message;
    int code = 0;
    for (std::size_t i = kPrefix.size(); i < message.size(); ++i) {
        if (message[i] < '0' || message[i] > '9')
            return message;
        // For "53" the code goes from 0 to 5, then 5 * 10 + 3 = 53.
        code = code * 10 + (message[i] - '0');
    }
    return message + ": " + JpegErrorReason(code, language);
}

}  // namespace stampora
