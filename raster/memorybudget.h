// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One memory budget shared by every worker of a run. A photo reserves what it needs once its
// header is known and gives it back when it is done. A photo that needs more than the whole
// budget fails at once; any other waits until the others have freed room. As every reservation
// fits the budget on its own and a worker holds one at a time, one photo can always proceed.
// No window toolkit here.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace stampora {

class JpegPicture;

// Each worker thread gets its own malloc arena, and glibc hands a thread arena's freed memory back
// to the system as soon as it is a few megabytes: the next photo's file bytes, raster and encoder
// buffers would then be fresh pages, faulted in one by one, which on a virtual machine can cost as
// much as decoding the photo. Called before a run, freed memory is kept for the next photo instead,
// so the process holds about what it used at its busiest (the same policy as the raster store).
void KeepFreedMemoryForPhotos();

// The other end of KeepFreedMemoryForPhotos, for a process that goes on idle after a run (the
// window): freed memory is no longer kept (until KeepFreedMemoryForPhotos is called again), the
// raster blocks kept for the next photo are freed, and the free memory of every arena is handed
// back to the system, but for the free space at the end of each worker thread's arena: glibc
// trims that only on a free made there, so each worker calls GiveBackThreadArena afterwards.
void GiveBackFreedMemory();

// On a thread with its own malloc arena, after GiveBackFreedMemory: hands the free space at the end
// of that arena back to the system.
void GiveBackThreadArena();

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // The budget when none is given: three quarters of the machine's physical memory, at least
    // 256 MiB, but never more than three quarters of the room that the limits on this process leave
    // (its memory cgroups, RLIMIT_AS and RLIMIT_DATA; see the functions below the class). The floor
    // of 256 MiB yields to a real limit: under a 300 MB cgroup the budget is below 225 MB, so that a
    // photo too large for it fails with a message instead of the kernel killing the whole run.
    // Called once before the run starts its workers.
    static std::uint64_t MachineDefault();

    // Memory held from Reserve until the end of its life (or a move onto it).
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        std::uint64_t Bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        void Release();
        MemoryBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Waits until `bytes` fit beside what the others hold. More than the whole budget throws
    // "Not enough memory: the photo needs <n> MB, the memory budget is <m> MB".
    Reservation Reserve(std::uint64_t bytes);

    std::uint64_t Total() const { return total_; }
    std::uint64_t InUse() const;

private:
    void Give(std::uint64_t bytes);

    const std::uint64_t total_;
    std::uint64_t used_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
};

// ---- Where the default budget comes from -------------------------------------------------------
// The functions below read the files they are given, so that a test can lay out a fake /proc and
// cgroup tree. A file that is missing or unreadable counts as no limit.

// The least room that the memory cgroups on the path from this process's cgroup up to the root of
// its hierarchy leave: each one's limit less its anonymous memory (page cache, such as the photos
// just read, is reclaimable and is not counted). cgroup v2: memory.max ("max": no limit) and the
// "anon" line of memory.stat. cgroup v1: memory.limit_in_bytes (values of 2^62 and more are the
// kernel's way of saying no limit) and the "total_rss" (else "rss") line of memory.stat. The
// cgroup is read from `procSelfCgroup` (the v1 line whose controllers include memory, else v2's
// "0::" line) and found under its mount point in `mountinfo`; `root` is put before every path of
// the tree. Nothing when no cgroup on the path has a limit.
std::optional<std::uint64_t> CgroupMemoryRoom(const std::string& procSelfCgroup, const std::string& mountinfo,
                                              const std::string& root = "/");

// The soft resource limits that cap the memory of a process (none: unlimited).
struct ProcessMemoryLimits {
    std::optional<std::uint64_t> addressSpace;  // RLIMIT_AS
    std::optional<std::uint64_t> data;          // RLIMIT_DATA
    static ProcessMemoryLimits OfThisProcess();
};

// The least room that RLIMIT_AS and RLIMIT_DATA leave beside what the process has mapped already
// ("VmSize" and "VmData" of `procSelfStatus`). Nothing when neither limit is set.
std::optional<std::uint64_t> ProcessLimitRoom(const ProcessMemoryLimits& limits,
                                              const std::string& procSelfStatus);

// The default budget for `physicalMemory` bytes of memory and the least `limitRoom` the limits leave
// (none: no limit): the rule of MemoryBudget::MachineDefault.
std::uint64_t DefaultMemoryBudget(std::uint64_t physicalMemory, std::optional<std::uint64_t> limitRoom);

// What stamping a photo of `width` x `height` pixels from `fileBytes` bytes needs at its busiest:
// the file, the decoded raster and its upright copy, libjpeg's coefficient buffers of a
// progressive file, and the encoder's output.
std::uint64_t PhotoMemoryNeed(int width, int height, bool progressive, std::uint64_t fileBytes);

// The same for a HEIF photo (HEIC, HEIF, AVIF) of `bitDepth` bits per sample: the file, the
// decoder's own planes (its frame and libheif's copy of it, 4:2:0, an alpha plane besides, two bytes
// a sample above 8 bits), libheif's interleaved RGB picture, our raster, and the encoder's output.
// About 1.5 times a baseline JPEG's of the size at 8 bits, 2 to 2.5 times at 10 or 12 bits.
std::uint64_t HeifPhotoMemoryNeed(int width, int height, int bitDepth, bool alpha, std::uint64_t fileBytes);

}  // namespace stampora
