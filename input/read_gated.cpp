// Gated structures: inline structures and hydraulic connections solved as inline structures
// (READ_WI), their gate groups (READ_GATE), and lateral structures with their crest, section
// tables, gates, culverts and rating curve (READ_WL).
#include "input/read_gated.hpp"

#include "input/read_crossings.hpp"
#include "input/read_frame.hpp"
#include "input/read_sections.hpp"
#include "input/structure_rows.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/run_summary.hpp"

#include <string>

namespace {

// READ_WI and READ_WL walk one input unit strictly in file order, each handing gate groups to
// READ_GATE, so a read that is skipped or moved shifts what every later read takes in. The texts
// here mark the stretches of that walk: each goes with location and station into an InputBlock,
// and the reads and checks of that stretch carry it. The counters shared by all structures hand
// out the record indexes and table columns on the way.
constexpr std::string_view INLINE_HEADER_TEXT =
    " An error occured while reading the header information for an inline weir";
constexpr std::string_view INLINE_CONNECTION_TEXT =
    " An error occured while reading gate information for an inline weir";
constexpr std::string_view NAVIGATION_TEXT =
    " An error occured while reading the navigation dam info";
constexpr std::string_view TABLE_TEXT =
    " An error occured while reading the hydraulic table information";
constexpr std::string_view GATE_TEXT =
    " An error occured while reading gate information for the gated structure";
constexpr std::string_view LATERAL_HEADER_TEXT =
    " An error occured while reading the header information for a lateral weir";
constexpr std::string_view LATERAL_DATA_TEXT =
    " An error occured while reading the station/elevation data for a lateral weir";
constexpr std::string_view LATERAL_POINTER_TEXT =
    " An error occured while reading the cross section pointer data for a lateral weir";
constexpr std::string_view LATERAL_CULVERT_TEXT =
    " An error occured while reading the number of culvert groups";

// The crest of a structure whose flow does not pass over a weir.
constexpr Real NO_CREST = static_cast<Real>(3e38);

// One real per profile of the run, 10 per line.
void read_per_profile(const InputBlock& block, int unit, int nprof, Mat2<Real>& table, int column) {
    // The list refers to the table's own elements, row by profile and column by structure, so the
    // read fills the table in place. With 23 profiles the format is used three times, for records
    // of 10, 10 and 3 values.
    rt::IoList values;
    for (int p = 1; p <= nprof; ++p) values.add(table(p, column));
    input_read(block, unit, "(10F8.0)", values);
}

// A length kind names the reach length (left overbank, channel, right overbank) that measures a
// side of a lateral structure.
void check_length_kind(const InputBlock& block, std::int32_t kind, std::string_view side) {
    // Both ends are allowed. A blank field reads as 0 and is therefore refused.
    if (kind >= LW::LENGTH_LOB && kind <= LW::LENGTH_ROB) return;
    input_stop(block, " The " + std::string(side) + " length kind is " + std::to_string(kind) +
                          "; it must be 2, 3 or 4");
}

} // namespace

