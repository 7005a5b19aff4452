// Crossings: internal-boundary nodes (culverts, bridges, multiple openings, culvert crossings)
// with their bounding sections, weirs, opening lines and conveyance lengths (READ_IB); weir
// records (READ_WER); culvert records and their groups of identical barrels (READ_CUV,
// READ_CLV).
#include "input/read_crossings.hpp"

#include "input/read_bridge.hpp"
#include "input/read_frame.hpp"
#include "input/read_sections.hpp"
#include "input/structure_rows.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/getters.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <array>
#include <string>

// READ_CUV checks the group count against CLV::GROUPS_MAX, so the other constant for the same
// limit must not drift from it.
static_assert(CLV::GROUPS_MAX == CULVERT_GROUPS_MAX);

namespace {
// A number for a message line, without the blanks of its field.
std::string trimmed_number(double v) {
    const std::string t = rt::format("(G12.5)", v);
    // For a text of blanks only, the search finds nothing and returns npos. Taking the smaller of
    // that and the length gives an empty string, where substr would otherwise throw.
    return t.substr(std::min(t.find_first_not_of(' '), t.size()));
}

constexpr std::string_view OPENING_COUNTS_TEXT =
    " An error occured while reading number of each type of opening";
constexpr std::string_view CULVERT_TABLE_TEXT =
    " An error occured while reading the culvert hydraulic table information";
constexpr std::string_view OPENINGS_TEXT =
    " An error occured while reading the type of opening and/or stagnation points";
constexpr std::string_view CONVEYANCE_TEXT =
    " An error occured while reading the lengths of the conveyance sections";
constexpr std::string_view WEIR_TEXT = " An error occured while reading weir information";
constexpr std::string_view CULVERT_HEADER_TEXT =
    " An error occured while reading the number of culvert groups and/or the deck lengths";
constexpr std::string_view GROUP_HEADER_TEXT =
    " An error occured while reading the type, number, and/or name of a particular culvert";
constexpr std::string_view CHART_TEXT =
    " An error occured while reading the chart, scale, and/or control information";
constexpr std::string_view DIMENSIONS_TEXT =
    " An error occured while reading miscellaneous information a particular culvert";
constexpr std::string_view CENTRE_LINE_TEXT =
    " An error occured while reading the centerline of a particular culvert";

// The bounding sections of a crossing use their ground line only, take no clipping and are
// passed over by the ice-jam computations.
void bound_section(int s) {
    // Called after READ_XS has filled the slot, so these settings stand over what the reading left
    // there.
    ModData& m = MOD_DATA;
    m.XS_ICE.edit(s).SKIP_JAM = true;
    m.XS_CLIP_OWN.set_present(s, false);
    m.XS_NLINE(s) = 1;
}

} // namespace

void read_hydraulic_table(const InputBlock& block, int unit, HydTableParams& t) {
    // The integers and reals share one record. HTBL::INTS must stay 3 and HTBL::REALS 4, or a
    // value would be read under the wrong edit descriptor.
    rt::IoList first = rt::items(t.i.data(), HTBL::INTS);
    first.add(rt::items(t.r.data(), HTBL::REALS));
    input_read(block, unit, "(3I8,4F8.0)", first);
    rt::IoList second = rt::items(t.l.data(), HTBL::LOGICALS);
    input_read(block, unit, "(4L8)", second);
}

