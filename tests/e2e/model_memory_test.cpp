// The memory a run takes grows with its model and no faster: a run of some thousands of
// sections stays within a fixed base and 10 kB a section, with the HDF5 file and without it, in
// the unsteady program and in a movable-bed run of the steady program (which writes no HDF5
// file). A store sized by the sections twice over, as the HDF5 segment buffer of a run without
// the file once was, takes 4 bytes times the sections squared: 256 MB at 8,000 sections.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define MODEL_MEMORY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODEL_MEMORY_UNDER_ASAN 1
#endif
#endif

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(STEADY_PROGRAM)

namespace {

// The peak resident memory a run may take: a fixed base (the program, its libraries, its
// files' buffers and the test process it starts as a copy of) and 10 kB a section.
constexpr long BASE_KB = 32 * 1024;
constexpr long PER_SECTION_KB = 10;

long bound_kb(int sections) {
    return BASE_KB + PER_SECTION_KB * sections;
}

TEST(ModelMemory, AnUnsteadyRunOfThousandsOfSectionsGrowsLinearly) {
#ifdef MODEL_MEMORY_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer's own memory hides the programs' figures";
#endif
    constexpr int SECTIONS = 8000;
    for (const bool hdf5 : {false, true}) {
        SCOPED_TRACE(hdf5 ? "with the HDF5 file" : "without the HDF5 file");
        const test_run::RunDir dir("model_memory_unsteady");
        // Two minutes at a one-second step after the warm-up.
        ASSERT_TRUE(
            e2e::write_unsteady_model(examples::long_channel(SECTIONS, 2, hdf5), dir.path()));
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
        EXPECT_EQ(std::filesystem::exists(dir / "model.p01.HDF5"), hdf5);
        EXPECT_LE(r.unsteady.peak_kb, bound_kb(SECTIONS));
        std::printf("unsteady, %d sections, HDF5 %s: peak %ld kB\n", SECTIONS, hdf5 ? "on" : "off",
                    r.unsteady.peak_kb);
    }
}

TEST(ModelMemory, AMovableBedRunOfThousandsOfSectionsGrowsLinearly) {
#ifdef MODEL_MEMORY_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer's own memory hides the programs' figures";
#endif
    constexpr int SECTIONS = 6000;
    const test_run::RunDir dir("model_memory_sediment");
    const test_child::Result r =
        test_run::run_model(STEADY_PROGRAM, dir, examples::long_sediment_reach(SECTIONS));
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    ASSERT_NE(r.out.find("Finished Steady Flow Simulation"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "model.sed01"));
    EXPECT_LE(r.peak_kb, bound_kb(SECTIONS));
    std::printf("movable bed, %d sections: peak %ld kB\n", SECTIONS, r.peak_kb);
}

} // namespace

#endif
