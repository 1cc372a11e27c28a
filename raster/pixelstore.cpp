// SPDX-License-Identifier: GPL-3.0-or-later
#include "raster/pixelstore.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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

namespace stampora::pixelstore {
namespace {

constexpr std::size_t kMinKeptBytes = std::size_t{8} << 20;
std::size_t MaxKeptBlocks() {
    static const std::size_t count =
        std::max<std::size_t>(4, 3 * std::size_t{std::thread::hardware_concurrency()});
    return count;
}

// Each block starts with its capacity; the bytes follow at this offset.
constexpr std::size_t kHeaderBytes = 64;

struct Store {
    std::mutex mutex;
    std::deque<void*> blocks;  // oldest first
};

// Never destroyed: a raster with static storage may go after the store would have.
Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

// Under AddressSanitizer a kept block is poisoned, so that a raster used after it has gone is still
// reported as it would be after a free.
void Poison(void* block, bool poisoned) {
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

std::size_t CapacityOf(void* block) {
    std::size_t capacity;
    std::memcpy(&capacity, block, sizeof capacity);
    return capacity;
}

// A fresh block is faulted in on first touch, 4 KiB at a time: thousands of faults for one raster.
// Asking for huge pages over its whole 2 MiB stretches cuts them to a few; the bytes are the same.
void AdviseHugePages(void* block, std::size_t size) noexcept {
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

}  // namespace

std::uint8_t* Take(std::size_t bytes) {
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

void Give(std::uint8_t* bytesStart, std::size_t bytes) noexcept {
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
void ReleaseKept() noexcept {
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

}  // namespace stampora::pixelstore
