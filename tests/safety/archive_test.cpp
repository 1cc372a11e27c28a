// SPDX-License-Identifier: GPL-3.0-or-later
// Whole archives laid out as a camera lays them out (100CANON ... 103CANON, each with
// IMG_0001.JPG ...), stamped as the README's large-archive examples do: photos of one output are
// refused, --relative-to keeps the tree, concurrent processes never replace each other's outputs,
// a killed or stopped run resumes with --skip-existing without a second date, and in-place runs
// keep what the originals carried.

#include "photofixtures.h"
#include "safetytest.h"
#include "pipeline/runphotos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stampora::safety {
namespace {

namespace fs = std::filesystem;
using stampora::testing::MakePhoto;
using stampora::testing::PhotoSpec;
using stampora::testing::WriteFile;

// `folders` camera folders of `perFolder` photos each under `top`; every photo has a size of its
// own, so that decoding an output tells whose it is. Returns the photos, folder by folder.
std::vector<std::string> MakeArchive(const std::string& top, int folders, int perFolder, int baseWidth = 64) {
    std::vector<std::string> photos;
    for (int f = 0; f < folders; ++f) {
        const std::string folder = top + "/" + std::to_string(100 + f) + "CANON";
        fs::create_directories(folder);
        for (int i = 1; i <= perFolder; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
            PhotoSpec spec;
            spec.width = baseWidth + 8 * f;
            spec.height = baseWidth * 3 / 4 + 8 * i;
            spec.dateTimeOriginal = "2021:05:06 07:08:09";
            photos.push_back(folder + name);
            WriteFile(photos.back(), MakePhoto(spec));
        }
    }
    return photos;
}

// The output of `photo` under `out` when the tree below `top` is kept.
std::string MirroredOutput(const std::string& photo, const std::string& top, const std::string& out) {
    return out + photo.substr(top.size());
}

// The regular files below `folder` that are not hidden (temporaries are), by path relative to it.
std::vector<std::string> OutputFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name[0] != '.')
            files.push_back(entry.path().string().substr(folder.size() + 1));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A number the summary line gives before `what` ("12 stamped", "3 skipped"); 0 when it gives none.
int SummaryCount(const ChildResult& r, const std::string& what) {
    const std::size_t line = r.err.rfind("stampora-cli stamp: ");
    const std::smatch none;
    std::smatch match;
    const std::string summary = line == std::string::npos ? std::string() : r.err.substr(line);
    if (!std::regex_search(summary, match, std::regex("(\\d+) " + what + "\\b")))
        return 0;
    return std::stoi(match[1]);
}

// stampora-cli stamp started in the background, its output collected when it is waited for.
class BackgroundCli {
public:
    explicit BackgroundCli(const std::vector<std::string>& options) {
        std::vector<std::string> all = {STAMPORA_CLI_PATH, "stamp", "--settings", CliSettingsFile()};
        all.insert(all.end(), options.begin(), options.end());
        err_ = std::tmpfile();
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(::fileno(err_), STDERR_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~BackgroundCli() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::fclose(err_);
    }
    BackgroundCli(const BackgroundCli&) = delete;
    BackgroundCli& operator=(const BackgroundCli&) = delete;

    void Signal(int signal) const { ::kill(pid_, signal); }

    ChildResult Wait() {
        ChildResult result;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        std::rewind(err_);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, err_)) > 0;)
            result.err.append(buffer, got);
        return result;
    }

private:
    pid_t pid_ = -1;
    std::FILE* err_ = nullptr;
};

