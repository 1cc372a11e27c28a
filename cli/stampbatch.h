// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photos of a batch run and the workers that stamp them, several at a time.
// No window toolkit, neither in the pool nor in the work it runs (the pipeline).

#include "datetext/datetext.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stampora::cli {

struct PhotoListing {
    struct Failure {
        std::string path;
        std::string message;
    };
    std::vector<std::string> photos;  // in the order they are to be stamped
    // For each photo, the folder under the output folder that its output goes to: with
    // `recursive`, a photo of a sub-folder of a folder PATH keeps its place in the tree
    // ("100CANON/"); empty for every other photo.
    std::vector<std::string> outputFolders;
    std::vector<Failure> failures;  // folders that could not be searched
};

// Expands PATH arguments into photos. A folder gives its photos much as the window's add-folder
// command takes them (ForEachFolderPhoto: every "*.jpg", "*.heic", "*.heif", "*.avif" and, here also,
// "*.jpeg" entry in any letter case, in the order the system returns them); with `recursive` the photos of
// its sub-folders follow, sub-folders in name order, depth first. Symbolic links to folders are not descended
// into, nor is `outDir` (the run's output folder: photos stamped by an earlier run are not stamped again).
// Anything that is not a folder is taken as a photo, so a missing file fails when it is stamped. With
// `recursive` the outputs mirror the sub-folder tree under the output folder, so that photos of the same name
// in different camera folders never write the same file.
PhotoListing ListPhotos(const std::vector<std::string>& paths, bool recursive, const std::string& outDir);

// Gives every photo of `listing` the output folder that its own folder has relative to `base`
// ("" for a photo in `base` itself, "100CANON/" for one in its sub-folder), in place of what
// ListPhotos gave, so that outputs mirror the tree under `base` whether the photos came from
// folders, -r or a list (as cp --parents and rsync -R do, but relative to one chosen folder).
// Folders are compared resolved (links, "." and ".." followed); the photo's own name is kept as
// given. Returns the first photo outside `base` (or whose folder cannot be found), or nothing.
// Throws std::runtime_error with the reason when `base` is no folder.
std::optional<std::string> PlaceRelativeTo(PhotoListing& listing, const std::string& base);

// Two photos of one run that would write the same output file: outputs compared without regard to
// ASCII letter case, as on the vfat, exFAT and SMB file systems of cards and shares.
struct SharedOutput {
    std::size_t first = 0, second = 0;  // photo indexes, first < second
    std::size_t more = 0;               // further photos that share an output with an earlier one
};
std::optional<SharedOutput> FindSharedOutput(const std::vector<std::string>& outputs);

// An output that the run may not write without being told to.
struct OutputConflict {
    enum class Kind {
        InputPhoto,    // the output is one of the run's photos (the same file: device and inode)
        ExistingFile,  // the output is an existing file that is no photo of the run
    };
    Kind kind;
    std::string photo;   // InputPhoto: the photo that would be written over, as listed
    std::string output;  // the output path
};

// Every photo's output path: outDir + its output folder + OutputName(photo, nameSuffix).
std::vector<std::string> OutputPaths(const PhotoListing& listing, const std::string& outDir,
                                     const std::string& nameSuffix);

// Returns the first output (outputs[i] is photos[i]'s), in list order, that is not allowed: one of
// the photos themselves unless `inPlace`, an existing file that is no photo of the run unless
// `overwrite` or `skipExisting` (that photo is skipped). A folder in the way is no conflict (its
// write fails), nor is an empty claim that a crashed writer left (fileio::IsEmptyClaim). Touches
// nothing.
std::optional<OutputConflict> FindOutputConflict(const std::vector<std::string>& photos,
                                                 const std::vector<std::string>& outputs, bool inPlace,
                                                 bool overwrite, bool skipExisting = false);

// Whether a complete output is at `output` already: a file that is neither missing nor an empty
// claim left by a crashed writer (outputs are only ever put in place complete).
bool OutputExists(const std::string& output);

// Photos that write the same output file must be stamped one after the other, in list order, as
// the window does: the last one written is what stays. Each chain holds the indexes of photos
// whose outputs are equal apart from ASCII letter case (an output folder on a file system that
// ignores case would join them); chains are ordered by their first photo.
std::vector<std::vector<std::size_t>> OutputChains(const std::vector<std::string>& outputs);

// Told about each photo as it is finished. Calls are never concurrent (they may come from any
// worker thread) and must not throw.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    virtual void Done(std::size_t index, const std::string& result) = 0;
    virtual void Failed(std::size_t index, const std::string& message) = 0;
    // Nothing was to be done for the photo (its output is there already); `why` says so.
    virtual void Skipped(std::size_t index, const std::string& why) = 0;
};

// What the work on one photo came to: done (`text` for the observer's Done) or skipped (`text`
// says why).
struct PhotoOutcome {
    bool skipped = false;
    std::string text;
};

// The work on photo `index`; a failure is an exception whose message the observer's Failed is
// given.
using PhotoWork = std::function<PhotoOutcome(std::size_t index, DateTextContext& context)>;

struct BatchCounts {
    std::size_t done = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    std::size_t notStarted = 0;  // left out because `stop` was set
};

// Runs `work` on every photo with up to `workers` threads, each with its own DateTextContext made
// from `locale`. The photos of one output chain (of `outputs`, outputs[i] being photo i's) run in
// list order on one thread, so what ends up in the output folder does not depend on the number
// of workers. Once `stop` is set, no further photo is started; the photos in progress are finished.
BatchCounts RunBatch(const std::vector<std::string>& outputs, int workers, const LocaleInfo& locale,
                     const PhotoWork& work, BatchObserver& observer, const std::atomic<bool>* stop = nullptr);

}  // namespace stampora::cli
