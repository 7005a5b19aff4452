/*
 * Checks stores that keep a program's module data: calling a store object yields its contents, and
 * a reset puts the start state back in place, so references taken earlier stay valid. The stores
 * at namespace scope enter a shared registry, which reset_all_modules goes through. The tests
 * share these stores, so those that change one leave it reset for the next. A lazy store differs
 * in that its contents are built at the first call.
 */
#include "runtime/module_store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

struct Counts {
    int n = 7;
    std::vector<int> values;
    std::string name = "start";
};

// A store larger than a thread's stack could take as a temporary.
struct Large {
    std::array<double, 2'000'000> table{};
    int used = 0;
};

rt::ModuleStore<Counts> counts;
rt::ModuleStore<Large> large;

} // namespace

TEST(ModuleStore, ResetAllBringsEveryStoreBackToItsStartState) {
    Counts& c = counts();
    c.n = 42;
    c.values.assign(5, 1);
    c.name = "changed";
    large().table[123] = 1.5;
    large.used = 3; // the store object reads as the store itself

    rt::reset_all_modules();

    EXPECT_EQ(c.n, 7) << "a reference taken before the reset sees the fresh store";
    EXPECT_TRUE(counts().values.empty());
    EXPECT_EQ(counts.name, "start");
    EXPECT_EQ(large().table[123], 0.0);
    EXPECT_EQ(large.used, 0);
}

TEST(ModuleStore, OneModuleResetsAlone) {
    counts().n = 1;
    large().used = 2;
    counts.reset();
    EXPECT_EQ(counts().n, 7);
    EXPECT_EQ(large().used, 2);
    rt::reset_all_modules();
}

TEST(ModuleStore, AStoreLeavesTheRegistryWithItsLifetime) {
    const int before = rt::registered_modules();
    // At least counts and large are registered before the tests start; counting from here keeps
    // the test right when stores are added.
    EXPECT_GE(before, 2);
    {
        rt::ModuleStore<Counts> local;
        EXPECT_EQ(rt::registered_modules(), before + 1);
        local().n = 9;
        rt::reset_all_modules();
        EXPECT_EQ(local().n, 7);
    }
    EXPECT_EQ(rt::registered_modules(), before);
    rt::reset_all_modules(); // the registry holds no dangling entry
}

namespace {
struct Counted {
    static inline int built = 0;
    int value = 5;
    Counted() { ++built; }
};
rt::LazyModuleStore<Counted> lazy;
} // namespace

TEST(ModuleStore, ALazyStoreIsBuiltAtItsFirstUseAndResetInPlace) {
    rt::reset_all_modules();
    // This holds only while no earlier test in the process calls lazy(), since built is never set
    // back.
    EXPECT_EQ(Counted::built, 0) << "neither the start nor a reset builds it";
    Counted& c = lazy();
    EXPECT_EQ(Counted::built, 1);
    EXPECT_EQ(&lazy(), &c) << "built once";
    c.value = 9;
    rt::reset_all_modules();
    EXPECT_EQ(c.value, 5) << "a reference taken before the reset sees the fresh store";
    EXPECT_EQ(&lazy(), &c);
}

namespace {
int twice(int v) {
    return 2 * v;
}
struct Services {
    int (*scale)(int) = nullptr;
    // scale is null by default, so the call after the reset works only if the reset takes this
    // state and not a plain Services{}.
    static Services start() { return Services{twice}; }
};
rt::ModuleStore<Services> services;
} // namespace

TEST(ModuleStore, AStoreWithAStartStateReturnsToIt) {
    EXPECT_EQ(services().scale(4), 8);
    services().scale = [](int v) { return v + 1; };
    rt::reset_all_modules();
    EXPECT_EQ(services().scale(4), 8);
}