// Waits until `done` holds; false when a minute passes first.
template <typename Condition>
bool WaitFor(const Condition& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string WriteList(const std::string& path, const std::vector<std::string>& names, char end) {
    std::string text;
    for (const std::string& name : names) text += name + end;
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    return path;
}

// ---- One output per photo ------------------------------------------------------------------

struct SharedCase {
    const char* name;
    // The options after --out, given the archive's top folder and photos.
    std::vector<std::string> (*options)(const std::string& top, const std::vector<std::string>& photos,
                                        const std::string& scratch);
    int first, second;  // the photos the refusal names; -1 where the folder's order decides
};
void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class SharedOutput : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedOutput, IsRefusedBeforeAnythingIsWritten) {
    TempFolder top;
    TempFolder scratch;
    std::vector<std::string> photos = MakeArchive(top.Path(), 2, 3);
    // 101CANON/IMG_0002.JPG named in lower case, as a copy from another card may be.
    const std::string lower = top / "101CANON/img_0002.jpg";
    ASSERT_EQ(::rename(photos[4].c_str(), lower.c_str()), 0);
    photos[4] = lower;
    const auto originals = Fingerprints(photos);
    const std::string out = scratch / "out";

    std::vector<std::string> options = {"--out", out};
    const std::vector<std::string> more = GetParam().options(top.Path(), photos, scratch.Path());
    options.insert(options.end(), more.begin(), more.end());
    const ChildResult r = RunCli(options);

    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    if (GetParam().first >= 0) {
        EXPECT_NE(
            r.err.find(photos[GetParam().first] + " and " + photos[GetParam().second] + " would both write "),
            std::string::npos)
            << Describe(r);
    } else {
        // A folder's photos come in the order the file system gives: any pair of one name.
        EXPECT_NE(r.err.find(top.Path() + "/101CANON/"), std::string::npos) << Describe(r);
        EXPECT_NE(r.err.find(" would both write " + out + "/IMG_000"), std::string::npos) << Describe(r);
    }
    EXPECT_NE(r.err.find("--relative-to"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << Describe(r);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Fingerprints(photos), originals);
}

INSTANTIATE_TEST_SUITE_P(
    Archive, SharedOutput,
    ::testing::Values(
        SharedCase{"FoldersWithoutRecursion",
                   [](const std::string& top, const std::vector<std::string>&, const std::string&) {
                       return std::vector<std::string>{top + "/100CANON", top + "/101CANON"};
                   },
                   -1, -1},
        SharedCase{
            "FilesFromList",
            [](const std::string&, const std::vector<std::string>& photos, const std::string& scratch) {
                return std::vector<std::string>{"-0", "--files-from",
                                                WriteList(scratch + "/list", photos, '\0')};
            },
            0, 3},
        SharedCase{"NamesDifferingOnlyInCase",
                   [](const std::string&, const std::vector<std::string>& photos, const std::string&) {
                       return std::vector<std::string>{photos[1], photos[4]};
                   },
                   1, 4},
        // -r keeps each folder argument's own photos at the top of the output folder.
        SharedCase{"RecursionOverTwoFolders",
                   [](const std::string& top, const std::vector<std::string>&, const std::string&) {
                       return std::vector<std::string>{"-r", top + "/100CANON", top + "/101CANON"};
                   },
                   -1, -1}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return info.param.name; });

// A NUL-separated list of every camera folder's photos, as `find -print0` gives it: with
// --relative-to each output keeps its folder, and a photo outside the folder is a usage error.
TEST(RelativeTo, MirrorsTheTreeOfAListAndRefusesAPhotoOutsideIt) {
    TempFolder top;
    TempFolder scratch;
    const std::vector<std::string> photos = MakeArchive(top.Path(), 4, 3);
    const std::string out = scratch / "out";
    // Given through a link to the top folder and with "./..": the resolved folders decide.
    ASSERT_EQ(::symlink(top.Path().c_str(), (scratch / "card").c_str()), 0);
    std::vector<std::string> listed = photos;
    listed[0] = scratch / "card/100CANON/IMG_0001.JPG";
    listed[5] = top / "101CANON/../101CANON/IMG_0003.JPG";
    const std::string list = WriteList(scratch / "list", listed, '\0');

    const ChildResult r =
        RunCli({"-0", "--files-from", list, "--relative-to", scratch / "card", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(SummaryCount(r, "stamped"), 12) << Describe(r);
    std::vector<std::string> expected;
    for (const std::string& photo : photos) expected.push_back(photo.substr(top.Path().size() + 1));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(OutputFiles(out), expected);
    for (const std::string& photo : photos) {
        const Decoded original = DecodeFile(photo);
        const Decoded output = DecodeFile(MirroredOutput(photo, top.Path(), out));
        EXPECT_TRUE(output.ok) << photo;
        EXPECT_EQ(output.width, original.width) << photo;
        EXPECT_EQ(output.height, original.height) << photo;
    }

    const std::string stray = scratch / "stray.jpg";
    WriteFile(stray, MakePhoto(PhotoSpec{}));
    const ChildResult outside =
        RunCli({"--relative-to", top / "100CANON", "--out", scratch / "out2", photos[0], stray});
    EXPECT_EQ(outside.exitCode, 2) << Describe(outside);
    EXPECT_NE(outside.err.find(stray + "' is not under the --relative-to folder"), std::string::npos)
        << Describe(outside);
    EXPECT_FALSE(fs::exists(scratch / "out2"));
}

// ---- Other processes ---------------------------------------------------------------------------

// A file that appears at an output's place after the run's check (another process's output) is
// never replaced: the photo fails, naming it, and the others are stamped.
TEST(ConcurrentWriters, AFileAppearingAfterTheCheckIsLeftAsItIs) {
    TempFolder top;
    TempFolder out;
    std::vector<std::string> photos = MakeArchive(top.Path(), 1, 39);
    // The last photo takes a while, so that the file surely appears before it is written.
    PhotoSpec large;
    large.width = 4000;
    large.height = 3000;
    large.dateTimeOriginal = "2021:05:06 07:08:09";
    photos.push_back(top / "100CANON/IMG_0040.JPG");
    WriteFile(photos.back(), MakePhoto(large));
    const std::string first = out / "IMG_0001.JPG";
    const std::string last = out / "IMG_0040.JPG";

    std::vector<std::string> options = {"-j", "1", "--out", out.Path()};
    options.insert(options.end(), photos.begin(), photos.end());
    BackgroundCli run(options);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(first); }));
    WriteFile(last, {'m', 'i', 'n', 'e'});
    const ChildResult r = run.Wait();

    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(photos.back() + ": \"" + last + "\" appeared while the photo was being stamped"),
              std::string::npos)
        << Describe(r);
    EXPECT_EQ(SummaryCount(r, "stamped"), 39) << Describe(r);
    EXPECT_EQ(SummaryCount(r, "failed"), 1) << Describe(r);
    EXPECT_EQ(stampora::testing::ReadFile(last), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(FolderNames(out.Path()).size(), 40u) << "a temporary file was left";
}

