// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the temporary files that ReplaceFile writes beside their target, and the removal of
// those a killed process left behind. A name, ".<name>.stampora-<host>-<pid>-XXXXXX", carries the
// machine's name and the writer's process id for people who find one in a folder; neither decides
// anything, since process ids repeat across containers (PID namespaces) and machines sharing
// storage may share a name. What tells a file in use from a leftover is its lock: the writer holds
// flock(LOCK_EX) on its temporary file from creating it until it is renamed into place or
// removed, and the lock ends with the writer, however it ends.
//
// The lock protects across machines only where the file system passes flock locks between them
// (local file systems, NFS with its lock manager, SMB). NFS mounted with local locks only
// (local_lock=flock or local_lock=all) keeps each machine's locks to itself: there another
// machine's writer can lose its temporary file once it is older than kLeftoverMinimumAgeSeconds.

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

// Who wrote the temporary file named `entry` (a bare name), as its name says, or nothing when the
// name is no temporary name of this form. For people and tests: RemoveDeadLeftovers looks only at
// whether the name has this form.
std::optional<TemporaryOwner> OwnerOfTemporary(const std::string& entry);

// How old (by modification time) a temporary file must be before RemoveDeadLeftovers may take it
// for a leftover. A writer creates its temporary file and only then locks it, so a young unlocked
// one may be a live writer's between those two steps. Minutes, not seconds: the clocks of machines
// sharing a folder differ, and where a file system hides other machines' locks the age is the only
// guard left (a writer there loses a temporary file it has kept longer than this).
inline constexpr long long kLeftoverMinimumAgeSeconds = 5 * 60;

// Removes from `folder` every regular file (not a link, folder or other kind) whose name is a
// temporary name of this form, that is at least kLeftoverMinimumAgeSeconds old and that no
// process holds a lock on: it is locked (flock, without waiting) and removed while locked, so that
// no writer can take it up in between. Returns how many were removed.
int RemoveDeadLeftovers(const std::string& folder);

// RemoveDeadLeftovers, the first time this process asks for `folder` only (by device and inode).
void RemoveDeadLeftoversOnce(const std::string& folder);

}  // namespace stampora::fileio
