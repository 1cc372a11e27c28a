// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/exiffile.h"

#include "exif/exif.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace stampora::exif_detail {

// Serves EXIF bytes by absolute position from memory or from a file, and turns failed reads into
// ExifIoError. ExifStream keeps the current position on top of a source. Its Try methods return a
// ReadStatus, while Read passes a failed one to ThrowFor. File reads go through a small set of
// cached blocks, so scattered tag values close together can share one disk read. Sources report a
// short count with error 0 at the end of the data, and StatusOf relies on this to tell Short from
// Error.
std::string IoErrorMessage(int code) {
    switch (code) {
    case ENOENT:
        return "File not found";
    case EACCES:
    case EPERM:
        return "File access denied";
    case EMFILE:
        return "Too many open files";
    default:
        return "I/O error " + std::to_string(code);
    }
}

void ThrowIoError(int code) { throw ExifIoError(code, IoErrorMessage(code)); }

void ThrowReadBeyondEnd() { throw ExifIoError(ExifIoError::kReadBeyondEnd, "Read beyond end of file"); }

// Call this only with a failed status: anything but Error, even an ok one, is thrown as a read
// beyond the end.
void ThrowFor(const ReadStatus& status) {
    if (status.kind == ReadStatus::Error)
        ThrowIoError(status.error);
    ThrowReadBeyondEnd();
}

// ---- MemorySource

std::size_t MemorySource::ReadAt(std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error) {
    error = 0;
    // Must come before the subtraction below, which would wrap for a position past the end. With
    // 10 bytes held, a read of 4 at position 8 yields 2 and no error.
    if (pos >= size_)
        return 0;
    const std::size_t count = std::min<std::uint64_t>(n, size_ - pos);
    if (count > 0)
        std::memcpy(dst, data_ + pos, count);
    return count;
}

// ---- FileSource

namespace {

// Opens `path` for reading and makes sure it is a regular file.
fileio::FileDescriptor OpenRegularFile(const std::string& path) {
    fileio::OpenedFile opened = fileio::OpenRegularFile(path);
    if (opened.notRegular)
        throw ExifIoError(ENODEV, "Not a regular file");
    if (opened.error == EISDIR)
        throw ExifIoError(EISDIR, "Not a regular file");
    if (opened.error != 0)
        ThrowIoError(opened.error);
    return std::move(opened.file);
}

}  // namespace

FileSource::FileSource(const std::string& path) : file_(OpenRegularFile(path)) {}

void FileSource::Close() {
    // close() is not retried on EINTR: Linux releases the descriptor whatever it reports.
    const int error = file_.Close();
    if (error != 0 && error != EINTR)
        ThrowIoError(error);
}

std::size_t FileSource::ReadDirect(std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error) {
    return fileio::ReadAt(file_.Get(), pos, dst, n, error);
}

// Returns the cached block that begins at `start`, loading it over the least recently used one if
// needed; null when the load fails. The pointer holds only until the next call, which may refill
// that block.
const FileSource::Block* FileSource::BlockAt(std::uint64_t start) {
    ++useCounter_;
    Block* victim = &blocks_[0];
    for (Block& block : blocks_) {
        if (block.valid && block.start == start) {
            block.lastUse = useCounter_;
            return &block;
        }
        // An unused block wins over a used one; among used ones the smallest lastUse goes.
        if (!block.valid || (victim->valid && block.lastUse < victim->lastUse))
            victim = &block;
    }
    victim->bytes.resize(kBlockSize);
    int error = 0;
    const std::size_t length = ReadDirect(start, victim->bytes.data(), kBlockSize, error);
    if (error != 0) {
        // The failed read may have overwritten part of the old bytes, so the block must no longer
        // match its old start.
        victim->valid = false;
        return nullptr;
    }
    victim->start = start;
    victim->length = length;
    victim->lastUse = useCounter_;
    victim->valid = true;
    return victim;
}

// Copies block by block: a read of 10 bytes that starts 4 before a block boundary takes 4 from the
// first block and 6 from the next.
std::size_t FileSource::ReadAt(std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error) {
    error = 0;
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = pos + done;
        const std::uint64_t start = at - at % kBlockSize;
        const Block* block = BlockAt(start);
        if (block == nullptr)  // the block has an unreadable part: ask for the exact bytes only
            return done + ReadDirect(at, dst + done, n - done, error);
        const std::size_t offset = static_cast<std::size_t>(at - start);
        // The file ends at or before this position, which is a short read and not an error.
        if (offset >= block->length)
            break;
        const std::size_t count = std::min(n - done, block->length - offset);
        std::memcpy(dst + done, block->bytes.data() + offset, count);
        done += count;
        if (block->length < kBlockSize)
            break;  // end of file inside this block
    }
    return done;
}

// ---- ExifStream

void ExifStream::Seek(std::uint64_t position) {
    if (!CanSeek(position))
        ThrowIoError(EINVAL);
    position_ = position;
}

namespace {

ReadStatus StatusOf(std::size_t got, std::size_t wanted, int error) {
    if (got == wanted)
        return {};
    // Reached only when bytes are missing: a full count is a success even if an error was set.
    if (error != 0)
        return {ReadStatus::Error, error};
    return {ReadStatus::Short, 0};
}

}  // namespace

ReadStatus ExifStream::TryRead(std::uint8_t* dst, std::size_t n) {
    int error = 0;
    const std::size_t got = source_.ReadAt(position_, dst, n, error);
    // Advances by what was really read, so a short read leaves the position just after the last
    // byte obtained.
    position_ += got;
    return StatusOf(got, n, error);
}

// Leaves position_ alone, so a tag's value can be fetched in the middle of a directory walk.
ReadStatus ExifStream::TryReadAt(std::uint64_t position, std::uint8_t* dst, std::size_t n) {
    int error = 0;
    const std::size_t got = source_.ReadAt(position, dst, n, error);
    return StatusOf(got, n, error);
}

void ExifStream::Read(std::uint8_t* dst, std::size_t n) {
    const ReadStatus status = TryRead(dst, n);
    if (!status.ok())
        ThrowFor(status);
}

// Appends up to and including the first zero byte, or `limit` bytes; a limit of 5000 is read as
// 4096 and then 904. On failure `text` keeps the partial bytes.
ReadStatus ExifStream::TryReadTextAt(std::uint64_t position, std::size_t limit, std::string& text) {
    text.clear();
    std::uint8_t chunk[4096];
    while (text.size() < limit) {
        const std::size_t want = std::min(sizeof chunk, limit - text.size());
        int error = 0;
        const std::size_t got = source_.ReadAt(position, chunk, want, error);
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(chunk, 0, got));
        const std::size_t take = zero != nullptr ? static_cast<std::size_t>(zero - chunk) + 1 : got;
        text.append(reinterpret_cast<const char*>(chunk), take);
        position += take;
        // Tested before the short count, so a text whose zero byte lies just before the end of the
        // file still succeeds.
        if (zero != nullptr)
            return {};
        if (got < want)
            return StatusOf(got, want, error);
    }
    return {};
}

}  // namespace stampora::exif_detail
