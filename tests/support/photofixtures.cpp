#include "photofixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <sys/time.h>

namespace stampora::testing {

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
void PutEntry(std::vector<std::uint8_t>& out, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    Put16(out, tag);
    Put16(out, type);
    Put32(out, count);
    Put32(out, value);
}

}  // namespace

std::vector<std::uint8_t> MakeExifSegment(const std::string& dateTimeOriginal, int orientation,
                                          const std::string& dateTimeDigitized, const std::string& dateTime) {
    // TIFF block: header, IFD0 (Orientation?, DateTime?, ExifIFDPointer), sub-IFD (DateTimeOriginal?,
    // DateTimeDigitized?), then the texts.
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const unsigned ifd0Count = (orientation ? 1u : 0u) + (dateTime.empty() ? 0u : 1u) + 1u;
    const std::uint32_t subIfdOffset = 8 + 2 + 12 * ifd0Count + 4;
    const unsigned subCount = (dateTimeOriginal.empty() ? 0u : 1u) + (dateTimeDigitized.empty() ? 0u : 1u);
    std::uint32_t textOffset = subIfdOffset + 2 + 12 * subCount + 4;
    std::vector<std::uint8_t> texts;
    // An ASCII entry whose text (with its zero byte) follows the sub-IFD.
    auto putText = [&](unsigned tag, const std::string& text) {
        PutEntry(tiff, tag, 2, static_cast<std::uint32_t>(text.size() + 1), textOffset + static_cast<std::uint32_t>(texts.size()));
        texts.insert(texts.end(), text.begin(), text.end());
        texts.push_back(0);
    };
    Put16(tiff, ifd0Count);
    if (orientation) {
        // SHORT stored in the value field itself.
        PutEntry(tiff, 0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
    }
    if (!dateTime.empty()) putText(0x0132, dateTime);
    PutEntry(tiff, 0x8769, 4, 1, subIfdOffset);
    Put32(tiff, 0);
    Put16(tiff, subCount);
    if (!dateTimeOriginal.empty()) putText(0x9003, dateTimeOriginal);
    if (!dateTimeDigitized.empty()) putText(0x9004, dateTimeDigitized);
    Put32(tiff, 0);
    tiff.insert(tiff.end(), texts.begin(), texts.end());
    std::vector<std::uint8_t> segment = {0xFF, 0xE1};
    const std::size_t length = 2 + 6 + tiff.size();
    segment.push_back(static_cast<std::uint8_t>(length >> 8));
    segment.push_back(static_cast<std::uint8_t>(length & 0xFF));
    const char id[] = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), std::begin(id), std::end(id));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

std::vector<std::uint8_t> MakePhoto(const PhotoSpec& spec) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = spec.grayscale ? 1 : 3;
    cinfo.in_color_space = spec.grayscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(spec.width) * cinfo.input_components);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            const double fx = static_cast<double>(x) / std::max(1, spec.width - 1);
            const double fy = static_cast<double>(y) / std::max(1, spec.height - 1);
            const double texture = 20.0 * std::sin(x * 0.37) * std::cos(y * 0.23);
            auto clamp = [](double v) { return static_cast<JSAMPLE>(std::lround(std::min(255.0, std::max(0.0, v)))); };
            if (spec.grayscale) {
                row[x] = clamp(40 + 170 * fx + texture);
            } else {
                row[3 * x + 0] = clamp(60 + 150 * fx + texture);
                row[3 * x + 1] = clamp(80 + 120 * fy - texture);
                row[3 * x + 2] = clamp(140 - 90 * fx + 60 * fy);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);

    if (spec.exif) {
        const auto segment =
            MakeExifSegment(spec.dateTimeOriginal, spec.orientation, spec.dateTimeDigitized, spec.dateTime);
        bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void SetModifiedLocal(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const timeval times[2] = {{when, 0}, {when, 0}};
    if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot set the time of " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeTempFolder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace stampora::testing
