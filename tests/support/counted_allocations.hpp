// Replaces the global operator new and delete of the test program that
// includes this, so that a test can see the most memory one piece of work
// held at once. Include it from exactly one file of a program.
//
// Only allocations of a thread being watched are counted, each by the bytes
// it asked for; blocks carry their size and whether they were counted, so a
// block freed on another thread or after the watch still balances.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace counted_allocations {

struct alignas(16) BlockHeader {
    std::size_t size;
    bool counted;
};
static_assert(sizeof(BlockHeader) == 16);

thread_local bool watching = false;
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void* counted_new(std::size_t size) {
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header)
        throw std::bad_alloc();
    header->size = size;
    header->counted = watching;
    if (watching) {
        const std::int64_t now = live_bytes += static_cast<std::int64_t>(size);
        std::int64_t peak = peak_bytes.load();
        while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
        }
    }
    return header + 1;
}

void counted_delete(void* block) noexcept {
    if (!block)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->counted)
        live_bytes -= static_cast<std::int64_t>(header->size);
    std::free(header);
}

}  // namespace counted_allocations

void* operator new(std::size_t size) {
    return counted_allocations::counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_allocations::counted_new(size);
}
void operator delete(void* block) noexcept {
    counted_allocations::counted_delete(block);
}
void operator delete[](void* block) noexcept {
    counted_allocations::counted_delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    counted_allocations::counted_delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    counted_allocations::counted_delete(block);
}

namespace kestrune::testing {

// The most memory the calling thread's allocations held at once while `work` ran.
template <class Work>
std::int64_t peak_while(Work work) {
    counted_allocations::live_bytes = 0;
    counted_allocations::peak_bytes = 0;
    counted_allocations::watching = true;
    work();
    counted_allocations::watching = false;
    return counted_allocations::peak_bytes.load();
}

}  // namespace kestrune::testing
