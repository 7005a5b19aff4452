// The energy method through a bridge against an energy balance solved in the test, and the
// walk's bookkeeping (lengths, encroachments, flows through the opening).
#include "bridge_fixture.hpp"

#include "bridge/energy_method.hpp"

#include <gtest/gtest.h>

using namespace bridge_test;

namespace {

struct EnergyCase {
    const char* name;
    double left, right; // the opening at the faces
    double q, tail;     // flow and downstream water surface
};
void PrintTo(const EnergyCase& c, std::ostream* os) {
    *os << c.name;
}

class EnergyMethod : public ::testing::TestWithParam<EnergyCase> {};

} // namespace

// With the deck far above the water the bridge is three standard steps: section 4 to the
// downstream face, through the bridge, and to section 1, each with the bridge's own lengths.
TEST_P(EnergyMethod, DeckFarAboveIsThreeStandardSteps) {
    const EnergyCase& c = GetParam();
    Geometry g;
    g.left = c.left;
    g.right = c.right;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase b(g);
    b.set_flow(Real(c.q));
    b.start_at(c.tail);
    b.run();

    const Rect chan{g.width, g.n}, opening{g.right - g.left, g.n};
    const double y3 = energy_step(opening, chan, c.q, c.tail, 0, 0, 50);
    const double y2 = energy_step(opening, opening, c.q, y3, 0, 0, 40);
    const double y1 = energy_step(chan, opening, c.q, y2, 0, 0, 50);
    EXPECT_EQ(b.out->method, BM::ENERGY);
    EXPECT_NEAR(final_ws(*b.out, 3), y3, 0.005);
    EXPECT_NEAR(final_ws(*b.out, 2), y2, 0.005);
    EXPECT_NEAR(final_ws(*b.out, 1), y1, 0.005);
    EXPECT_NEAR(b.WSEL, y1, 0.005);
    EXPECT_NEAR(b.EG, y1 + chan.hv(c.q, y1), 0.005);
    EXPECT_FALSE(b.comp.high_flow_needed);
    // The reach lengths of the nodes are given back as the walk found them.
    EXPECT_EQ(b.nodes(2).reach_len(2), 40);
    EXPECT_EQ(b.nodes(3).reach_len(2), 50);
}

INSTANTIATE_TEST_SUITE_P(Openings, EnergyMethod,
                         ::testing::Values(EnergyCase{"full_width", 0, 100, 2000, 6},
                                           EnergyCase{"abutments", 20, 80, 2000, 6},
                                           EnergyCase{"narrow_deep", 30, 70, 1500, 8}));
