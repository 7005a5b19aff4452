/*
 * Restores results already in the steady results file into the records a computation works with,
 * and in one case changes such a record in place. Each function finds a node's block with
 * RESULTS_FIRST_RECORD and then reads at fixed offsets from it, so the offsets and value positions
 * here must match those used when the records were written. The two culvert readers divide one
 * block: O_CUV takes the node's head records and O_CLV the group records that follow them. Flags
 * travel as packed words and are unpacked into a flag set for the caller.
 */
#include "results/read_back.hpp"

#include "results/results_file.hpp"
#include "results/structure_writers.hpp"
#include "runtime/units.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/structure_records.hpp"

#include <cmath>
#include <sstream>
#include <string>

namespace {

// An integer the results file holds as a real (truncated), checked against the room it
// indexes.
int count_from_file(float v, int max, const char* what, std::int64_t rec) {
    // The negated test also rejects NaN, which fails every comparison. The upper bound is max + 1
    // because the fraction is dropped: with max = 3, 3.9 passes and gives 3, while 4.0 is refused.
    if (!(v >= 0.0f) || v >= float(max) + 1.0f)
        mwr_fatal({std::string("The steady results file holds ") + what + " " + std::to_string(v) +
                       " at record " + std::to_string(rec),
                   rt::unit_file_name(RESULTS_UNIT),
                   "At most " + std::to_string(max) + " are possible."});
    return static_cast<int>(v);
}

} // namespace

// Reads through the status call, so a failed read becomes a pair of unset stations that the caller
// can test for.
void O_ENCR(const JobControl& job, const NodeRecord& node, Real& left, Real& right) {
    ResultRecord r;
    const std::int64_t rec = RESULTS_FIRST_RECORD(job, node.result_offset) + 8;
    if (results_read_status(RESULTS_UNIT, rec, r) != 0) {
        left = UNSET;
        right = UNSET;
        return;
    }
    left = r.get_r4(3);
    right = r.get_r4(4);
}

void O_ICE(const JobControl& job, const NodeRecord& node, Real& result) {
    const std::int64_t rec = RESULTS_FIRST_RECORD(job, node.result_offset) + 3;
    result = results_read(RESULTS_UNIT, rec).get_r4(4);
}

// Record 0 is read, changed and written back whole. Unpacking the stored flags before setting the
// new one keeps the warnings that are already there.
void O_SPLIT_XS(const JobControl& job, const NodeRecord& node, int warning) {
    const std::int64_t F = RESULTS_FIRST_RECORD(job, node.result_offset);
    const ResultRecord old = results_read(RESULTS_UNIT, F);
    MSG_FLAGS flags;
    unpack_flag_words(get_flag_words(old), flags);
    flags.warning(warning) = FLAG_ON;
    FlagWords words;
    pack_flag_words(flags, words);
    // The second error word carries no flags; it keeps what was stored.
    words(FW::ERROR_2) = old.get_i4(7 + FW::ERROR_2);

    ResultRecord r;
    r.i4(1, node.type);
    r.text(2, node.station.view());
    // Copied as raw bits, so these values return unchanged whatever type they hold.
    for (int k = 4; k <= 7; ++k) r.bits(k, old.get_bits(k));
    put_flag_words(r, words);
    r.bits(16, old.get_bits(16));
    results_write(RESULTS_UNIT, F, r);
}

void O_CUV(const JobControl& job, int /*spare*/, const NodeRecord& node, CulvertResult& clv,
           WeirResult& weir, MSG_FLAGS& flags) {
    const int unit = RESULTS_UNIT;
    const std::int64_t F = RESULTS_FIRST_RECORD(job, node.result_offset);

    clv.FLAGS = get_flag_words(results_read(unit, F));

    const ResultRecord r1 = results_read(unit, F + 1);
    // Weir result indices in the order the file stores them: value 1 of the record is the flow,
    // value 2 the length, and so on.
    static constexpr int order[8] = {WR::Q,        WR::LENGTH,    WR::STA_L,       WR::STA_R,
                                     WR::HEAD_MAX, WR::HEAD_MEAN, WR::SUBMERGENCE, WR::LENGTH_HEAD};
    for (int k = 1; k <= 8; ++k) weir.R(order[k - 1]) = r1.get_r4(k);
    clv.WEIR_CREST = r1.get_r4(9);
    for (int k = 1; k <= 3; ++k) clv.NODE_REALS(k) = r1.get_r4(9 + k);

    const ResultRecord r2 = results_read(unit, F + 2);
    clv.N_GROUPS = count_from_file(r2.get_r4(1), CULVERT_GROUPS, "a culvert group count", F + 2);
    clv.Q = r2.get_r4(2);
    clv.RESULT_US_EG = r2.get_r4(3);
    clv.ANSWER_EG = r2.get_r4(4);
    clv.WS_DIFF = r2.get_r4(6);
    clv.EG_DIFF = r2.get_r4(7);
    clv.US_INSIDE_WS = r2.get_r4(11);
    clv.DS_INSIDE_WS = r2.get_r4(12);
    clv.US_INSIDE_EG = r2.get_r4(13);
    clv.DS_INSIDE_EG = r2.get_r4(14);
    clv.MAX_INLET_GROUP =
        count_from_file(r2.get_r4(15), CULVERT_GROUPS, "a culvert group number", F + 2);

    const ResultRecord r3 = results_read(unit, F + 3);
    clv.US_EG = r3.get_r4(1);
    clv.DS_EG = r3.get_r4(2);
    clv.US_WS = r3.get_r4(3);
    clv.DS_WS = r3.get_r4(4);

    // A stored weir flow of 3.0e38 or more counts as no value, and the whole flow goes to the
    // culvert. Otherwise the weir's share is taken off: a total of 500 with 120 over the weir
    // leaves 380 and sets WEIR_FLOW, while a weir flow of 0 leaves 500 and clears it.
    const Real weir_q = weir.R(WR::Q);
    if (weir_q >= static_cast<Real>(3.0e38)) {
        clv.Q_CULVERT = clv.Q;
        clv.WEIR_FLOW = false;
    } else {
        clv.Q_CULVERT = clv.Q - weir_q;
        clv.WEIR_FLOW = weir_q > 0;
    }
    unpack_flag_words(clv.FLAGS, flags);
}

