// SPDX-License-Identifier: GPL-3.0-or-later
// The default memory budget under the limits of the place the program runs in: a memory cgroup
// (v1 and v2, read from a fake /proc and cgroup tree), RLIMIT_AS and RLIMIT_DATA, and the floor
// that yields to them. Then stampora-cli itself, in a child process with a real address space
// limit and, where one can be made here, a real memory cgroup: a photo too large for the room
// fails with the budget's message and the run goes on, where it used to be killed.

#include "photofixtures.h"
#include "jpeg/jpegpicture.h"
#include "raster/memorybudget.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, Clang through __has_feature; either way
// the suite sees this one name.
#define STAMPORA_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The query stands in an #if nested under the #elif, since a preprocessor without __has_feature
// could not parse both tests in one condition.
#define STAMPORA_TEST_UNDER_ASAN 1
#endif
#endif

namespace stampora {
namespace {

using testing::MakeTempFolder;
using testing::RemoveTree;

// 64-bit from the start, so that a product such as 16384 * kMiB (16 GiB) does not overflow an int.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// cgroup v1's "no limit" with 4 KiB pages.
constexpr const char* kV1NoLimit = "9223372036854771712";

// Makes the missing parent folders first, so a case can name a deep path straight away. Replaces a
// file that is there; a folder or file that cannot be made throws and ends the test instead of
// letting it run on half a tree.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Owns one folder for as long as the object lives and removes it with its contents at the end. Not
// copyable, as two owners would both remove it. The / operator puts in the slash itself, so names
// are given without a leading one.
class TempFolder {
public:
    TempFolder() : path_(MakeTempFolder("stampora-memory")) {}
    ~TempFolder() { RemoveTree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// ---- The cgroups' room, from a fake tree ----------------------------------------------------------

// One cgroup folder of the fake tree, by its path from the file-system root; a file left empty
// is not written.
struct CgroupFolder {
    // Starts with a slash and is appended to the temporary root as it is.
    std::string path;
    std::string limit;  // memory.max or memory.limit_in_bytes
    std::string stat;   // memory.stat
};

struct CgroupCase {
    const char* name;
    std::string procSelfCgroup;
    std::string mountinfo;
    bool version1;
    std::vector<CgroupFolder> folders;
    // nullopt means that no limit applies; 0 means that a limit applies and is used up.
    std::optional<std::uint64_t> room;
};

std::string Bytes(std::uint64_t n) { return std::to_string(n); }
// The 900 MiB of file cache exceed both limits used in the cases (700 and 400 MiB), so a reader
// that counted cache as used would find no room. The anon_thp line begins with "anon" too and must
// not be taken for it.
std::string V2Stat(std::uint64_t anon) {
    return "anon " + Bytes(anon) + "\nfile " + Bytes(900 * kMiB) + "\nkernel 4096\nanon_thp 0\n";
}
// Carries the cgroup's own rss and the total with its children, which differ for a parent. The
// rss_huge line checks that keys are matched whole, and the cache figures again exceed the limits
// under test.
std::string V1Stat(std::uint64_t rss, std::uint64_t totalRss) {
    return "cache " + Bytes(900 * kMiB) + "\nrss " + Bytes(rss) + "\nrss_huge 0\ntotal_cache " +
           Bytes(900 * kMiB) + "\ntotal_rss " + Bytes(totalRss) + "\n";
}

// In mountinfo the fourth field is the folder of the hierarchy that is mounted, the fifth the
// mount point, and the type follows " - ". The sysfs line has to be passed over.
const std::string kV2Mounts =
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
// Two mounts here have the type cgroup; just the one with "memory" among its last options holds
// the memory limits. The tmpfs above them and the cgroup2 tree beside them are no source for v1
// limits.
const std::string kV1Mounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:10 - cgroup cgroup rw,cpu,cpuacct\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime shared:13 - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The memory line comes neither first nor last, so it has to be found by its controller, not by
// its place.
const std::string kV1Cgroups =
    "9:name=systemd:/job/step\n5:cpu,cpuacct:/job/step\n4:memory:/job/step\n0::/job/step\n";

std::vector<CgroupCase> CgroupCases() {
    // The two pairs leave different rooms, 700 - 50 = 650 MiB and 400 - 120 = 280 MiB, so the
    // result shows which folder decided.
    const std::uint64_t ownLimit = 700 * kMiB, ownAnon = 50 * kMiB;
    const std::uint64_t parentLimit = 400 * kMiB, parentAnon = 120 * kMiB;
    // The mount point followed by the path from the "0::" line; the parent is one step up, and the
    // walk has to reach it.
    const std::string v2Own = "/sys/fs/cgroup/user.slice/job/step";
    const std::string v2Parent = "/sys/fs/cgroup/user.slice/job";
    // For v1 the path of the "memory" line is appended to the memory controller's own mount point.
    const std::string v1Own = "/sys/fs/cgroup/memory/job/step";
    const std::string v1Parent = "/sys/fs/cgroup/memory/job";
    const std::string v2Cgroups = "0::/user.slice/job/step\n";
    // Some rows by their numbers: 403 MiB used under a limit of 400 gives 0, not a wrapped
    // unsigned difference. With /docker/abc mounted at /sys/fs/cgroup, the path /docker/abc/step
    // becomes /sys/fs/cgroup/step, and the mount point itself counts as its parent, giving 280
    // MiB. In mountinfo \040 is an octal escape for a space. The last row's limit file exists, but
    // no mount leads to it, so there is no limit.
    return {
        {"V2OwnLimitLessAnonymousMemory",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, Bytes(ownLimit) + "\n", V2Stat(ownAnon)}},
         ownLimit - ownAnon},
        {"V2ParentLeavesLessThanOwn",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, Bytes(ownLimit) + "\n", V2Stat(ownAnon)},
          {v2Parent, Bytes(parentLimit), V2Stat(parentAnon)}},
         parentLimit - parentAnon},
        {"V2OwnLeavesLessThanParent",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, Bytes(parentLimit), V2Stat(parentAnon)}, {v2Parent, Bytes(ownLimit), V2Stat(ownAnon)}},
         parentLimit - parentAnon},
        {"V2MaxEverywhere",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, "max\n", V2Stat(ownAnon)}, {v2Parent, "max\n", V2Stat(parentAnon)}},
         std::nullopt},
        {"V2OwnMaxParentLimited",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, "max\n", V2Stat(ownAnon)}, {v2Parent, Bytes(parentLimit), V2Stat(parentAnon)}},
         parentLimit - parentAnon},
        {"V2OwnLimitFileMissing",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, "", V2Stat(ownAnon)}, {v2Parent, Bytes(parentLimit), V2Stat(parentAnon)}},
         parentLimit - parentAnon},
        {"V2StatMissingCountsNoAnonymousMemory",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, Bytes(ownLimit), ""}},
         ownLimit},
        {"V2AnonymousMemoryOverTheLimitLeavesNothing",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, Bytes(parentLimit), V2Stat(parentLimit + 3 * kMiB)}},
         std::uint64_t{0}},
        // A cgroup beside the process's own is not on its path.
        {"V2SiblingNotCounted",
         v2Cgroups,
         kV2Mounts,
         false,
         {{v2Own, Bytes(ownLimit), V2Stat(ownAnon)},
          {"/sys/fs/cgroup/user.slice/job/other", Bytes(parentLimit), V2Stat(parentAnon)}},
         ownLimit - ownAnon},
        // In a container the hierarchy's folder of the container is what is mounted.
        {"V2MountedFromInsideTheHierarchy",
         "0::/docker/abc/step\n",
         "31 22 0:28 /docker/abc /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n",
         false,
         {{"/sys/fs/cgroup/step", Bytes(ownLimit), V2Stat(ownAnon)},
          {"/sys/fs/cgroup", Bytes(parentLimit), V2Stat(parentAnon)}},
         parentLimit - parentAnon},
        {"V2MountPointWithSpace",
         v2Cgroups,
         "31 22 0:28 / /cgroup\\040tree rw,relatime - cgroup2 cgroup2 rw\n",
         false,
         {{"/cgroup tree/user.slice/job/step", Bytes(ownLimit), V2Stat(ownAnon)}},
         ownLimit - ownAnon},
        {"V1HugeValueMeansNoLimit",
         kV1Cgroups,
         kV1Mounts,
         true,
         {{v1Own, kV1NoLimit, V1Stat(ownAnon, ownAnon)}, {v1Parent, kV1NoLimit, V1Stat(0, parentAnon)}},
         std::nullopt},
        // The parent's total_rss counts its children's memory; its own rss does not.
        {"V1ParentLimitLessItsTotalRss",
         kV1Cgroups,
         kV1Mounts,
         true,
         {{v1Own, kV1NoLimit, V1Stat(ownAnon, ownAnon)},
          {v1Parent, Bytes(parentLimit), V1Stat(0, parentAnon)}},
         parentLimit - parentAnon},
        {"V1RssWithoutTotalRss",
         kV1Cgroups,
         kV1Mounts,
         true,
         {{v1Own, Bytes(ownLimit), "cache 1000\nrss " + Bytes(ownAnon) + "\n"}},
         ownLimit - ownAnon},
        {"V1NestedBothLimited",
         kV1Cgroups,
         kV1Mounts,
         true,
         {{v1Own, Bytes(ownLimit), V1Stat(ownAnon, ownAnon)},
          {v1Parent, Bytes(parentLimit), V1Stat(0, parentAnon)},
          {"/sys/fs/cgroup/memory", kV1NoLimit, V1Stat(0, 2000 * kMiB)}},
         parentLimit - parentAnon},
        // A hybrid system's "0::" line names the unified tree, which has no memory controller.
        {"V1PreferredOverUnifiedTree",
         kV1Cgroups,
         kV1Mounts,
         true,
         {{v1Own, Bytes(ownLimit), V1Stat(ownAnon, ownAnon)},
          {"/sys/fs/cgroup/unified/job/step", Bytes(parentLimit), V2Stat(parentAnon)}},
         ownLimit - ownAnon},
        {"NoMemoryHierarchyMounted",
         kV1Cgroups,
         "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n",
         true,
         {{v1Own, Bytes(ownLimit), V1Stat(ownAnon, ownAnon)}},
         std::nullopt},
    };
}

