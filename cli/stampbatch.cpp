// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stampbatch.h"

#include "datetext/ascii.h"
#include "fileio/fileio.h"
#include "raster/memorybudget.h"
#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace stampora::cli {

namespace {

// A file as the system knows it, whatever the path that names it.
struct FileId {
    // Inode numbers are unique only within one device, so both fields are needed to tell two files
    // apart.
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
    // Gives FileId the ordering that std::map needs for its keys in FindOutputConflict.
    auto operator<=>(const FileId&) const = default;
};

// The folder's path with every link, "." and ".." resolved; nothing when it is no folder.
std::optional<std::string> ResolvedFolder(const std::string& folder) {
    // With a null buffer, realpath allocates the result with malloc, so it has to be released with
    // free, not delete.
    const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    struct stat info {};
    if (!resolved || ::stat(resolved.get(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return std::string(resolved.get());
}

// Follows links, so two spellings of one folder, or a link to it, give the same id. Nothing comes
// back for a missing path or a plain file.
std::optional<FileId> IdOf(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// A folder that already ends in '/' gets no second one: "/" and "a" give "/a", "pics" and "a" give
// "pics/a".
std::string Joined(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + '/' + name;
}

// Sub-folders in byte order of their names; symbolic links are left out.
std::vector<std::string> SubFolders(const std::string& folder) {
    std::vector<std::string> names;
    fileio::ForEachEntry(folder, [&](const std::string& name) {
        struct stat info {};
        // lstat looks at the link itself, so a link to a folder is not taken for a folder and a
        // link back to a parent cannot make AddFolder recurse endlessly.
        if (::lstat(Joined(folder, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

// `under`: the folder of `folder`'s outputs under the output folder ("" or ending with '/').
void AddFolder(const std::string& folder, const std::string& under, bool recursive,
               const std::optional<FileId>& skip, PhotoListing& listing) {
    // The result is zero or an error number that strerror can read.
    const int error = ForEachFolderPhoto(
        folder,
        [&](const std::string& name) {
            // The two lists grow together: outputFolders[i] belongs to photos[i], and OutputPaths
            // relies on that.
            listing.photos.push_back(Joined(folder, name));
            listing.outputFolders.push_back(under);
        },
        FolderPhotoNames::JpgAndJpeg);
    if (error != 0) {
        // A folder that fails is recorded and its sub-folders are not visited, but the listing
        // goes on with the rest.
        listing.failures.push_back(
            {folder, "Cannot open folder \"" + folder + "\". " + std::strerror(error)});
        return;
    }
    if (!recursive)
        return;
    for (const std::string& name : SubFolders(folder)) {
        const std::string sub = Joined(folder, name);
        // Keeps a recursive run from taking earlier outputs as input when the output folder lies
        // inside the photo folder. Ids are compared, not path text, and only for sub-folders: a
        // folder named directly in the paths is still listed.
        if (skip && IdOf(sub) == skip)
            continue;
        // `under` grows by one name per level, for example "" then "trip/" then "trip/day1/", so
        // the outputs mirror the folder tree.
        AddFolder(sub, under + name + '/', recursive, skip, listing);
    }
}

}  // namespace

// Keeps the order of the given paths and does not remove repeats. An output folder that does not
// exist yet has no id, so nothing is skipped.
PhotoListing ListPhotos(const std::vector<std::string>& paths, bool recursive, const std::string& outDir) {
    PhotoListing listing;
    const std::optional<FileId> skip = IdOf(outDir);
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            AddFolder(path, std::string(), recursive, skip, listing);
        } else {
            // A path that cannot be examined also lands here, as a photo, and is not reported
            // among the failures.
            listing.photos.push_back(path);
            listing.outputFolders.emplace_back();
        }
    }
    return listing;
}

// Replaces the output folders with ones relative to `base`. Returns the first photo that does not
// lie under it, or whose folder cannot be resolved; entries before that one have already been
// changed by then. Throws when `base` itself is no folder.
std::optional<std::string> PlaceRelativeTo(PhotoListing& listing, const std::string& base) {
    const std::optional<std::string> root = ResolvedFolder(base);
    if (!root)
        throw std::runtime_error("'" + base + "' is no folder");
    for (std::size_t i = 0; i < listing.photos.size(); ++i) {
        const std::string& photo = listing.photos[i];
        // Only the folder is resolved, not the photo, so a photo that is a link is placed by where
        // the link lies.
        const std::optional<std::string> folder = ResolvedFolder(fileio::FolderOf(photo));
        if (!folder)
            return photo;
        if (*folder == *root) {
            listing.outputFolders[i].clear();
            continue;
        }
        // The closing '/' keeps "/pics2/a" from passing as part of "/pics". With root "/pics", the
        // folder "/pics/a/b" gives "a/b/".
        const std::string prefix = *root == "/" ? *root : *root + '/';
        if (folder->compare(0, prefix.size(), prefix) != 0)
            return photo;
        listing.outputFolders[i] = folder->substr(prefix.size()) + '/';
    }
    return std::nullopt;
}

// Names that differ only in ASCII case count as one output, since some file systems treat them so.
// For "A.jpg", "a.jpg", "a.JPG" the result holds indexes 0 and 1, with `more` at 1.
std::optional<SharedOutput> FindSharedOutput(const std::vector<std::string>& outputs) {
    std::optional<SharedOutput> shared;
    std::map<std::string, std::size_t> photoOfOutput;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto [where, added] = photoOfOutput.try_emplace(ascii::Lowered(outputs[i]), i);
        if (added)
            continue;
        if (shared)
            ++shared->more;
        else
            shared = SharedOutput{where->second, i, 0};
    }
    return shared;
}

// lstat makes a dangling link count as existing, while an empty claim does not.
bool OutputExists(const std::string& output) {
    struct stat info {};
    return ::lstat(output.c_str(), &info) == 0 && !fileio::IsEmptyClaim(output);
}

// outDir is put in front without a separator, so it must be empty or end with '/'.
std::vector<std::string> OutputPaths(const PhotoListing& listing, const std::string& outDir,
                                     const std::string& nameSuffix) {
    std::vector<std::string> outputs;
    outputs.reserve(listing.photos.size());
    for (std::size_t i = 0; i < listing.photos.size(); ++i)
        outputs.push_back(outDir + listing.outputFolders[i] + OutputName(listing.photos[i], nameSuffix));
    return outputs;
}

// Reports the first conflict in output order. Overwriting an input photo is refused unless inPlace
// is set, even when `overwrite` or `skipExisting` is.
std::optional<OutputConflict> FindOutputConflict(const std::vector<std::string>& photos,
                                                 const std::vector<std::string>& outputs, bool inPlace,
                                                 bool overwrite, bool skipExisting) {
    std::map<FileId, std::size_t> photoOfFile;  // the first photo listed for each file
    for (std::size_t i = 0; i < photos.size(); ++i) {
        struct stat info {};
        if (::stat(photos[i].c_str(), &info) == 0)
            photoOfFile.try_emplace(FileId{info.st_dev, info.st_ino}, i);
    }
    for (const std::string& output : outputs) {
        struct stat link {};
        if (::lstat(output.c_str(), &link) != 0)
            continue;  // nothing there yet
        struct stat info {};
        // False for a dangling link: it cannot be an input photo, but it still occupies the name.
        const bool resolved = ::stat(output.c_str(), &info) == 0;
        if (resolved && S_ISDIR(info.st_mode))
            continue;
        const auto input = resolved ? photoOfFile.find(FileId{info.st_dev, info.st_ino}) : photoOfFile.end();
        if (input != photoOfFile.end()) {
            if (!inPlace)
                return OutputConflict{OutputConflict::Kind::InputPhoto, photos[input->second], output};
        } else if (!overwrite && !skipExisting && !fileio::IsEmptyClaim(output)) {
            return OutputConflict{OutputConflict::Kind::ExistingFile, std::string(), output};
        }
    }
    return std::nullopt;
}

// Groups photos whose outputs share a name, ignoring ASCII case: "a.jpg", "b.jpg", "A.jpg" give
// {0, 2} and {1}.
std::vector<std::vector<std::size_t>> OutputChains(const std::vector<std::string>& outputs) {
    std::vector<std::vector<std::size_t>> chains;
    std::map<std::string, std::size_t> chainOfName;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto [where, added] = chainOfName.try_emplace(ascii::Lowered(outputs[i]), chains.size());
        if (added)
            chains.emplace_back();
        chains[where->second].push_back(i);
    }
    return chains;
}

// Returns once every worker has finished. `work` runs on several threads at once, while the
// observer is called by one thread at a time. Each photo adds to exactly one of the counts.
BatchCounts RunBatch(const std::vector<std::string>& outputs, int workers, const LocaleInfo& locale,
                     const PhotoWork& work, BatchObserver& observer, const std::atomic<bool>* stop) {
    const std::vector<std::vector<std::size_t>> chains = OutputChains(outputs);
    std::atomic<std::size_t> nextChain{0};
    std::mutex reportMutex;
    BatchCounts counts;

    auto runChains = [&] {
        // One context per worker, reused for all its photos and never shared between threads.
        DateTextContext context(locale);
        for (;;) {
            // Each chain goes to exactly one worker, so photos with the same output run one after
            // another, in listed order.
            const std::size_t chain = nextChain.fetch_add(1);
            if (chain >= chains.size())
                return;
            for (const std::size_t index : chains[chain]) {
                // A photo already being worked on is finished; the loop still walks the rest so
                // that each is counted as not started.
                if (stop && stop->load()) {
                    std::lock_guard lock(reportMutex);
                    ++counts.notStarted;
                    continue;
                }
                PhotoOutcome result;
                std::optional<std::string> failure;
                // An exception leaving a thread's function would end the whole program, so a
                // failing photo becomes a message and the batch goes on.
                try {
                    result = work(index, context);
                } catch (const std::bad_alloc&) {
                    failure = "Not enough memory";
                } catch (const std::exception& e) {
                    failure = e.what();
                } catch (...) {
                    failure = "Unknown error";
                }
                // Taken only after the work is done, so photos are processed in parallel and just
                // the counting and reporting take turns.
                std::lock_guard lock(reportMutex);
                if (failure) {
                    ++counts.failed;
                    observer.Failed(index, *failure);
                } else if (result.skipped) {
                    ++counts.skipped;
                    observer.Skipped(index, result.text);
                } else {
                    ++counts.done;
                    observer.Done(index, result.text);
                }
            }
        }
    };

    KeepFreedMemoryForPhotos();
    // At least one worker, and no more than there are chains: 8 workers for 3 chains start 3
    // threads, and an empty batch starts none.
    const std::size_t wanted =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)), chains.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            threads.emplace_back(runChains);
        } catch (const std::system_error&) {
            break;  // fewer workers than asked for; the chains are shared out all the same
        }
    }
    // When not even one thread could be started, the calling thread does the whole batch.
    if (threads.empty() && !chains.empty())
        runChains();
    // `counts` may be read without the lock only after all workers have been joined.
    for (std::thread& thread : threads) thread.join();
    return counts;
}

}  // namespace stampora::cli
