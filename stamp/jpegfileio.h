#pragma once
// Whole-file reading and safe replacing for JpegPicture, with its messages, over the file layer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stampora::jpegfileio {

// Reads a whole regular file. A folder, FIFO or device is refused at once, never waited on.
// "Cannot open file "<path>". <reason>", or "Cannot read file "<path>". <reason>".
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Replaces (or creates) `path` with `size` bytes through fileio::ReplaceFile: never half written,
// a symbolic link at `path` replaced by the new file, a replaced file's permission bits kept.
// "Cannot create file "<path>". <reason>" or "Cannot write file "<path>". <reason>".
void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace stampora::jpegfileio
