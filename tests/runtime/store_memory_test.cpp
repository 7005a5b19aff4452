// The memory of the stores: large ones mapped on their own, middle-sized ones from shared
// blocks, small ones from the heap; every kind aligned, apart from the others, kept while
// others come and go, and counted until it is given back.
#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "tests/support/child_process.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define STORE_MEMORY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STORE_MEMORY_UNDER_ASAN 1
#endif
#endif

namespace {

// Under the address sanitizer the middle-sized stores stay on its checked heap, uncounted.
#ifdef STORE_MEMORY_UNDER_ASAN
constexpr std::size_t COUNTED_FROM = rt::MAPPED_STORE_BYTES;
#else
constexpr std::size_t COUNTED_FROM = rt::SHARED_BLOCK_BYTES;
#endif

struct Piece {
    unsigned char* p;
    std::size_t bytes;
    unsigned char mark;
};

bool holds(const Piece& s) {
    return std::all_of(s.p, s.p + s.bytes, [&](unsigned char c) { return c == s.mark; });
}

} // namespace

TEST(StoreMemory, StoresOfEverySizeAreApartAlignedKeptAndCounted) {
    const std::int64_t before = rt::mapped_store_bytes();
    // Sizes on both sides of each limit, and enough middle-sized ones to fill several blocks.
    std::vector<std::size_t> sizes = {100,
                                      rt::SHARED_BLOCK_BYTES - 1,
                                      rt::SHARED_BLOCK_BYTES,
                                      rt::SHARED_BLOCK_BYTES + 1,
                                      rt::MAPPED_STORE_BYTES - 1,
                                      rt::MAPPED_STORE_BYTES,
                                      3 * rt::MAPPED_STORE_BYTES + 5};
    for (int k = 0; k < 40; ++k) sizes.push_back(rt::SHARED_BLOCK_BYTES + 4099 * std::size_t(k));
    std::int64_t counted = 0;
    std::vector<Piece> live;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        auto* p = static_cast<unsigned char*>(rt::take_store_memory(sizes[k]));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % rt::STORE_ALIGNMENT, 0u) << sizes[k];
        const auto mark = static_cast<unsigned char>(k + 1);
        std::memset(p, mark, sizes[k]);
        live.push_back({p, sizes[k], mark});
        if (sizes[k] >= COUNTED_FROM) counted += std::int64_t(sizes[k]);
    }
    EXPECT_EQ(rt::mapped_store_bytes() - before, counted);
    // No two overlap: each still holds its own mark after all were written.
    for (const Piece& s : live) EXPECT_TRUE(holds(s)) << s.bytes;

    // Half given back in a shuffled order, new ones taken in their place: the others keep theirs.
    std::mt19937 random(7);
    std::shuffle(live.begin(), live.end(), random);
    for (std::size_t k = 0; k < live.size() / 2; ++k) {
        rt::give_store_memory(live[k].p, live[k].bytes);
        if (live[k].bytes >= COUNTED_FROM) counted -= std::int64_t(live[k].bytes);
        auto* p = static_cast<unsigned char*>(rt::take_store_memory(live[k].bytes));
        std::memset(p, 0xEE, live[k].bytes);
        live[k].p = p;
        live[k].mark = 0xEE;
        if (live[k].bytes >= COUNTED_FROM) counted += std::int64_t(live[k].bytes);
    }
    for (const Piece& s : live) EXPECT_TRUE(holds(s)) << s.bytes;
    EXPECT_EQ(rt::mapped_store_bytes() - before, counted);

    for (const Piece& s : live) rt::give_store_memory(s.p, s.bytes);
    EXPECT_EQ(rt::mapped_store_bytes(), before);
}

TEST(StoreMemory, AVectorOfStoresGrowsAndShrinksThroughEveryKind) {
    const std::int64_t before = rt::mapped_store_bytes();
    {
        rt::StoreVector<double> v;
        for (int n = 1; n <= 200'000; n = n * 3 + 1) {
            v.resize(std::size_t(n), double(n));
            EXPECT_EQ(v.front(), 1.0);
            EXPECT_EQ(v.back(), double(n));
        }
        v.assign(10, 2.5);
        v.shrink_to_fit();
        EXPECT_EQ(v.size(), 10u);
    }
    EXPECT_EQ(rt::mapped_store_bytes(), before);
}

namespace {
struct Work {
    std::array<double, 40'000> values{}; // 320 KB: from the shared blocks
    int used = 0;
};
rt::LazyModuleStore<Work> work;
} // namespace

