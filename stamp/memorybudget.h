#pragma once
// One memory budget shared by every worker of a run. A photo reserves what it needs once its
// header is known and gives it back when it is done. A photo that needs more than the whole
// budget fails at once; any other waits until the others have freed room. As every reservation
// fits the budget on its own and a worker holds one at a time, one photo can always proceed.
// No window toolkit here.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace stampora {

class JpegPicture;

// Each worker thread gets its own malloc arena, and glibc hands a thread arena's freed memory back
// to the system as soon as it is a few megabytes: the next photo's file bytes, raster and encoder
// buffers would then be fresh pages, faulted in one by one, which on a virtual machine can cost as
// much as decoding the photo. Called before a run (once per process is enough), freed memory is
// kept for the next photo instead, so the process holds about what it used at its busiest (the
// same policy as the raster store).
void KeepFreedMemoryForPhotos();

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Three quarters of the machine's physical memory, at least 256 MiB.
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

// What stamping a photo of `width` x `height` pixels from `fileBytes` bytes needs at its busiest:
// the file, the decoded raster and its upright copy, libjpeg's coefficient buffers of a
// progressive file, and the encoder's output.
std::uint64_t PhotoMemoryNeed(int width, int height, bool progressive, std::uint64_t fileBytes);

}  // namespace stampora
