#include "runtime/array.hpp"

#include "runtime/units_detail.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace rt {

namespace {

constexpr std::size_t BLOCK = std::size_t(2) << 20;
std::atomic<std::int64_t> mapped{0};

std::size_t whole_blocks(std::size_t bytes) {
    return (bytes + BLOCK - 1) / BLOCK * BLOCK;
}

} // namespace

// One block more than the store needs is mapped, and what lies outside the aligned blocks is
// unmapped again.
void* map_store(std::size_t bytes) {
    const std::size_t length = whole_blocks(bytes);
    void* raw =
        ::mmap(nullptr, length + BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (at + BLOCK - 1) / BLOCK * BLOCK;
    if (aligned > at) ::munmap(raw, aligned - at);
    if (aligned + length < at + length + BLOCK)
        ::munmap(reinterpret_cast<void*>(aligned + length), at + BLOCK - aligned);
    void* p = reinterpret_cast<void*>(aligned);
    (void)::madvise(p, length, MADV_HUGEPAGE); // a hint: without it the store still serves
    mapped += static_cast<std::int64_t>(bytes);
    return p;
}

void unmap_store(void* p, std::size_t bytes) noexcept {
    ::munmap(p, whole_blocks(bytes));
    mapped -= static_cast<std::int64_t>(bytes);
}

std::int64_t mapped_store_bytes() noexcept {
    return mapped.load();
}

void bounds_failure(const char* what, long index, long lo, long hi) {
    std::fprintf(stderr, "Run-time error: %s index %ld outside bounds %ld:%ld\n", what, index, lo,
                 hi);
    std::fflush(stderr);
    detail::flush_units_before_abort();
    std::abort();
}

} // namespace rt
