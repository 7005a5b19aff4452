#include "input/read_nodes.hpp"

#include "input/read_beg.hpp"
#include "input/read_crossings.hpp"
#include "input/read_end_structures.hpp"
#include "input/read_frame.hpp"
#include "input/read_gated.hpp"
#include "input/read_pumps.hpp"
#include "input/read_sections.hpp"
#include "input/read_sediment.hpp"
#include "input/value_ranges.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/program_hooks.hpp"
#include "shell/run_summary.hpp"

#include <cmath>
#include <string>

namespace {

// A river station is the node's distance along its river, a number (blank for a node named by its
// node name, but a cross section): one that is blank, not a number, or not a finite one within the
// largest 4-byte real, stops the reading (a station of "NaN" gave every profile stored for it a
// NaN, and one of letters made the results writer refuse the run's profiles after the run).
void check_station_number(int unit, const Text<8>& station, int type) {
    double value = 0;
    const int status = input_read_text(station.view(), "(F8.0)", value);
    // A node named by its node name may leave it blank (a storage area, a connection between
    // storage areas), but a cross section, whose profiles stand at their stations, may not.
    if (status == rt::IOSTAT_OK && (!station.blank() || type != NT::CROSS_SECTION)) return;
    if (station.blank())
        input_stop_named(node_block(NODE_HEADER_TEXT),
                         " The river station in record " +
                             std::to_string(rt::unit_record_number(unit)) + " of " +
                             input_file_name(unit) + " is blank",
                         " a cross section needs its distance along the river");
    const std::string text(station.trimmed());
    const std::string line = " The river station '" + text.substr(text.find_first_not_of(' ')) +
                             "' in record " + std::to_string(rt::unit_record_number(unit)) +
                             " of " + input_file_name(unit);
    input_stop_named(node_block(NODE_HEADER_TEXT), line.substr(0, MWR::LINE_LENGTH),
                     status == rt::IOSTAT_RANGE
                         ? " is " + rt::last_read_fault().reason
                         : std::string(" is not a number: a river station is a "
                                       "distance along the river"));
}

constexpr std::string_view FAMILY_TEXT =
    " An error occured while reading the family of rating curves, the last node read was";

// The job's listing of the run options, at log level 2 and above.
void write_listing(const JobControl& job) {
    const int unit = job.i(JC::OUTPUT_UNIT);
    if (!rt::unit_is_open(unit)) return;
    const ModData& m = MOD_DATA;
    int status = rt::write(unit, "(2A)", "# OF PROFILES,  # OF REACHES,  # OF JUNCTIONS, ",
                           " HYDRAULIC TABLES,  SUBCRITICAL");
    if (status == 0)
        status =
            rt::write(unit, "(I6,I16,I16,L16,L16)", job.i(JC::PROFILES), job.i(JC::REACHES),
                      job.i(JC::JUNCTIONS), job.l(JC::PROPERTY_TABLES), job.l(JC::SUBCRITICAL));
    if (status == 0)
        status = rt::write(unit, "(2A)", "LOG LEVEL,  MIXFLOW,  SUM BY SE,  SE SLOPE,  SE DIST,",
                           "  SSTEP NTRIALS");
    if (status == 0)
        status =
            rt::write(unit, "(I4,L10,L12,F14.6,F12.6,I8)", job.i(JC::LOG_LEVEL), job.l(JC::MIXED),
                      bool(m.SE_OPT.SUM_BY_SE), m.SE_OPT.S, m.SE_OPT.D, m.SS_OPT.SSTEP_NTRIALS);
    if (status != 0) mwr_fatal({" The run's listing file could not be written", rt::last_error()});
}

// The node's first results offset takes the running offset, which then advances by the rows of
// the node before; the node's second offset takes the new running offset.
void advance_results(NodeRecord& node, ReadCounter& counts) {
    node.prev_result_offset = counts(RCNT::RESULT_OFFSET);
    counts(RCNT::RESULT_OFFSET) += MOD_READ::data().pending_results;
    node.result_offset = counts(RCNT::RESULT_OFFSET);
}

// The next section slot, within the room of the per-section stores.
int next_section(ReadCounter& counts) {
    const int s = ++counts(RCNT::NXS_USED);
    input_check_count(node_block(NODE_HEADER_TEXT), s, MOD_DATA.XS_NLINE.size(),
                      "cross sections (NXS)");
    return s;
}

// The next hydraulic connection, within the room of the special-node records.
int next_connection(ReadCounter& counts) {
    const int c = ++counts(RCNT::CONN_9_10);
    input_check_count(node_block(NODE_HEADER_TEXT), c, MOD_DATA.size.SPEC,
                      "hydraulic connections (SPEC)");
    return c;
}

// Calls a structure reader and keeps the rows it counted as the node's pending size; the running
// offset itself was advanced already.
template <class Reader> void structure_rows(ReadCounter& counts, Reader&& reader) {
    const std::int32_t before = counts(RCNT::RESULT_OFFSET);
    reader();
    MOD_READ::data().pending_results = counts(RCNT::RESULT_OFFSET) - before;
    counts(RCNT::RESULT_OFFSET) = before;
}

bool has_family(int type) {
    return type == NT::CULVERT || type == NT::BRIDGE || type == NT::MULTIPLE_OPENING ||
           type == NT::CONN_CULVERT || type == NT::CONN_INLINE_11;
}

// A rating-curve family given in the file for a structure node.
void read_family(int unit, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    const InputBlock block = node_block(FAMILY_TEXT);
    const int f = ++counts(RCNT::RC_FAMILY_USED);
    input_check_count(block, f, m.RC_FAMILY_DATA.size(), "rating-curve families (IB + I_WEIR_I)");
    RcFamilyRecord& family = m.RC_FAMILY_DATA(f);
    L4 given;
    input_read_items(block, unit, "(L8)", given);
    family.set_l(RCF::W_GIVEN, bool(given));
    if (!given) return;
    family.set_l(RCF::W_OPT_A, false);
    family.set_l(RCF::W_OPT_B, false);
    rt::IoList stations = rt::items(&family.R(RCF::R_ENCR), 6);
    input_read(block, unit, "(6F8.0)", stations);
    std::int32_t& nfree = family.W(RCF::W_NFREE);
    std::int32_t& ncurves = family.W(RCF::W_NCURVES);
    input_read_items(block, unit, "(2I8)", nfree, ncurves);
    input_check_count(block, nfree, RCF::FREE_MAX, "points of a free-flow curve");
    input_check_count(block, ncurves, RCF::CURVES_MAX, "submerged curves of a family");
    input_read_items(block, unit, "(2I8,2F16.0)", family.W(RCF::W_MODE), family.W(RCF::W_MODE_2),
                     family.R(RCF::R_FEXTRA), family.R(RCF::R_FAMVAL));
    rt::IoList free_curve;
    for (int i = 0; i < nfree; ++i) {
        free_curve.add(family.R(RCF::R_FELEV + i));
        free_curve.add(family.R(RCF::R_FFLOW + i));
    }
    input_read(block, unit, "(10F16.0)", free_curve);
    family.set_l(RCF::W_OPT_B, family.W(RCF::W_MODE) == 1);
    family.set_l(RCF::W_OPT_A, family.W(RCF::W_MODE) == -1);
    for (int j = 1; j <= ncurves; ++j) {
        const int r = RCF::curve_real(j);
        std::int32_t& n = family.W(RCF::curve_word(j) + RCF::W_CURVE_N);
        input_read_items(block, unit, "(I8,F16.0)", n, family.R(r + RCF::R_CURVE_TW));
        input_check_count(block, n, RCF::CURVE_POINTS_MAX, "points of a submerged curve");
        rt::IoList curve;
        for (int i = 0; i < n; ++i) {
            curve.add(family.R(r + RCF::R_CURVE_ELEV + i));
            curve.add(family.R(r + RCF::R_CURVE_FLOW + i));
        }
        input_read(block, unit, "(10F16.0)", curve);
    }
}

} // namespace

