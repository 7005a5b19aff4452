// The memory of the program's stores.
//
// A page of memory the program touches for the first time costs a page fault, and on this kind
// of machine a fault of a 4 KiB page takes some 3 microseconds while a huge page of 2 MiB, made
// in one fault, takes some 0.3 milliseconds: per byte, a tenth. A model of a few thousand
// sections has stores of tens to hundreds of kilobytes by the dozen, and those faults were a
// large part of a short run's fixed cost. So:
//   - a store of MAPPED_STORE_BYTES or more is mapped on its own, in whole blocks of 2 MiB
//     aligned to 2 MiB that the kernel may back with huge pages;
//   - a store of SHARED_BLOCK_BYTES up to that comes from shared blocks of the same kind, one
//     after the other; a block goes back to the system when the last store in it goes (the
//     block being filled is kept and filled again from its start);
//   - smaller stores come from the heap.
// Stores from the blocks are counted by mapped_store_bytes() as the mapped ones are. Where the
// address sanitizer checks the heap, the middle range stays on the heap, under its checks.
//
// The heap, which holds the program's small objects and the HDF5 library's, is arranged the same
// way before anything else of the program runs (a constructor in store_memory.cpp): it is grown
// once by a reserve of 64 MiB that the kernel may back with huge pages (only the address space is
// taken: a page becomes memory when it is first touched), blocks up to 4 MiB come from it instead
// of mappings of their own, all threads share it (no two threads compute at once), and it is not
// given back while the program runs. A short steady run touched some 400 heap pages one by one
// before, the HDF5 library's metadata cache of 512 KiB among them. A process whose address
// space or data memory is limited (ulimit -v, -d) keeps the allocator's own arrangement: the
// reserve would take a part of the limit that a store or a thread may need.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

inline constexpr std::size_t MAPPED_STORE_BYTES = std::size_t(512) << 10;
inline constexpr std::size_t SHARED_BLOCK_BYTES = std::size_t(16) << 10;
inline constexpr std::size_t STORE_ALIGNMENT = 64;

// Memory for a store of `bytes`, aligned to STORE_ALIGNMENT (its own mapping for large ones, a
// shared block, or the heap, by size). Throws std::bad_alloc when the system refuses.
void* take_store_memory(std::size_t bytes);
// Gives back what take_store_memory(bytes) gave, with the same `bytes`.
void give_store_memory(void* p, std::size_t bytes) noexcept;

// The large stores' own mappings (take_store_memory uses them from MAPPED_STORE_BYTES on).
void* map_store(std::size_t bytes);
void unmap_store(void* p, std::size_t bytes) noexcept;
// Bytes of the stores mapped now or taken from shared blocks (as asked for, not rounded).
std::int64_t mapped_store_bytes() noexcept;

} // namespace rt
