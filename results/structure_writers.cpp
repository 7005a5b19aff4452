/*
 * Turns the solved results of a structure node into its block of fixed-layout records. Each writer
 * starts with a record 0 that identifies the node and follows it with summary records; gates,
 * culvert groups and pumps then get records of their own, placed by the first record number and
 * the counts before them. Shared builders keep weir, gate and culvert-group data in the same
 * positions for each structure that has them. The culvert writer also depends on earlier calls:
 * for a stored answer it reads back a record already in the file and updates it.
 */
#include "results/structure_writers.hpp"

#include "results/results_file.hpp"
#include "results/storage_areas.hpp"

namespace {

// Record 0 of a structure: type, station, profile number and the structure's flag words.
// Values 6 and 16 have no meaning at a structure and carry "no value".
ResultRecord structure_record_0(int profile, const NodeRecord& node, const FlagWords& flags) {
    ResultRecord r;
    r.i4(1, node.type);
    r.text(2, node.station.view());
    // Values 2 and 3 are left to the station text, so the unset range starts at 4.
    r.unset(4, 6);
    r.r4(7, Real(profile));
    put_flag_words(r, flags);
    r.unset(16, 16);
    return r;
}

// The weir block: total flow, crest length, left and right crest stations, maximum and mean
// head, submergence and flow area.
void weir_block(ResultRecord& r, const WeirResult& w) {
    // The table maps record position to weir result, so its order is the file layout: changing it
    // moves values in the bridge, culvert and inline records alike. Callers add their own values
    // from position 9 on.
    static constexpr int order[8] = {WR::Q,        WR::LENGTH,    WR::STA_L,       WR::STA_R,
                                     WR::HEAD_MAX, WR::HEAD_MEAN, WR::SUBMERGENCE, WR::LENGTH_HEAD};
    for (int k = 1; k <= 8; ++k) r.r4(k, w.R(order[k - 1]));
}

// Group record 0 of a culvert group: type, name, profile number and the group's flags.
ResultRecord group_record_0(int profile, const NodeRecord& node, const CulvertGroupResult& g) {
    ResultRecord r;
    r.i4(1, node.type);
    r.text(2, g.NAME.view());
    // The unset range starts one value later than in a structure's record 0, because a group name
    // may reach into value 4.
    r.unset(5, 6);
    r.r4(7, Real(profile));
    put_flag_words(r, g.FLAGS);
    return r;
}

// Group records 1-4: flows, energies and losses; barrel ends; water surface and energy along
// the barrel.
void write_group_records_1_4(int unit, std::int64_t g0, const CulvertGroupResult& g) {
    ResultRecord r1;
    r1.r4(1, g.Q);
    r1.r4(2, g.Q_BARREL);
    r1.r4(3, g.US_EG);
    r1.r4(4, g.SPARE);
    r1.r4(5, g.IC_EG);
    r1.r4(6, g.OC_EG);
    r1.r4(7, g.NORMAL_DEPTH);
    r1.r4(8, g.CRIT_DEPTH);
    // Logicals sit among the reals at fixed positions, so a reader has to know the type of each
    // position as well as its meaning.
    r1.l4(9, bool(g.CRIT_COMPUTED));
    r1.r4(10, g.INLET_V);
    r1.r4(11, g.OUTLET_V);
    r1.r4(12, g.FRICTION_LOSS);
    r1.r4(13, g.ENTRANCE_LOSS);
    r1.r4(14, g.EXIT_LOSS);
    r1.r4(15, g.INLET_AREA);
    r1.r4(16, g.OUTLET_AREA);
    results_write(unit, g0 + 1, r1);

    ResultRecord r2;
    r2.r4(1, g.LENGTH_FULL);
    r2.l4(2, bool(g.FULL));
    r2.r4(3, g.BLOCKED_DEPTH);
    r2.r4(4, g.US_INPUT_INVERT);
    r2.r4(5, g.DS_INPUT_INVERT);
    r2.r4(6, g.INLET_INSIDE_EG);
    r2.r4(7, g.OUTLET_INSIDE_EG);
    r2.r4(8, g.INLET_WS);
    r2.r4(9, g.OUTLET_WS);
    // The barrel count is stored as a real, so 3 barrels go out as 3.0.
    r2.r4(10, Real(g.BARRELS));
    r2.l4(11, bool(g.INLET_SUBMERGED));
    r2.l4(12, bool(g.OUTLET_SUBMERGED));
    r2.r4(13, g.LENGTH);
    r2.r4(14, g.N_INLET);
    r2.r4(15, g.N_OUTLET);
    results_write(unit, g0 + 2, r2);

    ResultRecord r3, r4;
    // Both profiles use the same point index, so value k of record 3 and value k of record 4
    // belong to the same place along the barrel. One record holds a whole profile, which limits
    // BARREL_POINTS to the values of a record.
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        r3.r4(k, g.WS(k));
        r4.r4(k, g.EG(k));
    }
    results_write(unit, g0 + 3, r3);
    results_write(unit, g0 + 4, r4);
}