void READ_STO(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
              int unit, int flow_unit, Vec1<StoRecord>& records, ReadCounter& counts) {
    auto block = [&](std::string_view text) {
        InputBlock b;
        b.text = text;
        b.form = MessageForm::Node;
        b.station = station.view();
        b.location = location.view();
        return b;
    };
    const InputBlock header =
        block(" An error occured while reading the header information for a storage area");
    const int k = ++counts(RCNT::STORE_USED);
    input_check_count(header, k, records.size(), "storage areas (STORE_AREA)");
    node.kind_index = k;
    StoRecord& area = records(k);
    area.W(STO::W_NUMBER) = k;
    area.W(STO::W_CLEARED_1) = 0;
    area.W(STO::W_CLEARED_2) = 0;

    std::int32_t n = 0;
    input_read_items(header, unit, "(2F8.0,I8)", area.R(STO::R_HEADER_1), area.R(STO::R_HEADER_2),
                     n);

    if (!job.l(JC::GEOMETRY_ONLY)) {
        const int nprof = job.i(JC::PROFILES);
        rt::IoList levels;
        for (int p = 1; p <= nprof; ++p) levels.add(MOD_PROFILE.store(p, k));
        input_read(block(" An error occured while reading the wsel information for a storage area"),
                   flow_unit, "(10F8.0)", levels);
        if (nprof >= 1) area.R(STO::R_WSEL) = MOD_PROFILE.store(1, k);
    }

    const InputBlock curve =
        block(" An error occured while reading the wsel/volume information for a storage area");
    area.W(STO::W_NPT) = n;
    area.W(STO::W_CURVE) = L4(n != 0).word;
    if (n != 0) {
        input_check_count(curve, n, STO::CURVE_MAX, "points of an elevation-volume curve");
        rt::IoList pairs;
        for (int i = 0; i < n; ++i) {
            pairs.add(area.R(STO::R_ELEV + i));
            pairs.add(area.R(STO::R_VOLUME + i));
        }
        input_read(curve, unit, "(5(2F8.0))", pairs);
        // An elevation no river has (a typo such as 47483647 for 106.0) would give the area
        // stages of millions of feet; the curve keeps the cube root of each volume, and a
        // negative volume has none.
        for (int i = 0; i < n; ++i) {
            const Real z = area.R(STO::R_ELEV + i);
            if (!(std::abs(z) <= INPUT_ELEVATION_LIMIT))
                input_stop(curve, " Elevation " + std::to_string(i + 1) + " is " +
                                      rt::format("(G14.6)", z) + "; values beyond +/-" +
                                      rt::format("(ES8.1)", INPUT_ELEVATION_LIMIT) +
                                      " are refused");
            Real& v = area.R(STO::R_VOLUME + i);
            if (v < 0)
                input_stop(curve, " Volume " + std::to_string(i + 1) + " is " +
                                      rt::format("(G14.6)", v) + "; a volume cannot be negative");
            v = std::cbrt(v);
        }
    }
    area.name = node.node_name;
    counts(RCNT::RESULT_OFFSET) += STORAGE_RESULT_ROWS;
}

