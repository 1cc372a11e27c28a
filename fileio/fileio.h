// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file layer under the INI, JPEG and EXIF code. POSIX only; no window toolkit. Every routine
// reports the system's errno and never a message: each caller words its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stampora::fileio {

// Owns one file descriptor and closes it once: on Close() or at the end of its life.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Closes now: 0, or close's errno, which can carry a deferred write error. The descriptor is
    // released either way (close() is never retried). 0 when nothing was open.
    int Close();

private:
    int fd_ = -1;
};

// What opening a file for reading gave.
struct OpenedFile {
    FileDescriptor file;      // open when Ok()
    int error = 0;            // errno of the call that failed; EISDIR for a folder
    bool notRegular = false;  // a FIFO, device or socket: refused at once, never waited on
    bool Ok() const { return error == 0 && !notRegular; }
};

// Opens a regular file for reading. The open itself never waits on a FIFO without a writer:
// it is non-blocking until fstat has shown a regular file, and blocking again for the reads.
OpenedFile OpenRegularFile(const std::string& path);

// Reads from the current position to the end of the file, resuming after signals and short
// reads; the file's size (fstat) sizes the buffer once. 0, or the errno of the failed read.
int ReadToEnd(int fd, std::vector<std::uint8_t>& bytes);
int ReadToEnd(int fd, std::string& text);

// Reads up to n bytes at `pos`: fewer only at the end of the file or when a read fails, in which
// case `error` gets its errno (0 otherwise).
std::size_t ReadAt(int fd, std::uint64_t pos, std::uint8_t* dst, std::size_t n, int& error);

// Writes all `size` bytes at `offset`, resuming after signals and short writes. 0 or errno.
int WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t size);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// Asks for a folder's entries (a rename in it) to reach the disk; a folder that refuses still
// holds the renamed file, so nothing is reported.
void SyncFolder(const std::string& folder);

// What ReplaceFile does when a file is at `path` when the new one is put in place.
enum class ExistingFile {
    Replace,  // the new file takes its place
    Keep,     // it stays as it is and nothing is written (ReplaceResult::Exists)
};

// What ReplaceFile did, and at which step it stopped.
struct ReplaceResult {
    enum Step { Done, Create, Write, Rename, Exists };
    Step step = Done;
    int error = 0;            // errno of the step that failed; EISDIR when `path` is a folder;
                              // EEXIST with Exists
    bool notRegular = false;  // `path` is a FIFO, device or socket (step Create)
    bool Ok() const { return step == Done; }
};

// Replaces (or creates) the file `path` with `size` bytes without ever leaving it half written:
// the bytes go to a new hidden file ".<name>.stampora-<host>-<pid>-XXXXXX" beside it (see
// tempname.h), are flushed to disk, and that file is put in place of `path`; then the folder is
// synced. The temporary file is locked (flock) from its creation until it is in place or removed,
// which tells other processes that it is in use. The first write into a folder removes the old
// leftovers of writers that are gone (RemoveDeadLeftovers).
//
// A symbolic link at `path` is itself replaced by the new file: what it points to stays as it
// was. A folder, FIFO, device or socket at `path` is refused. A replaced regular file's owner
// (where the caller may set it) and permission bits pass to the new file; a new file gets 0666
// less the umask. On failure the temporary file is removed and `path` is untouched.
//
// With ExistingFile::Keep, a file (or link, or anything else) that is at `path` at the moment the
// new file would take its place is never replaced, even one that appeared after the caller
// looked: the result is Exists with EEXIST, the temporary file is removed, `path` is untouched.
// Exists is also given at once, before anything is written, for a file that is there at the
// start. The one exception is an empty claim (see IsEmptyClaim): the name taken by a writer that
// never finished, which is replaced. The new file is put in place by the first of these that the
// file system allows:
//   - a rename that refuses to replace (renameat2 with RENAME_NOREPLACE);
//   - a hard link under the name `path`, then the temporary name removed (NFS, FUSE);
//   - the name claimed by creating an empty file there exclusively, locked (flock) while the
//     temporary file is renamed over it (vfat, exFAT, SMB). A process killed in between leaves
//     the empty claim behind.
//
// `beforeRename`, when given, runs once the bytes are on disk, right before the new file is put
// in place; an exception from it removes the temporary file, leaves `path` untouched and passes
// on.
ReplaceResult ReplaceFile(const std::string& path, const void* data, std::size_t size,
                          const std::function<void()>& beforeRename = {},
                          ExistingFile existing = ExistingFile::Replace);

// Whether `path` names an empty claim: an empty regular file (not a link to one) that no process
// holds a lock (flock) on. A writer using the last way of ExistingFile::Keep holds such a lock
// while its claim is empty, so an empty file without one is a name whose writer never finished
// (or an empty file made by hand): ExistingFile::Keep replaces it, and a caller skipping outputs
// that exist should not count it as written. A file whose lock cannot be tested (the file
// system refuses locks) is no empty claim.
bool IsEmptyClaim(const std::string& path);

// For tests only: the ways of ExistingFile::Keep to put the new file in place, so that each can
// be tried on a file system that allows the first. Automatic (the default) tries them in turn,
// falling to the next where the file system refuses one; a forced way reports the refusal as a
// Rename error instead. Not thread-safe against writes in progress.
enum class NoReplaceStrategy { Automatic, RenameNoReplace, HardLink, ExclusiveClaim };
void ForceNoReplaceStrategyForTests(NoReplaceStrategy strategy);

// Calls `onEntry` with the name of each entry of `folder` but "." and "..", in the order the
// system returns them. 0, or the errno of opening the folder; an exception from `onEntry` ends
// the search and passes on.
int ForEachEntry(const std::string& folder, const std::function<void(const std::string& name)>& onEntry);

// The system's text for an errno value ("No such file or directory").
std::string SystemErrorText(int error);

}  // namespace stampora::fileio
