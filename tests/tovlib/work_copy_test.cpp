// A Tov file a run updates is updated in a copy beside it: the file keeps what it held until the
// run commits the copy, and any other end of the run (a stop, the program's end) removes the
// copy and leaves the file byte for byte.
#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/work_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TovWorkCopy : public tovtest::ScratchDir {
protected:
    void TearDown() override {
        TOVCOPY::give_up_work_copies();
        ScratchDir::TearDown();
    }
    static std::string bytes_of(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Stores one series of `n` values through the library in the file it is given.
    static void store(const std::string& file, int n) {
        testing::internal::CaptureStderr();
        Ifltab t;
        int status = 0;
        ZOPEN(t, file, status);
        ASSERT_EQ(status, 0);
        std::vector<float> v(std::size_t(n), 2.5f);
        STORE_REGULAR_TS(t, "/A/B/FLOW/01JAN2000/1HOUR/F/", "01JAN2000", "0100", n,
                         Span1<const float>(v.data(), n), "CFS", "INST-VAL", 0, status);
        ASSERT_EQ(status, 0);
        ZCLOSE(t);
        testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
        return out;
    }
};

TEST_F(TovWorkCopy, TheFileTakesTheCopyOnlyWhenCommitted) {
    std::string error;
    // The name is completed as the library completes it.
    const std::string copy = TOVCOPY::work_name(path("run"), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(copy, path("run.tov.tmp"));
    EXPECT_EQ(TOVCOPY::work_name(path("run.tov"), error), copy) << "one copy per file";
    EXPECT_TRUE(fs::exists(path("run.tov.lock"))) << "the file's update lock is held";
    store(copy, 24);
    EXPECT_FALSE(fs::exists(path("run.tov"))) << "no file before the commit";
    ASSERT_TRUE(TOVCOPY::commit_work_copies(error)) << error;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(path("run.tov.lock"))) << "the lock is let go";
    const std::string first = bytes_of(path("run.tov"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(tovtest::TovReader(path("run.tov")).all_entries().size(), 1u);

    // A second run starts from a copy of the file; its stop leaves the file as it was.
    const std::string again = TOVCOPY::work_name(path("run.tov"), error);
    EXPECT_EQ(bytes_of(again), first);
    store(again, 48);
    EXPECT_NE(bytes_of(again), first);
    TOVCOPY::give_up_work_copies();
    EXPECT_EQ(bytes_of(path("run.tov")), first);
    EXPECT_EQ(files(), std::vector<std::string>{"run.tov"});

    // The program's end, whatever its way, removes a copy no run committed.
    store(TOVCOPY::work_name(path("run.tov"), error), 12);
    plat::run_program_end_routines();
    EXPECT_EQ(bytes_of(path("run.tov")), first);
    EXPECT_EQ(files(), std::vector<std::string>{"run.tov"});

    // A copy never written (the run stored nothing) leaves the file as it was.
    fs::remove(TOVCOPY::work_name(path("run.tov"), error));
    ASSERT_TRUE(TOVCOPY::commit_work_copies(error)) << error;
    EXPECT_EQ(bytes_of(path("run.tov")), first);
}

// Runs one after another in one process (the tests, a caller that runs several models) start
// from the registry's reset: a copy the run before left uncommitted is given up with its lock,
// and the next run works on a fresh copy of the file, not on what the run before stored.
TEST_F(TovWorkCopy, AResetBetweenRunsGivesUpTheCopiesLeftBehind) {
    std::string error;
    const std::string copy = TOVCOPY::work_name(path("run.tov"), error);
    store(copy, 24);
    ASSERT_TRUE(TOVCOPY::commit_work_copies(error)) << error;
    const std::string first = bytes_of(path("run.tov"));

    store(TOVCOPY::work_name(path("run.tov"), error), 48);
    rt::reset_all_modules();
    EXPECT_EQ(files(), std::vector<std::string>{"run.tov"}) << "no copy and no lock are left";
    const std::string again = TOVCOPY::work_name(path("run.tov"), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(bytes_of(again) == first) << "the next run starts from the file as committed";
}

TEST_F(TovWorkCopy, AFileThatCannotBeCopiedOrReplacedIsNamed) {
    std::string error;
    fs::create_directory(path("held.tov"));
    EXPECT_TRUE(TOVCOPY::work_name(path("held.tov"), error).empty());
    EXPECT_NE(error.find(path("held.tov")), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path("held.tov.lock")));

    // The file's name taken by a directory meanwhile: the commit fails and removes the copies.
    error.clear();
    const std::string copy = TOVCOPY::work_name(path("late.tov"), error);
    store(copy, 6);
    fs::create_directories(path("late.tov") + "/inside");
    EXPECT_FALSE(TOVCOPY::commit_work_copies(error));
    EXPECT_NE(error.find(path("late.tov")), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(copy));
}

} // namespace
