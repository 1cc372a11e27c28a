// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The subcommands of stampora-cli. Each takes the arguments that follow its name and returns the
// process exit code: 0 success, 1 when some file failed, 2 for a usage error.

#include <string>
#include <vector>

namespace stampora::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Text for one line of output: a backslash is doubled, and control characters (C0, DEL and the
// C1 characters U+0080..U+009F, each byte of their UTF-8 form) and every byte that is no part of
// valid UTF-8 become \xNN, so a line break or a terminal control sequence inside a path, a date
// text or an EXIF field cannot split the one-line-per-item form or act on the terminal. Other
// UTF-8 text ("Фото.jpg") stays readable.
std::string Escaped(const std::string& text);

// `text` as a JSON string, quotes included. Text that is valid UTF-8 is kept; otherwise every
// byte is read as a Latin-1 character. Quotes, backslashes and control characters are escaped.
std::string JsonString(const std::string& text);

// stampora-cli info FILE...: the EXIF fields that the program reads from each file.
int RunInfo(const std::vector<std::string>& args);
extern const char* const kInfoUsage;

}  // namespace stampora::cli
