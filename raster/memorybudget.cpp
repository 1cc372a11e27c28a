// SPDX-License-Identifier: GPL-3.0-or-later
#include "raster/memorybudget.h"

#include "raster/workingbitmap.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace stampora {

namespace {

// glibc's own trim threshold, which KeepFreedMemoryForPhotos raises for a run.
constexpr int kIdleTrimThreshold = 128 << 10;

}  // namespace

void KeepFreedMemoryForPhotos() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);   // blocks up to 32 MB come from the arenas
    mallopt(M_TRIM_THRESHOLD, 512 << 20);  // and are not handed back while less is free
#endif
}

void GiveBackFreedMemory() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kIdleTrimThreshold);
#endif
    pixelstore::ReleaseKept();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void GiveBackThreadArena() {
#ifdef __GLIBC__
    // A block taken from the end of the arena and freed again: the free finds the end larger than
    // the trim threshold and shrinks it. (volatile: the compiler may not leave the pair out.)
    constexpr std::size_t kProbeBytes = std::size_t{1} << 20;
    volatile char* probe = static_cast<volatile char*>(std::malloc(kProbeBytes));
    if (probe) {
        probe[0] = 0;
        std::free(const_cast<char*>(probe));
    }
#endif
}

namespace {

constexpr std::uint64_t kFloor = std::uint64_t{256} << 20;

// cgroup v1 writes "no limit" as the largest page-aligned signed 64-bit number (9223372036854771712
// with 4 KiB pages); no machine has 2^62 bytes of memory.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines = Split(text, '\n');
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> Number(std::string_view text) {
    text = Trimmed(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The value of the "<key> <n>" line of a memory.stat file.
std::optional<std::uint64_t> StatValue(std::string_view stat, std::string_view key) {
    for (const std::string_view line : Lines(stat)) {
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ')
            return Number(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// The "<key>: <n> kB" line of /proc/self/status, in bytes.
std::optional<std::uint64_t> StatusKilobytes(std::string_view status, std::string_view key) {
    for (std::string_view line : Lines(status)) {
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            line.remove_prefix(key.size() + 1);
            line = Trimmed(line);
            if (line.size() > 3 && line.substr(line.size() - 3) == " kB")
                line.remove_suffix(3);
            if (const auto kilobytes = Number(line))
                return *kilobytes * 1024;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Mount points in mountinfo write space, tab, newline and backslash as octal escapes (\040).
std::string Unescaped(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            plain +=
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

struct CgroupMount {
    std::string root;  // the folder of the hierarchy mounted there
    std::string mountPoint;
};

// The mounts of the memory hierarchy: cgroup v1 with the memory controller, or cgroup v2.
std::vector<CgroupMount> MemoryMounts(std::string_view mountinfo, bool version1) {
    std::vector<CgroupMount> mounts;
    for (const std::string_view line : Lines(mountinfo)) {
        // "<id> <parent> <dev> <root> <mount point> <options> [tags...] - <type> <source> <options>"
        const std::vector<std::string_view> fields = Split(line, ' ');
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 1 >= fields.size())
            continue;
        const std::string_view type = fields[dash + 1];
        bool memory = false;
        if (version1 && type == "cgroup" && dash + 3 < fields.size()) {
            for (const std::string_view option : Split(fields[dash + 3], ','))
                memory = memory || option == "memory";
        } else if (!version1) {
            memory = type == "cgroup2";
        }
        if (memory)
            mounts.push_back({Unescaped(fields[3]), Unescaped(fields[4])});
    }
    return mounts;
}

// Whether `path` is `folder` or lies inside it.
bool IsWithin(std::string_view path, std::string_view folder) {
    if (folder == "/")
        return true;
    return path.substr(0, folder.size()) == folder &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// The limit and anonymous memory of one cgroup folder; nothing when it has no limit.
std::optional<std::uint64_t> RoomIn(const std::string& folder, bool version1) {
    const auto limitText = ReadText(folder + (version1 ? "/memory.limit_in_bytes" : "/memory.max"));
    if (!limitText || (!version1 && Trimmed(*limitText) == "max"))
        return std::nullopt;
    const auto limit = Number(*limitText);
    if (!limit || *limit >= kNoLimitFrom)
        return std::nullopt;
    std::uint64_t anonymous = 0;
    if (const auto stat = ReadText(folder + "/memory.stat")) {
        std::optional<std::uint64_t> value = StatValue(*stat, version1 ? "total_rss" : "anon");
        if (!value && version1)
            value = StatValue(*stat, "rss");
        anonymous = value.value_or(0);
    }
    return *limit > anonymous ? *limit - anonymous : 0;
}

std::optional<std::uint64_t> Least(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}

}  // namespace

std::optional<std::uint64_t> CgroupMemoryRoom(const std::string& procSelfCgroup, const std::string& mountinfo,
                                              const std::string& root) {
    const auto cgroups = ReadText(procSelfCgroup);
    const auto mounts = ReadText(mountinfo);
    if (!cgroups || !mounts)
        return std::nullopt;

    // "<id>:<controllers>:<path>"; the path may itself hold colons.
    std::optional<std::string> version1Path, version2Path;
    for (const std::string_view line : Lines(*cgroups)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (line.substr(0, first) == "0" && controllers.empty())
            version2Path = path;
        for (const std::string_view controller : Split(controllers, ','))
            if (controller == "memory")
                version1Path = path;
    }

    // A v1 memory line means the memory controller is there (a hybrid system also has "0::").
    const bool version1 = version1Path.has_value() && !MemoryMounts(*mounts, true).empty();
    const std::optional<std::string>& cgroupPath = version1 ? version1Path : version2Path;
    if (!cgroupPath)
        return std::nullopt;
    const std::vector<CgroupMount> candidates = MemoryMounts(*mounts, version1);
    if (candidates.empty())
        return std::nullopt;

    // The mount whose root holds the cgroup, the deepest one if several do; else (the cgroup lies
    // outside what is mounted, as in some containers) the first mount alone.
    const CgroupMount* mount = nullptr;
    for (const CgroupMount& candidate : candidates)
        if (IsWithin(*cgroupPath, candidate.root) && (!mount || candidate.root.size() > mount->root.size()))
            mount = &candidate;
    std::string inside;
    if (mount)
        inside = mount->root == "/" ? *cgroupPath : cgroupPath->substr(mount->root.size());
    else
        mount = &candidates.front();
    while (!inside.empty() && inside.back() == '/') inside.pop_back();

    std::string top = root;
    while (!top.empty() && top.back() == '/') top.pop_back();
    top += mount->mountPoint;
    while (top.size() > 1 && top.back() == '/') top.pop_back();

    std::optional<std::uint64_t> least;
    for (;;) {
        least = Least(least, RoomIn(top + inside, version1));
        if (inside.empty())
            break;
        const std::size_t slash = inside.rfind('/');
        inside.erase(slash == std::string::npos ? 0 : slash);
    }
    return least;
}

ProcessMemoryLimits ProcessMemoryLimits::OfThisProcess() {
    const auto soft = [](int resource) -> std::optional<std::uint64_t> {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return std::nullopt;
        return static_cast<std::uint64_t>(limit.rlim_cur);
    };
    return {soft(RLIMIT_AS), soft(RLIMIT_DATA)};
}

std::optional<std::uint64_t> ProcessLimitRoom(const ProcessMemoryLimits& limits,
                                              const std::string& procSelfStatus) {
    const std::string status = ReadText(procSelfStatus).value_or(std::string());
    const auto room = [&](std::optional<std::uint64_t> limit,
                          std::string_view mapped) -> std::optional<std::uint64_t> {
        if (!limit)
            return std::nullopt;
        const std::uint64_t taken = StatusKilobytes(status, mapped).value_or(0);
        return *limit > taken ? *limit - taken : 0;
    };
    return Least(room(limits.addressSpace, "VmSize"), room(limits.data, "VmData"));
}

std::uint64_t DefaultMemoryBudget(std::uint64_t physicalMemory, std::optional<std::uint64_t> limitRoom) {
    const std::uint64_t machine = std::max(physicalMemory / 4 * 3, kFloor);
    if (!limitRoom)
        return machine;
    // Of what the limits leave, a quarter stays outside the budget, as it does of the machine's
    // memory. The budget counts only the photos' big buffers; beside them the process grows with
    // the size of its work, not by a fixed sum: malloc's slack between photos of different sizes
    // (freed memory is kept for the next photo), libjpeg's pools, the fonts and paths of the
    // drawing, the cgroup's kernel memory (page tables, sockets). A fixed amount would be too
    // much for a small limit and too little for a large one. The workers' stacks and malloc arenas
    // come out of the same quarter; they are not counted one by one because under RLIMIT_AS an
    // arena's heap reserves 64 MiB of address space that is never used, and where it does not fit
    // glibc lets the thread share an arena instead.
    return std::min(machine, *limitRoom / 4 * 3);
}

std::uint64_t MemoryBudget::MachineDefault() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t physical =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                  : 0;
    return DefaultMemoryBudget(
        physical, Least(CgroupMemoryRoom("/proc/self/cgroup", "/proc/self/mountinfo"),
                        ProcessLimitRoom(ProcessMemoryLimits::OfThisProcess(), "/proc/self/status")));
}

MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Reservation::~Reservation() { Release(); }

void MemoryBudget::Reservation::Release() {
    if (budget_)
        budget_->Give(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

MemoryBudget::Reservation MemoryBudget::Reserve(std::uint64_t bytes) {
    if (bytes > total_) {
        const auto megabytes = [](std::uint64_t n) { return std::to_string((n + (1u << 20) - 1) >> 20); };
        throw std::runtime_error("Not enough memory: the photo needs " + megabytes(bytes) +
                                 " MB, the memory budget is " + megabytes(total_) + " MB");
    }
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return used_ + bytes <= total_; });
    used_ += bytes;
    return Reservation(this, bytes);
}

std::uint64_t MemoryBudget::InUse() const {
    std::lock_guard lock(mutex_);
    return used_;
}

void MemoryBudget::Give(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

std::uint64_t PhotoMemoryNeed(int width, int height, bool progressive, std::uint64_t fileBytes) {
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0));
    const std::uint64_t raster = pixels * 3;
    // The upright copy of a turned photo exists beside the stored raster for a moment.
    std::uint64_t need = fileBytes + 2 * raster;
    if (progressive)
        need += pixels * 6;  // coefficient buffers of a 4:4:4 picture, two bytes per coefficient
    need += std::min<std::uint64_t>(pixels, std::uint64_t{64} << 20) + (std::uint64_t{16} << 20);
    return need;
}

std::uint64_t HeifPhotoMemoryNeed(int width, int height, int bitDepth, bool alpha, std::uint64_t fileBytes) {
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0));
    const std::uint64_t sampleBytes = bitDepth > 8 ? 2 : 1;
    // 4:2:0: one and a half samples a pixel, an alpha plane one more.
    const std::uint64_t planes = pixels * (alpha ? 5 : 3) * sampleBytes / 2;
    const std::uint64_t interleaved = pixels * (alpha ? 4 : 3) * sampleBytes;
    std::uint64_t need = fileBytes + 2 * planes + interleaved + pixels * 3;
    need += std::min<std::uint64_t>(pixels, std::uint64_t{64} << 20) + (std::uint64_t{16} << 20);
    return need;
}

}  // namespace stampora