// A gate-group record of an inline or lateral structure: flow, name, a group value, a group
// count and four further values.
ResultRecord gate_record(const GateResult& g, bool gates) {
    ResultRecord r;
    r.text(2, g.name.view());
    // The name is written in either case. Without gates the flow and the group values are marked
    // as no value, so that a reader does not take them for real zeros.
    if (gates) {
        r.r4(1, g.R(1));
        r.r4(5, g.R(2));
        r.r4(6, Real(g.n(1)));
        for (int k = 1; k <= 4; ++k) r.r4(6 + k, g.R2(k));
    } else {
        r.unset(1, 1);
        r.unset(5, 9);
    }
    return r;
}

} // namespace

void OP_W_BR(int unit, int profile, std::int64_t first, const NodeRecord& node,
             const MiscOutput& /*d*/, const BridgeResult& br, const WeirResult& weir) {
    results_write(unit, first, structure_record_0(profile, node, br.node_flags));
    // The bridge result keeps its logicals as raw words; this turns word k into a true or false
    // value for the record.
    auto flag = [&](int k) { return word_is_true(br.w16c(k)); };

    ResultRecord r1;
    // The weir values are written whether or not the bridge has a weir; value 5 of the next record
    // tells a reader if one is present.
    weir_block(r1, weir);
    r1.r4(9, br.R(BR::WEIR_MIN_ELEVATION));
    r1.r4(10, br.R(BR::LENGTH_UPSTREAM));
    r1.r4(11, br.R(BR::LENGTH_BRIDGE));
    r1.r4(12, br.R(BR::LENGTH_DOWNSTREAM));
    results_write(unit, first + 1, r1);

    ResultRecord r2;
    r2.r4(1, Real(br.method));
    r2.l4(2, flag(BR::YARNELL_DONE));
    r2.l4(3, flag(BR::CONTRACTED_DONE));
    r2.l4(4, flag(BR::PRESSURE_DONE));
    r2.l4(5, flag(BR::WEIR_PRESENT));
    r2.l4(6, flag(BR::MOMENTUM_DONE));
    r2.r4(7, br.R(BR::PRESSURE_MIN_ELEVATION));
    r2.r4(8, br.R(BR::DROP));
    r2.r4(9, br.R(BR::ENERGY_LOSS));
    r2.r4(10, br.R(BR::TOTAL_Q));
    r2.r4(11, br.R(BR::FINAL_WS));
    r2.r4(12, br.R(BR::FINAL_EG));
    r2.r4(13, br.R(BR::NET_AREA));
    r2.l4(14, flag(BR::SLUICE));
    r2.r4(15, br.R(BR::CONTRACTED_CD));
    r2.r4(16, br.R(BR::OPENING_VELOCITY));
    results_write(unit, first + 2, r2);

    // Each method's answer at the upstream cross section, and the final method's opening flow.
    ResultRecord r3;
    // Water surfaces fill the first METHODS positions and energies the next METHODS, in the same
    // method order. Position 15 stays free for the opening flow only while METHODS is at most 7.
    for (int m = 1; m <= BR::METHODS; ++m) {
        r3.r4(m, br.R(BR::METHOD_WS + m - 1));
        r3.r4(BR::METHODS + m, br.R(BR::METHOD_EG + m - 1));
    }
    // The method number is range-checked because it indexes the opening flows: method 3 reads
    // OPENING_Q + 2, while a number outside 1 to METHODS gives the no-value instead of reading a
    // neighbouring field.
    r3.r4(15,
          br.method >= 1 && br.method <= BR::METHODS ? br.R(BR::OPENING_Q + br.method - 1) : UNSET);
    results_write(unit, first + 3, r3);
}