void O_CLV(const JobControl& job, const NodeRecord& node, const ClvRecord& barrel,
           CulvertGroupComp& profile, CulvertGroupResult& group, MSG_FLAGS& group_flags) {
    const int unit = RESULTS_UNIT;
    // The group records start right after the node's head records.
    const std::int64_t G = RESULTS_FIRST_RECORD(job, node.result_offset) + CULVERT_HEAD_RECORDS;

    const ResultRecord g0 = results_read(unit, G);
    group.NAME = g0.get_text(2, 12);
    group.FLAGS = get_flag_words(g0);

    const ResultRecord g1 = results_read(unit, G + 1);
    group.Q = g1.get_r4(1);
    group.Q_BARREL = g1.get_r4(2);
    group.US_EG = g1.get_r4(3);
    group.SPARE = g1.get_r4(4);
    group.IC_EG = g1.get_r4(5);
    group.OC_EG = g1.get_r4(6);
    group.NORMAL_DEPTH = g1.get_r4(7);
    group.CRIT_DEPTH = g1.get_r4(8);
    group.CRIT_COMPUTED = g1.get_l4(9);
    group.INLET_V = g1.get_r4(10);
    group.OUTLET_V = g1.get_r4(11);
    group.FRICTION_LOSS = g1.get_r4(12);
    group.ENTRANCE_LOSS = g1.get_r4(13);
    group.EXIT_LOSS = g1.get_r4(14);

    const ResultRecord g2 = results_read(unit, G + 2);
    group.LENGTH_FULL = g2.get_r4(1);
    group.FULL = g2.get_l4(2);
    group.US_INVERT = g2.get_r4(4);
    group.DS_INVERT = g2.get_r4(5);
    group.INLET_INSIDE_EG = g2.get_r4(6);
    group.OUTLET_INSIDE_EG = g2.get_r4(7);
    group.INLET_WS = g2.get_r4(8);
    group.OUTLET_WS = g2.get_r4(9);

    const ResultRecord g3 = results_read(unit, G + 3);
    const ResultRecord g4 = results_read(unit, G + 4);
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        group.WS(k) = g3.get_r4(k);
        group.EG(k) = g4.get_r4(k);
    }

    // The stored profile as depths above the barrel invert at the 16 stations, 0, L/15, ...,
    // L from the outlet.
    auto depth = [](Real ws, Real invert) {
        // An unset level or invert gives an unset depth, not a difference taken with the marker
        // value.
        return below_unset(ws) && below_unset(invert) ? ws - invert : UNSET;
    };
    const Real L = barrel.F.length;
    // Point 1 lies at the outlet and pairs with DS_INVERT, point 16 at x = L with US_INVERT. With
    // L = 150, point 4 is at x = 30.
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        const Real x = L * Real(k - 1) / Real(BARREL_POINTS - 1);
        Real invert = 0;
        INTRPT(0, L, x, group.DS_INVERT, group.US_INVERT, invert);
        profile.DEPTH(k) = depth(group.WS(k), invert);
    }
    profile.INLET_DEPTH = depth(group.INLET_WS, group.US_INVERT);
    profile.OUTLET_DEPTH = depth(group.OUTLET_WS, group.DS_INVERT);
    // A group without barrels in use carries nothing through each of them.
    profile.Q_BARREL =
        barrel.F.n_barrel_use > 0 && below_unset(group.Q) ? group.Q / barrel.F.n_barrel_use : 0;
    // These come from the group result, so it has to be filled first.
    profile.IC_EG = group.IC_EG;
    profile.OC_EG = group.OC_EG;
    profile.INLET_INSIDE_EG = group.INLET_INSIDE_EG;
    profile.OUTLET_INSIDE_EG = group.OUTLET_INSIDE_EG;
    profile.NORMAL_DEPTH = group.NORMAL_DEPTH;
    profile.FRICTION_LOSS = group.FRICTION_LOSS;
    profile.ENTRANCE_LOSS = group.ENTRANCE_LOSS;
    profile.EXIT_LOSS = group.EXIT_LOSS;
    profile.LENGTH_FULL = group.LENGTH_FULL;
    // The barrel count comes from the barrel's own description, not from the file.
    group.BARRELS = barrel.F.n_barrel_use;
    profile.READ_BACK = true;

    unpack_flag_words(group.FLAGS, group_flags);
}
