// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-bench: how close the one-photo pipeline comes to the codec's own limit, and how the
// batch run scales with workers. A plain timing program: every time is the best of several runs
// (the one least disturbed by whatever else the machine does), with the floor and the pipeline
// runs interleaved so that a change in the machine's load touches both alike.
//
//   stampora-bench [--sizes 2,12,24] [--repeat N] [--batch N] [--quality N] [--keep DIR] [--cli PATH]
//
// For each size (in megapixels) it makes a photo with natural-looking content (smooth light,
// texture at several scales and sensor grain, an EXIF date) and measures:
//   floor     the same libjpeg-turbo decode and encode with the pipeline's parameters, from memory
//             to memory into buffers made beforehand: nothing else
//   pipeline  one photo through StampPhoto: read, EXIF, date text, decode, draw, encode, write
//   batch     photos per second of a batch run with 1 and with 2 workers
//   peak      the growth of the peak resident memory per worker while 2 workers stamp, measured
//             in a fresh child process, against the size of the full raster (width * height * 3)
//   process   the real `stampora-cli stamp` started once for one photo (the median of --repeat
//             runs, wall clock and processor time) against the time per photo inside a 1-worker
//             batch; --cli names the program (default: stampora-cli beside stampora-bench)
//   lossless  the same photo through StampPhoto in lossless mode (only the blocks under the date
//             change), its speed against the full pipeline's, and its batch rates

#include "cli/stampbatch.h"
#include "heiffixtures.h"
#include "photofixtures.h"
#include "heif/heifpicture.h"
#include "draw/drawstamp.h"
#include "raster/memorybudget.h"
#include "pipeline/pipeline.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

extern char** environ;

namespace {

using namespace stampora;
using Clock = std::chrono::steady_clock;

// ---- Photos -----------------------------------------------------------------------------------

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in -1..1 with features about `scale` pixels across.
class ValueNoise {
public:
    ValueNoise(int scale, std::uint32_t seed) : scale_(scale), seed_(seed) {}
    float At(int x, int y) const {
        const int cx = x / scale_, cy = y / scale_;
        const float fx = Smooth(static_cast<float>(x % scale_) / scale_);
        const float fy = Smooth(static_cast<float>(y % scale_) / scale_);
        const float a = Corner(cx, cy), b = Corner(cx + 1, cy), c = Corner(cx, cy + 1),
                    d = Corner(cx + 1, cy + 1);
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
    }

private:
    static float Smooth(float t) { return t * t * (3 - 2 * t); }
    float Corner(int x, int y) const {
        return static_cast<float>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed_) &
                                  0xFFFF) /
                   32767.5f -
               1.0f;
    }
    int scale_;
    std::uint32_t seed_;
};