void OP_W_CLV(int unit, int profile, std::int64_t first, const NodeRecord& node,
              const MiscOutput& /*d*/, const OutputControl& ctrl, const CulvertResult& clv,
              const Fix1<CulvertGroupResult, CULVERT_GROUPS>& groups, const WeirResult& weir) {
    if (ctl(ctrl, OC::NO_RECORDS)) return;
    const bool stored = clv.STORED_ANSWER == 1;
    if (stored) {
        // An earlier pass of this profile wrote the node: only the differences change.
        ResultRecord r2 = results_read(unit, first + 2);
        // The record was read back first so that its other values survive the rewrite. Records 0
        // and 1 and the groups' records 1-4 are also left as the earlier pass wrote them.
        r2.r4(6, clv.WS_DIFF);
        r2.r4(7, clv.EG_DIFF);
        results_write(unit, first + 2, r2);
    } else {
        results_write(unit, first, structure_record_0(profile, node, clv.FLAGS));
        ResultRecord r1;
        weir_block(r1, weir);
        r1.r4(9, clv.WEIR_CREST);
        for (int k = 1; k <= 3; ++k) r1.r4(9 + k, clv.NODE_REALS(k));
        for (int k = 1; k <= 2; ++k) r1.r4(12 + k, clv.NODE_REALS_2(k));
        results_write(unit, first + 1, r1);

        ResultRecord r2;
        r2.r4(1, Real(clv.N_GROUPS));
        r2.r4(2, clv.Q);
        r2.r4(3, clv.RESULT_US_EG);
        r2.r4(4, clv.ANSWER_EG);
        r2.unset(5, 5);
        r2.r4(6, clv.WS_DIFF);
        r2.r4(7, clv.EG_DIFF);
        r2.unset(8, 10);
        r2.r4(11, clv.US_INSIDE_WS);
        r2.r4(12, clv.DS_INSIDE_WS);
        r2.r4(13, clv.US_INSIDE_EG);
        r2.r4(14, clv.DS_INSIDE_EG);
        r2.r4(15, Real(clv.MAX_INLET_GROUP));
        results_write(unit, first + 2, r2);
    }

    // Written on both paths, so the bounding energies and water surfaces follow the latest pass
    // even when the answer itself is a stored one.
    ResultRecord r3;
    r3.r4(1, clv.US_EG);
    r3.r4(2, clv.DS_EG);
    r3.r4(3, clv.US_WS);
    r3.r4(4, clv.DS_WS);
    results_write(unit, first + 3, r3);

    for (int g = 1; g <= clv.N_GROUPS; ++g) {
        // Groups lie one after another behind the four head records, five records each: group 1
        // starts at first + 4 and group 2 at first + 9. N_GROUPS must not exceed CULVERT_GROUPS,
        // the size of the groups array.
        const std::int64_t g0 = first + CULVERT_HEAD_RECORDS + CULVERT_GROUP_RECORDS * (g - 1);
        results_write(unit, g0, group_record_0(profile, node, groups(g)));
        // For a stored answer only the group's record 0 is renewed, which brings its flags up to
        // date.
        if (!stored) write_group_records_1_4(unit, g0, groups(g));
    }
}

void OP_W_IB(int unit, int profile, std::int64_t first, const NodeRecord& node,
             const MiscOutput& /*d*/, const IbResult& ib) {
    results_write(unit, first, structure_record_0(profile, node, ib.FLAGS));
    ResultRecord r1;
    // The opening count goes out as an integer, but INT_2 below as a real, so the two must be read
    // back differently.
    r1.i4(1, ib.OPENINGS);
    r1.r4(2, ib.Q);
    r1.r4(3, Real(ib.INT_2));
    r1.unset(4, 9);
    results_write(unit, first + 1, r1);
    // Set 1 goes to first + 2 and set 2 to first + 3, each with its integers in values 1-7 and its
    // reals in values 8-13.
    for (int set = 1; set <= 2; ++set) {
        const Fix1<std::int32_t, 7>& ints = set == 1 ? ib.INT_SET_1 : ib.INT_SET_2;
        const Fix1<Real, 6>& reals = set == 1 ? ib.REAL_SET_1 : ib.REAL_SET_2;
        ResultRecord r;
        for (int k = 1; k <= 7; ++k) r.i4(k, ints(k));
        for (int k = 1; k <= 6; ++k) r.r4(7 + k, reals(k));
        results_write(unit, first + 1 + set, r);
    }
}

