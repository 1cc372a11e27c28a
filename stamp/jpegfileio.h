#pragma once
// Whole-file reading and safe replacing for JpegPicture. POSIX only; no window toolkit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stampora::jpegfileio {

// The system's text for an errno value ("No such file or directory").
std::string SystemErrorText(int error);

// Reads a whole regular file. A folder, FIFO or device is refused at once, never waited on.
// "Cannot open file "<path>". <reason>", or "Cannot read file "<path>". <reason>".
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Replaces (or creates) `path` with `size` bytes without ever leaving it half written: the bytes
// go to a new file ".<name>.stampora-XXXXXX" in the same folder, are flushed to disk, and that
// file is renamed over `path`. A replaced file's permission bits are kept; a new file gets
// 0666 less the umask. On failure the temporary file is removed and `path` is untouched.
// "Cannot create file "<path>". <reason>" or "Cannot write file "<path>". <reason>".
void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace stampora::jpegfileio
