// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegfileio.h"

#include "fileio/fileio.h"

#include <cerrno>
#include <optional>
#include <stdexcept>

namespace stampora::jpegfileio {
namespace {

// Fail puts the quoted path and a reason after the first four; kNotRegular is itself a reason,
// used where no system error number describes the refusal.
constexpr const char* kCannotOpen = "Cannot open file";
constexpr const char* kCannotRead = "Cannot read file";
constexpr const char* kCannotCreate = "Cannot create file";
constexpr const char* kCannotWrite = "Cannot write file";
constexpr const char* kNotRegular = "Not a regular file";

[[noreturn]] void Fail(const char* what, const std::string& path, const std::string& reason) {
    throw std::runtime_error(std::string(what) + " \"" + path + "\". " + reason);
}

// For failures that come with an errno value: the system's text for it becomes the reason.
[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    Fail(what, path, fileio::SystemErrorText(error));
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const HeadCheck& checkHead,
                                        fileio::FileIdentity* readFrom) {
    const fileio::OpenedFile opened = fileio::OpenRegularFile(path);
    if (opened.notRegular)
        Fail(kCannotOpen, path, kNotRegular);
    if (opened.error != 0)
        Fail(kCannotOpen, path, opened.error);
    const int fd = opened.file.Get();
    // Taken before any byte is read, so a file modified during the read is recorded with its
    // earlier modification time. A failure here matters only to a caller that asked for the
    // identity; errno is used before another call can change it.
    const std::optional<fileio::FileIdentity> before = fileio::IdentityOf(fd);
    if (readFrom && !before)
        Fail(kCannotRead, path, errno);
    if (checkHead) {
        std::uint8_t head[kHeadSize] = {};
        int error = 0;
        const std::size_t got = fileio::ReadAt(fd, 0, head, kHeadSize, error);
        if (error != 0)
            Fail(kCannotRead, path, error);
        // Passes the count actually read, not kHeadSize: a 5-byte file gives 5, and the zeros
        // after it in head are not file data.
        checkHead(head, got);
    }
    std::vector<std::uint8_t> bytes;
    if (const int error = fileio::ReadToEnd(fd, bytes); error != 0)
        Fail(kCannotRead, path, error);
    if (readFrom) {
        *readFrom = *before;
        // Counts the bytes held, not the earlier size: a file that grew from 1000 to 1200 bytes
        // before the read ended is recorded as 1200.
        readFrom->size = static_cast<off_t>(bytes.size());
    }
    return bytes;
}

void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                 const std::function<void()>& beforeRename, fileio::ExistingFile existing) {
    const fileio::ReplaceResult result = fileio::ReplaceFile(path, data, size, beforeRename, existing);
    if (result.notRegular)
        Fail(kCannotCreate, path, kNotRegular);
    switch (result.step) {
    case fileio::ReplaceResult::Done:
        return;
    // Fail never returns, so this case cannot run on into the next.
    case fileio::ReplaceResult::Write:
        Fail(kCannotWrite, path, result.error);
    case fileio::ReplaceResult::Create:
    case fileio::ReplaceResult::Rename:
        Fail(kCannotCreate, path, result.error);
    case fileio::ReplaceResult::Exists:
        throw std::runtime_error(
            "\"" + path +
            "\" appeared while the photo was being stamped (another run writing the same "
            "folder?); it was left as it is and nothing was written");
    }
}

}  // namespace stampora::jpegfileio
