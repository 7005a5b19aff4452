#include "fendle/gezo_run.hpp"

#include "fendle/curve_lines.hpp"
#include "fendle/gezo_ui.hpp"
#include "fendle/ib_setup.hpp"
#include "fendle/ibc_convert.hpp"
#include "fendle/reach_connections.hpp"
#include "fendle/skyline.hpp"
#include "fendle/table_file.hpp"
#include "input/read_frame.hpp"
#include "input/read_nodes.hpp"
#include "input/value_ranges.hpp"
#include "platform/worker.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_ibc.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/output_budget.hpp"
#include "shell/program_files.hpp"
#include "shell/program_hooks.hpp"
#include "shell/run_summary.hpp"
#include "shell/steady_program.hpp"
#include "steady/jobinit.hpp"
#include "tablefile/ibc_records.hpp"
#include "tablefile/storage_curve.hpp"
#include "tablefile/table_layout.hpp"

#include <cmath>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace MOD_GEZO {
namespace {
rt::LazyModuleStore<Store> current;
} // namespace
Store& store() {
    return current();
}
} // namespace MOD_GEZO

namespace {

constexpr std::size_t NAME_LENGTH = 511;
// Units the run's end closes, in this order; the run opens only some of them.
constexpr int CLOSED_AT_END[] = {23, GEZO_UNIT::TABLE, 81, GEZO_UNIT::LOG, 10, GEZO_UNIT::INPUT};
// Word of the per-section profile records that the network pass clears.
constexpr int CLEARED_PROFILE_WORD = 21;

std::string fit(std::string_view s) {
    return std::string(s.substr(0, MWR::LINE_LENGTH));
}

// The error lines give as much of a file name as an 80-character line held.
constexpr std::size_t READ_NAME_SHOWN = 47;
constexpr std::size_t WRITE_NAME_SHOWN = 49;

// `why` (the run time's account: a file that does not exist, a directory) follows the lines.
[[noreturn]] void cannot_read(const std::string& name, const std::string& why = {}) {
    const std::string first =
        fit("Error trying to read input file: " + name.substr(0, READ_NAME_SHOWN));
    if (why.empty())
        mwr_fatal({first, "Check that the GUI created the file",
                   "Check the properties/attributes/permissions of the file",
                   "Or try closing and reopening Kaj"});
    mwr_fatal({first, "Check that the GUI created the file",
               "Check the properties/attributes/permissions of the file",
               "Or try closing and reopening Kaj", fit(why)});
}

// `why` (the run-time's message) follows the lines when it is given.
[[noreturn]] void cannot_write(const std::string& name, const std::string& why = {}) {
    const std::string first =
        fit("Error trying to write to file: " + name.substr(0, WRITE_NAME_SHOWN));
    if (why.empty())
        mwr_fatal({first, "Check that is not READ ONLY", "Or try closing and reopening Kaj"});
    // A long reason goes on over the next lines.
    mwr_fatal({first, "Check that is not READ ONLY", "Or try closing and reopening Kaj", why});
}

bool has_family(int type) {
    return type == NT::CULVERT || type == NT::BRIDGE || type == NT::MULTIPLE_OPENING ||
           type == NT::CONN_CULVERT || type == NT::CONN_INLINE_11;
}

// Every storage area that takes its surface from its elevation-volume table (it gives no plan
// area of its own) must have a table that gives it one through its water: the first that does
// not stops the run before any table is computed.
void check_storage_curves(const JobControl& job) {
    // The store may hold more records than the model has areas; only those read are checked.
    const int read = std::min(job.i(JC::STORAGE_READ), static_cast<int>(MOD_DATA.STO_DATA.size()));
    for (int k = 1; k <= read; ++k) {
        const StoRecord& area = MOD_DATA.STO_DATA(k);
        if (area.R(STO::R_HEADER_1) > 0) continue;
        const int n = std::clamp(area.W(STO::W_NPT), 0, STO::CURVE_MAX);
        std::vector<double> elevation(n), volume(n);
        for (int i = 0; i < n; ++i) {
            const double root = area.R(STO::R_VOLUME + i);
            elevation[i] = area.R(STO::R_ELEV + i);
            volume[i] = root * root * root;
        }
        const std::vector<std::string> l =
            TBL::storage_curve_fault(area.name.view(), elevation, volume);
        if (!l.empty()) mwr_fatal({l[0], l[1], l[2], l[3]});
    }
}

std::string without_blanks(std::string_view t) {
    const std::size_t a = t.find_first_not_of(' ');
    return a == std::string_view::npos ? std::string()
                                       : std::string(t.substr(a, t.find_last_not_of(' ') - a + 1));
}

// " at river station S in reach R of river V" for a section's messages.
std::string section_place(const NodeRecord& n) {
    return " at river station " + without_blanks(n.station.view()) + " in reach " +
           without_blanks(n.reach_name.view()) + " of river " + without_blanks(n.river.view());
}

using RUN_SUMMARY::value_text;

// The lines naming a section's property-table record as read: its record in the geometry file
// and its three fields.
std::vector<std::string> table_record_lines(const NodeRecord& n) {
    const HydTblRecord& t = MOD_DATA.XS_HYD_TBL(n.xs_slot);
    const long record = MOD_READ::kept_record(MOD_READ::data().table_record, n.xs_slot);
    const std::string file = MOD_GEZO::store().input_file;
    return {"Its property-table record, record " + std::to_string(record) + " of " + file + ":",
            "start elevation " + value_text(t.V1) + " (columns 1-8), stage step " +
                value_text(t.V2) + " (9-16), number of steps " + std::to_string(t.TABLE_NO) +
                " (17-24)"};
}

[[noreturn]] void refuse_table(const NodeRecord& n, const std::string& first,
                               const std::string& why) {
    std::vector<std::string> l{first, section_place(n).substr(1)};
    for (std::string& t : table_record_lines(n)) l.push_back(std::move(t));
    l.push_back(why);
    l.push_back("No property-table file was written.");
    input_stop_lines(l);
}

// Every cross section's property-table record gives a table the unsteady engine can use: its
// start elevation within +/-1e6, a stage step above 0 (and within 1e6) and at least one step.
// A step of -1 or a count of -12 made a table of one row, which the preprocessor wrote and the
// engine then refused, telling the user to run the preprocessor again.
void check_table_records(const JobControl& job) {
    const ModData& m = MOD_DATA;
    const int nodes = std::min<int>(job.i(JC::NODES), m.NODE.size());
    for (int k = 1; k <= nodes; ++k) {
        const NodeRecord& n = m.NODE(k);
        if (n.type > NT::CROSS_SECTION || n.xs_slot < 1 || n.xs_slot > m.XS_HYD_TBL.size())
            continue;
        const HydTblRecord& t = m.XS_HYD_TBL(n.xs_slot);
        std::string why;
        if (!(std::fabs(t.V1) <= INPUT_ELEVATION_LIMIT))
            why = "The start elevation lies beyond +/-1.0E+06, where no river lies.";
        else if (!(t.V2 > 0) || t.V2 > INPUT_ELEVATION_LIMIT)
            why = "The stage step is not above 0 (and within 1.0E+06): the table's rows would "
                  "not rise.";
        else if (t.TABLE_NO < 1)
            why = "The number of steps is below 1: a table needs at least two rows.";
        if (!why.empty()) refuse_table(n, "Error!  The property table of the cross section", why);
    }
}

// The table file's bytes, known before it is written: every cross section's table at its
// largest and every structure's rating-curve family at its largest (its free-flow curve and
// submerged curves of the most points), which the size records make room for.
void check_table_file_output(const JobControl& job) {
    const ModData& m = MOD_DATA;
    const double sections = std::max(m.size.NXS, 0);
    const double families = static_cast<double>(m.RC_FAMILY_DATA.size());
    const double family_bytes =
        TBL::FREE_POINTS_MAX * 20.0 + TBL::CURVES_MAX * (12.0 + TBL::CURVE_POINTS_MAX * 20.0);
    const double structures =
        std::max(m.size.IB, 0) + std::max(m.size.I_WEIR_I, 0) + std::max(m.size.L_WEIR_I, 0);
    const double bytes = sections * TBL::section_bytes(TBL::POINTS_MAX) + families * family_bytes +
                         structures * (IBC_REC_BYTES + IBC_WEIR_BYTES) +
                         std::max(job.i(JC::NODES), 0) * 16.0;
    const long nxs_record = MOD_READ::size_record("NXS");
    check_output_estimates(
        {{MOD_GEZO::store().table_name, bytes,
          std::to_string(m.size.NXS) + " cross sections (the size NXS" +
              (nxs_record > 0 ? " in record " + std::to_string(nxs_record) : std::string()) +
              ") and " + std::to_string(m.RC_FAMILY_DATA.size()) +
              " rating-curve families of the structures"}});
}

// A table the engine would refuse (fewer than two rows, or a stage step that does not rise)
// stops the preprocessor before it writes the file, naming the record it came from.
void check_table_handed_over(const NodeRecord& n, const PropTableRecord& t) {
    const std::string why = TBL::section_table_fault(t.npts, t.increment);
    if (why.empty()) return;
    refuse_table(n, "Error!  The property table built for the cross section",
                 "The table " + why + " by the unsteady program.");
}

} // namespace

