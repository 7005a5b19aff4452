// What the steady profile hands the HDF5 output: each node's section row taken at the node's
// slot as the nodes hold it at the output time (slots need not follow the nodes), the no-value
// for a node without a slot, and the segment rows by segment number.
#include "output/mod_hdf_output.hpp"
#include "results/steady_rows.hpp"
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"

#include <gtest/gtest.h>

namespace {

constexpr float NO_VALUE = 3.4e38f;

TEST(SteadyRows, ANodesRowIsTheRowOfItsSlot) {
    rt::reset_all_modules();
    // Four slots of three variables, two segments of two.
    STEADY_ROWS_INIT(HdfHeader{.n_seg = 2, .n_xs = 4, .n_sn_var = 3, .n_seg_var = 2});
    STEADY_ROWS_CLEAR();
    SteadyRows& r = STEADY_ROWS;
    for (int s = 1; s <= 4; ++s)
        for (int v = 1; v <= 3; ++v) r.sections(v, s) = float(10 * s + v);
    for (int g = 1; g <= 2; ++g)
        for (int v = 1; v <= 2; ++v) r.segments(v, g) = float(-10 * g - v);
    // Five nodes: slots 3, 1, none, 4 and 2.
    const int slot[] = {3, 1, 0, 4, 2};
    MOD_DATA.NODE.assign(5, NodeRecord{});
    for (int n = 1; n <= 5; ++n) MOD_DATA.NODE(n).xs_slot = slot[n - 1];

    HdfEngineValues v = steady_output_values();
    for (int n = 1; n <= 5; ++n)
        for (int j = 1; j <= 3; ++j)
            EXPECT_EQ(v.sections.value(j, n),
                      slot[n - 1] > 0 ? float(10 * slot[n - 1] + j) : NO_VALUE)
                << "node " << n << " variable " << j;
    EXPECT_EQ(v.sections.value(4, 1), NO_VALUE) << "a variable the rows do not hold";
    EXPECT_EQ(v.sections.value(1, 6), NO_VALUE) << "a node beyond the model";
    EXPECT_EQ(v.segments.value(2, 2), -22.0f);
    EXPECT_EQ(v.segments.value(1, 3), NO_VALUE);
    EXPECT_FALSE(v.unsteady.given());

    // A slot the nodes take later is read at the next output time.
    MOD_DATA.NODE(3).xs_slot = 2;
    v = steady_output_values();
    EXPECT_EQ(v.sections.value(1, 3), 21.0f);
    STEADY_ROWS_CLEAR();
    EXPECT_EQ(steady_output_values().sections.value(1, 1), NO_VALUE) << "a profile starts unset";
}

} // namespace
