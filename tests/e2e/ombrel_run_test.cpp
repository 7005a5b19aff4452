// The results writer at the end of the chain: after a finished unsteady run it stores the run in
// its Tov file, as it does after a start that failed before its first step (the run before it is
// whole); after an unsteady run that did not finish, or none, it ends with a failure that names
// what is missing, and writes no Tov file.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/tovlib/tov_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <set>
#include <sys/resource.h>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

namespace fs = std::filesystem;

std::vector<std::string> tov_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const std::string& name : e2e::files_in(dir))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tov") out.push_back(name);
    return out;
}

test_child::Result ombrel(const fs::path& dir) {
    return test_run::run_program(OMBREL_PROGRAM, dir, {"model.c01", "p01"});
}

// The flow data given an end of no calendar's day, and an unsteady start on them, which fails
// before its first step.
::testing::AssertionResult start_that_fails(const fs::path& dir) {
    fixture::Model broken = examples::prismatic_flood();
    broken.unsteady.end = "32JAN2024 0000"; // no such day
    if (!e2e::write_unsteady_model(broken, dir))
        return ::testing::AssertionFailure() << "the model was not written";
    const auto u = test_run::run_program(UNSTEADY_PROGRAM, dir, {"model.c01", "u01"});
    if (u.status == 0) return ::testing::AssertionFailure() << "the start did not fail\n" << u.out;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(OmbrelAfterUnsteady, AFinishedRunIsStoredAFailedOneIsRefusedByName) {
    const test_run::RunDir dir("ombrel_chain");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    const auto fendle = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
    ASSERT_EQ(fendle.status, 0) << fendle.out;

    {
        SCOPED_TRACE("before any unsteady run");
        const auto r = ombrel(dir.path());
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Error!  Unable to open scratch.023."), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Finished Writing Results to Tov"), std::string::npos);
        EXPECT_TRUE(tov_files(dir.path()).empty());
    }
    {
        // A start that failed with no run before it leaves nothing to store, and ombrel says so.
        SCOPED_TRACE("after an unsteady start that failed in a directory without a run");
        ASSERT_TRUE(start_that_fails(dir.path()));
        const auto r = ombrel(dir.path());
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("no earlier run's results are here"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("the run stored is the one before it"), std::string::npos) << r.out;
        EXPECT_TRUE(tov_files(dir.path()).empty());
        ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    }
    {
        SCOPED_TRACE("after a finished unsteady run");
        const auto u = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"model.c01", "u01"});
        ASSERT_EQ(u.status, 0) << u.out;
        const auto r = ombrel(dir.path());
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Finished Writing Results to Tov"), std::string::npos) << r.out;
        const auto written = tov_files(dir.path());
        ASSERT_EQ(written.size(), 1u);
        EXPECT_GT(fs::file_size(dir / written[0]), 0u);

        // The run is stored only as itself: another plan's extension (the flow data's "u01"
        // for the results' "p01") or another table file is refused, naming both, and nothing
        // is written: no profile file, no second store, no line in the message file.
        const std::string tov = e2e::file_text(dir / written[0]);
        const std::string listing = e2e::file_text(dir / "model.bco");
        fs::copy_file(dir / "model.c01", dir / "copy.c01");
        struct Slip {
            std::vector<std::string> arguments;
            std::string given;
        };
        for (const Slip& slip : {Slip{{"model.c01", "u01"}, "model.c01 u01"},
                                 Slip{{"model.c01", "p02"}, "model.c01 p02"},
                                 Slip{{"copy.c01", "p01"}, "copy.c01 p01"}}) {
            SCOPED_TRACE(slip.given);
            const auto refused = test_run::run_program(OMBREL_PROGRAM, dir.path(), slip.arguments);
            EXPECT_EQ(refused.status, 1) << refused.out;
            std::string said = refused.out; // the lines wrapped at 80 columns
            std::replace(said.begin(), said.end(), '\n', ' ');
            EXPECT_NE(said.find("The unsteady run in this directory is model.c01 p01; ombrel "
                                "was given " +
                                slip.given + "."),
                      std::string::npos)
                << refused.out;
            EXPECT_EQ(e2e::file_text(dir / written[0]), tov) << "the Tov file changed";
            EXPECT_EQ(e2e::file_text(dir / "model.bco"), listing) << "the message file changed";
            EXPECT_FALSE(fs::exists(dir / "model.u01.blf"));
            EXPECT_FALSE(fs::exists(dir / "model.p02.blf"));
            EXPECT_FALSE(fs::exists(dir / "copy.bco"));
        }
        fs::remove(dir / "copy.c01");
        fs::remove(dir / written[0]);
    }
    {
        // The start fails before its first step: the finished run before it is stored, and
        // ombrel says whose results they are. A marker without that word refuses the store.
        SCOPED_TRACE("after an unsteady start that failed");
        ASSERT_TRUE(start_that_fails(dir.path()));
        const auto r = ombrel(dir.path());
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("failed before its first step"), std::string::npos) << r.out;
        const auto written = tov_files(dir.path());
        ASSERT_EQ(written.size(), 1u);
        fs::remove(dir / written[0]);
        std::ofstream(dir / "Unsteady_CRASHED") << "";
        const auto refused = ombrel(dir.path());
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.out.find("did not finish (Unsteady_CRASHED)"), std::string::npos)
            << refused.out;
        EXPECT_TRUE(tov_files(dir.path()).empty());
    }
    {
        SCOPED_TRACE("a property-table file that does not exist");
        const auto r = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"other.c01", "p01"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Error!  Unable to open other.c01."), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "other.c01"));
        EXPECT_FALSE(fs::exists(dir / "other.bco"));
    }
}