// A photo-like picture: light falling off across the frame, shapes at several scales, colour
// that drifts slowly, and grain. It compresses about as a camera's photo does.
std::vector<std::uint8_t> MakePhoto(int width, int height, int quality, std::uint32_t seed) {
    const ValueNoise broad(std::max(64, width / 6), seed), middle(97, seed + 1), fine(23, seed + 2),
        detail(6, seed + 3), hue1(std::max(64, width / 4), seed + 4), hue2(151, seed + 5);
    stampora::testing::JpegEncoding encoding;
    encoding.quality = quality;
    // The segment without its marker and length, which the encoder writes.
    const std::vector<std::uint8_t> exif = stampora::testing::MakeExifSegment("2023:07:14 18:42:05", 0);
    encoding.app1.assign(exif.begin() + 4, exif.end());
    return stampora::testing::EncodeJpeg(
        width, height, 3,
        [&](int y, std::uint8_t* row) {
            const float light = 0.35f + 0.5f * (1.0f - static_cast<float>(y) / height);
            for (int x = 0; x < width; ++x) {
                const float shape = 0.45f * broad.At(x, y) + 0.25f * middle.At(x, y) + 0.18f * fine.At(x, y) +
                                    0.14f * detail.At(x, y);
                const float luma = 255.0f * std::clamp(light + 0.4f * shape, 0.0f, 1.0f);
                const float u = 40.0f * hue1.At(x, y) + 15.0f * hue2.At(x, y);
                const float v = 35.0f * hue2.At(y, x) - 10.0f * hue1.At(y, x);
                const float grain = static_cast<float>(static_cast<int>(Hash(x, y, seed + 9) % 13) - 6);
                auto clamp = [](float value) {
                    return static_cast<JSAMPLE>(std::clamp(value, 0.0f, 255.0f));
                };
                row[3 * x + 0] = clamp(luma + v + grain);
                row[3 * x + 1] = clamp(luma - 0.3f * u - 0.5f * v + grain);
                row[3 * x + 2] = clamp(luma + u + grain);
            }
        },
        encoding);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// ---- The codec floor --------------------------------------------------------------------------

// Decode and encode with exactly the pipeline's libjpeg parameters, into buffers made beforehand.
class CodecFloor {
public:
    CodecFloor(int width, int height)
        : stride_((static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}),
          raster_(stride_ * static_cast<std::size_t>(height), 0),
          out_(static_cast<std::size_t>(width) * height * 3 + (1 << 20)),
          rows_(static_cast<std::size_t>(height)) {
        for (int y = 0; y < height; ++y) rows_[static_cast<std::size_t>(y)] = raster_.data() + y * stride_;
    }

    // Seconds of the decode and of the encode.
    std::pair<double, double> Run(const std::vector<std::uint8_t>& bytes, int quality) {
        const Clock::time_point start = Clock::now();
        jpeg_decompress_struct in{};
        jpeg_error_mgr inErrors{};
        in.err = jpeg_std_error(&inErrors);
        jpeg_create_decompress(&in);
        jpeg_mem_src(&in, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&in, TRUE);
        in.scale_num = 1;
        in.scale_denom = 1;
        in.do_block_smoothing = TRUE;
        in.do_fancy_upsampling = TRUE;
        in.dct_method = JDCT_FLOAT;
        in.out_color_space = JCS_EXT_BGR;
        in.quantize_colors = FALSE;
        const bool progressive = jpeg_has_multiple_scans(&in);
        jpeg_start_decompress(&in);
        while (in.output_scanline < in.output_height)
            jpeg_read_scanlines(&in, rows_.data() + in.output_scanline,
                                in.output_height - in.output_scanline);
        const JDIMENSION width = in.output_width, height = in.output_height;
        jpeg_finish_decompress(&in);
        jpeg_destroy_decompress(&in);
        const Clock::time_point decoded = Clock::now();

        jpeg_compress_struct out{};
        jpeg_error_mgr outErrors{};
        out.err = jpeg_std_error(&outErrors);
        jpeg_create_compress(&out);
        unsigned char* buffer = out_.data();
        unsigned long size = static_cast<unsigned long>(out_.size());
        jpeg_mem_dest(&out, &buffer, &size);
        out.image_width = width;
        out.image_height = height;
        out.input_components = 3;
        out.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&out);
        out.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&out, quality, TRUE);
        if (progressive)
            jpeg_simple_progression(&out);
        jpeg_start_compress(&out, TRUE);
        while (out.next_scanline < out.image_height) {
            JSAMPROW row = rows_[out.next_scanline];
            jpeg_write_scanlines(&out, &row, 1);
        }
        jpeg_finish_compress(&out);
        jpeg_destroy_compress(&out);
        if (buffer != out_.data())
            std::free(buffer);  // only if the buffer was too small
        return {std::chrono::duration<double>(decoded - start).count(),
                std::chrono::duration<double>(Clock::now() - decoded).count()};
    }

private:
    std::size_t stride_;
    std::vector<std::uint8_t> raster_, out_;
    std::vector<JSAMPROW> rows_;
};

