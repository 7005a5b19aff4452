// The report line of a step whose iterations ran out, and the decimals of its change.
#include "unsteady/run/step_results.hpp"

#include <gtest/gtest.h>

TEST(StepResults, DecimalsOfTheShownChangeFollowTheTolerance) {
    const std::pair<float, int> cases[] = {{2.0f, 1},  {1.0f, 1},  {0.5f, 2},   {0.1f, 2},
                                           {0.05f, 3}, {0.01f, 3}, {0.005f, 4}, {0.0f, 4}};
    for (const auto& [tol, d] : cases) EXPECT_EQ(change_decimals(tol), d) << tol;
}

TEST(StepResults, LargestErrorLineNamesTheCrossSectionOrTheStorageArea) {
    LargestChanges c;
    c.river = "Main";
    c.reach = "Upper";
    c.station = "1200";
    c.xs_wsel = 100.0f;
    c.xs_change = 0.25f;
    c.sa_name = "Pond";
    c.sa_stage = 50.5f;
    c.sa_change = 0.125f;
    // A cross-section change beyond its tolerance names the cross section.
    EXPECT_EQ(largest_error_line(c, 0.1f, 0.05f, 1.0f),
              "Main            \tUpper           \t1200    \t  100.00\t    0.25");
    // Within it, with storage areas, the storage area with the smaller tolerance's decimals.
    c.has_storage = true;
    c.xs_change = 0.05f;
    EXPECT_EQ(largest_error_line(c, 0.1f, 0.05f, 1.0f),
              "SA \t\tPond            \t   50.50\t   0.125");
    // Metric output scales the shown values.
    c.has_storage = false;
    EXPECT_EQ(largest_error_line(c, 0.1f, 0.1f, 0.3048f),
              "Main            \tUpper           \t1200    \t   30.48\t    0.02");
}
