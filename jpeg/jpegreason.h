// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A short plain reason for libjpeg's error numbers, in English or Russian: what a user reads after
// "JPEG error #53" in the photo list, the skip summary and stampora-cli's messages.

#include <string>

namespace stampora {

enum class ReasonLanguage { English, Russian };

// The reason for JpegError's code `code` (release 6b's numbering): "not a JPEG file" for 53,
// "the file ends before the picture does" for 51, 59 and 43, ...; "the file is damaged" for a code
// without a reason of its own. Never empty.
std::string JpegErrorReason(int code, ReasonLanguage language);

// "JPEG error #53" as JpegError says it becomes "JPEG error #53: not a JPEG file"; any other
// message is returned as it is.
std::string WithJpegReason(const std::string& message, ReasonLanguage language);

}  // namespace stampora