void READIN(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
            ReadCounter& counts) {
    ModData& m = MOD_DATA;
    SizeRecord& size = m.size;
    // The size records were read before the model, and their records are kept for its checks.
    std::vector<std::pair<std::string, long>> sizes = std::move(MOD_READ::data().size_record);
    MOD_READ::reset();
    MOD_READ::Module& here = MOD_READ::data();
    here.size_record = std::move(sizes);
    counts = ReadCounter{};
    counts(RCNT::SE_USED) = 1;
    counts(RCNT::MANN_USED) = 1;
    counts(RCNT::Q_DIST_STA_USED) = 1;
    counts(RCNT::RESULT_OFFSET) = 1;
    job.i(JC::FIRST_XS_NODE) = 0;

    const int geo = job.i(JC::GEOMETRY_UNIT);
    const int flow = flow_data_unit(job);
    // The model's records come one after another from the geometry unit: read without the
    // unit table's lock and lookup for each.
    const rt::ReadLease lease(geo);
    READ_BEG(size, geo, flow, job, reaches, junctions, m.SE_OPT, m.QD_OPT, m.SS_OPT);
    if (job.i(JC::LOG_LEVEL) >= 2) write_listing(job);

    const int nreach = job.i(JC::REACHES);
    const int last = nreach >= 1 ? reaches(nreach).last_node : 0;
    if (last > m.NODE.size())
        input_stop(node_block(NODE_HEADER_TEXT),
                   limit_line(last, m.NODE.size(), "nodes in the reaches (XSEC)"));
    here.nodes = last;

    int k = 0;
    do {
        ++k;
        NodeRecord& node = m.NODE(k);
        here.river = node.river; // the reach table gave every node its river
        input_read_items(node_block(NODE_HEADER_TEXT), geo, "(4X,I4,A16,A8,3F8.0,I8,A16)",
                         node.type, node.reach_name, node.station, node.reach_len(1),
                         node.reach_len(2), node.reach_len(3), node.header_int, node.node_name);
        MOD_READ::keep_record(here.node_record, k, geo);
        node.cleared = 0;
        node.number = k;
        set_node_context("while reading the input file at", node.river.view(),
                         node.reach_name.view(), node.station.view(), 0);
        here.station = node.station;
        here.location = node.station.blank() ? node.node_name : node.reach_name;
        check_station_number(geo, node.station, node.type);
        const Text<16>& location = here.location;
        const Text<8>& station = here.station;
        const int t = node.type;
        if (t <= 0)
            input_stop(node_block(NODE_HEADER_TEXT),
                       " The node type " + std::to_string(t) + " is not a node type");
        // Type 11 is what an inline structure with hydraulic tables becomes once read; given
        // as a header, the node would have no structure of its own for the programs to fetch.
        if (t == NT::CONN_INLINE_11)
            input_stop(node_block(NODE_HEADER_TEXT),
                       " The node type 11 is given by a header alone: such a node has no structure",
                       " (an inline structure with its hydraulic-table switch set becomes one)");

        switch (t) {
        case NT::CROSS_SECTION: {
            if (job.i(JC::FIRST_XS_NODE) == 0) job.i(JC::FIRST_XS_NODE) = k;
            const int s = next_section(counts);
            node.xs_slot = s;
            bool distribution = false;
            READ_XS(job, location, station, size, geo, s, distribution, counts);
            node.kind_index = ++counts(RCNT::PLAIN_XS);
            advance_results(node, counts);
            here.pending_results = distribution ? XS_RESULT_ROWS_DISTRIBUTION : XS_RESULT_ROWS;
            m.XS_CLIP.set_present(s, false);
            ++counts(RCNT::PLAIN_XS_2);
            // After one or two lateral structures a section's previous offset is that of the
            // node before them.
            if (k >= 3 && m.NODE(k - 1).type == NT::LATERAL) {
                int n = k - 2;
                if (n >= 2 && m.NODE(n).type == NT::LATERAL) n = n - 1;
                node.prev_result_offset = m.NODE(n).result_offset;
            }
            break;
        }
        case NT::CULVERT:
        case NT::BRIDGE:
        case NT::MULTIPLE_OPENING:
        case NT::CONN_CULVERT:
            if (t == NT::CONN_CULVERT) {
                node.special_index = next_connection(counts);
                job.set_l(JC::HAS_CONNECTIONS, true);
                ++counts(RCNT::CONN_9_10_11);
                node.connection_end = true;
            }
            node.xs_slot = next_section(counts);
            advance_results(node, counts);
            structure_rows(counts,
                           [&] { READ_IB(job, location, station, size, geo, k, node, counts); });
            break;
        case NT::INLINE:
        case NT::CONN_INLINE:
            job.set_l(JC::HAS_INLINE, true);
            if (t == NT::CONN_INLINE) {
                job.set_l(JC::HAS_CONNECTIONS, true);
                node.special_index = next_connection(counts);
                node.connection_end = true;
            }
            node.xs_slot = next_section(counts);
            advance_results(node, counts);
            structure_rows(counts, [&] {
                READ_WI(job, location, station, node, size, geo, k, counts);
                if (node.type == NT::CONN_INLINE_11) ++counts(RCNT::CONN_9_10_11);
            });
            m.XS_CLIP.set_present(counts(RCNT::NXS_USED), false);
            break;
        case NT::LATERAL:
            node.xs_slot = 0;
            job.set_l(JC::HAS_LATERAL, true);
            advance_results(node, counts);
            structure_rows(counts,
                           [&] { READ_WL(job, location, station, size, node, k, geo, counts); });
            break;
        case NT::COUNTED:
            node.kind_index = ++counts(RCNT::TYPE7_NODES);
            break;
        case NT::STORAGE_AREA:
            node.xs_slot = 0;
            advance_results(node, counts);
            READ_STO(job, location, station, node, geo, flow, m.STO_DATA, counts);
            break;
        case NT::PUMP:
            job.set_l(JC::HAS_PUMPS, true);
            node.xs_slot = 0;
            advance_results(node, counts);
            READ_PUMP(job, location, station, node, k, geo, flow, counts);
            break;
        default: // types above 12: the header is the whole node
            break;
        }

        if ((job.l(JC::GEOMETRY_ONLY) || job.l(JC::FLOW_FILE)) && has_family(node.type))
            read_family(geo, counts);
    } while (k + 1 <= last);

    if (job.l(JC::SEDIMENT) || job.l(JC::SEDIMENT_TRANSPORT)) READ_SED(job, size, geo);
    READ_END(job, size, k, m.NODE, reaches, counts);
    check_value_ranges(job);
    REPORT_SUBSTITUTED_FLOWS(job);
}

