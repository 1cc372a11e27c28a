// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte layer under the EXIF reader: a file or a memory block seen as a sequence of bytes with a
// current position, exact reads and absolute seeks. Internal to the exif library.

#include "fileio/fileio.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stampora::exif_detail {

// Positions at or above 2^31 are refused, as the 32-bit seek of the reader's file interface does.
inline constexpr std::uint64_t kSeekLimit = std::uint64_t{1} << 31;

// The message for an operating-system error code (errno).
std::string IoErrorMessage(int code);
[[noreturn]] void ThrowIoError(int code);
[[noreturn]] void ThrowReadBeyondEnd();

// Random access to bytes that may end anywhere.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to n bytes from pos into dst and returns how many were copied: fewer than n only
    // at the end of the data, or when an I/O error occurred, in which case `error` gets its errno.
    virtual std::size_t ReadAt(std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t ReadAt(std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A regular file opened for reading. The reader asks for a few bytes at a time at scattered
// positions, so whole blocks are kept; a block that cannot be read whole falls back to reading
// exactly the bytes asked for, so that buffering never adds a failure of its own.
class FileSource final : public ByteSource {
public:
    // Opens `path`; throws ExifIoError when it cannot be opened or is not a regular file.
    explicit FileSource(const std::string& path);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t ReadAt(std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error) override;
    // Closes the file; throws ExifIoError when the system reports a failure.
    void Close();

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr std::size_t kBlockCount = 4;
    struct Block {
        std::uint64_t start = 0;
        std::size_t length = 0;  // shorter than kBlockSize only at the end of the file
        std::uint64_t lastUse = 0;
        bool valid = false;
        std::vector<std::uint8_t> bytes;
    };

    const Block* BlockAt(std::uint64_t start);
    std::size_t ReadDirect(std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error);

    fileio::FileDescriptor file_;
    std::uint64_t useCounter_ = 0;
    std::array<Block, kBlockCount> blocks_;
};

// What a read gives: all bytes, fewer bytes because the data ended, or an I/O error.
struct ReadStatus {
    enum Kind { Ok, Short, Error } kind = Ok;
    int error = 0;  // errno when kind is Error
    bool ok() const { return kind == Ok; }
};

// The reader's view of a ByteSource: a current position, exact reads, absolute seeks.
class ExifStream {
public:
    explicit ExifStream(ByteSource& source) : source_(source) {}

    std::uint64_t Position() const { return position_; }
    // Throws ExifIoError ("I/O error 22") for a position of 2^31 or more.
    void Seek(std::uint64_t position);
    static bool CanSeek(std::uint64_t position) { return position < kSeekLimit; }

    // Reads exactly n bytes; throws ExifIoError ("Read beyond end of file" when the data ends).
    void Read(std::uint8_t* dst, std::size_t n);
    ReadStatus TryRead(std::uint8_t* dst, std::size_t n);

    // Value reads at an absolute position; the current position stays where it is, as after the
    // value readers' seek there and back.
    ReadStatus TryReadAt(std::uint64_t position, std::uint8_t* dst, std::size_t n);
    // Reads at most `limit` bytes into `text`, stopping right after a zero byte. Succeeds when it
    // met a zero byte or read `limit` bytes; Short when the data ended before either.
    ReadStatus TryReadTextAt(std::uint64_t position, std::size_t limit, std::string& text);

private:
    ByteSource& source_;
    std::uint64_t position_ = 0;
};

[[noreturn]] void ThrowFor(const ReadStatus& status);

}  // namespace stampora::exif_detail