// ---- Measuring --------------------------------------------------------------------------------

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The best of several runs: on a machine shared with others, the run least disturbed.
double Fastest(const std::vector<double>& seconds) {
    return *std::min_element(seconds.begin(), seconds.end());
}
double Highest(const std::vector<double>& rates) { return *std::max_element(rates.begin(), rates.end()); }
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Processor time (user and system) of this process so far, all threads.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// One run of a program with its output thrown away: wall seconds and processor seconds.
std::pair<double, double> RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double wall = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    return {wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

class CountingObserver : public cli::BatchObserver {
public:
    void Done(std::size_t, const std::string&) override {}
    void Skipped(std::size_t, const std::string&) override {}
    void Failed(std::size_t index, const std::string& message) override {
        std::cerr << "photo " << index << " failed: " << message << '\n';
        failed = true;
    }
    bool failed = false;
};

double BatchSeconds(const std::vector<std::string>& photos, int workers, const StampJobSettings& settings,
                    const LocaleInfo& locale) {
    CountingObserver observer;
    const Clock::time_point start = Clock::now();
    cli::RunBatch(
        photos, workers, locale,
        [&](std::size_t index, DateTextContext& context) {
            return cli::PhotoOutcome{false, StampPhoto(photos[index], settings, context).path};
        },
        observer);
    const double seconds = Seconds(start);
    if (observer.failed)
        throw std::runtime_error("the batch run failed");
    return seconds;
}

// The resident size now and its peak so far (VmRSS and VmHWM). Not getrusage's ru_maxrss: Linux
// carries that over from the parent across fork and exec.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    throw std::runtime_error(std::string("no ") + field + " in /proc/self/status");
}
long ResidentKilobytes() { return StatusKilobytes("VmRSS:"); }
long PeakKilobytes() { return StatusKilobytes("VmHWM:"); }

double LoadAverage() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

StampJobSettings BenchSettings(const std::string& outDir, int quality) {
    StampJobSettings settings;
    settings.date =
        MakeDateChoice(false, std::string(), CreateDateTimeFormat(true, "dd.mm.yyyy", true, "hh:nn"), true,
                       "dd.mm.yyyy", "none");
    settings.style = StampStyle{"rightbottom", 0x0000FFFF, "DejaVu Sans"};
    settings.quality = static_cast<std::uint8_t>(quality);
    settings.pixelsPerInch = 96;
    settings.outDir = WithTrailingSeparator(outDir);
    return settings;
}

// The child of the peak memory measure: warms up on the first photo (fonts, the codec's tables),
// then stamps the others with `workers` workers and prints the growth of the peak in kilobytes.
int PeakChild(int workers, int quality, const std::string& outDir, const std::vector<std::string>& photos) {
    const StampJobSettings settings = BenchSettings(outDir, quality);
    const LocaleInfo locale = LocaleInfo::English();
    DateTextContext context(locale);
    StampPhoto(photos.front(), settings, context);
    const long before = std::max(ResidentKilobytes(), PeakKilobytes());
    BatchSeconds(std::vector<std::string>(photos.begin() + 1, photos.end()), workers, settings, locale);
    std::cout << PeakKilobytes() - before << '\n';
    return 0;
}

long MeasurePeak(int workers, int quality, const std::string& outDir, const std::string& warmUp,
                 const std::vector<std::string>& photos) {
    std::vector<std::string> args = {"/proc/self/exe",        "--peak-child", std::to_string(workers),
                                     std::to_string(quality), outDir,         warmUp};
    args.insert(args.end(), photos.begin(), photos.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start the memory measure");
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the memory measure failed");
    return std::stol(text);
}

// Where one photo's time goes: the pipeline's steps one by one.
constexpr int kStepCount = 7;
constexpr const char* kStepNames[kStepCount] = {"load", "date", "decode", "font", "draw", "encode", "save"};
using StepTimes = std::array<double, kStepCount>;

StepTimes TimeSteps(const std::string& path, const StampJobSettings& settings, DateTextContext& context) {
    StepTimes times{};
    PhotoJob job;
    Clock::time_point start = Clock::now();
    auto lap = [&](int step) {
        times[static_cast<std::size_t>(step)] = Seconds(start);
        start = Clock::now();
    };
    job.Load(path);
    lap(0);
    job.MakeDateText(settings.date, context);
    lap(1);
    job.Decode();
    lap(2);
    job.PrepareStamp(settings.style, settings.pixelsPerInch);
    lap(3);
    job.DrawStamp();
    lap(4);
    job.Encode(settings.quality);
    lap(5);
    job.Save(settings.outDir);
    lap(6);
    return times;
}

struct Options {
    std::vector<double> megapixels = {2, 12, 24};
    int repeat = 7;
    int batch = 8;
    int quality = 100;
    std::string keep;
    std::string cli;  // empty: stampora-cli beside this program
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--sizes" && hasValue) {
            options.megapixels.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                options.megapixels.push_back(std::stod(item));
        } else if (arg == "--repeat" && hasValue) {
            options.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--batch" && hasValue) {
            options.batch = std::max(4, std::atoi(argv[++i]));
        } else if (arg == "--quality" && hasValue) {
            options.quality = std::clamp(std::atoi(argv[++i]), 0, 100);
        } else if (arg == "--keep" && hasValue) {
            options.keep = argv[++i];
        } else if (arg == "--cli" && hasValue) {
            options.cli = argv[++i];
        } else {
            std::cerr << "Usage: stampora-bench [--sizes 2,12,24] [--repeat N] [--batch N] [--quality N] "
                         "[--keep DIR] [--cli PATH]\n";
            std::exit(2);
        }
    }
    return options;
}

