// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/libjpegglue.h"

#include <jerror.h>

namespace stampora::libjpeg {

namespace {

// Where a truncated input ends: libjpeg reads an end-of-image marker and fills the rest.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

// Valid only for an object whose `err` was set by InstallErrors; with a plain jpeg_error_mgr the
// cast would reach past its end.
ErrorManager* ErrorsOf(j_common_ptr common) { return reinterpret_cast<ErrorManager*>(common->err); }

extern "C" {

// libjpeg requires that error_exit does not return. The failure and code are stored before the
// jump because the stage sees only a non-zero setjmp result. The function that called setjmp must
// still be running here.
[[noreturn]] static void OnErrorExit(j_common_ptr common) {
    ErrorManager* errors = ErrorsOf(common);
    errors->failure = Failure::Library;
    errors->code = errors->pub.msg_code;
    std::longjmp(errors->jump, 1);
}

// Warnings (corrupt data that libjpeg skips or repairs) and traces are counted, never shown.
static void OnEmitMessage(j_common_ptr common, int level) {
    // Only negative levels, which libjpeg uses for warnings, raise the count; trace messages have
    // level 0 or more and are dropped.
    if (level < 0)
        ++common->err->num_warnings;
}

static void OnOutputMessage(j_common_ptr) {}

static void OnProgress(j_common_ptr common) {
    // A compressor has no input_scan_number, so the cast below holds for decompressors only.
    if (!common->is_decompressor)
        return;
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    const auto* limit = reinterpret_cast<const ScanLimit*>(common->progress);
    // The number counts the scans begun so far: with a limit of 500, scan 500 still passes and
    // scan 501 ends the reading.
    if (info->input_scan_number > limit->maxScans) {
        ErrorManager* errors = ErrorsOf(common);
        errors->failure = Failure::TooManyScans;
        std::longjmp(errors->jump, 1);
    }
}

static void OnInitSource(j_decompress_ptr) {}

static boolean OnFillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    // `size` is the length of the whole input, not what is left, so it tells an empty input from
    // one that has run out.
    if (source->size == 0)
        ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    source->pub.next_input_byte = kFakeEoi;
    source->pub.bytes_in_buffer = sizeof kFakeEoi;
    return TRUE;
}

// A skip may run past the real data. With 4 bytes left and a count of 10, the count falls to 6,
// then 4, then 2 as each refill supplies two bytes, and the last two are skipped below the loop.
static void OnSkipInputData(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0)
        return;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        source->fill_input_buffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

static void OnTermSource(j_decompress_ptr) {}

}  // extern "C"

}  // namespace

void InstallErrors(ErrorManager& errors, jpeg_common_struct& info) {
    // This fills in every callback, so it has to come before our own are set, or it would
    // overwrite them.
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnErrorExit;
    errors.pub.emit_message = OnEmitMessage;
    errors.pub.output_message = OnOutputMessage;
    errors.failure = Failure::None;
    errors.code = 0;
    info.err = &errors.pub;
}

// Call this after jpeg_create_decompress, which clears the structure apart from its error manager
// and client data and would drop the pointer. The same goes for InstallMemorySource.
void InstallScanLimit(ScanLimit& limit, jpeg_decompress_struct& info, int maxScans) {
    limit.pub.progress_monitor = OnProgress;
    limit.maxScans = maxScans;
    info.progress = &limit.pub;
}

void InstallMemorySource(MemorySource& source, jpeg_decompress_struct& info, const std::uint8_t* data,
                         std::size_t size) {
    source.pub.init_source = OnInitSource;
    source.pub.fill_input_buffer = OnFillInputBuffer;
    source.pub.skip_input_data = OnSkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = OnTermSource;
    source.pub.next_input_byte = data;
    source.pub.bytes_in_buffer = size;
    source.size = size;
    info.src = &source.pub;
}

}  // namespace stampora::libjpeg
