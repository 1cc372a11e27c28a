// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the EXIF reader on test bytes, through a file and from memory.

#include "exif/exif.h"
#include "tests/exif/jpegbuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace stampora::test {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("stampora-exif-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path path_;
};

struct ReadResult {
    ExifInfo info;
    std::string error;  // empty when ReadExif returned normally
};

inline ReadResult ReadPath(const std::string& path) {
    ReadResult result;
    TExif exif;
    try {
        exif.ReadExif(path);
    } catch (const ExifIoError& e) {
        result.error = e.what();
    }
    result.info = exif.Info();
    return result;
}

inline ReadResult ReadMemory(const Bytes& bytes) {
    ReadResult result;
    TExif exif;
    try {
        exif.ReadExifFromMemory(bytes.data(), bytes.size());
    } catch (const ExifIoError& e) {
        result.error = e.what();
    }
    result.info = exif.Info();
    return result;
}

// Reads the bytes both from a file and from memory, expects the same outcome, and returns it.
inline ReadResult ReadBoth(const Bytes& bytes) {
    TempDir dir;
    const ReadResult fromFile = ReadPath(dir.Write("photo.jpg", bytes));
    const ReadResult fromMemory = ReadMemory(bytes);
    EXPECT_EQ(fromFile.error, fromMemory.error);
    EXPECT_EQ(fromFile.info, fromMemory.info);
    return fromFile;
}

}  // namespace stampora::test