std::string table_file_name(std::string_view input) {
    const std::size_t slash = input.find_last_of('/');
    const std::string_view dir = slash == std::string_view::npos ? "" : input.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    std::string base;
    std::string tail;
    if (dot == std::string_view::npos) {
        base = std::string(dir) + std::string(name) + ".";
    } else {
        base = std::string(dir) + std::string(name.substr(0, dot + 1));
        tail = std::string(name.substr(std::min(dot + 2, name.size()), 2));
    }
    return base + "c" + tail;
}

void GEZO() {
    MOD_GEZO::Store& st = MOD_GEZO::store();
    MWR_GEZO::install();
    {
        rt::OpenOptions o;
        o.file = std::string(GEZO_CRASH_MARKER);
        o.status = rt::OpenStatus::Unknown;
        if (const int status = rt::open_unit(GEZO_UNIT::MARKER, o); status != 0)
            cannot_write(o.file, cannot_create_line(o.file, status));
    }
    JobControl& job = st.job;
    job = JobControl{};
    job.i(JC::GEOMETRY_UNIT) = GEZO_UNIT::INPUT;
    GEZOOPEN(job, st.table);
    GEZOREAL(job, st.table);
    // The table file takes its name when it is whole, before the run says it finished: a write
    // that fails (a full disk) ends the run with its message and leaves the earlier file.
    for (int unit : CLOSED_AT_END)
        if (rt::close_unit(unit) != 0 && unit == GEZO_UNIT::TABLE)
            cannot_write(st.table_name, rt::last_error());
    mwr_show({"", "Finished Processing Geometry", RUN_SUMMARY::text()});
    rt::close_unit(GEZO_UNIT::MARKER, rt::CloseStatus::Delete);
    KAJAPPFINISHED(true, std::string(64, ' '));
}

