// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/md5.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace stampora {

namespace {

// Computes the MD5 digest of a buffer in one call and returns it as text. Md5Hex pads a copy of
// the input to whole 64-byte blocks, then folds each block in turn into four 32-bit state words,
// in 64 steps that use these shifts and the sine table. The sums rely on unsigned 32-bit
// wraparound.
constexpr std::uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(|sin(i + 1)| * 2^32), as the algorithm defines its constants.
std::array<std::uint32_t, 64> SineTable() {
    std::array<std::uint32_t, 64> table{};
    for (int i = 0; i < 64; ++i)
        table[static_cast<std::size_t>(i)] =
            static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    return table;
}

// `n` must lie in 1 to 31, since a shift by 32 is undefined; the table's shifts run from 4 to 23.
std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

std::string Md5Hex(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 64> k = SineTable();
    std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

    std::vector<std::uint8_t> message(data, data + size);
    // The 0x80 byte goes in at every length, so 56 input bytes grow to 120 and, with the length
    // field, fill two blocks.
    message.push_back(0x80);
    while (message.size() % 64 != 56) message.push_back(0);
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) message.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));

    for (std::size_t chunk = 0; chunk < message.size(); chunk += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* p = &message[chunk + 4 * static_cast<std::size_t>(i)];
            // Built from single bytes, low one first, so the host's byte order doesn't matter.
            w[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (std::uint32_t i = 0; i < 64; ++i) {
            std::uint32_t f, g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                // Visits each of the 16 words once per round: steps 16, 17, 18 take words 1, 6,
                // 11.
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const std::uint32_t next = d;
            d = c;
            c = b;
            // Needs the old `a` and `b`, so `a` is replaced only afterwards.
            b = b + RotateLeft(a + f + k[i] + w[g], kShifts[i]);
            a = next;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }

    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint32_t word : state) {
        for (int i = 0; i < 4; ++i) {
            // Low byte first: a word 0x67452301 prints as 01234567.
            const auto byte = static_cast<std::uint8_t>(word >> (8 * i));
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
    }
    return hex;
}

}  // namespace stampora
