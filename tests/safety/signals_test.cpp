// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-cli under signals, with leftovers of killed processes, hostile file names and settings
// it cannot read: real processes, real signals, real files.

#include "fileio/tempname.h"
#include "photofixtures.h"
#include "photoset.h"
#include "safetytest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stampora::safety {
namespace {

using stampora::testing::MakePhoto;
using stampora::testing::PhotoSpec;
using stampora::testing::WriteFile;

std::vector<std::string> CliArgs(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"stamp", "--settings", CliSettingsFile()};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

std::vector<std::string> WritePhotos(const std::string& folder, int count, int width, int height) {
    PhotoSpec spec;
    spec.width = width;
    spec.height = height;
    spec.dateTimeOriginal = "2021:05:06 07:08:09";
    const std::vector<std::uint8_t> bytes = MakePhoto(spec);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + "/p" + std::to_string(100 + i) + ".jpg");
        WriteFile(paths.back(), bytes);
    }
    return paths;
}

// Under a file size limit with SIGXFSZ at its default, every write fails and is reported; the
// run ends with its summary rather than being killed.
TEST(FileSizeLimitSignal, IsIgnoredAndTheFailedWritesReported) {
    TempFolder folder;
    TempFolder out;
    const std::vector<std::string> photos = WritePhotos(folder.Path(), 2, 64, 48);
    std::vector<std::string> args = CliArgs({"--out", out.Path()});
    args.insert(args.end(), photos.begin(), photos.end());
    const ChildResult r = RunChild(STAMPORA_CLI_PATH, args, {1, false});
    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    for (const std::string& photo : photos) {
        const std::string output = out.Path() + "/" + photo.substr(photo.rfind('/') + 1);
        EXPECT_NE(r.err.find(photo + ": Cannot write file \"" + output + "\". " + std::strerror(EFBIG)),
                  std::string::npos)
            << Describe(r);
    }
    EXPECT_NE(r.err.find("0 stamped, 2 failed"), std::string::npos) << Describe(r);
    EXPECT_EQ(FolderNames(out.Path()), std::vector<std::string>{});
}

struct SignalledRun {
    int status = 0;
    std::string err;
    std::vector<std::string> outputs;  // the names in the output folder afterwards
};

// Stamps 40 photos with -j 2 into `out` and sends `signal` once the first output is being
// written. `ignored`: the run is started with the signal ignored (as by nohup), else at its
// default, as from a terminal, whatever this test program was started with.
SignalledRun StampAndSignal(const TempFolder& folder, const TempFolder& out, int signal, bool ignored) {
    const std::vector<std::string> photos = WritePhotos(folder.Path(), 40, 1600, 1200);
    std::vector<std::string> args = CliArgs({"-j", "2", "--out", out.Path()});
    args.insert(args.end(), photos.begin(), photos.end());
    args.insert(args.begin(), STAMPORA_CLI_PATH);
    const std::string errPath = folder / "stderr.txt";

    SignalledRun run;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(err, STDERR_FILENO);
        ::signal(signal, ignored ? SIG_IGN : SIG_DFL);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FolderNames(out.Path()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(::kill(pid, signal), 0);
    while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {}
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    run.outputs = FolderNames(out.Path());
    return run;
}

// Every output complete, no temporary file.
void ExpectWholeOutputs(const TempFolder& out, const std::vector<std::string>& outputs) {
    for (const std::string& name : outputs) {
        EXPECT_FALSE(fileio::OwnerOfTemporary(name)) << "temporary file left: " << name;
        const Decoded decoded = DecodeFile(out / name);
        EXPECT_TRUE(decoded.ok) << name;
        EXPECT_EQ(decoded.width, 1600) << name;
    }
}

// SIGTERM and SIGHUP (the terminal closed) stop a run as Ctrl+C does: the photos in progress are
// finished, no temporary file is left, the exit status is 128 + the signal's number.
class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, FinishesThePhotosInProgressAndLeavesNoTemporaryFile) {
    TempFolder folder;
    TempFolder out;
    const SignalledRun run = StampAndSignal(folder, out, GetParam(), false);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 128 + GetParam()) << run.err;
    EXPECT_NE(run.err.find("not done (interrupted)"), std::string::npos) << run.err;
    EXPECT_LT(run.outputs.size(), 40u);
    ExpectWholeOutputs(out, run.outputs);
}

