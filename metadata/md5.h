// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MD5 digests, for the identifier that ties an extended XMP block to its main block.

#include <cstddef>
#include <cstdint>
#include <string>

namespace stampora {

// The MD5 digest of `size` bytes as 32 upper-case hexadecimal digits.
std::string Md5Hex(const std::uint8_t* data, std::size_t size);

}  // namespace stampora