void OP_W_WI(int unit, int profile, std::int64_t first, const NodeRecord& node,
             const MiscOutput& /*d*/, const InlineResult& wi, const WeirResult& weir) {
    results_write(unit, first, structure_record_0(profile, node, wi.flags));
    // The 19 summary values in order, and the five summary words as logicals.
    auto value = [&](int k) { return k <= 6 ? wi.sum_a(k) : wi.sum_b(k - 6); };
    auto logical = [&](int k) { return word_is_true(wi.sum_n(k)); };

    ResultRecord r1;
    weir_block(r1, weir);
    for (int k = 1; k <= 4; ++k) r1.r4(8 + k, value(k));
    results_write(unit, first + 1, r1);

    ResultRecord r2;
    r2.unset(1, 3);
    // These are summary values 5-8, which cross from sum_a to sum_b: k = 3 asks for value 7, which
    // is sum_b(1), and puts it at position 6.
    for (int k = 1; k <= 4; ++k) r2.r4(3 + k, value(4 + k));
    r2.l4(8, logical(1));
    r2.l4(9, logical(2));
    r2.r4(10, Real(wi.n_gate));
    for (int k = 1; k <= 4; ++k) r2.r4(10 + k, value(8 + k));
    r2.l4(15, logical(3));
    r2.r4(16, value(13));
    results_write(unit, first + 2, r2);

    ResultRecord r3;
    // Summary values 14-19 end the series; the last one is sum_b(13).
    for (int k = 1; k <= 6; ++k) r3.r4(k, value(13 + k));
    r3.l4(7, logical(4));
    r3.l4(8, logical(5));
    results_write(unit, first + 3, r3);

    // The flag does not decide whether gate records are written, only what they hold: with it off,
    // each of the n_gate records still carries its group's name.
    const bool gates = logical(INLINE_GATES_FLAG);
    for (int g = 1; g <= wi.n_gate; ++g)
        results_write(unit, first + 3 + g, gate_record(wi.gate(g), gates));
}

void OP_W_WL(int unit, int profile, std::int64_t first, const NodeRecord& node,
             const MiscOutput& /*d*/, const LateralResult& wl) {
    // A lateral structure's record 0 has no profile number, and nothing after its flags.
    ResultRecord r0;
    r0.i4(1, node.type);
    r0.text(2, node.station.view());
    r0.unset(4, 7);
    put_flag_words(r0, wl.FLAGS);
    results_write(unit, first, r0);

    // The two tables and the culvert count at 14 cover positions 1-16 once each. The reals skip
    // the logicals' places, so VALUE(10) lands at position 11.
    static constexpr int rec1_value_pos[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 15};
    static constexpr int rec1_logical_pos[3] = {10, 13, 16};
    ResultRecord r1;
    for (int k = 1; k <= 12; ++k) r1.r4(rec1_value_pos[k - 1], wl.VALUE(k));
    for (int k = 1; k <= 3; ++k) r1.l4(rec1_logical_pos[k - 1], bool(wl.LOGICAL(k)));
    r1.r4(14, Real(wl.N_CULVERT));
    results_write(unit, first + 1, r1);

    ResultRecord r2;
    r2.unset(1, 3);
    for (int k = 1; k <= 4; ++k) r2.r4(3 + k, wl.VALUE(12 + k));
    r2.l4(8, bool(wl.LOGICAL(4)));
    r2.l4(9, bool(wl.LOGICAL(5)));
    r2.r4(10, Real(wl.N_GATE));
    // The value numbering runs on through the records: 1-12 in record 1, 13-22 here and 23-28 in
    // record 3.
    for (int k = 1; k <= 6; ++k) r2.r4(10 + k, wl.VALUE(16 + k));
    results_write(unit, first + 2, r2);

    ResultRecord r3;
    for (int k = 1; k <= 6; ++k) r3.r4(k, wl.VALUE(22 + k));
    r3.l4(7, bool(wl.LOGICAL(6)));
    r3.l4(8, bool(wl.LOGICAL(7)));
    results_write(unit, first + 3, r3);

    // Unlike at an inline structure, no gate record is written at all when the flag is off.
    if (bool(wl.LOGICAL(LATERAL_GATES_FLAG)))
        for (int g = 1; g <= wl.N_GATE; ++g)
            results_write(unit, first + 3 + g, gate_record(wl.GATE(g), true));
    if (bool(wl.LOGICAL(LATERAL_CULVERT_FLAG))) {
        for (int g = 1; g <= wl.N_CULVERT; ++g) {
            // The gate count shifts the culvert groups whether or not the gate records were
            // written. With 3 gates, which take first + 4 to first + 6, group 1 starts at first +
            // 7 and group 2 at first + 12.
            const std::int64_t g0 =
                first + CULVERT_HEAD_RECORDS + wl.N_GATE + CULVERT_GROUP_RECORDS * (g - 1);
            results_write(unit, g0, group_record_0(profile, node, wl.CULVERT(g)));
            write_group_records_1_4(unit, g0, wl.CULVERT(g));
        }
    }
}