// Reads one gate group into the caller's record, and its settings per profile into the shared
// profile tables under a column claimed from counts. The offset is taken by reference and works
// both ways: a lateral structure passes its first crest station in, while for an inline structure
// it is set to 0 here.
void READ_GATE(JobControl& job, const Text<16>& location, const Text<8>& station, int unit,
               bool inline_structure, Real& offset, GateGroup& gate, ReadCounter& counts) {
    const ModData& m = MOD_DATA;
    const InputBlock block = located_block(GATE_TEXT, location, station);

    // 1. The gate's index is its column in the per-profile gate tables.
    const int g = ++counts(RCNT::GATE_USED);
    // Gate groups of inline and lateral structures draw on the same counter, so a column belongs
    // to one group of the whole model. If 3 groups were read before, this one gets column 4. The
    // check has to come before the column indexes the profile tables.
    input_check_count(block, g, MOD_PROFILE.gate.extent2(),
                      "gate groups of all structures (20 per structure)");
    gate.column = g;

    // 2. Header.
    input_read_items(block, unit, "(A12,4X,4F8.0,L8,I8,L8)", gate.name, gate.full_opening,
                     gate.width, gate.invert, gate.header_real, gate.header_switch, gate.n_gates,
                     gate.has_rating);
    input_check_count(block, gate.n_gates, GATE_OPENINGS_MAX, "openings in one gate group");
    // The group starts fully open. The settings per profile read further down go to the profile
    // tables and leave this value alone.
    gate.opening = gate.full_opening;
    // This switch and crest_cut are read only for a group without a rating curve, so they are
    // cleared first to give a group with a curve a defined value.
    gate.switch_3 = false;
    gate.crest_cut = false;

    if (!gate.has_rating) {
        // 3. Coefficients and options.
        input_read_items(block, unit, "(7F8.0,3L8)", gate.value_1, gate.value_2, gate.value_3_7(1),
                         gate.value_3_7(2), gate.value_3_7(3), gate.value_3_7(4), gate.value_3_7(5),
                         gate.switch_2, gate.switch_3, gate.crest_cut);
        input_read_items(block, unit, "(3L8,I8,F8.0)", gate.option(1), gate.option(2),
                         gate.option(3), gate.option_i, gate.value_8);
        // An invert of 100 with a full opening of 12 gives a top of 112.
        gate.top = gate.invert + gate.full_opening;
    } else {
        // 4. The rating curve: R axis values, then per curve its value and R table values.
        const int r = ++counts(RCNT::GATE_RC_USED);
        // Rating curves have a counter of their own, because only some gate groups have one;
        // gate.rating is the link from the group to its curve.
        input_check_count(block, r, m.GATE_RC_DATA.size(), "gate rating curves (GATE)");
        gate.rating = r;
        GateRcRecord& curve = MOD_DATA.GATE_RC_DATA(r);
        input_read_items(block, unit, "(2I8)", curve.NA, curve.NB);
        // There is no fixed maximum for a curve's size: the limit passed is the count itself, or 0
        // when the count is negative. So 12 is checked against 12, and -3 against 0.
        input_check_count(block, curve.NA, curve.NA < 0 ? 0 : curve.NA,
                          "axis values of a gate rating curve");
        input_check_count(block, curve.NB, curve.NB < 0 ? 0 : curve.NB,
                          "curves of a gate rating curve");
        // Must run once NA and NB are known and before the reads below store into A, B and TBL.
        // Mind the argument order: curves first, then axis values, the reverse of the order in the
        // file.
        MD_INIT_GATE_RATING_CURVE(r, curve.NB, curve.NA);
        rt::IoList axis = rt::items(curve.A, 1, curve.NA);
        input_read(block, unit, "(10F8.0)", axis);
        // Each curve starts on a new record with its value alone, followed by its table column at
        // 10 per record. With 12 axis values a curve takes three records: one for B and two for
        // TBL.
        for (int j = 1; j <= curve.NB; ++j) {
            input_read_items(block, unit, "(F8.0)", curve.B(j));
            rt::IoList values;
            for (int i = 1; i <= curve.NA; ++i) values.add(curve.TBL(i, j));
            input_read(block, unit, "(10F8.0)", values);
        }
    }
    // The getters' reference and derived elevations start as the gate's top and invert.
    gate.ref_elev = gate.invert + gate.full_opening;
    gate.derived_elev = gate.invert;

    // 5. Settings per profile: (integer, real) pairs.
    rt::IoList settings;
    // Integer and real alternate in the list because the format pairs them, five pairs to a
    // record; 7 profiles take two records.
    for (int p = 1; p <= job.i(JC::PROFILES); ++p) {
        settings.add(MOD_PROFILE.gate_int(p, g));
        settings.add(MOD_PROFILE.gate(p, g));
    }
    input_read(block, unit, "(5(I8,F8.0))", settings);

    // 6. Submergence exponent; an inline structure keeps its stations as read.
    if (inline_structure) {
        gate.exponent = m.gate_default_work;
        // Makes the subtraction in step 7 leave the stations unchanged. As offset is a reference,
        // the caller's variable becomes 0 too.
        offset = 0;
    } else {
        gate.exponent = m.gate_default;
    }

    // 7. Centre stations of the openings.
    input_read_items(block, unit, "(I8)", gate.n_centre);
    input_check_count(block, gate.n_centre, GATE_OPENINGS_MAX, "centre stations of a gate group");
    rt::IoList centres = rt::items(gate.centre.data(), gate.n_centre);
    input_read(block, unit, "(10F8.0)", centres);
    // For a lateral structure whose crest starts at station 50, a centre read as 80 becomes 30.
    for (int i = 1; i <= gate.n_gates; ++i) gate.centre(i) -= offset;

    // 8.
    gate.work = 0;
}