class CgroupRoom : public ::testing::TestWithParam<CgroupCase> {};

// Builds the row's tree under a temporary root, which is passed as the last argument, so the mount
// points in the text can stay as they would be on a real system.
TEST_P(CgroupRoom, LeastRoomOnThePathToTheRoot) {
    const CgroupCase& c = GetParam();
    TempFolder root;
    WriteText(root / "proc/self/cgroup", c.procSelfCgroup);
    WriteText(root / "proc/self/mountinfo", c.mountinfo);
    for (const CgroupFolder& folder : c.folders) {
        // Made apart from the files, so the folder exists even for a row that gives it neither
        // text.
        std::filesystem::create_directories(root.Path() + folder.path);
        // An empty text leaves the file out altogether, which is what the row with the missing
        // limit file relies on; the version decides just the file's name.
        if (!folder.limit.empty())
            WriteText(root.Path() + folder.path + (c.version1 ? "/memory.limit_in_bytes" : "/memory.max"),
                      folder.limit);
        if (!folder.stat.empty())
            WriteText(root.Path() + folder.path + "/memory.stat", folder.stat);
    }
    EXPECT_EQ(CgroupMemoryRoom(root / "proc/self/cgroup", root / "proc/self/mountinfo", root.Path()), c.room);
}

// The rows' names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Trees, CgroupRoom, ::testing::ValuesIn(CgroupCases()),
                         [](const ::testing::TestParamInfo<CgroupCase>& info) { return info.param.name; });