// Two processes over the same photos into one folder: every output is written exactly once, and
// the photos they say they stamped add up to the files in the folder. With --skip-existing each
// takes what the other has not done; without it, the later one is refused or fails the photos
// the other wrote first.
TEST(ConcurrentWriters, TwoProcessesIntoOneFolderNeverReplaceEachOther) {
    for (const bool skipExisting : {true, false}) {
        SCOPED_TRACE(skipExisting ? "--skip-existing" : "plain");
        TempFolder top;
        TempFolder out;
        const std::vector<std::string> photos = MakeArchive(top.Path(), 4, 10, 160);
        const auto originals = Fingerprints(photos);
        std::vector<std::string> options = {"-j",       "1",     "-r",      "--relative-to",
                                            top.Path(), "--out", out.Path()};
        if (skipExisting)
            options.push_back("--skip-existing");
        options.push_back(top.Path());

        BackgroundCli one(options);
        BackgroundCli two(options);
        const ChildResult a = one.Wait();
        const ChildResult b = two.Wait();

        for (const ChildResult* r : {&a, &b}) {
            EXPECT_TRUE(r->exited && r->exitCode <= 2) << Describe(*r);
            // Only photos another process wrote first fail.
            std::size_t failures = 0;
            for (std::size_t at = r->err.find("appeared while the photo was being stamped");
                 at != std::string::npos;
                 at = r->err.find("appeared while the photo was being stamped", at + 1))
                ++failures;
            EXPECT_EQ(static_cast<int>(failures), SummaryCount(*r, "failed")) << Describe(*r);
        }
        EXPECT_EQ(SummaryCount(a, "stamped") + SummaryCount(b, "stamped"), 40) << Describe(a) << Describe(b);
        EXPECT_EQ(OutputFiles(out.Path()).size(), 40u);
        if (skipExisting) {
            EXPECT_EQ(SummaryCount(a, "stamped") + SummaryCount(a, "skipped") + SummaryCount(a, "failed"),
                      40);
            EXPECT_EQ(SummaryCount(b, "stamped") + SummaryCount(b, "skipped") + SummaryCount(b, "failed"),
                      40);
        }
        for (const std::string& photo : photos)
            EXPECT_EQ(DecodeFile(MirroredOutput(photo, top.Path(), out.Path())).width,
                      DecodeFile(photo).width);
        EXPECT_EQ(Fingerprints(photos), originals);
    }
}

