// The memory of the model's stores, computed from the size record before anything is allocated,
// against what the allocator hands out when the stores are made.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/store_size.hpp"
#include "shell/output_budget.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define STORE_SIZE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STORE_SIZE_UNDER_ASAN 1
#endif
#endif

namespace {

std::int64_t total(const std::vector<StoreNeed>& needs) {
    std::int64_t sum = 0;
    for (const StoreNeed& n : needs) sum += n.bytes;
    return sum;
}

// Bytes in use: the heap's, the large blocks the allocator maps on its own and the large stores
// mapped outside it.
std::int64_t allocated() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd) + rt::mapped_store_bytes();
}

// Sizes of a large model, every store of some size.
SizeRecord large_sizes() {
    SizeRecord s;
    s.REACH = 40, s.COEF = 300, s.JUNCTION = 30, s.MANN = 20000, s.SE = 100000;
    s.PROF = 25, s.Q_CHANGE = 200, s.RATING = 20, s.WS_CHANGE = 50;
    s.XSEC = 3000, s.NXS = 2800, s.XSEC_WITH_PIER = 40, s.IB = 20, s.BR = 20, s.CLVRT = 60,
    s.WEIR = 30, s.Q_DIST = 100, s.Q_DIST_STA = 2000;
    s.ENCR = 300, s.I_WEIR_I = 10, s.PROF_CURVE = 100, s.L_WEIR_I = 10, s.XS_RATING = 30,
    s.GATE = 20, s.STORE_AREA = 20, s.MANN_VERT = 30, s.PUMP_RULE_SET = 5, s.PUMP_RULE = 20;
    s.SPEC = 20, s.DEBRIS = 20, s.CLVRT_SHAPE = 5, s.PUMP_STN = 5, s.SED_REACH = 40,
    s.NADJ_FLOW_G = 5, s.NADJ_SEAS_G = 5, s.CURVE_100 = 50, s.NADJ_FLOW_F = 5, s.NADJ_SEAS_F = 5;
    return s;
}

TEST(StoreSize, TheComputedBytesAreWhatTheStoresTake) {
#ifdef STORE_SIZE_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer's allocator keeps no counts of its own";
#endif
    rt::reset_all_modules();
    SizeRecord s = large_sizes();
    JobControl job;
    adjust_size_record(s, job, false);
    const std::int64_t computed = total(model_store_needs(s));

    const std::int64_t before = allocated();
    ModData& m = MOD_DATA;
    m.size = s;
    MD_INIT_REACH_J_WS(s.REACH, std::max(s.JUNCTION, 1), s.NXS);
    MD_INIT();
    MS_INIT(s.PROF, std::max(s.SED_REACH, s.REACH), s.NXS);
    MSP_INIT(s.SPEC);
    MD_PROF_INIT();
    const std::int64_t taken = allocated() - before;
    rt::reset_all_modules();
    // The stores are allocated in pieces with the allocator's overhead on each; the computation
    // counts what they hold. Within a few percent either way.
    EXPECT_GT(computed, 0);
    EXPECT_NEAR(double(computed) / double(taken), 1.0, 0.05)
        << "computed " << computed << " bytes, the allocator gave " << taken;
}

TEST(StoreSize, EachSizeIsChargedWithItsStoresAndProductsWithBoth) {
    SizeRecord s;
    JobControl job;
    adjust_size_record(s, job, false);
    const std::int64_t small = total(model_store_needs(s));
    auto grown = [&](std::int32_t SizeRecord::*size, std::int32_t n) {
        SizeRecord g = s;
        g.*size = n;
        return total(model_store_needs(g)) - small;
    };
    // One more cross-section slot costs its records, more when a program keeps its own.
    const std::int64_t slot = grown(&SizeRecord::NXS, s.NXS + 1);
    EXPECT_GT(slot, 0);
    EXPECT_EQ(total(model_store_needs(s, 1000)) - small, 1000 * std::int64_t(s.NXS));
    // Flow entries are kept per profile: their cost grows with the product.
    SizeRecord p = s;
    p.PROF = 10;
    const std::int64_t per_profile = total(model_store_needs(p));
    p.Q_CHANGE *= 2;
    const std::int64_t twice = total(model_store_needs(p));
    EXPECT_EQ(twice - per_profile, std::int64_t(s.Q_CHANGE) * 10 * (sizeof(Real) + 4));
    bool named = false;
    for (const StoreNeed& n : model_store_needs(p))
        named = named || (n.size == "Q_CHANGE" && n.by == "PROF");
    EXPECT_TRUE(named);
}

TEST(StoreSize, TheLimitIsHalfThePhysicalMemoryUnlessTheVariableSetsIt) {
    std::string source;
    unsetenv("MODEL_MEMORY_LIMIT_MB");
    const std::int64_t half = model_memory_limit(source);
    EXPECT_EQ(source, "half the physical memory");
    EXPECT_GT(half, std::int64_t{1} << 26);
    setenv("MODEL_MEMORY_LIMIT_MB", "300", 1);
    EXPECT_EQ(model_memory_limit(source), std::int64_t{300} << 20);
    EXPECT_EQ(source, "MODEL_MEMORY_LIMIT_MB");
    // Set empty, the variable sets nothing; set to anything but a whole number of megabytes
    // above 0, it stops the run naming it (a limit the user meant to set is never ignored).
    setenv("MODEL_MEMORY_LIMIT_MB", "", 1);
    EXPECT_EQ(model_memory_limit(source), half);
    for (const char* bad : {"0", "-5", "12x", "abc", " 300", "1e3"}) {
        setenv("MODEL_MEMORY_LIMIT_MB", bad, 1);
        const std::vector<std::string> lines =
            shell_test::fatal_lines([&] { model_memory_limit(source); });
        ASSERT_EQ(lines.size(), 2u) << bad;
        EXPECT_EQ(lines[0],
                  "The environment variable MODEL_MEMORY_LIMIT_MB is '" + std::string(bad) + "':");
    }
    unsetenv("MODEL_MEMORY_LIMIT_MB");
    std::int64_t bytes = 0;
    EXPECT_TRUE(parse_megabytes("20480", bytes));
    EXPECT_EQ(bytes, std::int64_t{20480} << 20);
    EXPECT_FALSE(parse_megabytes("1099511627776", bytes)); // 2^40 megabytes
    EXPECT_EQ(memory_text(512), "512 bytes");
    EXPECT_EQ(memory_text(std::int64_t{3} << 20), "3.0 MB");
    EXPECT_EQ(memory_text(std::int64_t{38} << 30), "38.0 GB");
}

} // namespace
