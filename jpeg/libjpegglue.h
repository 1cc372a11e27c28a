// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every use of libjpeg here sets up the same way: errors that jump back into the stage that
// called libjpeg, the limit on a progressive file's scans and the source reading from memory.
// For the jpeg and lossless libraries only (it includes jpeglib.h).
//
// libjpeg's error_exit longjmps back into a small stage function that called setjmp on
// ErrorManager::jump. Nothing in these structures, and nothing those stages own, has a destructor:
// longjmp skips destructors. The C++ side owns the libjpeg objects and destroys them.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

namespace stampora::libjpeg {

enum class Failure { None, Library, TooManyScans, UnexpectedLayout };

struct ErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer is also ours
    std::jmp_buf jump;
    Failure failure;
    int code;  // libjpeg's message code of a Library failure
};

// Sets up `errors` (jpeg_std_error with our callbacks; warnings are counted, never printed) and
// makes it the error manager of `info`: libjpeg's errors longjmp to errors.jump with failure
// Library and code set.
void InstallErrors(ErrorManager& errors, jpeg_common_struct& info);
inline void InstallErrors(ErrorManager& errors, jpeg_decompress_struct& info) {
    InstallErrors(errors, *reinterpret_cast<jpeg_common_struct*>(&info));
}
inline void InstallErrors(ErrorManager& errors, jpeg_compress_struct& info) {
    InstallErrors(errors, *reinterpret_cast<jpeg_common_struct*>(&info));
}

// A progressive file may hold any number of tiny scans, each costing a pass over the whole
// coefficient buffer: past `maxScans` the reading ends as an error with failure TooManyScans.
struct ScanLimit {
    jpeg_progress_mgr pub;  // first, so libjpeg's pointer is also ours
    int maxScans;
};
void InstallScanLimit(ScanLimit& limit, jpeg_decompress_struct& info, int maxScans);

// Reads `size` bytes at `data` (kept by the caller). Past their end it warns (counted) and hands
// over an end-of-image marker, as often as asked, so that a cut-off file decodes with libjpeg's
// filling; an empty input is libjpeg's JERR_INPUT_EMPTY.
struct MemorySource {
    jpeg_source_mgr pub;  // first, so libjpeg's pointer is also ours
    std::size_t size;
};
void InstallMemorySource(MemorySource& source, jpeg_decompress_struct& info, const std::uint8_t* data,
                         std::size_t size);

}  // namespace stampora::libjpeg
