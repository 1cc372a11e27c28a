// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reading and safe replacing for JpegPicture, with its messages, over the file layer.

#include "fileio/fileidentity.h"
#include "fileio/fileio.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stampora::jpegfileio {

// Reads a whole regular file. A folder, FIFO or device is refused at once, never waited on.
// "Cannot open file "<path>". <reason>", or "Cannot read file "<path>". <reason>".
//
// `checkHead`, when given, is shown the file's first bytes (up to kHeadSize; none for an empty
// file) before the rest is read, and may refuse the file by throwing. `readFrom`, when given,
// gets the identity of the file read: its device and inode, its modification time before the
// read, and as size the number of bytes read.
constexpr std::size_t kHeadSize = 12;  // a JPEG's start of image, a HEIF file-type box
using HeadCheck = std::function<void(const std::uint8_t* head, std::size_t size)>;
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const HeadCheck& checkHead = {},
                                        fileio::FileIdentity* readFrom = nullptr);

// Replaces (or creates) `path` with `size` bytes through fileio::ReplaceFile: never half written,
// a symbolic link at `path` replaced by the new file, a replaced file's permission bits kept.
// "Cannot create file "<path>". <reason>" or "Cannot write file "<path>". <reason>".
// `beforeRename` as fileio::ReplaceFile has it: an exception from it leaves `path` untouched.
// With fileio::ExistingFile::Keep, a file at `path` (but an empty claim) is left as it is, even
// one that appeared while the bytes were written: ""<path>" appeared while the photo was being
// stamped (another run writing the same folder?); it was left as it is and nothing was written".
void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                 const std::function<void()>& beforeRename = {},
                 fileio::ExistingFile existing = fileio::ExistingFile::Replace);

}  // namespace stampora::jpegfileio