void GEZOOPEN(JobControl& job, TableFile& table) {
    MOD_GEZO::Store& st = MOD_GEZO::store();
    KAJWIN::apply_fp_trap_rule();
    const auto& args = plat::arguments();
    st.input_file = args.empty() ? std::string() : args[0].substr(0, NAME_LENGTH);
    const int input = job.i(JC::GEOMETRY_UNIT);
    {
        // The input is read, never created: a name that does not exist is reported as such.
        rt::OpenOptions o;
        o.file = st.input_file;
        o.status = rt::OpenStatus::Old;
        if (st.input_file.empty()) cannot_read(st.input_file);
        if (rt::open_unit(input, o) != 0) cannot_read(st.input_file, rt::last_error());
    }
    std::string first;
    if (const int status = rt::read_record_text(input, first); status != 0)
        cannot_read(st.input_file,
                    status == rt::IOSTAT_END ? "The file is empty." : rt::last_error());
    // A file of another kind is named as what it is before a field of it is read.
    if (const std::string wrong =
            wrong_file_kind(st.input_file, FileKind::Geometry, KAJWIN::short_program_name());
        !wrong.empty())
        mwr_fatal({wrong});
    warn_of_tabs(st.input_file);
    rt::rewind_unit(input);

    st.table_name = table_file_name(st.input_file);
    if (st.table_name == st.input_file)
        mwr_fatal({fit("The property-table file would overwrite the input file: " + st.table_name),
                   "Give the input file a name with an extension, such as proj.x01"});
    {
        rt::OpenOptions o;
        o.file = st.table_name;
        o.status = rt::OpenStatus::Replace;
        o.access = rt::Access::Stream;
        o.form = rt::Form::Unformatted;
        o.until_closed = true;
        if (const int status = rt::open_unit(GEZO_UNIT::TABLE, o); status != 0)
            cannot_write(st.table_name, cannot_create_line(st.table_name, status));
    }
    table.unit = GEZO_UNIT::TABLE;

    job.set_l(JC::GEOMETRY_ONLY, true);
    job.set_l(JC::STEADY_HDF, false);
    job.set_l(JC::STEADY_ANALYSIS, false);
    job.set_l(JC::FLOW_FILE, false);
    job.set_l(JC::SEDIMENT, false);
    job.set_l(JC::SEDIMENT_TRANSPORT, false);
    MD_JOB_C(job);
    MOD_READ::program() = MOD_READ::Program::GEOMETRY;
    // The property tables, one per cross-section slot, count in the memory check of the sizes.
    PROGRAM_HOOKS::data().section_bytes = SectionTables::MOST_BYTES;
    READ_SIZ(job, st.log_flag);
    job.i(JC::LOG_UNIT) = GEZO_UNIT::LOG;
    mwr_show({"Geometric Preprocessor " + std::string(KIRO_VERSION)});
}

