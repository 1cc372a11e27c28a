#include "stamp/jpegfileio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::jpegfileio {
namespace {

// strerror_r comes in two shapes; these pick the text out of either.
[[maybe_unused]] std::string ErrorTextFrom(int result, const char* buffer, int error) {
    return result == 0 ? std::string(buffer) : "Unknown error " + std::to_string(error);
}
[[maybe_unused]] std::string ErrorTextFrom(const char* result, const char*, int) {
    return std::string(result);
}

std::string Message(const char* what, const std::string& path, const std::string& reason) {
    return std::string(what) + " \"" + path + "\". " + reason;
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw std::runtime_error(Message(what, path, SystemErrorText(error)));
}

constexpr const char* kCannotOpen = "Cannot open file";
constexpr const char* kCannotRead = "Cannot read file";
constexpr const char* kCannotCreate = "Cannot create file";
constexpr const char* kCannotWrite = "Cannot write file";
constexpr const char* kNotRegular = "Not a regular file";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now and reports close's own failure (errno), which can carry a deferred write error.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The temporary file until it has been renamed into place; removed if that never happens.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!committed_) ::unlink(path_.c_str());
    }
    FileDescriptor& Fd() { return fd_; }
    const std::string& Path() const { return path_; }
    void Commit() { committed_ = true; }

private:
    FileDescriptor fd_;
    std::string path_;
    bool committed_ = false;
};

std::string UniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t value = (static_cast<std::uint64_t>(::getpid()) << 40) ^
                          static_cast<std::uint64_t>(now.tv_nsec) ^
                          (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                          (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    static constexpr char kDigits[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kDigits[value % 62];
        value /= 62;
    }
    return suffix;
}

// Writes everything, resuming after signals and short writes; false with errno on failure.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    return ErrorTextFrom(::strerror_r(error, buffer, sizeof buffer), buffer, error);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) Fail(kCannotOpen, path, errno);
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) Fail(kCannotOpen, path, errno);
    if (S_ISDIR(info.st_mode)) Fail(kCannotOpen, path, EISDIR);
    if (!S_ISREG(info.st_mode)) throw std::runtime_error(Message(kCannotOpen, path, kNotRegular));

    // One byte more than the file's size, so that the end is seen without growing the buffer.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == bytes.size()) bytes.resize(total + std::max<std::size_t>(total / 2, 65536));
        const ssize_t got = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(kCannotRead, path, errno);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    bytes.resize(total);
    return bytes;
}

void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") Fail(kCannotCreate, path, EISDIR);

    struct stat old {};
    bool replacing = false;
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) Fail(kCannotCreate, path, EISDIR);
        // A FIFO or device would be swapped for a plain file; a symbolic link is replaced by the
        // new file and what it points to stays as it was.
        if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
            throw std::runtime_error(Message(kCannotCreate, path, kNotRegular));
        replacing = S_ISREG(old.st_mode);
    }

    // Keep the temporary name within NAME_MAX however long the photo's own name is.
    const std::string stem = folder + "/." + name.substr(0, 200) + ".stampora-";
    int fd = -1;
    std::string temporaryPath;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporaryPath = stem + UniqueSuffix();
        fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99)) Fail(kCannotCreate, path, errno);
    }
    TemporaryFile temporary(fd, temporaryPath);

    if (replacing) {
        // Best effort: ownership only changes where the caller may change it (as root), and a
        // file left with default permissions loses nothing.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Not permitted: the new file belongs to the caller.
            }
        }
        if (::fchmod(fd, old.st_mode & 0777) != 0) {
            // The new file keeps 0666 less the umask.
        }
    }

    if (!WriteAll(fd, data, size)) Fail(kCannotWrite, path, errno);
    if (::fsync(fd) != 0) Fail(kCannotWrite, path, errno);
    if (!temporary.Fd().Close()) Fail(kCannotWrite, path, errno);
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) Fail(kCannotCreate, path, errno);
    temporary.Commit();

    // Make the rename itself durable; the new file is complete whether or not this succeeds.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace stampora::jpegfileio
