// Ice data of sections and ice jams.
#include "section_fixture.hpp"
#include "shell/model/network_records.hpp"
#include "xsection/ice_jam.hpp"

#include <gtest/gtest.h>

namespace {

using namespace xs_test;

// A section with ice in all three subsections and the given thicknesses.
void give_ice(XS_WORK& xs, Real lob, Real ch, Real rob) {
    xs.ICE.ICE_PRESENT = true;
    xs.ICE.ICE_THICK(1) = ch;
    xs.ICE.ICE_THICK(2) = lob;
    xs.ICE.ICE_THICK(3) = ch;
    xs.ICE.ICE_THICK(4) = rob;
    for (int j = 1; j <= 4; ++j) xs.ICE.ICE_N(j) = Real(0.02);
    for (int j = 1; j <= 3; ++j) xs.ICE.ICE_IN(j) = true;
}

TEST(IceGet, RestoresComputedJamAndClearsSubsectionsWithoutIce) {
    struct Case {
        const char* what;
        bool computed;
        long xs_number;
        bool ice_in_lob;
        Real expect_lob, expect_ch;
        Real expect_n_ch;
    };
    const Case cases[] = {
        {"computed jam restored", true, 2, true, Real(2.5), Real(3.5), Real(0.05)},
        {"never computed keeps the given data", false, 2, true, Real(1), Real(1), Real(0.02)},
        {"subsection without ice becomes 0", true, 2, false, Real(0), Real(3.5), Real(0.05)},
        {"no profile slot: given data", true, 7, false, Real(0), Real(1), Real(0.02)},
    };
    for (const Case& c : cases) {
        Zeroed<XS_WORK> xs;
        give_ice(*xs, 1, 1, 1);
        xs->ICE.ICE_IN(1) = c.ice_in_lob;
        xs->XS_NUMBER = static_cast<I4>(c.xs_number);
        Vec1<WsProfRecord> records(3);
        WsProfRecord& r = records(2);
        r.i(WSP::JAM_COMPUTED) = c.computed ? -1 : 0;
        for (int j = 1; j <= 4; ++j) {
            r.r(WSP::ICE_THICK + j - 1) = j == 2 ? Real(2.5) : Real(3.5);
            r.r(WSP::ICE_N + j - 1) = Real(0.05);
        }
        ICE_GET(records, *xs);
        EXPECT_EQ(xs->ICE.ICE_THICK(2), c.expect_lob) << c.what;
        EXPECT_EQ(xs->ICE.ICE_THICK(3), c.expect_ch) << c.what;
        EXPECT_EQ(xs->ICE.ICE_N(3), c.expect_n_ch) << c.what;
    }
}

} // namespace
