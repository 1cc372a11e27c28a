/*
 * Shares one fixed number of bytes among the threads that work on photos. Reserve blocks until a
 * share fits, then returns a move-only Reservation; its destructor hands the share back through
 * Give, which wakes the waiters. The count in use is read and changed under the mutex, while the
 * total is constant and needs no lock. A Reservation keeps a bare pointer to its budget, so the
 * budget must outlive it.
 */
#include "stamp/memorybudget.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace stampora {

void KeepFreedMemoryForPhotos() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);   // blocks up to 32 MB come from the arenas
        mallopt(M_TRIM_THRESHOLD, 512 << 20);  // and are not handed back while less is free
    });
#endif
}

std::uint64_t MemoryBudget::MachineDefault() {
    constexpr std::uint64_t kFloor = std::uint64_t{256} << 20;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kFloor;
    // Both factors are widened first, so that the product cannot overflow a 32-bit long.
    const std::uint64_t physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return std::max(physical / 4 * 3, kFloor);
}

MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    // Without this test a move onto itself would give the share back and keep nothing.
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
        // Rounds up, so that a single byte reads as 1 MB.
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
    // Waiters need different amounts, so one woken alone might still not fit while another would.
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
    // A progressive 4000 x 3000 photo needs 72,000,000 + 72,000,000 + 12,000,000 + 16,777,216
    // bytes beside its file.
    need += std::min<std::uint64_t>(pixels, std::uint64_t{64} << 20) + (std::uint64_t{16} << 20);
    return need;
}

}  // namespace stampora