struct SizeResult {
    int width = 0, height = 0;
    std::size_t fileBytes = 0;
    double floor = 0, pipeline = 0;
    double floorDecode = 0, floorEncode = 0;
    double rate1 = 0, rate2 = 0;
    double peakPerWorker = 0;  // bytes
    StepTimes steps{};
    double processWall = 0, processCpu = 0;  // one photo per process (medians)
    double batchWall = 0, batchCpu = 0;      // per photo in a 1-worker batch
    double lossless = 0;                     // one photo, seconds
    double losslessRate1 = 0, losslessRate2 = 0;
};

SizeResult MeasureSize(double megapixels, const Options& options, const std::string& folder) {
    SizeResult r;
    // 4:3 frames, both sides multiples of 16 as cameras make them.
    r.width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3) / 16)) * 16;
    r.height = r.width * 3 / 4 / 16 * 16;
    const std::vector<std::uint8_t> photo = MakePhoto(r.width, r.height, 92, 17);
    r.fileBytes = photo.size();
    const std::string stem = folder + "/" + std::to_string(r.width) + "x" + std::to_string(r.height);
    std::vector<std::string> paths;
    for (int i = 0; i <= options.batch; ++i) {
        paths.push_back(stem + "-" + std::to_string(i) + ".jpg");
        WriteFile(paths.back(), photo);
    }
    const std::string outDir = folder + "/out";
    std::filesystem::create_directories(outDir);
    const StampJobSettings settings = BenchSettings(outDir, options.quality);
    StampJobSettings losslessSettings = settings;
    losslessSettings.lossless = true;
    const LocaleInfo locale = LocaleInfo::English();
    DateTextContext context(locale);

    // A batch writes new files: each timed run starts without the output of the run before, so
    // that freeing the replaced file's blocks is not counted.
    const auto clearOutput = [&outDir] {
        std::filesystem::remove_all(outDir);
        std::filesystem::create_directories(outDir);
    };

    // Warm up both, then interleave.
    CodecFloor floor(r.width, r.height);
    floor.Run(photo, options.quality);
    StampPhoto(paths[0], settings, context);
    StampPhoto(paths[0], losslessSettings, context);
    std::vector<double> floorTimes, pipelineTimes, decodeTimes, encodeTimes, losslessTimes;
    for (int i = 0; i < options.repeat; ++i) {
        const auto [decode, encode] = floor.Run(photo, options.quality);
        floorTimes.push_back(decode + encode);
        decodeTimes.push_back(decode);
        encodeTimes.push_back(encode);
        clearOutput();
        const Clock::time_point start = Clock::now();
        StampPhoto(paths[0], settings, context);
        pipelineTimes.push_back(Seconds(start));
        clearOutput();
        const Clock::time_point losslessStart = Clock::now();
        StampPhoto(paths[0], losslessSettings, context);
        losslessTimes.push_back(Seconds(losslessStart));
    }
    r.lossless = Fastest(losslessTimes);
    r.floor = Fastest(floorTimes);
    r.floorDecode = Fastest(decodeTimes);
    r.floorEncode = Fastest(encodeTimes);
    r.pipeline = Fastest(pipelineTimes);
    std::vector<StepTimes> stepRuns;
    for (int i = 0; i < options.repeat; ++i) {
        clearOutput();
        stepRuns.push_back(TimeSteps(paths[0], settings, context));
    }
    for (std::size_t step = 0; step < kStepCount; ++step) {
        std::vector<double> values;
        for (const StepTimes& run : stepRuns) values.push_back(run[step]);
        r.steps[step] = Fastest(values);
    }

    const std::vector<std::string> batch(paths.begin() + 1, paths.end());
    const auto batchRates = [&](const StampJobSettings& run) {
        std::vector<double> one, two;
        for (int i = 0; i < 3; ++i) {
            clearOutput();
            one.push_back(batch.size() / BatchSeconds(batch, 1, run, locale));
            clearOutput();
            two.push_back(batch.size() / BatchSeconds(batch, 2, run, locale));
        }
        return std::pair(Highest(one), Highest(two));
    };
    std::tie(r.rate1, r.rate2) = batchRates(settings);
    std::tie(r.losslessRate1, r.losslessRate2) = batchRates(losslessSettings);

    // One photo per process against the same photos inside a 1-worker batch, interleaved.
    const std::string cli =
        options.cli.empty()
            ? (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "stampora-cli").string()
            : options.cli;
    std::vector<double> processWall, processCpu, batchWall, batchCpu;
    for (int i = 0; i < options.repeat; ++i) {
        clearOutput();
        const auto [wall, cpu] = RunProgram({cli, "stamp", "-q", "-j", "1", "--out", outDir, paths[0]});
        processWall.push_back(wall);
        processCpu.push_back(cpu);
        clearOutput();
        const double cpuBefore = ProcessorSeconds();
        const double seconds = BatchSeconds(batch, 1, settings, locale);
        batchWall.push_back(seconds / batch.size());
        batchCpu.push_back((ProcessorSeconds() - cpuBefore) / batch.size());
    }
    r.processWall = Median(processWall);
    r.processCpu = Median(processCpu);
    r.batchWall = Median(batchWall);
    r.batchCpu = Median(batchCpu);

    // The child warms up on a small photo, so that its peak so far is not that of a big one.
    const std::string warmUp = folder + "/warm-up.jpg";
    WriteFile(warmUp, MakePhoto(320, 240, 92, 5));
    const std::vector<std::string> peakPhotos(paths.begin() + 1, paths.begin() + 5);
    clearOutput();
    r.peakPerWorker = MeasurePeak(2, options.quality, outDir, warmUp, peakPhotos) * 1024.0 / 2;
    return r;
}

}  // namespace

