// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder for each test of the file layer, and what it holds.

#include "photofixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace stampora::testing {

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder("stampora-fileio"); }
    void TearDown() override { RemoveTree(folder_); }
    std::string At(const std::string& name) const { return folder_ + "/" + name; }
    // The folder's entries, sorted.
    std::vector<std::string> Names() const { return NamesIn(folder_); }
    static std::vector<std::string> NamesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder_;
};

// Sets the modification time of `path` (a link itself, not what it points to) `seconds` back.
inline void MakeOlder(const std::string& path, long long seconds) {
    const timespec then{static_cast<std::time_t>(std::time(nullptr) - seconds), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace stampora::testing
