/*
 * Builds a per-test directory, unique by process id, on top of the fixed clock, which is set first
 * and reset last.
 */
#include "tov_test_helpers.hpp"

#include <unistd.h>

namespace tovtest {

void ScratchDir::SetUp() {
    FixedClock::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::current_path() / "tov_scratch" /
           (std::string(info->test_suite_name()) + "." + info->name() + "." +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void ScratchDir::TearDown() {
    std::error_code ec;
    // With ec a failed removal does not throw, so the clock is still reset.
    std::filesystem::remove_all(dir_, ec);
    FixedClock::TearDown();
}

} // namespace tovtest
