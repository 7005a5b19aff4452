#include "runtime/store_memory.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <type_traits>
#include <unistd.h>

namespace rt {

namespace {

constexpr std::size_t BLOCK = std::size_t(2) << 20;
std::atomic<std::int64_t> mapped{0};

// Where the address sanitizer serves and checks the heap, the memory stays as it arranges it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_HEAP = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED_HEAP = true;
#else
constexpr bool SANITIZED_HEAP = false;
#endif
#else
constexpr bool SANITIZED_HEAP = false;
#endif
constexpr bool SHARE_BLOCKS = !SANITIZED_HEAP;

std::size_t whole_blocks(std::size_t bytes) {
    return (bytes + BLOCK - 1) / BLOCK * BLOCK;
}

// The heap on huge pages (see store_memory.hpp), arranged before anything else of the
// program runs: one arena for every thread, blocks up to HEAP_BLOCK_LIMIT from the heap, the
// heap grown by HEAP_RESERVE once and not given back while the program runs, and that reserve
// marked for huge pages from a BLOCK boundary on.
constexpr std::size_t HEAP_BLOCK_LIMIT = std::size_t(4) << 20;
constexpr std::size_t HEAP_RESERVE = std::size_t(64) << 20;
constexpr std::size_t HEAP_USUAL_PAD = std::size_t(128) << 10; // the allocator's own growth step
constexpr std::size_t HEAP_PROBE = std::size_t(64) << 10; // beyond the sizes kept apart on free
constexpr std::size_t HEAP_SIZE_FIELD = 8; // what the allocator adds to a block's request

// True when the process may take address space or data memory without a limit.
bool unlimited_memory() {
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    }
    return true;
}

__attribute__((constructor(101))) void heap_on_huge_pages() {
    if constexpr (SANITIZED_HEAP) return;
    // Under a limit the reserve would take a part of it that a store or a thread may need.
    if (!unlimited_memory()) return;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, int(HEAP_BLOCK_LIMIT));
    mallopt(M_TRIM_THRESHOLD, int(4 * HEAP_RESERVE));
    // Where the next block from the heap's top starts: a block this large goes back to the top
    // when it is given back.
    void* volatile probe = std::malloc(HEAP_PROBE);
    if (probe == nullptr) return;
    const auto top = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    // A block kept for good fills the heap up to a BLOCK boundary past the heap's present end,
    // so that the heap grows for it and takes the reserve. (A boundary within the present heap
    // was served without growing it, and the program then ran without the reserve: one start
    // in ten or so, as the heap's place is random.) It ends, with the head of the top that
    // follows it, just below the boundary: nothing touches the reserve before it is marked (a
    // page touched before would keep its 2 MiB on small pages).
    [[maybe_unused]] static void* kept[2] = {};
    const auto heap_end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (heap_end < top) return;
    const std::uintptr_t from = (heap_end + HEAP_PROBE + BLOCK - 1) / BLOCK * BLOCK;
    mallopt(M_TOP_PAD, int(HEAP_RESERVE));
    kept[0] = std::malloc(from - top - HEAP_SIZE_FIELD);
    mallopt(M_TOP_PAD, int(HEAP_USUAL_PAD)); // later growths take the allocator's usual step
    if (kept[0] == nullptr) return;
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) / BLOCK * BLOCK;
    if (to <= from) return;
    // A hint: where the system refuses it, the heap still serves.
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    // A second kept block puts the program's first block where the heap's top was within
    // 2 MiB. Blocks at the same place within 2 MiB as the stores' (which start on BLOCK
    // boundaries) share the processor's cache sets: a heap that started on a boundary made
    // every further profile some 1.3 ms slower.
    kept[1] = std::malloc(top % BLOCK / 64 * 64 + 64 - HEAP_SIZE_FIELD);
}

