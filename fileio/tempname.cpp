// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/tempname.h"

#include "fileio/filelock.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace stampora::fileio {
namespace {

// Builds the names of temporary files, recognises them again in a folder listing and deletes those
// left behind. TemporaryStem and OwnerOfTemporary are two halves of one format, so a change to
// either must be matched in the other. The removal uses the parse only to recognise a name; age
// and an flock then decide, not the host or pid found in it.
constexpr const char* kMark = ".stampora-";
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kRandomLength = 6;  // the XXXXXX that ReplaceFile appends
constexpr std::size_t kMaxHost = 64;

// The ten-digit cap keeps the value that atol gets within a 64-bit long.
bool IsDigits(const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether the file `info` describes is old enough to be taken for a leftover when unlocked.
bool OldEnough(const struct stat& info, std::time_t now) {
    return now - info.st_mtime >= kLeftoverMinimumAgeSeconds;
}

}  // namespace

const std::string& HostTag() {
    static const std::string tag = [] {
        char name[256] = {};
        std::string host;
        if (::gethostname(name, sizeof name - 1) == 0)
            host = name;
        for (char& c : host) {
            const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '.' || c == '_';
            // A '-' must not survive, because OwnerOfTemporary splits at dashes: "my-pc" becomes
            // "my_pc".
            if (!kept)
                c = '_';
        }
        if (host.size() > kMaxHost)
            host.resize(kMaxHost);
        return host.empty() ? std::string("host") : host;
    }();
    return tag;
}

std::string TemporaryStem(const std::string& name) {
    const std::string tail = std::string(kMark) + HostTag() + '-' + std::to_string(::getpid()) + '-';
    // With host "alpha" and pid 4242 the tail has 21 characters, leaving 255 - 1 - 21 - 6 = 227
    // for the name. The cap on the host's length keeps this unsigned subtraction from wrapping.
    const std::size_t room = kMaxName - 1 - tail.size() - kRandomLength;
    return '.' + name.substr(0, room) + tail;
}

std::optional<TemporaryOwner> OwnerOfTemporary(const std::string& entry) {
    // Read from the end: "-<pid>-XXXXXX", and the host after the last mark before it.
    if (entry.empty() || entry[0] != '.' || entry.size() < kRandomLength + 4)
        return std::nullopt;
    // In ".a.jpg.stampora-alpha-4242-x1Y2z3" (33 characters) this is 26, pidDash is 21 and mark is
    // 6, which gives host "alpha" and pid 4242.
    const std::size_t randomDash = entry.size() - kRandomLength - 1;
    if (entry[randomDash] != '-')
        return std::nullopt;
    const std::size_t pidDash = entry.rfind('-', randomDash - 1);
    if (pidDash == std::string::npos)
        return std::nullopt;
    const std::string pid = entry.substr(pidDash + 1, randomDash - pidDash - 1);
    const std::size_t mark = entry.rfind(kMark, pidDash);
    if (!IsDigits(pid) || mark == std::string::npos || mark == 0)
        return std::nullopt;
    const std::size_t hostStart = mark + std::char_traits<char>::length(kMark);
    if (hostStart >= pidDash)
        return std::nullopt;
    return TemporaryOwner{entry.substr(hostStart, pidDash - hostStart), std::atol(pid.c_str())};
}

int RemoveDeadLeftovers(const std::string& folder) {
    int removed = 0;
    const std::time_t now = std::time(nullptr);
    ForEachEntry(folder, [&](const std::string& entry) {
        if (!OwnerOfTemporary(entry))
            return;
        const std::string path = folder + '/' + entry;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !OldEnough(info, now))
            return;
        const FileDescriptor file = OpenForLock(path);
        // A file system that refuses locks also ends here, so its leftovers stay.
        if (!file.IsOpen() || TryLockExclusive(file.Get()) != 0)
            return;
        // Looked at again under the lock: the name may have come to another file meanwhile.
        if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !OldEnough(info, now) ||
            !StillNames(path, file.Get()))
            return;
        // The name goes while the lock is still held; `file` closes only afterwards.
        if (::unlink(path.c_str()) == 0)
            ++removed;
    });
    return removed;
}

void RemoveDeadLeftoversOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> done;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    {
        // The folder is recorded before it is cleaned, so a second thread returns at once instead
        // of waiting, and a failed scan is not repeated. Device and inode make two paths to one
        // folder count as one.
        std::lock_guard lock(mutex);
        if (!done.emplace(info.st_dev, info.st_ino).second)
            return;
    }
    RemoveDeadLeftovers(folder);
}

}  // namespace stampora::fileio