void GEZOREAL(JobControl& job, TableFile& table) {
    MOD_GEZO::Store& st = MOD_GEZO::store();
    ModData& m = MOD_DATA;
    MD_INIT_REACH_J_WS(m.size.REACH, std::max(m.size.JUNCTION, 1), m.size.NXS);
    MD_INIT();
    m.size.SED_REACH = std::max(m.size.SED_REACH, m.size.REACH);
    MS_INIT(m.size.PROF, m.size.SED_REACH, m.size.NXS);
    MSP_INIT(m.size.SPEC);
    MD_PROF_INIT();
    m.cur_prof = 1;
    job.i(JC::CURRENT_PROFILE) = 1;
    for (int f : {JC::PASS_SCALING, JC::HAS_LATERAL, JC::HAS_PUMPS, JC::HAS_CONNECTIONS,
                  JC::CLEARED_AT_START, JC::SPLIT_CONVERGED})
        job.i(f) = 0;
    MD_READ(job, m.REACH_S, m.JUNC);
    check_storage_curves(job);
    check_table_records(job);
    check_table_file_output(job);
    JOBINIT(job, m.REACH_S, m.JUNC, st.xs, st.res, m.WS_PROF);
    align_families(job);
    st.prop.assign(std::max(m.size.NXS, 1));
    MWR_SET_GEZO(job.i(JC::NODES));
    const int last = job.i(JC::NODES);
    if (last >= 1) {
        MD_NODE(last, st.node);
        if (st.node.xs_slot >= 1) MD_XS_I(last, st.xs);
    }
    HNETWORK(job, table, m.REACH_S, m.JUNC, st.xs, st.res, m.WS_PROF, st.flags);
}

void align_families(const JobControl& job) {
    ModData& m = MOD_DATA;
    const int n = job.i(JC::NODES);
    int reader = 0;
    NodeRecord node;
    for (int i = 1; i <= n; ++i) {
        MD_NODE(i, node);
        if (!has_family(node.type)) continue;
        ++reader;
        const int f = MOD_IBC.node_to_table(i);
        if (f < 1 || f == reader) continue;
        if (f > static_cast<int>(m.RC_FAMILY_DATA.size()) ||
            reader > static_cast<int>(m.RC_FAMILY_DATA.size()))
            mwr_fatal(
                {"Rating-curve family " + std::to_string(reader) + " of node " + std::to_string(i) +
                     " lies beyond the family store",
                 "of " + std::to_string(m.RC_FAMILY_DATA.size()) + " families (IB + I_WEIR_I)"});
        m.RC_FAMILY_DATA(f) = m.RC_FAMILY_DATA(reader);
    }
}

void HNETWORK(JobControl& job, TableFile& table, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& res,
              Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags) {
    ModData& m = MOD_DATA;
    for (WsProfRecord& w : profile_records) w.r(CLEARED_PROFILE_WORD) = 0;
    MD_WSPRF(profile_records);
    const int nodes = job.i(JC::NODES);
    if (nodes >= 1 && m.NODE(nodes).xs_slot >= 1) MD_XS_I(nodes, xs);
    MD_JOB_C(job);
    rt::rewind_unit(table.unit);

    KAJ_NODE_TO_PAVO_IBC(job, reaches);

    const int nreach = job.i(JC::REACHES);
    table.nxs = nreach >= 1 ? MOD_IBC.node_to_xs(reaches(nreach).last_node) : 0;

    const int nfam = MOD_IBC.n_table;
    int given = 0;
    for (int f = 1; f <= std::min<int>(nfam, m.RC_FAMILY_DATA.size()); ++f)
        if (FAM::GIVEN(m.RC_FAMILY_DATA(f))) ++given;
    NUM_FRC_TO_DO_SET(nfam < 1 ? 0 : nfam - given);
    if (given > 0) {
        KAJAPPWRITE(rt::list_text(given) +
                    " Internal Boundary curve(s) have been read in and will not be recalculated");
        ++RUN_SUMMARY::data().note_lines;
    }
    // The computations of the curves raise flags point by point; the tables keep none of them.
    RUN_SUMMARY::data().without_flags = "the property tables store no flags";

    if (nreach >= 1 && reaches(1).first_node > 1) {
        int first = 1;
        NODELOOP(first, reaches(1).first_node - 1, job, table, 1, xs, res, profile_records, flags);
    }
    for (int r = 1; r <= nreach; ++r) {
        int first = reaches(r).first_node;
        if (first < 1 || first > reaches(r).last_node) continue;
        NODELOOP(first, reaches(r).last_node, job, table, 1, xs, res, profile_records, flags);
    }
    WR_BIN(job, table, reaches, junctions, flags);
}