// ---- Runs stopped and run again --------------------------------------------------------------

// A shard killed after some outputs were written is run again with --skip-existing: what was
// written stays as it was, the rest is stamped, and the originals are untouched.
TEST(Resume, KilledShardRunAgainFinishesTheRest) {
    TempFolder top;
    TempFolder out;
    const std::vector<std::string> photos = MakeArchive(top.Path(), 4, 10, 400);
    const auto originals = Fingerprints(photos);
    const std::vector<std::string> options = {"-j",       "1",     "-r",       "--relative-to",
                                              top.Path(), "--out", out.Path(), top.Path()};

    BackgroundCli run(options);
    ASSERT_TRUE(WaitFor([&] { return OutputFiles(out.Path()).size() >= 5; }));
    run.Signal(SIGKILL);
    const ChildResult killed = run.Wait();
    ASSERT_EQ(killed.signal, SIGKILL);
    const std::vector<std::string> written = OutputFiles(out.Path());
    ASSERT_LT(written.size(), 40u) << "the run ended before it was killed";
    std::map<std::string, std::string> before;
    for (const std::string& name : written) before[name] = Fingerprint(out / name);

    const ChildResult refused = RunCli(options);
    EXPECT_EQ(refused.exitCode, 2) << "an output that exists is refused without --skip-existing";

    std::vector<std::string> again = options;
    again.insert(again.begin(), "--skip-existing");
    const ChildResult r = RunCli(again);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(SummaryCount(r, "skipped"), static_cast<int>(written.size())) << Describe(r);
    EXPECT_EQ(SummaryCount(r, "stamped"), 40 - static_cast<int>(written.size())) << Describe(r);
    EXPECT_EQ(OutputFiles(out.Path()).size(), 40u);
    for (const auto& [name, fingerprint] : before) EXPECT_EQ(Fingerprint(out / name), fingerprint) << name;
    for (const std::string& photo : photos)
        EXPECT_TRUE(DecodeFile(MirroredOutput(photo, top.Path(), out.Path())).ok) << photo;
    EXPECT_EQ(Fingerprints(photos), originals);
}

// An in-place run stopped half way is run again with --skip-existing: the photos it stamped carry
// our mark and are skipped (no second date), the others are stamped.
TEST(Resume, StoppedInPlaceRunRunAgainPrintsNoSecondDate) {
    TempFolder top;
    const std::vector<std::string> photos = MakeArchive(top.Path(), 1, 30, 400);
    const auto originals = Fingerprints(photos);
    const std::vector<std::string> options = {
        "-j", "1", "--in-place", "--out", top / "100CANON", top / "100CANON"};
    const auto stampedCount = [&] {
        int changed = 0;
        for (const std::string& photo : photos) changed += Fingerprint(photo) != originals.at(photo);
        return changed;
    };

    BackgroundCli run(options);
    ASSERT_TRUE(WaitFor([&] { return stampedCount() >= 3; }));
    run.Signal(SIGTERM);
    const ChildResult stopped = run.Wait();
    ASSERT_EQ(stopped.exitCode, 128 + SIGTERM) << Describe(stopped);
    const auto afterStop = Fingerprints(photos);
    const int done = stampedCount();
    ASSERT_LT(done, 30);

    std::vector<std::string> again = options;
    again.insert(again.begin(), "--skip-existing");
    const ChildResult r = RunCli(again);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(SummaryCount(r, "skipped"), done) << Describe(r);
    EXPECT_EQ(SummaryCount(r, "stamped"), 30 - done) << Describe(r);
    for (const std::string& photo : photos) {
        if (afterStop.at(photo) != originals.at(photo))
            EXPECT_EQ(Fingerprint(photo), afterStop.at(photo)) << photo << " got a second date";
        else
            EXPECT_NE(Fingerprint(photo), originals.at(photo)) << photo << " was not stamped";
    }

    // Once more: everything is skipped.
    const ChildResult third = RunCli(again);
    EXPECT_EQ(SummaryCount(third, "skipped"), 30) << Describe(third);
    EXPECT_EQ(SummaryCount(third, "stamped"), 0) << Describe(third);
}

