// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where large raster blocks come from and go back to.

#include <cstddef>
#include <cstdint>
#include <new>

namespace stampora::pixelstore {

// A photo's raster is tens of megabytes, beyond the size that malloc keeps in its heap: each new
// raster would be fresh pages from the system, faulted in one by one on first touch, and on some
// virtual machines that costs more than decoding the photo. So blocks of at least kMinKeptBytes are
// kept when a raster goes and handed to the next one that fits. At most MaxKeptBlocks() are kept
// (three per core: a worker may hold a decoded and a turned raster and the encoder's output), the
// oldest going first; so a process keeps about as much as it used at its busiest.

// A block of at least `bytes` bytes: a kept one when one fits, else a new one.
std::uint8_t* Take(std::size_t bytes);
// Hands back what Take gave for `bytes` bytes: kept for the next raster, or freed.
void Give(std::uint8_t* bytesStart, std::size_t bytes) noexcept;
// Frees every kept block (a run has ended and the memory should go back).
void ReleaseKept() noexcept;

// Storage for raster bytes: large blocks come from the store, and bytes added by resize() are left
// unset (assign() and the value-taking constructors still set them).
template <typename T>
struct Allocator {
    static_assert(sizeof(T) == 1, "raster bytes only");
    using value_type = T;
    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return reinterpret_cast<T*>(Take(n)); }
    void deallocate(T* p, std::size_t n) noexcept { Give(reinterpret_cast<std::uint8_t*>(p), n); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }
    template <typename U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace stampora::pixelstore