void READ_WER(const Text<16>& location, const Text<8>& station, int unit, bool lateral,
              WeirRecord& weir) {
    const InputBlock block = located_block(WEIR_TEXT, location, station);
    weir.zeroed = 0;
    weir.L3 = false;
    // The coefficient a1 is tested right after this read. The test is a negated range, so a NaN,
    // which fails both comparisons, also stops the run.
    input_read_items(block, unit, "(L8,2F8.0,L8,2F8.0,L8)", weir.L1, weir.a1, weir.a2, weir.L2,
                     weir.b1, weir.b2, weir.L3);
    // A weir coefficient lies near 3 (1.7 in metric units): one of 99999999 passed any flow at
    // no head, flows of 1.5e7 cfs over a mill dam, and the run finished normally.
    if (!(weir.a1 >= 0 && weir.a1 <= WEIR_COEFFICIENT_MAX))
        input_stop(block,
                   (" The weir coefficient " + trimmed_number(weir.a1) + " in record " +
                    std::to_string(rt::unit_record_number(unit)) + " of " + input_file_name(unit))
                       .substr(0, MWR::LINE_LENGTH),
                   " is not between 0 and " + std::to_string(int(WEIR_COEFFICIENT_MAX)) +
                       ", where weir coefficients lie");
    // The second weir record is in the input only when L3 is set. Without it c1 to c3 and their
    // working copies are not set here.
    if (weir.L3) {
        input_read_items(block, unit, "(3F8.0)", weir.c1, weir.c2, weir.c3);
        weir.c1_work = weir.c1;
        weir.c2_work = weir.c2;
    }
    const ModData& m = MOD_DATA;
    // READ_IB passes lateral as false, so the weirs of crossings take weir_default_work.
    weir.coef = lateral ? m.weir_default : m.weir_default_work;
}

void READ_CLV(JobControl&, const Text<16>& location, const Text<8>& station, int unit,
              ReadCounter& counts, int n, int first, rt::Span1<ClvRecord> groups,
              std::string_view room, Vec1<ClvShapeRecord>& shapes) {
    const InputBlock header = located_block(GROUP_HEADER_TEXT, location, station);
    // The groups fill consecutive slots, so checking the last one covers them all: first = 4 with
    // n = 3 needs slot 6. With n = 0 nothing is read and the check is passed over.
    if (n >= 1) input_check_count(header, first + n - 1, groups.extent(), room);
    for (int g = first; g < first + n; ++g) {
        ClvRecord& rec = groups(g);
        ClvFields& f = rec.F;
        rec.W(CLV::W_WORK) = 0;
        L4 blocked, bottom;
        // The name takes 12 columns and 4 are skipped, so the blocked switch starts at column 33,
        // again on a multiple of 8.
        input_read_items(header, unit, "(2I8,A12,4X,L8,2F8.0,L8,F8.0)", rec.W(CLV::W_SHAPE),
                         f.n_barrel, f.name, blocked, rec.R(CLV::R_BLOCKED), rec.R(CLV::R_BOTTOM),
                         bottom, rec.R(CLV::R_N_BOTTOM));
        rec.W(CLV::W_BLOCKED) = blocked.word;
        rec.W(CLV::W_BOTTOM) = bottom.word;
        // Checked before the centre lines are read, because the record has room for a fixed number
        // of barrels.
        input_check_count(header, f.n_barrel, CLV::BARRELS_MAX, "barrels in one culvert group");
        const InputBlock chart = located_block(CHART_TEXT, location, station);
        input_read_items(chart, unit, "(4I8)", f.chart, f.scale, rec.W(CLV::W_CHART_3),
                         rec.W(CLV::W_CONTROL));
        input_check_iterations(chart, unit, rec.W(CLV::W_CHART_3), "The iteration limit");
        input_read_items(located_block(DIMENSIONS_TEXT, location, station), unit, "(10F8.0)",
                         rec.R(CLV::R_N), rec.R(CLV::R_ENTRANCE), rec.R(CLV::R_EXIT),
                         rec.R(CLV::R_RISE), rec.R(CLV::R_SPAN), f.length, rec.R(CLV::R_INV_US),
                         rec.R(CLV::R_INV_DS), rec.R(CLV::R_VALUE), rec.R(CLV::R_VALUE + 1));

        // A blocked barrel loses its blocked depth at the bottom: less rise, raised inverts.
        const Real depth = blocked ? rec.R(CLV::R_BLOCKED) : Real(0);
        // The input rise and inverts are kept, and the reduced values go into fields of their own.
        // With rise 6, inverts 100 and 99 and a blocked depth of 1, the rise becomes 5 and the
        // inverts 101 and 100. The crown stays at 106 and 105.
        rec.R(CLV::R_RISE_EFF) = rec.R(CLV::R_RISE) - depth;
        rec.R(CLV::R_INV_US_EFF) = rec.R(CLV::R_INV_US) + depth;
        rec.R(CLV::R_INV_DS_EFF) = rec.R(CLV::R_INV_DS) + depth;
        // The named fields carry the raised inverts, not those of the input, so they are set only
        // after the blocked depth is added.
        f.inv_us = rec.R(CLV::R_INV_US_EFF);
        f.inv_ds = rec.R(CLV::R_INV_DS_EFF);
        rec.R(CLV::R_INV_HIGH) = std::max(rec.R(CLV::R_INV_US_EFF), rec.R(CLV::R_INV_DS_EFF));

        rt::IoList centres;
        // Each barrel gives its upstream and then its downstream centre station, five barrels to a
        // line. The offset b counts from 0, so barrel 1 lies at R_CL_US itself.
        for (int b = 0; b < f.n_barrel; ++b) {
            centres.add(rec.R(CLV::R_CL_US + b));
            centres.add(rec.R(CLV::R_CL_DS + b));
        }
        input_read(located_block(CENTRE_LINE_TEXT, location, station), unit, "(10F8.0)", centres);
        f.n_barrel_use = f.n_barrel;

        if (rec.W(CLV::W_SHAPE) == CLV::SHAPE_USER) {
            const InputBlock table = located_block(CULVERT_TABLE_TEXT, location, station);
            // Only a group of user shape takes a table slot, and W_TABLE tells which one. For
            // other shapes W_TABLE is not set here.
            const int u = ++counts(RCNT::CLV_SHAPE_USED);
            input_check_count(table, u, shapes.size(), "user-shape culvert tables (CLVRT_SHAPE)");
            rec.W(CLV::W_TABLE) = u;
            ClvShapeRecord& shape = shapes(u);
            std::int32_t rows = 0;
            input_read_items(table, unit, "(I8)", rows);
            input_check_count(table, rows, SHAPE::ROWS_MAX, "rows of a user-shape culvert table");
            // The row count is held as a real because it lies in the same real array as the table
            // values.
            shape.R(SHAPE::R_COUNT) = static_cast<Real>(rows);
            rt::IoList values;
            // The values come row by row with the column running fastest, five to a line. A table
            // of no rows has no value record.
            for (int i = 1; i <= rows; ++i)
                for (int c = 1; c <= SHAPE::COLUMNS; ++c) values.add(shape.R(SHAPE::at(c, i)));
            if (rows >= 1) input_read(table, unit, "(5F8.0)", values);
        }
    }
}

