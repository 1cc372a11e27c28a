// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photos of one run, known by the files they name, so that no photo's output replaces another
// photo of the run before that one has been stamped, nor a photo already stamped in place (its
// original is gone: the stamped file is all that is left of it). Shared by every front end's run;
// thread-safe.
// No window toolkit here.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace stampora {

class RunPhotos {
public:
    // Where the run's outputs go: a folder for each photo (stampora-cli, which refuses two photos
    // of one output before it starts), or one folder for all (the window).
    enum class OutputFolders { PerPhoto, One };

    // Notes the file (device and inode) each photo names now; a photo that names none is left out.
    // With OutputFolders::One, also notes the photos whose output name is one that OutputName made
    // (a HEIF photo's ".jpg") and that another photo of the run writes as well: one whose own name
    // it is, or an earlier one renamed so too.
    explicit RunPhotos(const std::vector<std::string>& photos,
                       OutputFolders folders = OutputFolders::PerPhoto);

    // Throws when `output` now names the file of a photo of the run that is not stamped yet, other
    // than the file of photo `index` itself (a photo stamped in place):
    // "The output of "<photo>" would replace "<other>", a photo of this run not stamped yet;
    // nothing was written"; or the file that another photo's in-place stamp left:
    // "The output of "<photo>" would replace "<other>", a photo of this run stamped in place;
    // nothing was written". And first, for a photo whose renamed output another photo of the run
    // writes (see the constructor), whether that one is stamped yet or not:
    // "The output of "<photo>" would replace the output of "<other>", another photo of this run
    // ("<name>"); nothing was written".
    void CheckOutput(std::size_t index, const std::string& output) const;
    // Photo `index` is stamped into `output`: its own file may now be replaced, unless `output`
    // was that file (stamped in place), which from now on no other photo's output may replace.
    void MarkStamped(std::size_t index, const std::string& output);

private:
    using FileId = std::pair<dev_t, ino_t>;

    std::vector<std::string> photos_;
    std::vector<std::optional<FileId>> files_;
    std::multimap<FileId, std::size_t> photosOfFile_;
    std::vector<bool> stamped_;
    std::vector<std::optional<std::size_t>> renamedClash_;  // by photo: the other photo of its output
    std::map<FileId, std::size_t> stampedInPlace_;          // the files in-place stamps left, by photo
    mutable std::mutex mutex_;
};

}  // namespace stampora
