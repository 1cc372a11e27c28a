// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/filelock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::fileio {
namespace {

// Opens files for flock, takes the lock without waiting and checks that a path still leads to the
// locked file. The order is open, lock, then StillNames, because the name can change hands before
// the lock is taken.
int OpenNoFollow(const std::string& path, int access) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

FileDescriptor OpenForLock(const std::string& path) {
    const int fd = OpenNoFollow(path, O_WRONLY);
    // errno is left intact on failure: OverEmptyClaim reads ENOENT from it as a vanished name.
    if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != ETXTBSY && errno != EPERM))
        return FileDescriptor(fd);
    return FileDescriptor(OpenNoFollow(path, O_RDONLY));
}

int TryLockExclusive(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
}

bool StillNames(const std::string& path, int fd) {
    struct stat named {
    }, opened{};
    // While `fd` is open its inode number cannot be reused, so a match is no coincidence.
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

}  // namespace stampora::fileio
