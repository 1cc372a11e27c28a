// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/fileidentity.h"

#include <sys/stat.h>

namespace stampora::fileio {
namespace {

// Reduces a stat result to device, inode, size and modification time, so two snapshots are equal
// only while all of these match.
FileIdentity FromStat(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, static_cast<long long>(info.st_mtim.tv_sec),
                        info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return FromStat(info);
}

// Looks the name up afresh, so a file since renamed over `path` is the one described.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FromStat(info);
}

}  // namespace stampora::fileio