// ---- In place ---------------------------------------------------------------------------------

std::string Exiftool(const std::vector<std::string>& args) {
    std::string command = "exiftool -s3";
    for (const std::string& a : args) command += " '" + a + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

// Replacing the photos themselves keeps their EXIF and comment even with --no-keep-exif (and in
// the window's run, whose output folder is their folder, too: see the window's tests); a copy
// into another folder follows the option.
TEST(InPlace, KeepsTheOriginalsMetadataWhateverKeepExifSays) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    TempFolder folder;
    TempFolder copies;
    PhotoSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.dateTimeOriginal = "2021:05:06 07:08:09";
    std::vector<std::uint8_t> bytes = MakePhoto(spec);
    const std::string comment = "Lovely smoke effect here";
    std::vector<std::uint8_t> com = {0xFF, 0xFE, 0, static_cast<std::uint8_t>(comment.size() + 2)};
    com.insert(com.end(), comment.begin(), comment.end());
    bytes.insert(bytes.begin() + 2, com.begin(), com.end());
    const std::string photo = folder / "IMG_0001.JPG";
    WriteFile(photo, bytes);
    const std::string copySource = folder / "IMG_0002.JPG";
    WriteFile(copySource, bytes);

    const ChildResult copy = RunCli({"--no-keep-exif", "--out", copies.Path(), copySource});
    ASSERT_EQ(copy.exitCode, 0) << Describe(copy);
    EXPECT_EQ(Exiftool({"-DateTimeOriginal", copies / "IMG_0002.JPG"}), "");

    const ChildResult r = RunCli({"--no-keep-exif", "--in-place", "--out", folder.Path(), photo});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Exiftool({"-DateTimeOriginal", photo}), "2021:05:06 07:08:09\n");
    EXPECT_EQ(Exiftool({"-Comment", photo}), comment + "\n");
}

// In both front ends' runs, a photo whose output would replace a photo of the run that was
// already stamped in place fails and nothing is written for it: the stamped file is all that is
// left of the earlier photo.
TEST(InPlace, APhotoStampedInPlaceIsNeverReplacedByAnotherPhotosOutput) {
    TempFolder top;
    fs::create_directories(top / "card");
    PhotoSpec spec;
    spec.dateTimeOriginal = "2021:05:06 07:08:09";
    const std::string first = top / "IMG_0001.JPG";
    WriteFile(first, MakePhoto(spec));
    spec.width = 96;
    const std::string second = top / "card/IMG_0001.JPG";
    WriteFile(second, MakePhoto(spec));
    RunPhotos run({first, second});
    const std::string output = top / "IMG_0001.JPG";

    // Not stamped yet: the first photo may not be replaced by the second's output.
    EXPECT_THROW(run.CheckOutput(1, output), std::runtime_error);
    run.CheckOutput(0, output);
    WriteFile(output + ".new", MakePhoto(PhotoSpec{}));
    ASSERT_EQ(::rename((output + ".new").c_str(), output.c_str()), 0);
    run.MarkStamped(0, output);
    try {
        run.CheckOutput(1, output);
        ADD_FAILURE() << "the in-place stamp may be replaced";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The output of \"" + second + "\" would replace \"" + first +
                                             "\", a photo of this run stamped in place; nothing was written");
    }
    // A photo stamped into another folder frees its file.
    RunPhotos elsewhere({first, second});
    elsewhere.MarkStamped(0, top / "card/other.jpg");
    elsewhere.CheckOutput(1, output);
}

// ---- The place it runs in ----------------------------------------------------------------------

// A desktop's QT_QPA_PLATFORM passed on to a batch job without a display does not stop the
// command: it never needs a display.
TEST(Environment, QtPlatformNamedWithoutADisplay) {
    TempFolder folder;
    TempFolder out;
    const std::string photo = folder / "IMG_0001.JPG";
    WriteFile(photo, MakePhoto(PhotoSpec{}));
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const ChildResult r = RunCli({"--out", out.Path(), photo});
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(DecodeFile(out / "IMG_0001.JPG").ok);
}

}  // namespace
}  // namespace stampora::safety
