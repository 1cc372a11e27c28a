// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary files and their locks: a writer's temporary file is locked for as long as it is in
// use, and only old temporary files that nobody holds are taken for leftovers, whatever host and
// process their names carry.

#include "fileio/fileio.h"
#include "fileio/tempname.h"

#include "folderfixture.h"
#include "lockingchild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::fileio {
namespace {

using testing::LockingChild;
using testing::MakeOlder;
using testing::ReadFile;
using testing::WriteFile;

using Leftovers = testing::FolderTest;

// Uses lstat so that a symbolic link counts by its own name, wherever it points. Any lstat failure
// reads as absent.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The lock outlives the closing of the written descriptor (closed to see a deferred write error)
// and lasts until the file is in place: even an old temporary file is then no leftover.
TEST_F(Leftovers, AWritersTemporaryFileIsLockedUntilItIsInPlace) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    // The second pass finds replaced.jpg from the first one still in the folder, so the callback
    // has to pick the temporary file out by its name.
    for (const ExistingFile existing : {ExistingFile::Replace, ExistingFile::Keep}) {
        SCOPED_TRACE(existing == ExistingFile::Keep ? "keeping" : "replacing");
        const std::string path = At(existing == ExistingFile::Keep ? "kept.jpg" : "replaced.jpg");
        std::vector<std::string> temporaries;
        int otherLock = -1;
        int removed = -1;
        // The callback runs while the temporary file still has its own name, the only moment its
        // lock can be probed from outside.
        const ReplaceResult result = ReplaceFile(
            path, bytes.data(), bytes.size(),
            [&] {
                for (const std::string& name : Names())
                    if (OwnerOfTemporary(name))
                        temporaries.push_back(name);
                // Returning here leaves otherLock and removed at -1 and avoids indexing an empty
                // list; the size assertion after the call then reports it.
                if (temporaries.size() != 1)
                    return;
                // An flock lock belongs to the open file description, so a separate open conflicts
                // with the writer's lock even within one process. A duplicated descriptor would
                // share the lock and prove nothing.
                const FileDescriptor other(::open(At(temporaries[0]).c_str(), O_RDONLY | O_CLOEXEC));
                // Without LOCK_NB this would wait forever: the writer cannot go on until this
                // callback returns.
                otherLock = ::flock(other.Get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
                // Ages the file first, so that the lock and not a recent time has to protect it
                // from the removal.
                MakeOlder(At(temporaries[0]), 3600);
                removed = RemoveDeadLeftovers(folder_);
            },
            existing);
        ASSERT_TRUE(result.Ok()) << SystemErrorText(result.error);
        // Must stop the test on failure, since temporaries[0] is read below.
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(otherLock, EWOULDBLOCK);
        EXPECT_EQ(removed, 0);
        EXPECT_EQ(ReadFile(path), bytes);
        EXPECT_FALSE(Exists(At(temporaries[0])));
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept.jpg", "replaced.jpg"}));
}

TEST_F(Leftovers, OnlyOldTemporaryFilesThatNobodyHoldsAreRemoved) {
    const std::string host = HostTag();
    // Carries the pid of this running process, to show that a live pid in the name does not
    // protect a file.
    const std::string ours = host + "-" + std::to_string(::getpid());
    const long long old = kLeftoverMinimumAgeSeconds + 60;
    enum Kind { File, Link, Folder };
    struct Entry {
        std::string name;
        Kind kind;
        long long age;
        bool held;
        bool removed;
        const char* why;
    };
    // Ages leave room for a slow run: five seconds over the minimum only grows, while sixty under
    // it gives the test a minute before that file would count as old. The order matters too, as
    // the end of the test finds the held file at index 6.
    const std::vector<Entry> entries = {
        {".a.jpg.stampora-" + host + "-1-aB3dE9", File, old, false, true, "a dead writer's"},
        {".b.jpg.stampora-" + ours + "-aB3dE9", File, old, false, true, "named for this process, which runs"},
        {".c.jpg.stampora-otherhost-7-Qq7Ww2", File, old, false, true, "named for another machine"},
        {".d.jpg.stampora-" + host + "-1-Zz0Yy1", File, kLeftoverMinimumAgeSeconds + 5, false, true,
         "just old enough"},
        {".e.jpg.stampora-" + host + "-1-Yy1Zz0", File, 0, false, false, "young: maybe not locked yet"},
        {".f.jpg.stampora-" + host + "-1-Xx2Ww3", File, kLeftoverMinimumAgeSeconds - 60, false, false,
         "not quite old enough"},
        {".g.jpg.stampora-" + host + "-1-Ww3Xx2", File, 24 * 3600, true, false, "held by a live writer"},
        {".h.jpg.stampora-Ab12Cd", File, old, false, false, "another pattern"},
        {"photo.jpg", File, old, false, false, "a photo"},
        {".i.jpg.stampora-" + host + "-1-Vv4Uu5", Link, old, false, false, "a link with such a name"},
        {".j.jpg.stampora-" + host + "-1-Uu5Vv4", Folder, old, false, false, "a folder with such a name"},
    };
    // LockingChild can be neither copied nor moved, so the vector holds pointers to it.
    std::vector<std::unique_ptr<LockingChild>> writers;
    for (const Entry& entry : entries) {
        const std::string path = At(entry.name);
        switch (entry.kind) {
        case File:
            WriteFile(path, {1, 2, 3});
            break;
        case Link:
            ASSERT_EQ(::symlink("photo.jpg", path.c_str()), 0);
            break;
        case Folder:
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            break;
        }
        if (entry.held) {
            // The file must exist by now, because the child opens it without creating it. The
            // constructor returns only once the lock is taken or refused, so no wait is needed.
            writers.push_back(std::make_unique<LockingChild>(path));
            ASSERT_TRUE(writers.back()->Locked());
        }
        // Comes after the writing, which would otherwise make the file young again.
        MakeOlder(path, entry.age);
    }

    EXPECT_EQ(RemoveDeadLeftovers(folder_), 4);
    for (const Entry& entry : entries)
        EXPECT_EQ(Exists(At(entry.name)), !entry.removed) << entry.name << ": " << entry.why;

    // Once its writer is gone, the held one is a leftover too.
    writers.clear();
    // Destroying the LockingChild waits for its process to exit, so the lock is already gone here.
    // The count of 1 also shows that the other survivors stay.
    EXPECT_EQ(RemoveDeadLeftovers(folder_), 1);
    EXPECT_FALSE(Exists(At(entries[6].name)));
}

}  // namespace
}  // namespace stampora::fileio
