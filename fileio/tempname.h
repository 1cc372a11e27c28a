#pragma once
// Names of the temporary files that ReplaceFile writes beside their target, and the removal of
// those a killed process left behind. A name carries the machine's name and the writer's process
// id, ".<name>.stampora-<host>-<pid>-XXXXXX", so that a leftover can be told apart from a file
// another process (perhaps on another machine sharing the folder) is still writing.

#include <optional>
#include <string>

namespace stampora::fileio {

// This machine's name as temporary names carry it: letters, digits, '.' and '_' kept, any other
// byte made '_', at most 64 bytes ("host" when the system gives none).
const std::string& HostTag();

// ".<name>.stampora-<host>-<pid>-", the start of a temporary name for the file `name` written by
// this process; `name` is cut so that the whole name, with its six characters more, stays
// within 255 bytes.
std::string TemporaryStem(const std::string& name);

struct TemporaryOwner {
    std::string host;
    long pid = 0;
};

// Who wrote the temporary file named `entry` (a bare name), or nothing when the name is no
// temporary name of this form.
std::optional<TemporaryOwner> OwnerOfTemporary(const std::string& entry);

// Removes from `folder` every regular file whose temporary name says it was written on this
// machine by a process that no longer runs. Another machine's files, and those of a process that
// runs (or that this one may not signal), are left alone. Returns how many were removed.
int RemoveDeadLeftovers(const std::string& folder);

// RemoveDeadLeftovers, the first time this process asks for `folder` only (by device and inode).
void RemoveDeadLeftoversOnce(const std::string& folder);

}  // namespace stampora::fileio