void NODELOOP(int& first, int last, JobControl& job, TableFile& /*table*/, int step, XS_WORK& xs,
              XS_RESULT& res, Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags) {
    MOD_GEZO::Store& st = MOD_GEZO::store();
    ModData& m = MOD_DATA;
    for (;;) {
        const int n = first;
        U_XS_C(st.comp);
        F_RESET(flags);
        NodeRecord& node = st.node;
        MD_XS_SS(n, node, xs, st.step, st.crit_opt, st.crit);
        node.number = n;
        MWR_STND(node.river.view(), node.reach_name.view(), node.station.view(), n, node.type,
                 node.node_name.view());
        job.i(JC::LOG_LEVEL) = job.i(JC::LOG_LEVEL_READ);
        if (node.header_int > 0) LOG_SET(node.header_int, job);
        if (job.i(JC::LOG_LEVEL) >= 3 && rt::unit_is_open(job.i(JC::LOG_UNIT)))
            rt::write_record_text(job.i(JC::LOG_UNIT), " At river station " + node.station.str());
        const int t = node.type;
        if (t <= NT::CROSS_SECTION) {
            const int k = MOD_IBC.node_to_xs(n);
            if (k < 1 || k > static_cast<int>(st.prop.size()))
                mwr_fatal({"The cross section at river station " +
                               std::string(node.station.trimmed()) + " (node " + std::to_string(n) +
                               ")",
                           "has cross-section index " + std::to_string(k) + " beyond the " +
                               std::to_string(st.prop.size()) + " property tables"});
            // Each table is computed on a record as fresh as every slot's used to be.
            st.prop_work = PropTableRecord{};
            PROP_XS(job, n, node, st.step, xs, res, st.prop_work, flags);
            check_table_handed_over(node, st.prop_work);
            st.prop.put(k, st.prop_work);
        } else if (t == NT::STORAGE_AREA || t == NT::STRUCTURE_13 || t == NT::INLINE ||
                   t == NT::LATERAL || t == NT::COUNTED || t == NT::CONN_INLINE || t == NT::PUMP) {
            // No table and no family here.
        } else {
            const int f = MOD_IBC.node_to_table(n);
            const std::string where = "Node " + std::to_string(n) + " at river station " +
                                      std::string(node.station.trimmed());
            if (f < 1) {
                // A gated culvert has no family; any other node here needs one.
                if (!(t == NT::CULVERT || t == NT::CONN_CULVERT))
                    mwr_fatal({where + " has node type " + std::to_string(t),
                               "which the geometry preprocessor cannot turn into rating curves"});
            } else if (f > static_cast<int>(m.RC_FAMILY_DATA.size())) {
                mwr_fatal({where + " has rating-curve family " + std::to_string(f),
                           "beyond the model's " + std::to_string(m.RC_FAMILY_DATA.size()) +
                               " families"});
            } else if (!FAM::GIVEN(m.RC_FAMILY_DATA(f))) {
                HINTBND(n, job, node, st.step, m.RC_FAMILY_DATA, f, profile_records, flags);
                NUM_FRC_DONE_SET();
            }
        }
        if (n >= last) break;
        first = n + step;
        if (first > last) break;
    }
}

void WR_BIN(JobControl& job, TableFile& table, Vec1<ReachRecord>& reaches,
            Vec1<JunctionRecord>& junctions, MSG_FLAGS& /*flags*/) {
    // The reach-connection table and the matrix profile are the preprocessor's own working
    // tables: they go to the console only when the model asks for a log (a log level of 1 or
    // more on its job line), as a thousand-section channel gives thousands of their lines.
    const int listing = job.i(JC::LOG_LEVEL_READ) >= 1 ? GEZO_UNIT::LOG : -1;
    REACH_CONNECTIONS(listing, reaches, job.i(JC::REACHES), junctions, job.i(JC::JUNCTIONS),
                      table.nxs, MOD_IBC.node_to_xs, job.i(JC::NODES));
    AMATRX(listing);
    WTABLE(table.unit, job, MOD_GEZO::store().prop, reaches, MOD_DATA.RC_FAMILY_DATA);
}