// Started under nohup, a closed terminal does not stop the run.
TEST(HangupIgnoredByTheCaller, StaysIgnored) {
    TempFolder folder;
    TempFolder out;
    const SignalledRun run = StampAndSignal(folder, out, SIGHUP, true);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_EQ(run.outputs.size(), 40u);
    ExpectWholeOutputs(out, run.outputs);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup");
                         });

// Temporary files left in the output folder. The run removes those that are old and that no
// process holds, whatever host and process their names carry (process ids repeat across
// containers, host names across machines); it leaves a young one (its writer may not have locked
// it yet), an old one that a live process (this test) holds, and files of other names.
TEST(Leftovers, OnlyOldTemporaryFilesThatNobodyHoldsAreRemoved) {
    TempFolder folder;
    const std::vector<std::string> photos = WritePhotos(folder.Path(), 1, 64, 48);
    const std::string host = fileio::HostTag();
    const std::string stem = ".p100.jpg.stampora-";
    const std::string thisProcess = stem + host + "-" + std::to_string(::getpid()) + "-Zz0Yy1";
    const std::string otherHost = stem + "otherhost-" + std::to_string(::getpid()) + "-Qq7Ww2";
    const std::string young = stem + host + "-1-aB3dE9";
    const std::string held = stem + host + "-1-Xx2Ww3";
    const std::string oldForm = stem + "Ab12Cd";
    for (const std::string& name : {thisProcess, otherHost, young, held, oldForm})
        WriteFile(folder / name, {1, 2, 3});
    const timespec old{std::time(nullptr) - fileio::kLeftoverMinimumAgeSeconds - 60, 0};
    const timespec times[2] = {old, old};
    for (const std::string& name : {thisProcess, otherHost, held, oldForm})
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0) << name;
    const int holder = ::open((folder / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const ChildResult r = RunCli({"--in-place", "--out", folder.Path(), photos[0]});
    ::close(holder);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    std::vector<std::string> expected = {young, held, oldForm, "p100.jpg"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(folder.Path()), expected);
}

// Bytes that a terminal could act on, or that are no text: none may reach it raw.
bool HoldsUnsafeBytes(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0x1B ||
            (c >= 0x80 && c <= 0x9F && (i == 0 || static_cast<unsigned char>(text[i - 1]) < 0xC0)) ||
            c >= 0xF8 || (c == 0xC2 && next >= 0x80 && next <= 0x9F))
            return true;
    }
    return false;
}

struct HostileName {
    std::string name;     // as the file is named
    std::string printed;  // as every message shows it
};

