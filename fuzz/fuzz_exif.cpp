// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF reader on raw bytes. The same bytes are also read as a file (an in-memory file seen
// through /proc/self/fd) and both readings must agree, failures included: the reader promises
// that memory and file give the same results.

#include "exif/exif.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Outcome {
    stampora::ExifInfo info;
    std::string error;  // empty: no failure
};

template <typename Read>
Outcome ReadWith(Read read) {
    Outcome outcome;
    stampora::TExif exif;
    try {
        read(exif);
    } catch (const stampora::ExifIoError& e) {
        outcome.error = e.what();
        if (outcome.error.empty())
            outcome.error = "(empty message)";
    }
    outcome.info = exif.Info();
    return outcome;
}

int MemoryFile() {
    static const int fd = ::memfd_create("fuzz_exif", MFD_CLOEXEC);
    return fd;
}

bool Store(const std::uint8_t* data, std::size_t size) {
    const int fd = MemoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Outcome memory = ReadWith([&](stampora::TExif& exif) { exif.ReadExifFromMemory(data, size); });
    if (!memory.info.ExifFound && memory.info != stampora::ExifInfo{}) {
        std::fprintf(stderr, "values read without an EXIF block\n");
        std::abort();
    }

    if (!Store(data, size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(MemoryFile());
    const Outcome file = ReadWith([&](stampora::TExif& exif) { exif.ReadExif(path); });
    if (memory.error != file.error || memory.info != file.info) {
        std::fprintf(stderr, "memory and file readings differ: \"%s\" vs \"%s\"\n", memory.error.c_str(),
                     file.error.c_str());
        std::abort();
    }
    return 0;
}
