// Shared fixtures of the library tests: a fixed clock (15 March 2006 10:30), instant sleeps,
// a fresh library state per test and a scratch directory.
#pragma once

#include "platform/clock.hpp"
#include "tovlib/tov_library.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tovtest {

inline plat::LocalTime fixed_now() {
    plat::LocalTime t;
    t.year = 2006;
    t.month = 3;
    t.day = 15;
    t.hour = 10;
    t.minute = 30;
    t.second = 5;
    t.millisecond = 250;
    return t;
}

// Fixes the clock and makes sleeps instant for the life of a test.
class FixedClock : public ::testing::Test {
protected:
    void SetUp() override {
        plat::set_clock(fixed_now);
        plat::set_sleeper([](long) {});
        TOVLIB::reset();
    }
    void TearDown() override {
        plat::set_clock(nullptr);
        plat::set_sleeper(nullptr);
        TOVLIB::reset();
    }
};

// A fresh directory under the build tree's test directory, removed at the end of the test.
class ScratchDir : public FixedClock {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

} // namespace tovtest
