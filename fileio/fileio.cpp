// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/fileio.h"

#include "fileio/filelock.h"
#include "fileio/tempname.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::fileio {
namespace {

// strerror_r comes in two shapes; these pick the text out of either.
[[maybe_unused]] std::string ErrorTextFrom(int result, const char* buffer, int error) {
    return result == 0 ? std::string(buffer) : "Unknown error " + std::to_string(error);
}
[[maybe_unused]] std::string ErrorTextFrom(const char* result, const char*, int) {
    return std::string(result);
}

// Six characters of [0-9A-Za-z] that differ between processes, threads and calls.
std::string UniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t value =
        (static_cast<std::uint64_t>(::getpid()) << 40) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
        (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kDigits[value % 62];
        value /= 62;
    }
    return suffix;
}

template <typename Buffer>
int ReadToEndInto(int fd, Buffer& out) {
    out.clear();
    struct stat info {};
    const std::size_t expected =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // One byte more than the file's size, so that the end is seen without growing the buffer.
    out.resize(expected + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == out.size())
            out.resize(total + std::max<std::size_t>(total / 2, 65536));
        const ssize_t got = ::read(fd, out.data() + total, out.size() - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            out.clear();
            return error;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    out.resize(total);
    return 0;
}

// The temporary file of ReplaceFile until it has been put in place; removed otherwise. Locked
// (flock) from Lock() to the end of its life, after the removal of its name, on a descriptor of
// its own: File() can then be closed to see a deferred write error while the lock stays.
class TemporaryFile {
public:
    TemporaryFile(FileDescriptor file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!placed_)
            ::unlink(path_.c_str());
        // lock_ is closed after this, so the name is gone before the lock is.
    }
    // 0, or the errno of the descriptor that holds the lock. A file system that refuses locks
    // leaves the file unlocked: only its age then keeps it from being taken for a leftover.
    int Lock() {
        lock_ = FileDescriptor(::fcntl(file_.Get(), F_DUPFD_CLOEXEC, 0));
        if (!lock_.IsOpen())
            return errno;
        TryLockExclusive(lock_.Get());
        return 0;
    }
    FileDescriptor& File() { return file_; }
    const std::string& Path() const { return path_; }
    // The file is at its place, and its temporary name is gone.
    void Placed() { placed_ = true; }

private:
    FileDescriptor file_;
    FileDescriptor lock_;
    std::string path_;
    bool placed_ = false;
};

ReplaceResult Failure(ReplaceResult::Step step, int error) {
    ReplaceResult result;
    result.step = step;
    result.error = error;
    return result;
}

ReplaceResult Kept() { return Failure(ReplaceResult::Exists, EEXIST); }

std::atomic<NoReplaceStrategy> forcedStrategy{NoReplaceStrategy::Automatic};

// What one try to put the temporary file in place without replacing gave; `again` when the name
// changed hands while it was looked at, so that the try is worth repeating.
struct Placement {
    ReplaceResult result;
    bool again = false;
};

// The name `path` is taken: an empty claim there (IsEmptyClaim) is locked, looked at again under
// the lock, and replaced while locked; anything else is kept.
Placement OverEmptyClaim(TemporaryFile& temporary, const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? Placement{{}, true} : Placement{Kept()};
    // Only a regular file is opened: opening a device may do something.
    if (!S_ISREG(info.st_mode) || info.st_size != 0)
        return {Kept()};
    const FileDescriptor claim = OpenForLock(path);
    if (!claim.IsOpen())
        return errno == ENOENT ? Placement{{}, true} : Placement{Kept()};
    if (TryLockExclusive(claim.Get()) != 0 || ::fstat(claim.Get(), &info) != 0 || info.st_size != 0)
        return {Kept()};
    // Another writer may have put its file in place of the claim before the lock was taken.
    if (!StillNames(path, claim.Get()))
        return {{}, true};
    if (::rename(temporary.Path().c_str(), path.c_str()) != 0)
        return {Failure(ReplaceResult::Rename, errno)};
    temporary.Placed();
    return {};
}

// The last way: the name is claimed by an empty file, locked, and the temporary file renamed over
// it. Between creating the claim and locking it, another writer may take it for a dead one's.
Placement UnderClaim(TemporaryFile& temporary, const std::string& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == EEXIST ? OverEmptyClaim(temporary, path)
                               : Placement{Failure(ReplaceResult::Rename, errno)};
    const FileDescriptor claim(fd);
    // A file system that refuses locks leaves the claim unprotected, but still claimed.
    if (TryLockExclusive(fd) == EWOULDBLOCK || !StillNames(path, fd))
        return {Kept()};
    if (::rename(temporary.Path().c_str(), path.c_str()) != 0) {
        const int error = errno;
        if (StillNames(path, fd))
            ::unlink(path.c_str());
        return {Failure(ReplaceResult::Rename, error)};
    }
    temporary.Placed();
    return {};
}

bool IsOneOf(int error, std::initializer_list<int> errors) {
    return std::find(errors.begin(), errors.end(), error) != errors.end();
}

