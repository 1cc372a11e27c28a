// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/runphotos.h"

#include "pipeline/pipeline.h"

#include <stdexcept>

#include <sys/stat.h>

namespace stampora {
namespace {

// Keeps the outputs of one run from overwriting photos still needed, comparing files by device and
// inode rather than by path. The constructor records which file each photo names and, for a single
// output folder, which renamed outputs collide. CheckOutput has to come before an output is
// written and MarkStamped after it is in place, since both look at the disk as it is then. The
// mutex guards what MarkStamped changes; the rest stays fixed after construction.
std::optional<std::pair<dev_t, ino_t>> FileOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

}  // namespace

RunPhotos::RunPhotos(const std::vector<std::string>& photos, OutputFolders folders)
    : photos_(photos), stamped_(photos.size(), false), renamedClash_(photos.size()) {
    files_.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        // A photo without a regular file still gets an empty slot, so that indexes here match
        // those of photos_.
        files_.push_back(FileOf(photos[i]));
        if (files_.back())
            photosOfFile_.emplace(*files_.back(), i);
    }
    if (folders != OutputFolders::One)
        return;
    // By output name: the photo whose own name it is, and the first photo renamed to it.
    std::map<std::string, std::size_t> named, renamed;
    std::vector<std::string> outputs;
    std::vector<bool> renamedPhoto;
    outputs.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        outputs.push_back(OutputName(photos[i]));
        const std::string& path = photos[i];
        const std::size_t cut = path.find_last_of('/');
        // For "a/x.jpg" the comparison starts at "x.jpg"; a path without a slash is compared
        // whole.
        renamedPhoto.push_back(
            path.compare(cut == std::string::npos ? 0 : cut + 1, std::string::npos, outputs.back()) != 0);
        (renamedPhoto.back() ? renamed : named).emplace(outputs.back(), i);
    }
    // One photo listed twice, or reached through two links, is no clash. The test for a value
    // matters because two empty ids would compare equal.
    const auto samePhoto = [&](std::size_t a, std::size_t b) {
        return photos[a] == photos[b] || (files_[a] && files_[a] == files_[b]);
    };
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (!renamedPhoto[i])
            continue;
        // A photo that owns the name wins over an earlier renamed one. If only photos 0 and 1 are
        // renamed to "x.jpg", just 1 gets a clash, with 0.
        if (const auto own = named.find(outputs[i]); own != named.end() && !samePhoto(own->second, i))
            renamedClash_[i] = own->second;
        else if (const auto first = renamed.find(outputs[i]);
                 first != renamed.end() && first->second < i && !samePhoto(first->second, i))
            renamedClash_[i] = first->second;
    }
}

void RunPhotos::CheckOutput(std::size_t index, const std::string& output) const {
    if (index < renamedClash_.size() && renamedClash_[index])
        throw std::runtime_error("The output of \"" + photos_[index] + "\" would replace the output of \"" +
                                 photos_[*renamedClash_[index]] + "\", another photo of this run (\"" +
                                 OutputName(photos_[index]) + "\"); nothing was written");
    const auto file = FileOf(output);
    // An output that does not exist yet replaces nothing.
    if (!file || (index < files_.size() && files_[index] == file))
        return;
    std::lock_guard lock(mutex_);
    const auto refuse = [&](std::size_t other, const char* state) {
        throw std::runtime_error("The output of \"" + (index < photos_.size() ? photos_[index] : output) +
                                 "\" would replace \"" + photos_[other] + "\", a photo of this run " + state +
                                 "; nothing was written");
    };
    // An in-place stamp may have left a new inode, which photosOfFile_ does not know.
    if (const auto inPlace = stampedInPlace_.find(*file); inPlace != stampedInPlace_.end())
        refuse(inPlace->second, "stamped in place");
    const auto [first, last] = photosOfFile_.equal_range(*file);
    // Several photos can name one file; it stays protected until the last of them is stamped.
    for (auto it = first; it != last; ++it) {
        if (!stamped_[it->second])
            refuse(it->second, "not stamped yet");
    }
}

void RunPhotos::MarkStamped(std::size_t index, const std::string& output) {
    const auto written = FileOf(output);
    std::lock_guard lock(mutex_);
    if (index >= stamped_.size())
        return;
    // Example: the photo was inode 10 and its path now leads to the output, inode 11. files_ still
    // says 10, so 11 is recorded as stamped in place.
    stamped_[index] = true;
    // The file that was the photo now holds its stamped copy (a new file in the photo's place).
    if (written && FileOf(photos_[index]) == written && files_[index] != written)
        stampedInPlace_.emplace(*written, index);
}

}  // namespace stampora