// The Tov file and the binary profile file a finished run stored stay byte for byte as they were
// when a later run of the results writer fails half way (after it has stored hydrographs): the
// writer works on copies that take the files' names only at its normal end.
TEST(OmbrelAfterUnsteady, AFailedRunLeavesTheTovFileOfTheLastOne) {
    const test_run::RunDir dir("ombrel_keep");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    const e2e::UnsteadyRun run = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(run.finished()) << run.unsteady.out;
    ASSERT_EQ(ombrel(dir.path()).status, 0);
    const auto written = tov_files(dir.path());
    ASSERT_EQ(written.size(), 1u);
    const std::string before = e2e::file_text(dir / written[0]);
    ASSERT_FALSE(before.empty());
    const std::string profiles_before = e2e::file_text(dir / "model.p01.blf");
    ASSERT_FALSE(profiles_before.empty());

    // The profiles' records cut short: the writer stops after the hydrographs.
    const std::string profiles = e2e::file_text(dir / "scratch.023");
    ASSERT_GT(profiles.size(), 3000u);
    {
        std::ofstream cut(dir / "scratch.023", std::ios::binary | std::ios::trunc);
        cut.write(profiles.data(), 3000);
    }
    const auto r = ombrel(dir.path());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("scratch.023"), std::string::npos) << r.out;
    EXPECT_TRUE(e2e::file_text(dir / written[0]) == before) << "the Tov file changed";
    EXPECT_TRUE(e2e::file_text(dir / "model.p01.blf") == profiles_before)
        << "the profile file changed";
    for (const std::string& name : e2e::files_in(dir.path())) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name << " left behind";
    }
}

// A store whose writes fail (here a limit on the size of the files the writer may write, as a
// full disk refuses them) ends with status 1 and says on standard output why, with the system's
// reason: the Tov library's own lines went only to its message file, which such a disk keeps
// empty. It leaves no temporary profile file and no empty message file behind.
TEST(OmbrelAfterUnsteady, AStoreThatCannotWriteSaysWhyAndLeavesNoTemporaryFiles) {
    const test_run::RunDir dir("ombrel_full");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    ASSERT_TRUE(e2e::run_unsteady_in(dir.path()).finished());
    const std::set<std::string> before = e2e::files_in(dir.path());
    test_child::Child writer([&] {
        if (chdir(dir.path().c_str()) != 0) return 126;
        // A write past the limit fails with "File too large" instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{40000, 40000};
        setrlimit(RLIMIT_FSIZE, &limit);
        execl(OMBREL_PROGRAM, OMBREL_PROGRAM, "model.c01", "p01", static_cast<char*>(nullptr));
        return 127;
    });
    const test_child::Result r = writer.wait(120);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error!  The results could not be stored in the Tov file"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("The system reports: File too large."), std::string::npos) << r.out;
    std::set<std::string> left = e2e::files_in(dir.path());
    for (const std::string& name : before) left.erase(name);
    // The crash marker stays, as after every failed store, with the writer's scratch file (as
    // after every store) and the library's lines, which the output names.
    EXPECT_EQ(left, (std::set<std::string>{"model.tov.msg", "ombrel_CRASHED", "scratch.032"}));
    EXPECT_NE(r.out.find("The Tov library's lines are in model.tov.msg."), std::string::npos);
    EXPECT_GT(fs::file_size(dir / "model.tov.msg"), 0u);
}