// The caller must already have raised CLV_GROUP_USED by one, so that the counter names the first
// free group slot. This function does not raise it; the caller adds the remaining groups
// afterwards.
void READ_CUV(JobControl& job, const Text<16>& location, const Text<8>& station, int unit,
              ReadCounter& counts, int c, ClvGrpRecord& culvert, Vec1<ClvRecord>& groups,
              Vec1<ClvShapeRecord>& shapes) {
    const InputBlock block = located_block(CULVERT_HEADER_TEXT, location, station);
    ClvGrpFields& f = culvert.F;
    for (int w = 0; w < CLVG::WORK_WORDS; ++w) culvert.W(CLVG::W_WORK + w) = 0;
    f.gated = false;
    f.switch_before_gated = false;
    culvert.W(CLVG::W_CROSSING) = 0;
    // The profile switch is read only in the connection record, so a culvert without a connection
    // needs this value set beforehand.
    f.profile_switch = false;

    L4 switch_2, switch_3;
    // The three deck lengths come in the reverse of their storage order, the last word first.
    input_read_items(block, unit, "(I8,3F8.0,3L8,2F8.0)", f.n_group, culvert.R(CLVG::R_DECK + 2),
                     culvert.R(CLVG::R_DECK + 1), culvert.R(CLVG::R_DECK), f.conn_switch, switch_2,
                     switch_3, culvert.R(CLVG::R_VALUE), culvert.R(CLVG::R_VALUE + 1));
    culvert.W(CLVG::W_SWITCH_2) = switch_2.word;
    culvert.W(CLVG::W_SWITCH_3) = switch_3.word;
    // Checked here, before READ_CLV runs through the groups.
    input_check_count(block, f.n_group, CLV::GROUPS_MAX, "culvert groups in one culvert");

    if (f.conn_switch) {
        ClvConnBlock& conn = f.conn;
        input_read_items(block, unit, "(2I8,L8,2F8.0)", conn.W(CONN::NODE_1), conn.W(CONN::NODE_2),
                         f.profile_switch, conn.R(CONN::R_REAL_2), conn.R(CONN::R_REAL_1));
        input_check_node(block, conn.W(CONN::NODE_1), false, "the first connected node");
        input_check_node(block, conn.W(CONN::NODE_2), false, "the second connected node");
        // The connection block points back to its culvert, and the CONNECTION word takes the
        // counter as it stands. The counter is not raised here.
        conn.W(CONN::CULVERT) = c;
        if (f.profile_switch) mark_per_profile(job);
        conn.W(CONN::CONNECTION) = counts(RCNT::CONN_9_10);
        if (f.profile_switch) {
            // The culvert number also serves as the column in the profile store, so each culvert
            // has a column of its own. The record that follows gives one value per profile, ten to
            // a line.
            f.column = c;
            rt::IoList values;
            for (int p = 1; p <= job.i(JC::PROFILES); ++p) values.add(MOD_PROFILE.culvert(p, c));
            input_read(block, unit, "(10F8.0)", values);
        }
    } else {
        f.profile_switch = false;
    }

    // With 3 groups used before, the caller's step makes this 4. A culvert of 2 groups then fills
    // slots 4 and 5.
    f.first_group = counts(RCNT::CLV_GROUP_USED);
    READ_CLV(job, location, station, unit, counts, f.n_group, f.first_group, groups,
             "culvert groups (CLVRT)", shapes);
}

