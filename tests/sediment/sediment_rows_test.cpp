// What the movable-bed run hands the HDF5 output: the bed elevation, its change and the
// layers' median sizes of a section at its node, the gradation values class by class, read by
// node number; a section at a node the rows do not reach changes nothing.
#include "output/mod_hdf_output.hpp"
#include "runtime/module_store.hpp"
#include "sediment/sediment_rows.hpp"

#include <gtest/gtest.h>

namespace {

constexpr float NO_VALUE = 3.4e38f;

TEST(SedimentRows, ASectionsValuesAreReadAtItsNode) {
    rt::reset_all_modules();
    // Two locations of a model of four nodes.
    SEDIMENT_ROWS_INIT(
        HdfHeader{.n_loc = 2, .n_sed_var = 5, .n_grain = 20, .n_gr_var = 5, .n_gr_loc = 2}, 4);
    EXPECT_EQ(SEDIMENT_ROWS.values.extent2(), 4) << "a column per node";
    SedXsRecord xs;
    xs.node = 3;
    xs.bed_low = 101.5, xs.bed_low_initial = 100;
    xs.d50_cover = 0.25, xs.d50_surface = 0.5, xs.d50_inactive = 0.75;
    for (int k = 1; k <= 20; ++k) {
        xs.out(k) = 100 + k;
        xs.change(k) = 200 + k;
        xs.cover(k) = 300 + k;
        xs.prev_surface(k) = 400 + k;
        xs.prev_inactive(k) = 500 + k;
    }
    SED_SEG_HDF_PACK(xs);
    SED_EXNER5_HDF_PACK(xs);
    SedXsRecord beyond = xs;
    beyond.node = 5;
    SED_SEG_HDF_PACK(beyond);
    SED_EXNER5_HDF_PACK(beyond);

    const HdfEngineValues v = sediment_output_values();
    const float want[5] = {101.5f, 1.5f, 0.25f, 0.5f, 0.75f};
    for (int j = 1; j <= 5; ++j) {
        EXPECT_EQ(v.sediment.value(j, 3), want[j - 1]) << j;
        EXPECT_EQ(v.sediment.value(j, 2), 0.0f) << "a node no section wrote";
    }
    EXPECT_EQ(v.sediment.value(1, 5), NO_VALUE);
    ASSERT_EQ(v.grain_classes, 20);
    for (int g = 1; g <= 20; ++g)
        for (int j = 1; j <= 5; ++j)
            EXPECT_EQ(v.gradation.value((j - 1) * v.grain_classes + g, 3), float(100 * j + g))
                << "class " << g << " variable " << j;
    SEDIMENT_ROWS_CLEAR();
    EXPECT_EQ(sediment_output_values().sediment.value(1, 3), 0.0f) << "an increment starts at 0";
}

} // namespace
