// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libjpeg's error handling for the tests' own encoder and decoder: an error jumps back to the
// caller's setjmp(errors.jump) instead of ending the process, and nothing is printed.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace stampora::testing {

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Sets `errors` up and returns the pointer that goes into the codec's `err`.
jpeg_error_mgr* InitJpegErrors(JpegErrors& errors);

// The JpegErrors behind a codec's `err`.
inline JpegErrors& JpegErrorsOf(j_common_ptr codec) { return *reinterpret_cast<JpegErrors*>(codec->err); }

}  // namespace stampora::testing
