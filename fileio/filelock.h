// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The locks (flock) that tell a file in use from one left behind: on ReplaceFile's temporary files
// and on the empty claims of ExistingFile::Keep. Used inside the file layer only.

#include "fileio/fileio.h"

#include <string>

namespace stampora::fileio {

// Opens `path` to take a lock on it, never following a link and never waiting on a FIFO: for
// writing where allowed (NFS emulates flock with byte-range locks, whose exclusive kind needs a
// descriptor open for writing), else for reading. Nothing is written. Closed when it fails.
FileDescriptor OpenForLock(const std::string& path);

// Takes flock(LOCK_EX) on `fd` without waiting: 0 when taken, EWOULDBLOCK when another open file
// holds a lock on the file, or the errno of a file system that refuses locks (ENOLCK, EBADF...).
int TryLockExclusive(int fd);

// Whether `path` names, right now, the file open as `fd` (same device and inode, no link followed).
bool StillNames(const std::string& path, int fd);

}  // namespace stampora::fileio