// The input is read strictly in sequence, so the numbered steps also fix the order of the records.
// Each store slot is taken by raising its counter and then checking it against the store size
// before the slot is used.
void READ_IB(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             int unit, int k, NodeRecord& node, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    MOD_READ::Module& reader = MOD_READ::data();
    auto block = [&](std::string_view text) { return located_block(text, location, station); };
    const InputBlock node_header = block(NODE_HEADER_TEXT);
    const int t = node.type;

    // 1. The node's internal-boundary record.
    const int ib = ++counts(RCNT::IB_USED);
    input_check_count(node_header, ib, m.IB_DATA.size(), "internal boundaries (IB)");
    node.opening = ib;
    IbRecord& rec = m.IB_DATA(ib);
    IbFields& f = rec.F;

    // 2, 3. Its openings.
    std::int32_t nbridge = 0, nculvert = 0, nconv = 0;
    if (t == NT::MULTIPLE_OPENING) {
        // A multiple opening is its own kind of record, so its index is that of the internal
        // boundary. Its own result rows are set aside next, ahead of the rows of its openings.
        node.kind_index = ib;
        counts(RCNT::RESULT_OFFSET) += MULTIPLE_OPENING_ROWS;
        const InputBlock b = block(OPENING_COUNTS_TEXT);
        input_read_items(b, unit, "(3I8)", nbridge, nculvert, nconv);
        input_check_count(b, nbridge, IB::BRIDGES_MAX, "bridge openings in one node");
        input_check_count(b, nculvert, IB::CULVERTS_MAX, "culvert openings in one node");
        input_check_count(b, nconv, IB::CONVEYANCE_MAX, "conveyance openings in one node");
        // The sum has a limit besides those of each kind, because the kind, stagnation points and
        // result offset are stored per opening.
        input_check_count(b, nbridge + nculvert + nconv, IB::OPENINGS_MAX, "openings in one node");
    } else if (t == NT::CULVERT || t == NT::CONN_CULVERT) {
        nculvert = 1;
        rec.W(IB::W_KIND) = IB::KIND_CULVERT;
        // The counter is only looked at here. Step 10 raises it and arrives at the same number, as
        // bridges do in step 11, so no culvert or bridge slot may be taken in between.
        node.kind_index = counts(RCNT::CLVRT_USED) + 1;
    } else {
        nbridge = 1;
        rec.W(IB::W_KIND) = IB::KIND_BRIDGE;
        node.kind_index = counts(RCNT::BR_USED) + 1;
    }

    // 4. Hydraulic-table parameters, for the programs that build or use the tables.
    if (job.l(JC::GEOMETRY_ONLY) || job.l(JC::FLOW_FILE))
        read_hydraulic_table(block(CULVERT_TABLE_TEXT), unit, reader.hydraulic_table);

    // 5, 6. Once a culvert crossing has been read, every culvert read after it is marked.
    if (t == NT::CONN_CULVERT) reader.culvert_crossing = true;
    const int nopen = nbridge + nculvert + nconv;
    f.n_open = nopen;
    f.n_bridge = nbridge;
    f.n_culvert = nculvert;
    f.n_conv = nconv;

    // 7. The two bounding sections and one weir per bridge or culvert opening.
    bool distribution_1 = false, distribution_2 = false;
    // The crossing mark stays set for the rest of the run, so after the first culvert crossing
    // every later internal boundary must have bounding sections and weirs in the input, whatever
    // its type.
    if (reader.culvert_crossing || t <= NT::MULTIPLE_OPENING) {
        // The node's own slot holds the first bounding section and the next slot the second.
        const int s = node.xs_slot;
        READ_XS(job, location, station, size, unit, s, distribution_1, counts);
        bound_section(s);
        input_check_count(node_header, s + 1, m.XS_NLINE.size(), "cross sections (NXS)");
        READ_XS(job, location, station, size, unit, s + 1, distribution_2, counts);
        bound_section(s + 1);
        // Only the second section is counted here, so the node's slot must already be the last one
        // counted. With slot 7 the second section is 8, and the faces of a following bridge get 9
        // and 10.
        counts(RCNT::NXS_USED) += 1;
        // The weirs of a node lie in consecutive slots, one per bridge or culvert and none for a
        // conveyance opening. With 5 weirs used, 2 bridges and 1 culvert take 6, 7 and 8, and
        // first_weir is 6.
        f.first_weir = counts(RCNT::WEIR_USED) + 1;
        for (int o = 1; o <= nbridge + nculvert; ++o) {
            const int w = ++counts(RCNT::WEIR_USED);
            input_check_count(node_header, w, m.WEIR_DATA.size(), "weirs (WEIR)");
            READ_WER(location, station, unit, false, m.WEIR_DATA(w));
        }
    } else {
        // Zero means that the node has no weir, since slots count from 1.
        f.first_weir = 0;
    }

    // 8. The opening lines of a multiple opening, in order from left to right.
    if (t == NT::MULTIPLE_OPENING) {
        const InputBlock b = block(OPENINGS_TEXT);
        int kinds[3] = {0, 0, 0}; // conveyance, culvert and bridge openings listed
        for (int o = 1; o <= nopen; ++o) {
            std::int32_t& kind = rec.W(IB::W_KIND + o - 1);
            input_read_items(b, unit, "(I8,4F8.0)", kind, rec.R(IB::stagnation(1, o)),
                             rec.R(IB::stagnation(2, o)), rec.R(IB::stagnation(3, o)),
                             rec.R(IB::stagnation(4, o)));
            // Both culvert kinds count as culverts, and a code that is neither culvert nor
            // conveyance counts as a bridge, the same split as in step 12. If the counts differed,
            // that step would look up a culvert or bridge this node never entered.
            ++kinds[kind == IB::KIND_CONVEYANCE                              ? 0
                    : kind == IB::KIND_CULVERT || kind == IB::KIND_CULVERT_9 ? 1
                                                                             : 2];
        }
        // The rows of each opening come from its own list: the kinds must match the counts.
        if (kinds[0] != nconv || kinds[1] != nculvert || kinds[2] != nbridge)
            input_stop(b,
                       " The opening lines give " + std::to_string(kinds[0]) + " conveyance, " +
                           std::to_string(kinds[1]) + " culvert and " + std::to_string(kinds[2]) +
                           " bridge openings;",
                       " the counts give " + std::to_string(nconv) + ", " +
                           std::to_string(nculvert) + " and " + std::to_string(nbridge));
    }

    // 9. Conveyance lengths.
    for (int c = 1; c <= nconv; ++c)
        input_read_items(block(CONVEYANCE_TEXT), unit, "(3F8.0)", rec.R(IB::conv_length(c, 1)),
                         rec.R(IB::conv_length(c, 2)), rec.R(IB::conv_length(c, 3)));

    // 10. Culvert openings.
    for (int j = 1; j <= nculvert; ++j) {
        const int c = ++counts(RCNT::CLVRT_USED);
        input_check_count(node_header, c, m.CLV_GRP_DATA.size(), "culvert openings (CLVRT)");
        // This makes the counter name the first group of the culvert, as READ_CUV expects.
        ++counts(RCNT::CLV_GROUP_USED);
        ClvGrpRecord& culvert = m.CLV_GRP_DATA(c);
        READ_CUV(job, location, station, unit, counts, c, culvert, m.CLV_DATA, m.CLV_SHAPE_DATA);
        f.culvert(j) = c;
        // Set after READ_CUV, which clears this word; the other way round the mark would be lost.
        culvert.W(CLVG::W_CROSSING) = L4(reader.culvert_crossing).word;
        // For a node with a single culvert this is the weir read in step 7, as no weir has been
        // read since.
        culvert.W(CLVG::W_WEIR) = counts(RCNT::WEIR_USED);
        // The first group was counted before the read, so only the rest is added: 2 groups raise
        // the counter by 1 more. A culvert with no groups gives -1, which takes the first step
        // back.
        counts(RCNT::CLV_GROUP_USED) += culvert.F.n_group - 1;
    }

    // 11. Bridge openings.
    std::array<bool, IB::BRIDGES_MAX + 1> bridge_distribution{};
    for (int j = 1; j <= nbridge; ++j) {
        const int b = ++counts(RCNT::BR_USED);
        input_check_count(node_header, b, m.BR_DATA.size(), "bridges (BR)");
        f.bridge(IB::BRIDGE_RECORD, j) = b;
        bool distribution = false;
        READ_BR(job, location, station, size, unit, k, node, f, j, m.BR_DATA(b), distribution,
                counts);
        bridge_distribution[std::size_t(j)] = distribution;
    }

    // 12. The rows of each opening, in the order of the openings.
    int culverts = 0, bridges = 0;
    for (int o = 1; o <= nopen; ++o) {
        // The offset is stored before the rows of the opening are added, so it counts the rows
        // ahead of it. If it stands at 100 and the first opening takes 12 rows, the second gets
        // 112.
        rec.W(IB::W_RESULT + o - 1) = counts(RCNT::RESULT_OFFSET);
        const int kind = rec.W(IB::W_KIND + o - 1);
        int rows;
        if (kind == IB::KIND_CONVEYANCE) {
            // Flow distribution asked for at either bounding section gives the longer row count.
            rows =
                distribution_1 || distribution_2 ? CONVEYANCE_ROWS_DISTRIBUTION : CONVEYANCE_ROWS;
        } else if (kind == IB::KIND_CULVERT || kind == IB::KIND_CULVERT_9) {
            // The row count grows with the number of groups, which is known only after step 10.
            rows =
                CULVERT_ROWS + CULVERT_GROUP_ROWS * m.CLV_GRP_DATA(f.culvert(++culverts)).F.n_group;
        } else {
            ++bridges;
            rows = t == NT::MULTIPLE_OPENING ? BRIDGE_ROWS_MULTIPLE : BRIDGE_ROWS;
            if (bridge_distribution[std::size_t(bridges)]) rows += BRIDGE_ROWS_DISTRIBUTION;
        }
        counts(RCNT::RESULT_OFFSET) += rows;
    }

    // 13. The hydraulic-table parameters stay with the structure in the table-building run.
    if (job.l(JC::GEOMETRY_ONLY)) {
        // The reader's block is overwritten by the next structure, so the parameters are copied
        // now. They go to the internal-boundary record for a multiple opening, otherwise to the
        // record of the single bridge or culvert. A run with only the flow-file switch reads them
        // in step 4 but does not store them.
        const HydTableParams& h = reader.hydraulic_table;
        if (t == NT::MULTIPLE_OPENING)
            store_hydraulic_table(h, rec, IB::R_HTBL, IB::W_HTBL_INT, IB::W_HTBL_L);
        else if (t == NT::BRIDGE)
            store_hydraulic_table(h, m.BR_DATA(f.bridge(IB::BRIDGE_RECORD, 1)), BR::R_HTBL,
                                  BR::W_HTBL_INT, BR::W_HTBL_L);
        else
            store_hydraulic_table(h, m.CLV_GRP_DATA(f.culvert(1)), CLVG::R_HTBL, CLVG::W_HTBL_INT,
                                  CLVG::W_HTBL_L);
    }
}
