/*
 * Turns the results of the fileio layer into return values or into a std::runtime_error with one
 * message shape, such as: Cannot open file "a.jpg". Not a regular file. Both functions leave the
 * work to fileio and only choose the wording here, from a system error number or from the fixed
 * text for something that is no regular file.
 */
#include "stamp/jpegfileio.h"

#include "fileio/fileio.h"

#include <stdexcept>

namespace stampora::jpegfileio {
namespace {

constexpr const char* kCannotOpen = "Cannot open file";
constexpr const char* kCannotRead = "Cannot read file";
constexpr const char* kCannotCreate = "Cannot create file";
constexpr const char* kCannotWrite = "Cannot write file";
constexpr const char* kNotRegular = "Not a regular file";

[[noreturn]] void Fail(const char* what, const std::string& path, const std::string& reason) {
    throw std::runtime_error(std::string(what) + " \"" + path + "\". " + reason);
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    Fail(what, path, fileio::SystemErrorText(error));
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    const fileio::OpenedFile opened = fileio::OpenRegularFile(path);
    if (opened.notRegular)
        Fail(kCannotOpen, path, kNotRegular);
    if (opened.error != 0)
        Fail(kCannotOpen, path, opened.error);
    std::vector<std::uint8_t> bytes;
    if (const int error = fileio::ReadToEnd(opened.file.Get(), bytes); error != 0)
        Fail(kCannotRead, path, error);
    return bytes;
}

void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const fileio::ReplaceResult result = fileio::ReplaceFile(path, data, size);
    // Tested before the step, because this refusal is worded by kNotRegular and not by an error
    // number.
    if (result.notRegular)
        Fail(kCannotCreate, path, kNotRegular);
    switch (result.step) {
    case fileio::ReplaceResult::Done:
        return;
    case fileio::ReplaceResult::Write:
        Fail(kCannotWrite, path, result.error);
    // Creating and renaming share a message; only a failed write is worded apart.
    case fileio::ReplaceResult::Create:
    case fileio::ReplaceResult::Rename:
        Fail(kCannotCreate, path, result.error);
    }
}

}  // namespace stampora::jpegfileio
