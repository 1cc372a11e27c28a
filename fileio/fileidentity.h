// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which file a path names and in what state: enough to tell whether a file is still the one that
// was read (not replaced, grown, cut or rewritten since).

#include <optional>
#include <string>

#include <sys/types.h>

namespace stampora::fileio {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file `fd` (fstat), or nothing when it cannot be had.
std::optional<FileIdentity> IdentityOf(int fd);
// The identity of the file `path` names now, links followed (stat), or nothing.
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace stampora::fileio