// A profile file that cannot be created is named with its folder and the system's reason, and
// the lines stay whole while the stop closes the other files: here the message file is a full
// disk, whose failed close replaced the run time's last error while the stop still held it (the
// line showed freed memory).
TEST(OmbrelAfterUnsteady, AProfileFileThatCannotBeCreatedIsNamedWithItsFolderAndTheReason) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const test_run::RunDir dir("ombrel_profile");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    ASSERT_TRUE(e2e::run_unsteady_in(dir.path()).finished());
    fs::create_directory(dir / "model.p01.blf.partial");
    fs::remove(dir / "model.bco");
    fs::create_symlink("/dev/full", dir / "model.bco");
    const auto r = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.out;
    // The lines are wrapped at 80 characters.
    std::string text = r.out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("Error!  Unable to open model.p01.blf. model.p01.blf cannot be created in "
                        "the folder " +
                        fs::canonical(dir.path()).string() + ": Is a directory "),
              std::string::npos)
        << r.out;
    for (const char c : r.out)
        EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << "byte " << int(c) << " in\n" << r.out;
    EXPECT_TRUE(tov_files(dir.path()).empty());
}

// Runs of the results writer that store into one Tov file at the same time take turns: each
// updates the file as the one before it left it, so every run's records are in it (each run
// working on a copy of its own used to replace the records of the runs that ended before it).
TEST(OmbrelAfterUnsteady, RunsStoringIntoOneTovFileAtOnceTakeTurns) {
    const test_run::RunDir shared("ombrel_shared");
    const fs::path tov = shared / "shared.tov";
    constexpr int RUNS = 3;
    std::vector<std::unique_ptr<test_run::RunDir>> dirs;
    for (int k = 0; k < RUNS; ++k) {
        fixture::Model m = examples::prismatic_flood();
        m.unsteady.short_id = "Run" + std::to_string(k);
        m.unsteady.tov_file = tov.string();
        dirs.push_back(std::make_unique<test_run::RunDir>("ombrel_writer"));
        ASSERT_TRUE(e2e::write_unsteady_model(m, dirs.back()->path()));
        ASSERT_TRUE(e2e::run_unsteady_in(dirs.back()->path()).finished());
    }
    auto records_of = [&](int k) {
        const std::string f_part = "/RUN" + std::to_string(k) + "/";
        std::size_t n = 0;
        for (const tovtest::Entry& e : tovtest::TovReader(tov.string()).all_entries())
            if (e.path.size() > f_part.size() &&
                e.path.compare(e.path.size() - f_part.size(), f_part.size(), f_part) == 0)
                ++n;
        return n;
    };
    // The first run alone gives the number of records a run stores.
    ASSERT_EQ(ombrel(dirs[0]->path()).status, 0);
    const std::size_t per_run = records_of(0);
    ASSERT_GT(per_run, 0u);
    fs::remove(tov);

    std::vector<std::unique_ptr<test_child::Child>> writers;
    for (int k = 0; k < RUNS; ++k) {
        const fs::path dir = dirs[std::size_t(k)]->path();
        writers.push_back(std::make_unique<test_child::Child>([dir] {
            if (chdir(dir.c_str()) != 0) return 126;
            execl(OMBREL_PROGRAM, OMBREL_PROGRAM, "model.c01", "p01", static_cast<char*>(nullptr));
            return 127;
        }));
    }
    for (auto& w : writers) {
        const test_child::Result r = w->wait(120);
        EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    }
    for (int k = 0; k < RUNS; ++k) EXPECT_EQ(records_of(k), per_run) << "run " << k;
    for (const std::string& name : e2e::files_in(shared.path()))
        EXPECT_EQ(name, "shared.tov") << name << " left behind";
}

// The HDF5 file of every unsteady example: each real dataset's fill value is the no-value, so
// a row no step reached, or a value no computation gives, reads as missing; the header names the
// file's format version and the run's time.
TEST(UnsteadyHdf, EveryExampleFileMarksWhatNoStepWrote) {
    for (const examples::Example& ex : examples::unsteady_examples()) {
        SCOPED_TRACE(ex.path);
        const test_run::RunDir dir("uns_hdf");
        ASSERT_TRUE(e2e::write_unsteady_model(ex.model, dir.path()));
        const e2e::UnsteadyRun run = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(run.finished()) << run.fendle.out << run.unsteady.out;
        const hdf_test::File f((dir / "model.p01.HDF5").string());
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(f.attribute_texts("/Header", "File Format Version"),
                  std::vector<std::string>{"1.0"});
        EXPECT_EQ(f.attribute_texts("/Header", "Run Date Time ISO 8601").size(), 1u);
        int reals = 0;
        for (const std::string& d : f.datasets()) {
            if (f.type(d).cls != H5T_FLOAT) continue;
            ++reals;
            EXPECT_EQ(float(f.fill_value(d)), 3.4e38f) << d;
        }
        EXPECT_GT(reals, 3);
    }
}

#endif