// A 12 MP HEIC photo (made with libheif's x265 encoder) through the pipeline, against heif-convert
// writing a JPEG and our pipeline stamping that JPEG: medians of `repeat` runs.
void MeasureHeif(const Options& options, const std::string& folder) {
    const std::string heic = folder + "/IMG_12MP.HEIC";
    WriteFile(heic, stampora::testing::MakeHeif({.width = 4000, .height = 3000}));
    const std::string outDir = folder + "/heif-out";
    std::filesystem::create_directories(outDir);
    const StampJobSettings settings = BenchSettings(outDir, options.quality);
    DateTextContext context(LocaleInfo::English());
    const auto median = [&](const std::function<void()>& run) {
        std::vector<double> times;
        for (int i = 0; i < std::max(1, options.repeat); ++i) {
            const auto start = Clock::now();
            run();
            times.push_back(Seconds(start));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double pipeline = median([&] { StampPhoto(heic, settings, context); });
    const double decode = median([&] {
        HeifPicture heif;
        heif.Load(stampora::testing::ReadFile(heic), JpegPicture::kDefaultMaxPixels);
        (void)heif.Decode();
    });
    const std::string converted = folder + "/IMG_12MP-converted.jpg";
    const std::string command = "heif-convert -q 95 '" + heic + "' '" + converted + "' >/dev/null 2>&1";
    const double convert = median([&] {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("heif-convert failed (is libheif-examples installed?)");
    });
    const double jpegPipeline = median([&] { StampPhoto(converted, settings, context); });
    std::printf(
        "HEIC 12 MP (4000x3000): pipe ms %.1f (libheif decode %.1f, the rest %.1f); heif-convert to JPEG "
        "%.1f + our JPEG pipe %.1f = %.1f ms; pipe/(convert+pipe) %.2f\n",
        pipeline * 1e3, decode * 1e3, (pipeline - decode) * 1e3, convert * 1e3, jpegPipeline * 1e3,
        (convert + jpegPipeline) * 1e3, pipeline / (convert + jpegPipeline));
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--peak-child") {
        return PeakChild(std::atoi(argv[2]), std::atoi(argv[3]), argv[4],
                         std::vector<std::string>(argv + 5, argv + argc));
    }
    const Options options = ParseOptions(argc, argv);
    KeepFreedMemoryForPhotos();  // as every run of the window and the command line does

    std::string folder = options.keep;
    if (folder.empty()) {
        folder = (std::filesystem::temp_directory_path() / "stampora-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data())) {
            std::cerr << "cannot make a temporary folder\n";
            return 1;
        }
    } else {
        std::filesystem::create_directories(folder);
    }

    std::printf("stampora-bench: quality %d, 96 ppi, %u cores, load average %.2f at start\n", options.quality,
                std::thread::hardware_concurrency(), LoadAverage());
    std::printf("%-6s %-11s %8s %9s %9s %8s %7s %9s %9s %7s %9s %7s\n", "size", "pixels", "file MB",
                "floor ms", "pipe ms", "pipe/fl", "raster", "1 w ph/s", "2 w ph/s", "2w/1w", "peak/w MB",
                "xraster");
    int status = 0;
    for (const double megapixels : options.megapixels) {
        try {
            const SizeResult r = MeasureSize(megapixels, options, folder);
            const double raster = static_cast<double>(r.width) * r.height * 3;
            char size[16], pixels[24];
            std::snprintf(size, sizeof size, "%g MP", megapixels);
            std::snprintf(pixels, sizeof pixels, "%dx%d", r.width, r.height);
            std::printf("%-6s %-11s %8.2f %9.1f %9.1f %8.3f %6.0fM %9.2f %9.2f %7.2f %9.1f %7.2f\n", size,
                        pixels, r.fileBytes / 1e6, r.floor * 1e3, r.pipeline * 1e3, r.pipeline / r.floor,
                        raster / 1e6, r.rate1, r.rate2, r.rate2 / r.rate1, r.peakPerWorker / 1e6,
                        r.peakPerWorker / raster);
            std::printf("       floor ms: decode %.1f encode %.1f; pipeline steps ms:", r.floorDecode * 1e3,
                        r.floorEncode * 1e3);
            for (std::size_t step = 0; step < kStepCount; ++step)
                std::printf(" %s %.1f", kStepNames[step], r.steps[step] * 1e3);
            std::printf("\n");
            std::printf(
                "       one photo per process ms: wall %.1f cpu %.1f; in a batch, per photo: wall %.1f "
                "cpu %.1f; process/batch: wall %.2f cpu %.2f\n",
                r.processWall * 1e3, r.processCpu * 1e3, r.batchWall * 1e3, r.batchCpu * 1e3,
                r.processWall / r.batchWall, r.processCpu / r.batchCpu);
            std::printf(
                "       lossless: pipe ms %.1f (full/lossless %.2f); 1 w ph/s %.2f (%.2f x full), "
                "2 w ph/s %.2f (%.2f x full), 2w/1w %.2f\n",
                r.lossless * 1e3, r.pipeline / r.lossless, r.losslessRate1, r.losslessRate1 / r.rate1,
                r.losslessRate2, r.losslessRate2 / r.rate2, r.losslessRate2 / r.losslessRate1);
            std::fflush(stdout);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%g MP: %s\n", megapixels, e.what());
            status = 1;
        }
    }
    try {
        MeasureHeif(options, folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "HEIC: %s\n", e.what());
        status = 1;
    }
    std::printf("load average %.2f at end\n", LoadAverage());
    if (options.keep.empty())
        std::filesystem::remove_all(folder);
    return status;
}