// Reads one inline structure or connection: READ_WER takes the weir, READ_GATE each gate group and
// READ_XS the section, with the structure's own records between them. It ends by moving the result
// offset on by a base row count, which depends on what READ_XS reports in distribution, plus one
// row per gate group.
void READ_WI(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
             SizeRecord& size, int unit, int k, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    auto block = [&](std::string_view text) { return located_block(text, location, station); };
    const InputBlock node_header = block(NODE_HEADER_TEXT);
    const int nprof = job.i(JC::PROFILES);

    // 1. The structure and its weir.
    const int i = ++counts(RCNT::I_WEIR_USED);
    // The counter is raised before use, so indexes start at 1. The check must precede the first
    // access to the record.
    input_check_count(node_header, i, m.IW_DATA.size(), "inline structures (I_WEIR_I)");
    node.kind_index = i;
    const int w = ++counts(RCNT::WEIR_USED);
    input_check_count(node_header, w, m.WEIR_DATA.size(), "weirs (WEIR)");
    READ_WER(location, station, unit, false, m.WEIR_DATA(w));

    // 2. Header.
    IwRecord& rec = m.IW_DATA(i);
    IwFields& f = rec.F;
    // The links run both ways: the node keeps the structure's index in kind_index, and the
    // structure keeps the node's index k and its weir's index w.
    f.weir = w;
    f.node = k;
    // Copied from the weir, so READ_WER must have filled the weir record by now.
    rec.W(IW::W_SIMPLE) = m.WEIR_DATA(w).L3.word;
    for (int q = 0; q < 3; ++q) rec.W(IW::W_WORK + q) = 0;
    rec.W(IW::W_WORK_2) = 0;
    rec.W(IW::W_WORK_3) = 0;
    rec.W(IW::W_WORK_4) = 0;
    const InputBlock header = block(INLINE_HEADER_TEXT);
    // The switches are read into locals, which steer the steps below, and then stored as integer
    // words, since the record keeps them in its W array.
    L4 gates, connection, table, navigation;
    input_read_items(header, unit, "(L8,I8,3F8.0,L8,F8.0,2L8)", gates, f.n_gate, rec.R(IW::R_VALUE),
                     rec.R(IW::R_VALUE + 1), rec.R(IW::R_VALUE + 2), connection,
                     rec.R(IW::R_VALUE + 3), table, navigation);
    rec.W(IW::W_GATE_SWITCH) = gates.word;
    rec.W(IW::W_CONN_SWITCH) = connection.word;
    rec.W(IW::W_HTBL_SWITCH) = table.word;
    rec.W(IW::W_NAV_SWITCH) = navigation.word;

    // 3. Gate groups. Without them the count is 0: the set-up and the output go by the count.
    if (gates) {
        // Checked before the loop uses the count to index the gate groups of the record.
        input_check_count(header, f.n_gate, GATE_GROUPS_MAX, "gate groups in one structure");
        Real offset = 0;
        for (int g = 1; g <= f.n_gate; ++g)
            READ_GATE(job, location, station, unit, true, offset, f.gate(g), counts);
    } else {
        f.n_gate = 0;
    }

    // 4.
    rec.W(IW::W_INDEX) = i;
    // The same index selects this structure's column in the inline_a and inline_b profile tables.
    f.column = i;

    // 5. The places a hydraulic connection joins, with its values per profile.
    if (connection) {
        const InputBlock b = block(INLINE_CONNECTION_TEXT);
        L4 per_profile;
        input_read_items(b, unit, "(2I8,L8,F8.0)", rec.W(IW::W_CONN_NODE),
                         rec.W(IW::W_CONN_NODE + 1), per_profile, rec.R(IW::R_CONN_REAL));
        // Both nodes are checked before their numbers are passed on to us_storage and ds_storage.
        input_check_node(b, rec.W(IW::W_CONN_NODE), false, "the first connected node");
        input_check_node(b, rec.W(IW::W_CONN_NODE + 1), false, "the second connected node");
        rec.W(IW::W_PROFILE_SWITCH) = per_profile.word;
        f.us_storage = rec.W(IW::W_CONN_NODE);
        f.ds_storage = rec.W(IW::W_CONN_NODE + 1);
        // Takes the counter as it stands; unlike the structure and weir counters, it is not raised
        // here.
        rec.W(IW::W_CONN_INDEX) = counts(RCNT::CONN_9_10);
        if (per_profile) {
            mark_per_profile(job);
            read_per_profile(b, unit, nprof, MOD_PROFILE.inline_a, i);
        }
    } else {
        // Only the connection record carries this switch, so it is cleared for a structure without
        // a connection.
        rec.W(IW::W_PROFILE_SWITCH) = 0;
    }

    // 6. Navigation dam.
    if (navigation) {
        const InputBlock b = block(NAVIGATION_TEXT);
        input_read_items(b, unit, "(I8,F8.0)", rec.W(IW::W_NAV_INT), rec.R(IW::R_NAV_REAL));
        mark_per_profile(job);
        read_per_profile(b, unit, nprof, MOD_PROFILE.inline_b, i);
    }

    // 7, 8. The structure's cross section; a simple connection has no section of its own.
    bool distribution = false;
    // Called for a simple connection as well, so that the unit moves past the section before the
    // hydraulic tables are read. The call fills node.xs_slot, which is why the slot can be cleared
    // only afterwards.
    READ_XS(job, location, station, size, unit, node.xs_slot, distribution, counts);
    if (m.WEIR_DATA(w).L3) node.xs_slot = 0;

    // 9. A structure with hydraulic tables is a node of type 11.
    if (table) {
        node.type = NT::CONN_INLINE_11;
        // The node becomes type 11 whenever the table switch is set, but the table parameters are
        // read and stored only when one of these two job switches is on.
        if (job.l(JC::GEOMETRY_ONLY) || job.l(JC::FLOW_FILE)) {
            HydTableParams t;
            read_hydraulic_table(block(TABLE_TEXT), unit, t);
            store_hydraulic_table(t, rec, IW::R_HTBL, IW::W_HTBL_INT, IW::W_HTBL_L);
        }
    }

    // 10.
    counts(RCNT::RESULT_OFFSET) +=
        (distribution ? INLINE_ROWS_DISTRIBUTION : INLINE_ROWS) + (gates ? f.n_gate : 0);
}