// Whole blocks aligned to BLOCK, marked for huge pages: one block more than needed is mapped,
// and what lies outside the aligned blocks is unmapped again. Null when the system refuses.
void* map_blocks(std::size_t length) {
    void* raw =
        ::mmap(nullptr, length + BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (at + BLOCK - 1) / BLOCK * BLOCK;
    if (aligned > at) ::munmap(raw, aligned - at);
    if (aligned + length < at + length + BLOCK)
        ::munmap(reinterpret_cast<void*>(aligned + length), at + BLOCK - aligned);
    void* p = reinterpret_cast<void*>(aligned);
    (void)::madvise(p, length, MADV_HUGEPAGE); // a hint: without it the memory still serves
    return p;
}

// The shared blocks. The state is plain data with nothing to destroy, so that stores given back
// while the program ends find it whole. A block is found from a store's address by rounding
// down to BLOCK.
struct SharedBlock {
    std::uintptr_t base = 0; // 0: a free entry
    std::size_t used = 0;    // bytes handed out from the start, in STORE_ALIGNMENT steps
    std::size_t live = 0;    // stores in the block now
};
constexpr int SHARED_BLOCKS = 64;
struct SharedBlocks {
    std::mutex mutex;
    SharedBlock blocks[SHARED_BLOCKS];
    int filling = -1; // the block stores are taken from now
};
constinit SharedBlocks shared{};
static_assert(std::is_trivially_destructible_v<SharedBlocks>);

std::size_t rounded(std::size_t bytes) {
    return (bytes + STORE_ALIGNMENT - 1) / STORE_ALIGNMENT * STORE_ALIGNMENT;
}

// A store from the shared blocks, or null when every entry is taken or the system refuses (the
// store then takes its own mapping).
void* take_shared(std::size_t bytes) {
    const std::size_t need = rounded(bytes);
    std::lock_guard lock(shared.mutex);
    if (shared.filling < 0 || shared.blocks[shared.filling].used + need > BLOCK) {
        int free = -1;
        for (int k = 0; k < SHARED_BLOCKS && free < 0; ++k)
            if (shared.blocks[k].base == 0) free = k;
        if (free < 0) return nullptr;
        void* b = map_blocks(BLOCK);
        if (b == nullptr) return nullptr;
        shared.blocks[free] = {reinterpret_cast<std::uintptr_t>(b), 0, 0};
        shared.filling = free;
    }
    SharedBlock& b = shared.blocks[shared.filling];
    void* p = reinterpret_cast<void*>(b.base + b.used);
    b.used += need;
    ++b.live;
    return p;
}

// False when `p` lies in no shared block.
bool give_shared(void* p) noexcept {
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(p) / BLOCK * BLOCK;
    std::lock_guard lock(shared.mutex);
    for (int k = 0; k < SHARED_BLOCKS; ++k) {
        SharedBlock& b = shared.blocks[k];
        if (b.base != base) continue;
        if (--b.live == 0) {
            if (k == shared.filling) {
                b.used = 0;
            } else {
                ::munmap(reinterpret_cast<void*>(b.base), BLOCK);
                b = SharedBlock{};
            }
        }
        return true;
    }
    return false;
}

} // namespace

void* map_store(std::size_t bytes) {
    const std::size_t length = whole_blocks(bytes);
    void* p = map_blocks(length);
    if (p == nullptr) throw std::bad_alloc();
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

void* take_store_memory(std::size_t bytes) {
    if (bytes >= MAPPED_STORE_BYTES) return map_store(bytes);
    if (SHARE_BLOCKS && bytes >= SHARED_BLOCK_BYTES) {
        if (void* p = take_shared(bytes)) {
            mapped += static_cast<std::int64_t>(bytes);
            return p;
        }
        return map_store(bytes);
    }
    return ::operator new(bytes, std::align_val_t(STORE_ALIGNMENT));
}

void give_store_memory(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes >= MAPPED_STORE_BYTES) {
        unmap_store(p, bytes);
        return;
    }
    if (SHARE_BLOCKS && bytes >= SHARED_BLOCK_BYTES) {
        if (give_shared(p))
            mapped -= static_cast<std::int64_t>(bytes);
        else
            unmap_store(p, bytes);
        return;
    }
    ::operator delete(p, std::align_val_t(STORE_ALIGNMENT));
}

} // namespace rt