// Every message that names a file (an error line, the refusal of two photos with one output, a
// usage error, the dry run's lines on standard output) shows the name escaped: control
// characters (C1 ones too, raw or as UTF-8) and bytes of no valid UTF-8 as \xNN, never raw;
// readable names stay readable.
TEST(ErrorLines, EscapeFileNames) {
    const HostileName names[] = {
        {"bad\nname\x1b[2J.jpg", "bad\\x0Aname\\x1B[2J.jpg"},
        {"c1 \xC2\x9B"
         "31m.jpg",
         "c1 \\xC2\\x9B31m.jpg"},
        {"raw \x9B"
         "31m.jpg",
         "raw \\x9B31m.jpg"},
        {"\xFF\xFE.jpg", "\\xFF\\xFE.jpg"},
        {"back\\slash\x85.jpg", "back\\\\slash\\x85.jpg"},
        {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg"},  // Фото.jpg
    };
    PhotoSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.dateTimeOriginal = "2021:05:06 07:08:09";
    const std::vector<std::uint8_t> photoBytes = MakePhoto(spec);
    for (const HostileName& n : names) {
        SCOPED_TRACE(n.printed);
        TempFolder folder;
        TempFolder out;
        const std::string broken = folder / ("broken " + n.name);
        WriteFile(broken, {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
        const ChildResult r = RunCli({"--out", out.Path(), broken});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_FALSE(HoldsUnsafeBytes(r.err)) << Describe(r);
        EXPECT_NE(r.err.find(folder.Path() + "/broken " + n.printed + ": JPEG error #53: "),
                  std::string::npos)
            << Describe(r);

        // The refusal of two photos with one output names both.
        const ChildResult twice = RunCli({"--out", out.Path(), broken, broken});
        EXPECT_EQ(twice.exitCode, 2) << Describe(twice);
        EXPECT_FALSE(HoldsUnsafeBytes(twice.err)) << Describe(twice);
        EXPECT_NE(twice.err.find(" would both write " + out.Path() + "/broken " + n.printed + ";"),
                  std::string::npos)
            << Describe(twice);

        // A usage error naming a list that is not there.
        const ChildResult list = RunCli({"--out", out.Path(), "--files-from", folder / n.name});
        EXPECT_EQ(list.exitCode, 2) << Describe(list);
        EXPECT_FALSE(HoldsUnsafeBytes(list.err)) << Describe(list);
        EXPECT_NE(list.err.find("cannot read the list '" + folder.Path() + "/" + n.printed + "': "),
                  std::string::npos)
            << Describe(list);

        // The dry run's line of a photo, on standard output.
        const std::string photo = folder / n.name;
        WriteFile(photo, photoBytes);
        const ChildResult dry = RunCli({"--dry-run", "--out", out.Path(), photo});
        EXPECT_EQ(dry.exitCode, 0) << Describe(dry);
        EXPECT_FALSE(HoldsUnsafeBytes(dry.out)) << Describe(dry);
        EXPECT_EQ(dry.out.substr(0, dry.out.find('\t')), folder.Path() + "/" + n.printed) << Describe(dry);
        EXPECT_NE(dry.out.find("\t" + out.Path() + "/" + n.printed + "\t"), std::string::npos)
            << Describe(dry);
    }
}

// ---- Settings that cannot be read -------------------------------------------------------------

TEST(Settings, UnreadableSettingsFileGivenIsAUsageError) {
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "date.ini").c_str(), 0755), 0);
    const std::vector<std::string> photos = WritePhotos(folder.Path(), 1, 64, 48);
    const ChildResult r = RunChild(
        STAMPORA_CLI_PATH, {"stamp", "--settings", folder / "date.ini", "--out", folder / "out", photos[0]});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(
        r.err.find("cannot read the settings file '" + folder / "date.ini" + "': " + std::strerror(EISDIR)),
        std::string::npos)
        << Describe(r);
    EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"date.ini", "p100.jpg"}));
}

TEST(Settings, UnreadableDefaultSettingsFileIsWarnedAbout) {
    TempFolder config;
    ASSERT_EQ(::mkdir((config / "stampora").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((config / "stampora/date.ini").c_str(), 0755), 0);
    TempFolder folder;
    const std::vector<std::string> photos = WritePhotos(folder.Path(), 1, 64, 48);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    const ChildResult r = RunChild(STAMPORA_CLI_PATH, {"stamp", "--out", folder / "out", photos[0]});
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.err.find("stampora-cli stamp: warning: cannot read the settings file '" + config.Path() +
                         "/stampora/date.ini': " + std::strerror(EISDIR) + "; the defaults are used\n"),
              std::string::npos)
        << Describe(r);
}

}  // namespace
}  // namespace stampora::safety
