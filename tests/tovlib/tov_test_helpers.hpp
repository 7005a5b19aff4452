// Shared fixtures of the library tests: a fixed clock (15 March 2006 10:30), instant sleeps,
// a fresh library state per test and a scratch directory.
#pragma once

#include "platform/clock.hpp"
#include "runtime/module_store.hpp"
#include "tovlib/tov.hpp"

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
        rt::reset_all_modules();
    }
    void TearDown() override {
        plat::set_clock(nullptr);
        plat::set_sleeper(nullptr);
        rt::reset_all_modules();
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

// What a call writes to standard error (the library's message unit).
template <class F> std::string stderr_of(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A scratch directory with the library's messages at level 1 and quiet opens and closes.
class TovFile : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ZSET("MLEV", "", 1);
    }
    // The status of opening (or creating) name.tov in the scratch directory.
    int open(Ifltab& t, const std::string& name) {
        int status = 99;
        stderr_of([&] { ZOPEN(t, path(name), status); });
        return status;
    }
    void close(Ifltab& t) {
        stderr_of([&] { ZCLOSE(t); });
    }
    std::string file(const std::string& name) const { return path(name + ".tov"); }
};

} // namespace tovtest
