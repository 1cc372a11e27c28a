#pragma once
// The raster a photo is decoded into, drawn on and encoded from. No window toolkit here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define STAMPORA_POISONS_KEPT_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STAMPORA_POISONS_KEPT_BLOCKS 1
#endif
#endif
#ifdef STAMPORA_POISONS_KEPT_BLOCKS
#include <sanitizer/asan_interface.h>
#endif

namespace stampora {

struct PaletteEntry {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const PaletteEntry&) const = default;
};

namespace pixelstore {

// A photo's raster is tens of megabytes, beyond the size that malloc keeps in its heap: each new
// raster would be fresh pages from the system, faulted in one by one on first touch, and on some
// virtual machines that costs more than decoding the photo. So blocks of at least kMinKeptBytes are
// kept when a raster goes and handed to the next one that fits. At most MaxKeptBlocks() are kept
// (three per core: a worker may hold a decoded and a turned raster and the encoder's output), the
// oldest going first; so a process keeps about as much as it used at its busiest.
inline constexpr std::size_t kMinKeptBytes = std::size_t{8} << 20;
inline std::size_t MaxKeptBlocks() {
    static const std::size_t count =
        std::max<std::size_t>(4, 3 * std::size_t{std::thread::hardware_concurrency()});
    return count;
}

// Each block starts with its capacity; the bytes follow at this offset.
inline constexpr std::size_t kHeaderBytes = 64;

struct Store {
    std::mutex mutex;
    std::deque<void*> blocks;  // oldest first
};

// Never destroyed: a raster with static storage may go after the store would have.
inline Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

// Under AddressSanitizer a kept block is poisoned, so that a raster used after it has gone is still
// reported as it would be after a free.
inline void Poison(void* block, bool poisoned) {
#ifdef STAMPORA_POISONS_KEPT_BLOCKS
    std::size_t capacity;
    std::memcpy(&capacity, block, sizeof capacity);
    if (poisoned)
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + kHeaderBytes, capacity);
    else
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(block) + kHeaderBytes, capacity);
#else
    (void)block;
    (void)poisoned;
#endif
}

inline std::size_t CapacityOf(void* block) {
    std::size_t capacity;
    std::memcpy(&capacity, block, sizeof capacity);
    return capacity;
}

// A fresh block is faulted in on first touch, 4 KiB at a time: thousands of faults for one raster.
// Asking for huge pages over its whole 2 MiB stretches cuts them to a few; the bytes are the same.
inline void AdviseHugePages(void* block, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

inline std::uint8_t* Take(std::size_t bytes) {
    if (bytes < kMinKeptBytes)
        return static_cast<std::uint8_t*>(::operator new(bytes));
    void* block = nullptr;
    {
        // The smallest kept block that is large enough.
        Store& store = TheStore();
        std::lock_guard lock(store.mutex);
        auto best = store.blocks.end();
        for (auto it = store.blocks.begin(); it != store.blocks.end(); ++it) {
            if (CapacityOf(*it) >= bytes &&
                (best == store.blocks.end() || CapacityOf(*it) < CapacityOf(*best)))
                best = it;
        }
        if (best != store.blocks.end()) {
            block = *best;
            store.blocks.erase(best);
        }
    }
    if (block) {
        Poison(block, false);
    } else {
        block = ::operator new(kHeaderBytes + bytes);
        std::memcpy(block, &bytes, sizeof bytes);
        AdviseHugePages(block, kHeaderBytes + bytes);
    }
    return static_cast<std::uint8_t*>(block) + kHeaderBytes;
}

inline void Give(std::uint8_t* bytesStart, std::size_t bytes) noexcept {
    if (bytes < kMinKeptBytes) {
        ::operator delete(bytesStart);
        return;
    }
    void* block = bytesStart - kHeaderBytes;
    Poison(block, true);
    void* dropped = nullptr;
    {
        Store& store = TheStore();
        std::lock_guard lock(store.mutex);
        try {
            store.blocks.push_back(block);
            if (store.blocks.size() > MaxKeptBlocks()) {
                dropped = store.blocks.front();
                store.blocks.pop_front();
            }
        } catch (...) {
            dropped = block;  // no room to keep it
        }
    }
    if (dropped)
        Poison(dropped, false);
    ::operator delete(dropped);
}

// Frees every kept block: at the end of a run, so that an idle process holds no rasters.
inline void ReleaseKept() noexcept {
    std::deque<void*> kept;
    {
        Store& store = TheStore();
        std::lock_guard lock(store.mutex);
        kept.swap(store.blocks);
    }
    for (void* block : kept) {
        Poison(block, false);
        ::operator delete(block);
    }
}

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

}  // namespace pixelstore

using PixelBytes = std::vector<std::uint8_t, pixelstore::Allocator<std::uint8_t>>;

struct WorkingBitmap {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;              // 24: bytes blue, green, red; 8: palette index
    std::size_t stride = 0;             // bytes per row, a multiple of 4; row 0 is the top
    PixelBytes pixels;                  // height * stride bytes
    std::vector<PaletteEntry> palette;  // 8-bit rasters only, at most 256 entries

    static std::size_t StrideFor(int width, int bitsPerPixel) {
        return ((static_cast<std::size_t>(width) * (bitsPerPixel / 8)) + 3) & ~std::size_t{3};
    }
    // Allocates a zeroed raster of the given size and depth.
    void Allocate(int w, int h, int bpp) {
        width = w;
        height = h;
        bitsPerPixel = bpp;
        stride = StrideFor(w, bpp);
        pixels.assign(stride * static_cast<std::size_t>(h), 0);
        palette.clear();
    }
    // The same for a caller that writes every pixel (a decoder): the pixel bytes are left unset,
    // only the padding at the end of each row is zeroed, so that equal pictures compare equal.
    void AllocateForOverwrite(int w, int h, int bpp) {
        width = w;
        height = h;
        bitsPerPixel = bpp;
        stride = StrideFor(w, bpp);
        pixels.clear();
        pixels.resize(stride * static_cast<std::size_t>(h));
        palette.clear();
        const std::size_t used = static_cast<std::size_t>(w) * (bpp / 8);
        if (stride > used) {
            for (int y = 0; y < h; ++y) std::memset(Row(y) + used, 0, stride - used);
        }
    }
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const WorkingBitmap&) const = default;
};

}  // namespace stampora