// Each half leaves out one of the two files: first the list of cgroups, then the mounts.
TEST(CgroupRoom, MissingProcFilesMeanNoLimit) {
    TempFolder root;
    WriteText(root / "mountinfo", kV2Mounts);
    EXPECT_EQ(CgroupMemoryRoom(root / "cgroup", root / "mountinfo", root.Path()), std::nullopt);
    // The first file now exists, so the result below depends on the absent mountinfo alone.
    WriteText(root / "cgroup", "0::/\n");
    EXPECT_EQ(CgroupMemoryRoom(root / "cgroup", root / "absent", root.Path()), std::nullopt);
}

// ---- RLIMIT_AS and RLIMIT_DATA --------------------------------------------------------------------

TEST(ProcessLimitRoom, LimitsLessWhatIsMapped) {
    // The other lines of the status text hold different values, so taking VmPeak for VmSize, or
    // VmStk for VmData, would change the expected rooms.
    const std::uint64_t vmSizeKb = 180'000, vmDataKb = 60'000;
    TempFolder root;
    const std::string status = root / "status";
    WriteText(status, "Name:\tstampora-cli\nVmPeak:\t  190000 kB\nVmSize:\t  " + std::to_string(vmSizeKb) +
                          " kB\nVmRSS:\t   30000 kB\nVmData:\t   " + std::to_string(vmDataKb) +
                          " kB\nVmStk:\t     132 kB\n");
    // The status file's kB are 1024 bytes: 180,000 kB are 184,320,000 bytes. Under an address
    // space limit of 600 MiB (629,145,600 bytes) that leaves 444,825,600.
    const std::uint64_t mapped = vmSizeKb * 1024, data = vmDataKb * 1024;
    struct Case {
        const char* name;
        // Address space first, data second, in the order the rows below fill them.
        ProcessMemoryLimits limits;
        std::string statusFile;
        std::optional<std::uint64_t> room;
    };
    // Each limit is reduced by its own figure before the two are compared: with 600 and 300 MiB
    // the rooms are 444,825,600 and 253,132,800 bytes, so data decides. 100 MiB is less than what
    // is mapped and gives 0. Without a readable status nothing is subtracted.
    const Case cases[] = {
        {"no limit", {}, status, std::nullopt},
        {"address space", {600 * kMiB, std::nullopt}, status, 600 * kMiB - mapped},
        {"data", {std::nullopt, 500 * kMiB}, status, 500 * kMiB - data},
        {"data the tighter", {600 * kMiB, 300 * kMiB}, status, 300 * kMiB - data},
        {"address space the tighter", {400 * kMiB, 500 * kMiB}, status, 400 * kMiB - mapped},
        {"already mapped more", {100 * kMiB, std::nullopt}, status, std::uint64_t{0}},
        {"status unreadable", {600 * kMiB, std::nullopt}, root / "absent", 600 * kMiB},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcessLimitRoom(c.limits, c.statusFile), c.room) << c.name;
}

