// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Another process that holds a lock (flock) on a file, as a live writer does, until released.

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stampora::testing {

class LockingChild {
public:
    // Forks a child that opens `path`, locks it (LOCK_EX, without waiting) and holds the lock
    // until Release() or the end of this object; returns once the lock is held or has been
    // refused (Locked() tells which).
    explicit LockingChild(const std::string& path) {
        int ready[2] = {-1, -1};
        int release[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            if (::write(ready[1], &locked, 1) != 1)
                ::_exit(1);
            char byte = 0;
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {}
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char locked = 0;
        while (pid_ > 0 && ::read(ready[0], &locked, 1) < 0 && errno == EINTR) {}
        ::close(ready[0]);
        locked_ = locked == 1;
    }
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;
    ~LockingChild() { Release(); }

    bool Locked() const { return locked_; }

    // Ends the child, and so its lock.
    void Release() {
        if (release_ >= 0)
            ::close(release_);
        release_ = -1;
        int status = 0;
        if (pid_ > 0)
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

}  // namespace stampora::testing