// Reads one lateral structure. The switches of the two header records decide which later records
// are taken from the unit. The first crest station is the zero point for gate and culvert
// stations, so the crest must be settled before those groups are read. It ends by moving the
// result offset on by a base count plus rows for gate groups, culvert groups and a rating curve.
void READ_WL(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord&,
             NodeRecord& node, int k, int unit, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    auto block = [&](std::string_view text) { return located_block(text, location, station); };
    const InputBlock node_header = block(NODE_HEADER_TEXT);
    const InputBlock data = block(LATERAL_DATA_TEXT);
    const int nprof = job.i(JC::PROFILES);

    // 1. The structure.
    const int l = ++counts(RCNT::L_WEIR_USED);
    input_check_count(node_header, l, m.LW_DATA.size(), "lateral structures (L_WEIR_I)");
    node.kind_index = l;
    LwRecord& rec = m.LW_DATA(l);
    LwFields& f = rec.F;
    rec.W(LW::W_INDEX) = l;
    f.node = k;
    rec.W(LW::W_NEW_FORMAT) = L4(true).word;
    rec.W(LW::W_WORK_2) = 0;

    // 2. Its weir.
    const int w = ++counts(RCNT::WEIR_USED);
    input_check_count(node_header, w, m.WEIR_DATA.size(), "weirs (WEIR)");
    WeirRecord& weir = m.WEIR_DATA(w);
    // The flag is true here and false in READ_WI, telling the weir reader which kind of structure
    // it serves. L3 is used just below, so this call has to come first.
    READ_WER(location, station, unit, true, weir);
    f.weir = w;
    const bool simple = bool(weir.L3);
    rec.W(LW::W_SIMPLE) = weir.L3.word;
    f.breach.on = false;
    for (int q = 0; q < 3; ++q) rec.W(LW::W_WORK + q) = 0;

    // 3, 4. The two header records.
    const InputBlock header = block(LATERAL_HEADER_TEXT);
    L4 switch_1, gates, per_profile, culverts;
    // A reference into the record: the count read here, and the 2 that step 8 may put in its
    // place, both land in the record without a copy.
    std::int32_t& ncrest = rec.W(LW::W_CREST_N);
    input_read_items(header, unit, "(F8.0,I8,L8,I8,F8.0,L8,I8,L8,F8.0,L8)", rec.R(LW::R_VALUE_1),
                     ncrest, switch_1, rec.W(LW::W_HW_KIND), rec.R(LW::R_HW_DISTANCE), gates,
                     f.n_gate, per_profile, rec.R(LW::R_VALUE_2), culverts);
    input_check_tolerance(header, unit, rec.R(LW::R_VALUE_1), 1,
                          "The relative flow tolerance of the lateral structure",
                          "0 or blank: " + RUN_SUMMARY::value_text(LW::LATERAL_FLOW_TOLERANCE));
    rec.W(LW::W_SWITCH_1) = switch_1.word;
    rec.W(LW::W_GATE_SWITCH) = gates.word;
    rec.W(LW::W_PROFILE_SWITCH) = per_profile.word;
    rec.W(LW::W_CULVERT_SWITCH) = culverts.word;
    input_check_count(header, ncrest, LW::CREST_MAX, "crest points of a lateral structure");
    // Without gate groups the count is 0: the set-up and the output go by the count.
    if (gates)
        input_check_count(header, f.n_gate, GATE_GROUPS_MAX, "gate groups in one structure");
    else
        f.n_gate = 0;
    if (per_profile) mark_per_profile(job);
    L4 tw_reach, rating, rating_weir, switch_4, single, tables;
    input_read_items(header, unit, "(L8,I8,L8,I8,3L8,F8.0,I8,2L8)", f.storage_switch, f.storage,
                     tw_reach, rec.W(LW::W_TW_REF), rating, rating_weir, switch_4,
                     rec.R(LW::R_TW_DISTANCE), rec.W(LW::W_TW_KIND), single, tables);
    // A rating curve combined with weir flow implies a rating curve, even if the file leaves that
    // switch off. This must precede storing the switch, and the crest and rating steps below rely
    // on it.
    if (rating_weir) rating = true;
    rec.W(LW::W_TW_REACH) = tw_reach.word;
    rec.W(LW::W_RC_SWITCH) = rating.word;
    rec.W(LW::W_RC_WEIR) = rating_weir.word;
    rec.W(LW::W_SWITCH_4) = switch_4.word;
    rec.W(LW::W_TW_SINGLE) = single.word;
    rec.W(LW::W_TABLES_GIVEN) = tables.word;
    // What the set-up after reading will look up must exist.
    if (tw_reach)
        input_check_node(header, rec.W(LW::W_TW_REF), false, "the tailwater reference node");
    // Storage areas are numbered from 1, so 0 is refused when the switch is on. With the switch
    // off the number is not looked at.
    if (f.storage_switch && (f.storage < 1 || f.storage > m.STO_DATA.size()))
        input_stop(header, " The file gives storage area " + std::to_string(f.storage) +
                               " as the tailwater; the model has storage areas 1 to " +
                               std::to_string(m.STO_DATA.size()));
    // The length kinds are checked only when the file gives no section tables; with tables, a kind
    // of 0 passes. The tailwater kind matters only for a tailwater taken from a reach.
    if (!tables) {
        check_length_kind(header, rec.W(LW::W_HW_KIND), "headwater");
        if (tw_reach) check_length_kind(header, rec.W(LW::W_TW_KIND), "tailwater");
    }

    // 5. Values per profile.
    for (int p = 1; p <= MOD_PROFILE.lateral_a.extent1(); ++p) MOD_PROFILE.lateral_a(p, l) = 0;
    // The loop above clears the whole column, not just the first nprof rows, so a structure
    // without values per profile, and any row beyond nprof, holds 0. The clearing has to come
    // before this read.
    if (per_profile) read_per_profile(data, unit, nprof, MOD_PROFILE.lateral_a, l);

    // 6. The section tables, when the file gives them.
    if (tables) {
        std::int32_t& nhw = rec.W(LW::W_HW_N);
        std::int32_t& ntw = rec.W(LW::W_TW_N);
        input_read_items(data, unit, "(2I8)", nhw, ntw);
        input_check_count(data, nhw, LW::SECTIONS_MAX, "entries of a headwater section table");
        input_check_count(data, ntw, LW::SECTIONS_MAX, "entries of a tailwater section table");
        // Nodes and distances lie in separate arrays of the record but alternate in the file, five
        // pairs to a record. The nodes can be checked only after the whole list has been read.
        auto read_table = [&](int n, int node_pos, int dist_pos, std::string_view side) {
            rt::IoList pairs;
            for (int e = 0; e < n; ++e) {
                pairs.add(rec.W(node_pos + e));
                pairs.add(rec.R(dist_pos + e));
            }
            input_read(data, unit, "(5(I8,F8.0))", pairs);
            for (int e = 0; e < n; ++e) input_check_node(data, rec.W(node_pos + e), false, side);
        };
        read_table(nhw, LW::W_HW_NODE, LW::R_HW_DIST, "an entry of the headwater section table");
        // The tailwater count is always read and checked with the headwater one, but its entries
        // are taken from the unit only when the tailwater is neither single nor a storage area.
        if (!single && !f.storage_switch)
            read_table(ntw, LW::W_TW_NODE, LW::R_TW_DIST,
                       "an entry of the tailwater section table");
    }

    // 7, 8. The crest; a structure without weir flow gets a crest no water reaches.
    if (rating_weir || !rating) {
        // Crest points are read if there is no rating curve, or if the curve is combined with weir
        // flow. With a curve alone the read is skipped.
        rt::IoList points;
        for (int c = 0; c < ncrest; ++c) {
            points.add(rec.R(LW::R_CREST_STA + c));
            points.add(rec.R(LW::R_CREST_ELEV + c));
        }
        input_read(data, unit, "(5(2F8.0))", points);
    }
    // Comes after the read because a simple structure without a rating curve still has its points
    // taken from the unit, and they are then replaced. The two substitute points share station 0
    // and elevation 3e38.
    if (simple || (rating && !rating_weir)) {
        ncrest = 2;
        for (int c = 0; c < 2; ++c) {
            rec.R(LW::R_CREST_STA + c) = 0;
            rec.R(LW::R_CREST_ELEV + c) = NO_CREST;
        }
    }
    // Taken after the crest may have been replaced, so a structure without weir flow has offset 0
    // and its gate and culvert stations stay as read. READ_GATE leaves the variable unchanged for
    // a lateral structure, so each group is shifted by the same amount.
    Real offset = rec.R(LW::R_CREST_STA);

    // 9. A line per profile that nothing keeps.
    {
        // The values are read only to move the unit past them; without this the gate groups would
        // start reading at the wrong record.
        std::vector<Real> ignored(static_cast<std::size_t>(std::max(nprof, 0)));
        rt::IoList values = rt::items(ignored.data(), nprof);
        input_read(block(LATERAL_POINTER_TEXT), unit, "(10F8.0)", values);
    }

    // 10. Gate groups, their stations measured from the first crest station.
    if (gates)
        for (int g = 1; g <= f.n_gate; ++g)
            READ_GATE(job, location, station, unit, false, offset, f.gate(g), counts);

    // 11. Culvert groups, their centre lines measured from the first crest station.
    std::int32_t& nculvert = rec.W(LW::W_CULVERT_N);
    // Set to 0 first, because the row count at the end uses it even when there are no culverts.
    nculvert = 0;
    if (culverts) {
        const InputBlock b = block(LATERAL_CULVERT_TEXT);
        // These two flags stand in the file as real numbers: any value other than 0 becomes true,
        // while 0 or a blank field becomes false.
        Real flag_1 = 0, flag_2 = 0;
        input_read_items(b, unit, "(I8,2F8.0)", nculvert, flag_1, flag_2);
        rec.W(LW::W_CULVERT_1) = L4(flag_1 != 0).word;
        rec.W(LW::W_CULVERT_2) = L4(flag_2 != 0).word;
        input_check_count(b, nculvert, LW_CULVERT_GROUPS_MAX,
                          "culvert groups of a lateral structure");
        READ_CLV(job, location, station, unit, counts, nculvert, 1, rt::Span1<ClvRecord>(f.culvert),
                 "culvert groups of a lateral structure", m.CLV_SHAPE_DATA);
        for (int g = 1; g <= nculvert; ++g) {
            ClvRecord& c = f.culvert(g);
            // Groups count from 1 but barrels from 0, as the barrel number is added to a position
            // in R. Both centre lines of a barrel move together: with an offset of 50, stations 75
            // and 90 become 25 and 40.
            for (int b = 0; b < c.F.n_barrel; ++b) {
                c.R(CLV::R_CL_US + b) -= offset;
                c.R(CLV::R_CL_DS + b) -= offset;
            }
        }
    }

    // 12. The outflow rating curve.
    if (rating) {
        std::int32_t& n = rec.W(LW::W_RC_N);
        L4 form;
        input_read_items(data, unit, "(I8,L8)", n, form);
        rec.W(LW::W_RC_FORM) = form.word;
        input_check_count(data, n, LW::RATING_MAX, "points of a lateral rating curve");
        // The form switch chooses which of two arrays receives the first value of each pair; the
        // flows go to the same array either way.
        const int x = form ? LW::R_RC_X1 : LW::R_RC_X2;
        rt::IoList pairs;
        for (int c = 0; c < n; ++c) {
            pairs.add(rec.R(x + c));
            pairs.add(rec.R(LW::R_RC_Q + c));
        }
        input_read(data, unit, "(5(2F8.0))", pairs);
    }

    // 13. The run-level settings: the last lateral structure read sets them, for every lateral
    // structure of the model. Settings that differ from those read before are said.
    LateralSettings& settings = m.lateral_settings;
    // A copy, not a reference: the read below overwrites the one shared set, and the comparison
    // needs the values from before.
    const LateralSettings before = settings;
    settings.node_int = node.header_int;
    input_read_items(data, unit, "(4I8,F8.0)", settings.ints(1), settings.ints(2), settings.ints(3),
                     settings.ints(4), settings.real);
    // Gives the four integers and the real as one text, which serves both for comparing two sets
    // and for showing them in the message. The node_int field is not part of the comparison.
    auto values = [](const LateralSettings& l) {
        std::string t;
        for (int i = 1; i <= 4; ++i) t += std::to_string(l.ints(i)) + " ";
        return t + RUN_SUMMARY::value_text(l.real);
    };
    std::string& said_place = MOD_READ::data().lateral_settings_place;
    // Built before the profile values below are read, while the unit's record number still belongs
    // to the settings record.
    const std::string place =
        RUN_SUMMARY::record_place(rt::unit_record_number(unit), 1, 40, input_file_name(unit)) +
        ", the lateral structure at river station " + std::string(station.trimmed()) +
        " in reach " + std::string(location.trimmed());
    // The first lateral structure has nothing to compare with, so nothing is said for it. At this
    // point said_place still names the structure that supplied the earlier values.
    if (before.present && values(before) != values(settings))
        RUN_SUMMARY::substituted(said_place, "the set of lateral settings", values(before),
                                 values(settings),
                                 "those of the lateral structure read after it (" + place +
                                     "): one set holds for every lateral structure");
    // Updated only after the message, so that the next lateral structure can name this one as the
    // source of the values it replaces.
    said_place = place;
    settings.present = true;
    // Values per profile are on the unit only for a post-processor job. The two switches are set
    // as opposites in both branches, so a later structure leaves no stale state behind.
    if (!job.l(JC::POST_PROCESSOR)) {
        settings.not_per_profile = true;
        settings.per_profile_read = false;
    } else {
        // Resizes and zeroes the list, dropping values from a lateral structure read earlier; a
        // negative profile count gives an empty list.
        settings.per_profile.assign(std::max(nprof, 0), 0);
        rt::IoList values = rt::items(settings.per_profile, 1, nprof);
        input_read(data, unit, "(10F8.0)", values);
        settings.per_profile_read = true;
        settings.not_per_profile = false;
    }

    // 14.
    counts(RCNT::RESULT_OFFSET) += LATERAL_ROWS + (gates ? f.n_gate : 0) +
                                   LATERAL_CULVERT_ROWS * nculvert +
                                   (rating ? LATERAL_RATING_ROWS : 0);
}
