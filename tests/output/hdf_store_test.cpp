// The HDF5 output set-up and per-time entries of a run whose HDF5 output switch is off, and the
// schedule test that every run applies.
#include "output/hdf_file.hpp"
#include "output/hdf_output.hpp"
#include "output/mod_hdf_output.hpp"
#include "runtime/module_store.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

namespace {

// Runs the set-up, one output time and the closing without turning MOD_HDF_OUTPUT.on on, and
// checks which buffers have a size.
TEST(HdfOutput, SwitchOffMakesOnlyTheSteadyBuffersExist) {
    rt::reset_all_modules();
    JobControl job;
    job.i(JC::NODES) = 7;
    job.i(JC::XS_SLOTS_USED) = 5;
    HdfHeader& h = MOD_HDF_OUTPUT.header;
    JOBINIT_HDF(job, h);
    EXPECT_EQ(h.n_block, 1);
    ASSERT_EQ(MOD_HDF_OUTPUT.block.size(), 1);
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).loc.size(), 7);
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).n_loc, 0) << "the location list is left empty";
    EXPECT_EQ(h.n_loc, 7);
    EXPECT_EQ(h.n_sn_var, 1);
    EXPECT_EQ(h.n_xs, 5);
    EXPECT_EQ(MOD_HDF_OUTPUT.sn_values.extent2(), 7);
    EXPECT_EQ(MOD_HDF_OUTPUT.seg_values.size(), 0) << "no segment buffer without the file";
    EXPECT_EQ(MOD_HDF_OUTPUT.seg_start.size(), 7);
    // An output time keeps the schedule and writes nothing, whatever the engine gives.
    MOD_HDF_OUTPUT.block(1).every_time = true;
    // An empty list of fatal lines means the call came back without a stop. The checks after it
    // separate the two effects: write_now is set by the schedule, while rows_written stays 0.
    EXPECT_TRUE(shell_test::fatal_lines([] { HDF_OUTPUT_TIME({2.5}, HdfEngineValues{}); }).empty());
    EXPECT_TRUE(bool(MOD_HDF_OUTPUT.block(1).write_now));
    EXPECT_EQ(h.cur_time, 2.5);
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).rows_written, 0);
    EXPECT_TRUE(shell_test::fatal_lines([] { CLOSE_HDF(); }).empty());
}

TEST(HdfOutput, ScheduleTestWithItsTolerance) {
    rt::reset_all_modules();
    HdfHeader h;
    h.n_block = 1;
    Vec1<HdfBlock> blocks(1);
    HdfBlock& b = blocks(1);
    b.interval = 1;
    b.start_time = 0;
    b.end_time = 10;
    b.next_time = 1;
    struct Step {
        double t;
        bool writes;
        double next;
    };
    // The steps share one block, so their order counts. 0.99995 is just short of 1 but passes as
    // reached, and the next time becomes 0.99995 + 1 = 1.99995, counted from the actual time. 2.0
    // then gives 3.0, and 2.5 is too early. 11.0 is past 3.0 but also past end_time 10, so it
    // neither writes nor moves next_time.
    const Step steps[] = {
        {0.99995, true, 1.99995}, {2.0, true, 3.0}, {2.5, false, 3.0}, {11.0, false, 3.0}};
    for (const Step& s : steps) {
        h.cur_time = s.t;
        HDF_IS_OB_WRITE(h, blocks, false);
        EXPECT_EQ(bool(b.write_now), s.writes) << s.t;
        EXPECT_NEAR(b.next_time, s.next, 1e-9) << s.t;
    }
    // The time is still 11.0, outside the window; at_end together with the true argument is what
    // makes the block write.
    b.at_end = true;
    HDF_IS_OB_WRITE(h, blocks, true);
    EXPECT_TRUE(bool(b.write_now)) << "the last call writes a block marked to write at the end";
}

} // namespace