Placement TryPlaceWithoutReplacing(TemporaryFile& temporary, const std::string& path,
                                   NoReplaceStrategy strategy) {
    const char* from = temporary.Path().c_str();
    if (strategy == NoReplaceStrategy::Automatic || strategy == NoReplaceStrategy::RenameNoReplace) {
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            temporary.Placed();
            return {};
        }
        if (errno == EEXIST)
            return OverEmptyClaim(temporary, path);
        // EINVAL: the file system knows no RENAME_NOREPLACE (NFS, FUSE, older kernels).
        if (strategy != NoReplaceStrategy::Automatic || !IsOneOf(errno, {EINVAL, ENOSYS, EOPNOTSUPP}))
            return {Failure(ReplaceResult::Rename, errno)};
    }
    if (strategy == NoReplaceStrategy::Automatic || strategy == NoReplaceStrategy::HardLink) {
        if (::link(from, path.c_str()) == 0) {
            // Should the temporary name stay, it is one more name of the new file: a leftover's
            // removal takes only that name.
            ::unlink(from);
            temporary.Placed();
            return {};
        }
        if (errno == EEXIST)
            return OverEmptyClaim(temporary, path);
        // EPERM: the file system has no hard links (vfat, exFAT, SMB).
        if (strategy != NoReplaceStrategy::Automatic || !IsOneOf(errno, {EPERM, EOPNOTSUPP, ENOSYS}))
            return {Failure(ReplaceResult::Rename, errno)};
    }
    return UnderClaim(temporary, path);
}

ReplaceResult PlaceWithoutReplacing(TemporaryFile& temporary, const std::string& path) {
    // The name changes hands at most a few times while a run looks; past that it is left alone.
    constexpr int kTries = 8;
    const NoReplaceStrategy strategy = forcedStrategy.load();
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const Placement placement = TryPlaceWithoutReplacing(temporary, path, strategy);
        if (!placement.again)
            return placement.result;
    }
    return Kept();
}

}  // namespace

// ---- FileDescriptor

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::Close() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0)
        return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

// ---- Reading

OpenedFile OpenRegularFile(const std::string& path) {
    OpenedFile opened;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        opened.error = errno;
        return opened;
    }
    if (S_ISDIR(info.st_mode)) {
        opened.error = EISDIR;
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.notRegular = true;
        return opened;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.error = errno;
        return opened;
    }
    opened.file = std::move(file);
    return opened;
}

int ReadToEnd(int fd, std::vector<std::uint8_t>& bytes) { return ReadToEndInto(fd, bytes); }

int ReadToEnd(int fd, std::string& text) { return ReadToEndInto(fd, text); }

std::size_t ReadAt(int fd, std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error) {
    error = 0;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, dst + done, n - done, static_cast<off_t>(pos + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// ---- Writing

int WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (file.IsOpen())
        ::fsync(file.Get());
}

ReplaceResult ReplaceFile(const std::string& path, const void* data, std::size_t size,
                          const std::function<void()>& beforeRename, ExistingFile existing) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = FolderOf(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return Failure(ReplaceResult::Create, EISDIR);

    struct stat old {};
    bool replacing = false;
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return Failure(ReplaceResult::Create, EISDIR);
        // A FIFO or device would be swapped for a plain file; a symbolic link is replaced by the
        // new file and what it points to stays as it was.
        if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
            ReplaceResult result = Failure(ReplaceResult::Create, 0);
            result.notRegular = true;
            return result;
        }
        // Nothing is written for a file that is kept; an empty one may be a claim to replace.
        if (existing == ExistingFile::Keep && !(S_ISREG(old.st_mode) && old.st_size == 0))
            return Kept();
        replacing = existing == ExistingFile::Replace && S_ISREG(old.st_mode);
    }

    RemoveDeadLeftoversOnce(folder);
    const std::string stem = folder + '/' + TemporaryStem(name);
    int fd = -1;
    std::string temporaryPath;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporaryPath = stem + UniqueSuffix();
        fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99))
            return Failure(ReplaceResult::Create, errno);
    }
    TemporaryFile temporary(FileDescriptor(fd), temporaryPath);
    if (const int error = temporary.Lock(); error != 0)
        return Failure(ReplaceResult::Create, error);

    if (replacing) {
        // Best effort: ownership only changes where the caller may change it (as root), and a
        // file left with default permissions loses nothing.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Not permitted: the new file belongs to the caller.
            }
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            // The new file keeps 0666 less the umask.
        }
    }

    if (const int error = WriteAllAt(fd, 0, data, size); error != 0)
        return Failure(ReplaceResult::Write, error);
    if (::fsync(fd) != 0)
        return Failure(ReplaceResult::Write, errno);
    if (const int error = temporary.File().Close(); error != 0)
        return Failure(ReplaceResult::Write, error);
    if (beforeRename)
        beforeRename();
    if (existing == ExistingFile::Keep) {
        if (const ReplaceResult placed = PlaceWithoutReplacing(temporary, path); !placed.Ok())
            return placed;
    } else {
        if (::rename(temporaryPath.c_str(), path.c_str()) != 0)
            return Failure(ReplaceResult::Rename, errno);
        temporary.Placed();
    }

    // Make the rename itself durable; the new file is complete whether or not this succeeds.
    SyncFolder(folder);
    return {};
}

bool IsEmptyClaim(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0)
        return false;
    const FileDescriptor file = OpenForLock(path);
    return file.IsOpen() && TryLockExclusive(file.Get()) == 0 && ::fstat(file.Get(), &info) == 0 &&
           info.st_size == 0 && StillNames(path, file.Get());
}

void ForceNoReplaceStrategyForTests(NoReplaceStrategy strategy) { forcedStrategy.store(strategy); }

int ForEachEntry(const std::string& folder, const std::function<void(const std::string& name)>& onEntry) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return errno;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        onEntry(name);
    }
    return 0;
}

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    return ErrorTextFrom(::strerror_r(error, buffer, sizeof buffer), buffer, error);
}

}  // namespace stampora::fileio