void OP_W_PUMP(int unit, int profile, std::int64_t first, const NodeRecord& node,
               const MiscOutput& /*d*/, const PumpResult& pump) {
    results_write(unit, first, structure_record_0(profile, node, pump.FLAGS));
    ResultRecord r1;
    r1.r4(1, pump.Q_TOTAL);
    r1.r4(2, Real(pump.N_PUMPS));
    r1.r4(3, pump.WS_INTAKE);
    r1.r4(4, pump.WS_DELIVERY);
    r1.r4(5, pump.HEAD);
    results_write(unit, first + 1, r1);
    // Pump k has its record at first + 1 + k, so the first one follows the summary directly; with
    // no pumps the block ends after two records.
    for (int k = 1; k <= pump.N_PUMPS; ++k) {
        ResultRecord r;
        r.text(1, pump.NAME(k).view());
        r.r4(5, pump.Q(k));
        results_write(unit, first + 1 + k, r);
    }
}

void OP_W_STO(int unit, int profile, std::int64_t first, const NodeRecord& node,
              const MiscOutput& /*d*/, const StoRecord& sto) {
    // Default flag words keep record 0 in the layout shared with the other structures.
    results_write(unit, first, structure_record_0(profile, node, FlagWords{}));

    ResultRecord r1;
    // STORE_OUT sets the water surface, volume and flow totals in the record before it starts the
    // output, so they are up to date here.
    r1.r4(1, sto.R(STO_OUT::BOTTOM));
    r1.r4(2, sto.R(STO_OUT::WSEL));
    r1.r4(3, sto.R(STO_OUT::AREA));
    r1.r4(4, sto.R(STO_OUT::VOLUME));
    r1.r4(5, sto.R(STO_OUT::INFLOW));
    r1.r4(6, sto.R(STO_OUT::OUTFLOW));
    r1.r4(7, sto.R(STO_OUT::NET_FLOW));
    results_write(unit, first + 1, r1);

    // Only the first 25 connections are reported; all of them count in the totals.
    ResultRecord flows_a, flows_b;
    // The loops do not look at NCON: positions past the last connection carry whatever their slots
    // hold. With 16 values to a record, connection 17 becomes value 1 of the second one.
    for (int k = 1; k <= RESULTS_VALUES; ++k) flows_a.r4(k, sto.R(STO_OUT::CONN_FLOW + k - 1));
    for (int k = RESULTS_VALUES + 1; k <= STO_CONNECTIONS_REPORTED; ++k)
        flows_b.r4(k - RESULTS_VALUES, sto.R(STO_OUT::CONN_FLOW + k - 1));
    results_write(unit, first + 2, flows_a);
    results_write(unit, first + 3, flows_b);

    // The condition rounds the record count up. With 4 names to a record, 25 connections need 7
    // records, first + 4 to first + 10, which completes the 11 of STO_RECORDS; the last holds
    // connection 25 alone, hence the break below.
    for (int rec = 0; rec * RESULTS_NAMES_PER_RECORD < STO_CONNECTIONS_REPORTED; ++rec) {
        ResultRecord r;
        for (int k = 0; k < RESULTS_NAMES_PER_RECORD; ++k) {
            const int c = rec * RESULTS_NAMES_PER_RECORD + k + 1;
            if (c > STO_CONNECTIONS_REPORTED) break;
            r.text(1 + 4 * k, sto.CON(c).label.view());
        }
        results_write(unit, first + 4 + rec, r);
    }
}
