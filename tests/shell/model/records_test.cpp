// Record layouts of the model data: the counts of reals and 4-byte words that the stores fix,
// in the build's real width, and whole-record copies by assignment.
#include "output/mod_hdf_output.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

namespace {

// The real and word part of a structure record (its typed part F comes on top).
template <class T> constexpr std::size_t rw_bytes() {
    return sizeof(T::R) + sizeof(T::W);
}

struct Counts {
    const char* name;
    std::size_t size;
    long reals;
    long words;
};

TEST(Records, SizesMatchTheirCountsOfRealsAndWords) {
    const Counts table[] = {
        {"IB_DATA", rw_bytes<IbRecord>(), 40, 72},
        {"BR_DATA", rw_bytes<BrRecord>(), 37, 40},
        {"IW_DATA", rw_bytes<IwRecord>(), 846, 406},
        {"LW_DATA", rw_bytes<LwRecord>(), 6143, 1564},
        {"CLV_GRP_DATA", rw_bytes<ClvGrpRecord>(), 853, 396},
        {"CLV_DATA", rw_bytes<ClvRecord>(), 75, 16},
        {"CLV_SHAPE_DATA", sizeof(ClvShapeRecord), 501, 0},
        {"STO_DATA", sizeof(StoRecord), 411, 1610},
        {"PUMP_DATA", rw_bytes<PumpRecord>(), 1029, 924},
        {"RC_FAMILY_DATA", sizeof(RcFamilyRecord), 45069, 22688},
        {"WEIR_DATA", sizeof(WeirRecord), 13, 6},
        {"junction", sizeof(JunctionRecord), 55, 39},
        {"per-section profile record", sizeof(WsProfRecord), 23, 14},
        {"XS_LEVEE", sizeof(LeveeRecord), 8, 4},
        {"XS_INEFF", sizeof(IneffRecord), 30, 12},
        {"XS_PILOT", sizeof(PilotRecord), 4, 2},
        {"XS_ICE", sizeof(IceRecord), 16, 8},
        {"CURVE_100_TBL", sizeof(Curve100Record), 201, 0},
        {"DEBRIS_TBL", sizeof(DebrisRecord), 626, 2},
        {"hydraulic-properties block", sizeof(XS_HYD_STATE), 36, 0},
        {"node companion", sizeof(NodeCompanion), 9, 0},
        {"storage-area result", sizeof(TovStore), 246, 0},
    };
    // An odd number of words after 8-byte reals leaves 4 bytes of padding at the end.
    for (const Counts& c : table) {
        const std::size_t data = c.reals * sizeof(Real) + c.words * 4;
        EXPECT_EQ(c.size, (data + sizeof(Real) - 1) / sizeof(Real) * sizeof(Real)) << c.name;
    }
}

TEST(Records, StorageAreaConnectionListHoldsTwoHundredSlots) {
    StoRecord s;
    EXPECT_EQ(s.CON.size(), NCON_STORE_MAX);
    EXPECT_EQ(NCON_STORE_MAX, 200);
}

// Fills every byte of a record with a pattern, copies it by assignment and checks that the
// copy holds every byte: the last word of a record must come along in both real widths.
template <class R> void expect_whole_copy(std::size_t data_bytes = sizeof(R)) {
    auto* a = new R;
    auto* b = new R;
    auto* pa = reinterpret_cast<unsigned char*>(a);
    for (std::size_t i = 0; i < sizeof(R); ++i) pa[i] = static_cast<unsigned char>(i * 7 + 3);
    *b = *a;
    EXPECT_EQ(std::memcmp(a, b, data_bytes), 0) << typeid(R).name();
    delete a;
    delete b;
}

TEST(Records, WholeRecordCopiesTakeEveryWord) {
    expect_whole_copy<IwRecord>();
    expect_whole_copy<LwRecord>();
    expect_whole_copy<ClvGrpRecord>();
    expect_whole_copy<PumpRecord>();
    expect_whole_copy<WsProfRecord>();
    expect_whole_copy<JunctionRecord>(55 * sizeof(Real) + 39 * 4);
    expect_whole_copy<WeirRecord>();
    expect_whole_copy<IbRecord>();
}

TEST(Records, JobControlCopyKeepsTheRealAndTheTitle) {
    JobControl a;
    for (int f = 1; f <= JC::FIELDS; ++f) a.word(f) = 1000 + f;
    a.run_time = static_cast<Real>(12.345678901234);
    a.title12 = "TWELVE CHARS";
    JobControl b;
    b = a;
    EXPECT_EQ(b.word(JC::FIELDS), 1000 + JC::FIELDS);
    EXPECT_EQ(b.run_time, a.run_time);
    EXPECT_EQ(b.title12, a.title12);
}

TEST(Records, TextsHeldInWordsRoundTrip) {
    RealWordRecord<75, 16> c;
    set_words_text(c.W, 5, Text<12>("CULVERT #1"));
    EXPECT_EQ(words_text<12>(c.W, 5), Text<12>("CULVERT #1"));
    EXPECT_EQ(c.W(4), 0);
    EXPECT_EQ(c.W(8), 0);
}

} // namespace