void READ_END(JobControl& job, SizeRecord& size, int nnodes, Vec1<NodeRecord>& nodes,
              Vec1<ReachRecord>& reaches, ReadCounter& counts) {
    job.i(JC::NODES) = nnodes;
    job.i(JC::MULT_OPENINGS_READ) = counts(RCNT::IB_USED);
    job.i(JC::BRIDGES_READ) = counts(RCNT::BR_USED);
    job.i(JC::STORAGE_READ) = counts(RCNT::STORE_USED);
    job.i(JC::LATERAL_READ) = counts(RCNT::L_WEIR_USED);
    job.i(JC::INLINE_READ) = counts(RCNT::I_WEIR_USED);

    // Levee-breach values the file leaves at zero or below mean "not given"; a negative one is
    // said.
    for (int b = 1; b <= job.i(JC::LEVEE_BREACHES); ++b) {
        LbProfRecord& breach = MOD_PROFILE.lb(b);
        for (int p = 1; p <= job.i(JC::PROFILES); ++p) {
            const bool given = bool(breach.flag(1)(p));
            for (int v : {1, 4, 5})
                if (breach.value(v)(p) < 0)
                    RUN_SUMMARY::substituted(
                        "levee breach " + std::to_string(b) + " (node " +
                            std::to_string(MOD_DATA.LB_DATA(b).node) + "), profile " +
                            std::to_string(p) + ", field " + std::to_string(v),
                        "the value", RUN_SUMMARY::value_text(breach.value(v)(p)),
                        "not given (3.4e38)", "as 0 or less is");
            if (breach.value(1)(p) <= 0) {
                breach.value(1)(p) = UNSET;
                if (!given) breach.value(2)(p) = UNSET;
            }
            if (!given) breach.value(3)(p) = UNSET;
            for (int v = 4; v <= 5; ++v)
                if (breach.value(v)(p) <= 0) breach.value(v)(p) = UNSET;
        }
        breach.head(LB_HEAD_ON_INLINE) = 0;
        breach.head(LB_HEAD_ON_LATERAL) = 0;
    }
    READ_END_BREACHES(job, size, nnodes);
    READ_END_LINKS(job, size, nnodes, counts);

    for (ReachRecord& reach : reaches)
        if (reach.first_node >= 1 && reach.first_node <= nnodes)
            reach.reach_name = nodes(reach.first_node).reach_name;

    READ_END_PUMPS(job, size, nnodes, counts);

    if (job.l(JC::SPLIT_FLOW)) MVQ_INIT(nnodes);
    if (job.l(JC::HAS_LATERAL)) MLW_INIT(size.L_WEIR_I);
    if (job.l(JC::HAS_INLINE)) M_I_WEIR_INIT(size.I_WEIR_I);
    if (job.l(JC::HAS_PUMPS)) M_PUMP_INIT(size.PUMP_STN);
    if (job.l(JC::HAS_CONNECTIONS)) MSP_INIT(size.SPEC);
}

void READ_UN(JobControl& job) {
    // Only a run whose flow data are a file of their own has unsteady-flow records to read.
    if (!job.l(JC::FLOW_FILE)) return;
    if (PROGRAM_HOOKS::data().read_un) {
        PROGRAM_HOOKS::data().read_un(job);
        return;
    }
    // Only the unsteady program reads a flow file, and it installs the reader first.
    mwr_fatal({" Internal fault: the flow data file holds unsteady-flow records and this program",
               " has no reader for them"});
}

int RESULTS_END_OFFSET(const ReadCounter& read) {
    // The running offset stands at the last node's first row; its own rows are still pending.
    return read(RCNT::RESULT_OFFSET) + MOD_READ::data().pending_results;
}

void MD_READ(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions) {
    READIN(job, reaches, junctions, MOD_DATA.read);
}