// ---- The rule that combines them ------------------------------------------------------------------

TEST(DefaultMemoryBudget, ThreeQuartersOfTheLeastWithAFloorThatYieldsToLimits) {
    const std::uint64_t floor = 256 * kMiB;
    // One machine far above the floor and one below it: three quarters of 200 MiB are 150, less
    // than the floor of 256.
    const std::uint64_t big = 16384 * kMiB, small = 200 * kMiB;
    struct Case {
        const char* name;
        // 0 stands for an amount that could not be found out and leads to the floor, unlike a room
        // of 0, which leads to a budget of 0.
        std::uint64_t physical;
        std::optional<std::uint64_t> room;
        std::uint64_t budget;
    };
    // The floor raises what the machine's memory gives, but not what a limit gives. 200 MiB of
    // memory alone yield 256 instead of 150, and still do under a limit of 1024, whose three
    // quarters are 768. A limit of 300 on a large machine yields 225, and one of 200 yields 150,
    // both under the floor.
    const Case cases[] = {
        {"machine only", big, std::nullopt, big / 4 * 3},
        {"small machine gets the floor", small, std::nullopt, floor},
        {"physical memory unknown", 0, std::nullopt, floor},
        {"limit below the machine", big, 300 * kMiB, 300 * kMiB / 4 * 3},
        {"limit above the machine", small * 4, big, small * 4 / 4 * 3},
        {"limit above the floor on a small machine", small, 1024 * kMiB, floor},
        {"limit below the floor", small, small, small / 4 * 3},
        {"nothing left", big, std::uint64_t{0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultMemoryBudget(c.physical, c.room), c.budget) << c.name;
}

// ---- stampora-cli under a real limit --------------------------------------------------------------

struct ChildExit {
    // True when the child ended by itself; code then holds its exit status. Otherwise code is -1,
    // and signal names what killed it.
    bool exited = false;
    int code = -1;
    int signal = 0;
    std::string err;
};

std::string Describe(const ChildExit& r) {
    return "exit " + std::to_string(r.code) + ", signal " + std::to_string(r.signal) + "\nstderr:\n" + r.err;
}

// The child's exit status when it cannot join the cgroup.
constexpr int kCannotJoin = 125;

// How a child is confined before it runs the program.
struct Confinement {
    // Without a value the child keeps the limit it inherits.
    std::optional<std::uint64_t> addressSpace;  // RLIMIT_AS
    // Empty when the child is to stay in the cgroup it was started in.
    std::string cgroupProcs;                    // a cgroup's cgroup.procs file to join
};

// Runs `args` in a child confined as asked; its standard error goes through `errFile`.
ChildExit RunConfined(std::vector<std::string> args, const Confinement& confinement,
                      const std::string& errFile) {
    // The pointers lead into the strings of `args`, taken by value because execv wants writable
    // ones; `args` must not change after this. Built before the fork, as allocating memory in the
    // child is not async-signal-safe.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Closed on exec, while the copies dup2 makes are not, so the program inherits these files
    // just as its standard streams. A file instead of a pipe also means that a long error output
    // cannot block the child while the parent waits.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (err < 0 || null < 0)
        throw std::runtime_error("cannot open the child's files");
    // Opened before the fork, so that a failure can throw here in the parent; the child could
    // report it by an exit status alone.
    const int procs =
        confinement.cgroupProcs.empty() ? -1 : ::open(confinement.cgroupProcs.c_str(), O_WRONLY);
    if (!confinement.cgroupProcs.empty() && procs < 0)
        throw std::runtime_error("cannot open " + confinement.cgroupProcs);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // Joined before exec, so that the memory the program uses from its first moment is charged
        // to the cgroup.
        if (procs >= 0) {
            // "0" is the writing process itself.
            if (::write(procs, "0", 1) != 1)
                ::_exit(kCannotJoin);
            ::close(procs);
        }
        // Both the soft and the hard limit are set, so an unprivileged program cannot raise it
        // again. A child that cannot set it leaves with 126 and one that cannot start the program
        // with 127, neither of which the tests take for a refused photo.
        if (confinement.addressSpace) {
            const rlimit limit{*confinement.addressSpace, *confinement.addressSpace};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err);
    ::close(null);
    if (procs >= 0)
        ::close(procs);
    int status = 0;
    // A signal that interrupts the wait is no failure; the wait is taken up again.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    ChildExit result;
    result.exited = WIFEXITED(status);
    result.code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Read after the child has ended, so its error output is complete.
    std::ifstream in(errFile, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

// A missing or damaged file shows as an exception, which becomes a plain false, so the caller can
// report the run's error output along with it.
bool Decodes(const std::string& path, int width, int height) {
    try {
        JpegPicture picture;
        picture.LoadFromFile(path);
        picture.Decode();
        return picture.Width() == width && picture.Height() == height;
    } catch (const std::exception&) {
        return false;
    }
}

// A large photo turned on its side (EXIF orientation 6), which is stamped upright from the whole
// raster, and a small one; stamped by two workers without lossless stamping, so that the large
// photo truly needs its raster (its memory need is a few hundred MB).
class CliUnderLimit : public ::testing::Test {
protected:
    // At three bytes a pixel one raster of the large photo takes 144,000,000 bytes, about 137 MiB;
    // one of the small photo takes 2,250,000.
    static constexpr int kLargeWidth = 8000, kLargeHeight = 6000;
    static constexpr int kSmallWidth = 1000, kSmallHeight = 750;

    // Runs once for the suite, since encoding the large photo is slow. The tests share these
    // inputs and must leave them as they are.
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        // The outer function fixes the width and returns the one that fills row y. It captures the
        // width by value, as it is used after the outer call has returned. Values wrap to a byte:
        // x = 20, y = 1 gives 153 ^ 1 = 152.
        const auto filler = [](int width) {
            return [width](int y, std::uint8_t* row) {
                for (int x = 0; x < width * 3; ++x)
                    row[x] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x >> 4));
            };
        };
        testing::JpegEncoding encoding;
        encoding.quality = 85;
        std::vector<std::uint8_t> large =
            testing::EncodeJpeg(kLargeWidth, kLargeHeight, 3, filler(kLargeWidth), encoding);
        const std::vector<std::uint8_t> exif = testing::MakeExifSegment("", 6);
        // Goes in after the two bytes of the start-of-image marker, where a JPEG's first segment
        // belongs.
        large.insert(large.begin() + 2, exif.begin(), exif.end());
        testing::WriteFile(*folder_ / "large.jpg", large);
        testing::WriteFile(*folder_ / "small.jpg",
                           testing::EncodeJpeg(kSmallWidth, kSmallHeight, 3, filler(kSmallWidth), encoding));
        const std::string settings =
            "[options]\nDatePos=rightbottom\nColorDate=255\nCompression=90\nfont=DejaVu Sans\n"
            "ShowDate=1\nShowTime=1\nDateFormat=dd.mm.yyyy\nTimeFormat=hh:nn\nuseOtherDate=0\n";
        WriteText(*folder_ / "date.ini", settings);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // A skip raised in SetUp keeps the test's body from running.
    void SetUp() override {
#ifdef STAMPORA_TEST_UNDER_ASAN
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and its own memory";
#endif
    }

    // Stamps both photos into a fresh folder, confined as asked.
    ChildExit Stamp(const Confinement& confinement) {
        // The output folder belongs to the one test, the error file to the whole suite;
        // RunConfined truncates the latter at each run.
        return RunConfined(
            {STAMPORA_CLI_PATH, "stamp", "--settings", *folder_ / "date.ini", "-j", "2", "--no-lossless",
             "--out", out_.Path(), *folder_ / "large.jpg", *folder_ / "small.jpg"},
            confinement, *folder_ / "stderr.txt");
    }

    // The run failed the large photo on the budget, at most `most` bytes, and wrote the small one.
    void ExpectLargeRefusedSmallWritten(const ChildExit& r, std::uint64_t most) {
        // Ends the check for a child that a signal killed, since its exit code and output would
        // say nothing about the budget.
        ASSERT_TRUE(r.exited) << Describe(r);
        // A refused photo makes the run end with 1, though the other photo was written.
        EXPECT_EQ(r.code, 1) << Describe(r);
        const std::string refusal = *folder_ / "large.jpg" + ": Not enough memory: the photo needs ";
        const std::size_t at = r.err.find(refusal);
        ASSERT_NE(at, std::string::npos) << Describe(r);
        // The trailing %c must read a character after the second "M", so a count of 3 shows that
        // both numbers were read and the text goes on behind them.
        unsigned long long need = 0, budget = 0;
        char end = 0;
        ASSERT_EQ(std::sscanf(r.err.c_str() + at + refusal.size(), "%llu MB, the memory budget is %llu M%c",
                              &need, &budget, &end),
                  3)
            << Describe(r);
        EXPECT_GT(need, budget);
        // Rounded up to whole MiB to match the message's unit: 300 MiB stay 300, one byte more
        // would allow 301. This is an upper bound, so a smaller budget passes too.
        EXPECT_LE(budget, (most + kMiB - 1) / kMiB) << Describe(r);
        EXPECT_TRUE(Decodes(out_ / "small.jpg", kSmallWidth, kSmallHeight)) << Describe(r);
        // The refused photo must leave nothing at its output's place, not even a partial file.
        EXPECT_FALSE(std::filesystem::exists(out_ / "large.jpg"));
    }

    // Static because SetUpTestSuite runs before a fixture object exists.
    static TempFolder* folder_;
    // New for each test, as GoogleTest makes a fixture object for each, so an output of one test
    // cannot satisfy the checks of another.
    TempFolder out_;
};

TempFolder* CliUnderLimit::folder_ = nullptr;

TEST_F(CliUnderLimit, AddressSpaceLimit) {
    // Well above what the program maps to start and to stamp the small photo, below what the
    // large one needs.
    const std::uint64_t limit = 400 * kMiB;
    // The budget may be at most 300 MiB, three quarters of the limit; the empty second value means
    // that no cgroup is joined.
    ExpectLargeRefusedSmallWritten(Stamp({limit, {}}), limit / 4 * 3);
}

// A memory cgroup of its own below this process's, with a limit the large photo's raster does
// not fit in: without a budget that knows of it, the kernel kills the run.
class MemoryCgroup {
public:
    // Does not throw when a cgroup cannot be made: the reason goes into why_, and the test skips
    // with it. Needs the hierarchies mounted at their usual places below /sys/fs/cgroup.
    explicit MemoryCgroup(std::uint64_t limit) {
        std::ifstream cgroups("/proc/self/cgroup");
        std::string line, v1, v2;
        while (std::getline(cgroups, line)) {
            // For "4:memory:/job" the colons are at 1 and 8, which gives the controllers "memory"
            // and the path "/job". Only the first two colons separate fields, so a path may hold
            // more of them.
            const std::size_t first = line.find(':'), second = line.find(':', first + 1);
            if (second == std::string::npos)
                continue;
            // Commas at both ends let ",memory," match a whole name anywhere in the list and not a
            // part of a longer one.
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            if (controllers.find(",memory,") != std::string::npos)
                v1 = "/sys/fs/cgroup/memory" + line.substr(second + 1);
            else if (line.compare(0, 3, "0::") == 0)
                v2 = "/sys/fs/cgroup" + line.substr(second + 1);
        }
        // Where both kinds are found v1 wins, because the memory controller is then attached there
        // and not to the unified tree.
        const std::string parent = v1.empty() ? v2 : v1;
        if (parent.empty()) {
            why_ = "this process is in no memory cgroup";
            return;
        }
        // The process id keeps test processes that run at the same time from using one folder.
        const std::string path = parent + "/stampora-test-" + std::to_string(::getpid());
        if (::mkdir(path.c_str(), 0755) != 0) {
            why_ = "cannot make a cgroup under " + parent + ": " + std::strerror(errno);
            return;
        }
        // Set once the folder is really ours and before the limit is written: the destructor then
        // removes it even if the limit is refused, and leaves alone a folder that mkdir did not
        // make.
        path_ = path;
        std::ofstream max(path + (v1.empty() ? "/memory.max" : "/memory.limit_in_bytes"));
        max << limit;
        // The number is buffered until the close, so a refusal by the kernel shows in the stream's
        // state only after it.
        max.close();
        if (!max)
            why_ = "cannot set a memory limit on " + path;
    }
    // Tries up to 50 times with 20 ms between, about a second in all, then gives up. With an empty
    // path_ there is nothing to remove and the loop does not start.
    ~MemoryCgroup() {
        // The child is gone but the kernel may take a moment to let the folder go.
        for (int attempt = 0; !path_.empty() && attempt < 50 && ::rmdir(path_.c_str()) != 0; ++attempt)
            ::usleep(20000);
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    bool Usable() const { return why_.empty(); }
    const std::string& WhyNot() const { return why_; }
    // Names a real file only when the folder was made, so Usable() has to be asked first.
    std::string Procs() const { return path_ + "/cgroup.procs"; }

private:
    std::string path_, why_;
};

TEST_F(CliUnderLimit, CgroupMemoryLimit) {
    const std::uint64_t limit = 200 * kMiB;
    // Lives until the test returns, by which time Stamp has waited for the child, so the cgroup is
    // empty when its folder is removed.
    MemoryCgroup cgroup(limit);
    if (!cgroup.Usable())
        GTEST_SKIP() << cgroup.WhyNot();
    const ChildExit r = Stamp({std::nullopt, cgroup.Procs()});
    // Making the folder and setting its limit may succeed where moving a process into it is not
    // permitted; that says nothing about the program, so the test is skipped.
    if (r.exited && r.code == kCannotJoin)
        GTEST_SKIP() << "cannot move a process into " << cgroup.Procs();
    // With a limit of 200 MiB the budget may be at most 150.
    ExpectLargeRefusedSmallWritten(r, limit / 4 * 3);
}

}  // namespace
}  // namespace stampora