TEST(StoreMemory, ALargeLazyStoreStartsZeroedInStoreMemoryAndResetsInPlace) {
    const std::int64_t before = rt::mapped_store_bytes();
    Work& w = work();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&w) % rt::STORE_ALIGNMENT, 0u);
    EXPECT_TRUE(std::all_of(w.values.begin(), w.values.end(), [](double x) { return x == 0; }));
    EXPECT_EQ(rt::mapped_store_bytes() - before,
              sizeof(Work) >= COUNTED_FROM ? std::int64_t(sizeof(Work)) : 0);
    w.values[12'345] = 4.5;
    w.used = 3;
    work.reset();
    EXPECT_EQ(&work(), &w);
    EXPECT_EQ(w.values[12'345], 0.0);
    EXPECT_EQ(w.used, 0);
}

namespace {

// The mapping of /proc/self/smaps that holds `address`: its head line and its fields.
std::vector<std::string> mapping_of(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2) {
            if (inside) break;
            inside = from <= at && at < to;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

// The value of a field of the mapping ("" without it).
std::string field(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
        if (l.rfind(name + ":", 0) == 0) {
            const auto value = l.find_first_not_of(' ', name.size() + 1);
            return value == std::string::npos ? "" : l.substr(value);
        }
    return "";
}

} // namespace

namespace {

// In this process: the 200 KiB and 3 MiB blocks come from the heap, on its part marked for huge
// pages. Empty when they do, else what is wrong.
std::string heap_blocks_fault() {
    const auto middle = std::make_unique<char[]>(std::size_t(200) << 10);
    const auto large = std::make_unique<char[]>(std::size_t(3) << 20);
    const std::vector<std::string> heap = mapping_of(middle.get());
    if (heap.empty()) return "the 200 KiB block lies in no mapping";
    if (field(heap, "THPeligible") != "1")
        return "the 200 KiB block's mapping is not marked for huge pages: " + heap.front();
    const std::vector<std::string> other = mapping_of(large.get());
    if (other.empty() || other.front() != heap.front())
        return "the 3 MiB block is on a mapping of its own";
    return "";
}

constexpr const char* ONE_START = "STORE_MEMORY_ONE_START";

} // namespace

// The heap is arranged before the program runs: blocks up to 4 MiB come from it, and its reserve
// is marked for huge pages where the system has them. (Were the arrangement's code not linked
// into a program, nothing else would show it.) Where the heap lies is random from one start to
// the next, and an arrangement that held only for some places once left a start in ten without
// the reserve: the test starts this program again and again and checks each start.
TEST(StoreMemory, TheHeapServesBlocksUpTo4MiBFromAReserveMarkedForHugePages) {
#ifdef STORE_MEMORY_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer arranges the heap itself";
#endif
    std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(modes, mode);
    if (mode.empty() || mode.find("[never]") != std::string::npos)
        GTEST_SKIP() << "the system has no huge pages";
    if (!std::ifstream("/proc/self/smaps")) GTEST_SKIP() << "the system shows no mappings";
    if (field(mapping_of(&mode), "THPeligible").empty())
        GTEST_SKIP() << "the system does not show which mappings may take huge pages";
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
            GTEST_SKIP() << "the memory is limited: the heap keeps the allocator's arrangement";
    }
    if (std::getenv(ONE_START) != nullptr) {
        const std::string fault = heap_blocks_fault();
        // The starting test reads the fault from the exit status and this line.
        if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
        std::_Exit(fault.empty() ? 0 : 1);
    }
    EXPECT_EQ(heap_blocks_fault(), "");

    // Other starts of this program, each on a heap of its own place.
    constexpr int STARTS = 40;
    const std::string filter =
        "--gtest_filter=StoreMemory.TheHeapServesBlocksUpTo4MiBFromAReserveMarkedForHugePages";
    int failed = 0;
    for (int k = 0; k < STARTS; ++k) {
        test_child::Child child([&] {
            ::setenv(ONE_START, "1", 1);
            ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        const test_child::Result r = child.wait(30);
        ASSERT_TRUE(r.exited) << "start " << k << " did not end by itself: " << r.err;
        ASSERT_NE(r.status, 127) << "the program could not be started again";
        if (r.status != 0) {
            ++failed;
            ADD_FAILURE() << "start " << k << ": " << r.err;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << STARTS << " starts";
}
