#include "steady/steady_run.hpp"

#include "input/read_frame.hpp"
#include "input/read_nodes.hpp"
#include "output/hdf_file.hpp"
#include "output/mod_hdf_output.hpp"
#include "platform/worker.hpp"
#include "profile/passes/profile_loop.hpp"
#include "results/output_records.hpp"
#include "results/results_file.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "sediment/results_file.hpp"
#include "sediment/sediment_run.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/output_budget.hpp"
#include "shell/program_files.hpp"
#include "shell/program_hooks.hpp"
#include "shell/run_summary.hpp"
#include "steady/jobinit.hpp"

#include <algorithm>
#include <memory>

namespace {

// The records of the run, a registered module store.
rt::LazyModuleStore<KiroState> g_state;

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Message lines hold 100 characters: a long name is cut there.
std::string fit(std::string_view s) {
    return std::string(s.substr(0, MWR::LINE_LENGTH));
}

// With the status of a failed open, a last line names the folder and the system's reason.
[[noreturn]] void cannot_write(const std::string& name, int status = 0) {
    if (status == 0)
        mwr_fatal({fit("Error trying to write to file: " + name), "Check that is not READ ONLY",
                   "Or try closing and reopening Kaj"});
    mwr_fatal({fit("Error trying to write to file: " + name), "Check that is not READ ONLY",
               "Or try closing and reopening Kaj", cannot_create_line(name, status)});
}

// Opens a file the run writes; a file that cannot be opened ends the run naming it.
void open_output(int unit, const std::string& name, rt::Access access, rt::Form form, long recl,
                 rt::OpenStatus status = rt::OpenStatus::Replace) {
    rt::OpenOptions o;
    o.file = name;
    o.status = status;
    o.access = access;
    o.form = form;
    o.recl = recl;
    if (const int status = rt::open_unit(unit, o); status != 0) cannot_write(name, status);
}

// A results file is written under a temporary name and takes its own when the run closes it
// whole, so that a run that fails (a full disk, a fatal stop) leaves the earlier results.
void open_results(int unit, const std::string& name, long recl) {
    rt::OpenOptions o;
    o.file = name;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Direct;
    o.form = rt::Form::Unformatted;
    o.recl = recl;
    o.until_closed = true;
    if (const int status = rt::open_unit(unit, o); status != 0) cannot_write(name, status);
}

// A log line goes to the log unit only while it is open: a run without a log file writes none.
void log_line(int unit, std::string_view text) {
    if (rt::unit_is_open(unit)) rt::write_record_text(unit, text);
}

void log_end(const JobControl& job) {
    if (job.i(JC::LOG_LEVEL) <= 0) return;
    log_line(job.i(JC::LOG_UNIT), "");
    log_line(job.i(JC::LOG_UNIT), "PROGRAM TERMINATED NORMALLY");
}

// The name of the file open on UNIT, as a message names it: without its folders and without
// the temporary name's suffix of a file written until closed.
std::string output_file_name(int unit) {
    std::string name = rt::unit_file_name(unit);
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::string partial = rt::partial_name("");
    if (name.size() > partial.size() &&
        name.compare(name.size() - partial.size(), partial.size(), partial) == 0)
        name.resize(name.size() - partial.size());
    return name;
}

// The output of the run, known before anything is written: the results file, whose records
// are set aside for the profiles the size records make room for, and what the program writes
// beside it (the steady program its HDF5 file, a row of every section and reach segment per
// profile).
void check_run_output(const JobControl& job, const SizeRecord& size, const OutputBlock& op) {
    std::vector<OutputEstimate> files;
    const double records = double(op.lead(OB::TOTAL)) + RESULTS_PREFILL_TAIL;
    const long prof_record = MOD_READ::size_record("PROF");
    files.push_back(
        {output_file_name(RESULTS_UNIT), records * RESULTS_RECORD_BYTES,
         "room for " + std::to_string(size.PROF) + " profiles (the size PROF" +
             (prof_record > 0 ? " in record " + std::to_string(prof_record) : std::string()) +
             " of the size records) of " + std::to_string(job.i(JC::RECORDS_PER_PROFILE)) +
             " records each"});
    double steps = 0;
    if (PROGRAM_HOOKS::data().output_estimates) {
        PROGRAM_HOOKS::data().output_estimates(job, files, steps);
    } else if (job.l(JC::HDF5_OUTPUT)) {
        // 34 values of every section and 22 of every reach segment per profile, 4 bytes each.
        const double nodes = std::max(job.i(JC::NODES), 0);
        const double profiles = std::max(job.i(JC::PROFILES), 0);
        files.push_back({"the HDF5 results file", profiles * nodes * (34 + 22) * 4.0,
                         std::to_string(job.i(JC::PROFILES)) + " profiles of the flow data of " +
                             std::to_string(job.i(JC::NODES)) + " nodes"});
    }
    check_output_estimates(files, steps);
}

} // namespace

KiroState& kiro_state() {
    return g_state();
}

SteadyNames steady_names(std::string_view input, bool flow_file, bool steady_flag,
                         bool sediment_transport) {
    const std::size_t slash = input.find_last_of('/');
    const std::string_view dir = slash == std::string_view::npos ? "" : input.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    std::string base;
    std::string tail = "  ";
    if (dot == std::string_view::npos) {
        base = std::string(dir) + std::string(name) + ".";
    } else {
        base = std::string(dir) + std::string(name.substr(0, dot + 1));
        for (std::size_t k = 0; k < 2; ++k)
            if (dot + 2 + k < name.size()) tail[k] = name[dot + 2 + k];
    }
    SteadyNames n;
    n.results = trim_right(base + "O" + tail);
    n.output = trim_right(base + "P" + tail);
    if (flow_file)
        n.output += ".UN";
    else if (steady_flag)
        n.output += ".SN";
    n.tov = n.output + ".TOV";
    n.hdf = n.output + ".HDF5";
    n.project = trim_right(base) + "prj";
    n.sed_capacity = trim_right(base + "SedCap" + tail);
    n.sed = trim_right(base + (sediment_transport ? "sed" : "hyd") + tail);
    n.log = base + "LOG";
    return n;
}

void KIRO() {
    KiroState& st = kiro_state();
    // The marker stays when the run dies; only a normal end deletes it.
    open_output(KIRO_UNIT::MARKER, std::string(CRASH_MARKER), rt::Access::Sequential,
                rt::Form::Formatted, 0, rt::OpenStatus::Unknown);
    JobControl& job = st.job;
    job = JobControl{};
    job.i(JC::GEOMETRY_UNIT) = KIRO_UNIT::INPUT;
    job.set_l(JC::STEADY_HDF, true);
    job.set_l(JC::STEADY_ANALYSIS, true);
    job.set_l(JC::GEOMETRY_ONLY, false);
    job.set_l(JC::FLOW_FILE, false);
    job.set_l(JC::SEDIMENT, false);
    job.set_l(JC::SEDIMENT_TRANSPORT, false);
    KIROOPEN(job);
    st.title = KIRO_VERSION;
    MWR_TOP(st.title.trimmed());
    st.description = "";
    st.profile_name = "";
    st.text12 = "";
    st.station = "";
    MWR_NTRL(1);
    MWR_SET(1, 0, 1, 1.0, st.text12.view(), st.profile_name.view(), false, false, false, false,
            false);
    MWR_DESCR(st.description.view());
    MWR_STND(st.station.view(), st.station.view(), st.station.view(), 0, 0, "");
    KIROREAL(job);
    if (MOD_DATA.sim_weight < 1) {
        MWR_SET(1, 0, 1, -1.0, st.text12.view(), st.profile_name.view(), false, false, false, false,
                false);
        MWR_DESCR(st.description.view());
    }
    // The flags the nodes' results hold, counted while the results file is open: said to be
    // in the file when the run keeps it (a sediment run's is a scratch file, which its close
    // removes).
    const bool results = rt::unit_is_open(KIRO_UNIT::RESULTS);
    const RUN_SUMMARY::Counts flags =
        results ? RESULTS_FILE_FLAGS(KIRO_UNIT::RESULTS) : RUN_SUMMARY::Counts{};
    // The files are closed whole before the run says it finished: a write that fails there
    // ends the run with its message instead.
    FILE_CLOSE();
    if (results)
        RUN_SUMMARY::add_flags(flags, rt::file_exists(st.names.results)
                                          ? "at the nodes in " +
                                                std::string(file_name_of(st.names.results))
                                          : "at the nodes");
    mwr_show(
        {job.l(JC::POST_PROCESSOR) ? "Finished Post Processing" : "Finished Steady Flow Simulation",
         RUN_SUMMARY::text(), ""});
    rt::close_unit(KIRO_UNIT::MARKER, rt::CloseStatus::Delete);
    KAJAPPFINISHED(true, std::string(64, ' '));
}

void KIROOPEN(JobControl& job) {
    KiroState& st = kiro_state();
    KAJWIN::apply_fp_trap_rule();
    const auto& args = plat::arguments();
    st.input_file = args.empty() ? std::string() : args[0].substr(0, 511);
    {
        rt::OpenOptions o;
        o.file = st.input_file;
        o.status = rt::OpenStatus::Old;
        if (st.input_file.empty()) mwr_fatal({"File:", fit(st.input_file), "Not Found"});
        // The run time says why: a file that does not exist, a directory, no permission.
        if (rt::open_unit(job.i(JC::GEOMETRY_UNIT), o) != 0)
            mwr_fatal({"File:", fit(st.input_file), "Not Found", fit(rt::last_error())});
    }
    std::string first;
    if (const int status = rt::read_record_text(job.i(JC::GEOMETRY_UNIT), first); status != 0)
        mwr_fatal({fit("Error trying to read input file: " + st.input_file),
                   "Check that the GUI created the file",
                   "Check the properties/attributes/permissions of the file",
                   "Or try closing and reopening Kaj",
                   status == rt::IOSTAT_END ? "The file is empty." : fit(rt::last_error())});
    // A file of another kind is named as what it is before a field of it is read.
    if (const std::string wrong =
            wrong_file_kind(st.input_file, FileKind::RunInput, KAJWIN::short_program_name());
        !wrong.empty())
        mwr_fatal({wrong});
    warn_of_tabs(st.input_file);
    rt::rewind_unit(job.i(JC::GEOMETRY_UNIT));
    job.set_l(JC::GEOMETRY_ONLY, false);
    job.set_l(JC::FLOW_FILE, false);
    job.set_l(JC::SEDIMENT, false);
    job.set_l(JC::SEDIMENT_TRANSPORT, false);
    MD_JOB_C(job);
    // Every output name is checked before the size records are read and a file is written:
    // a name equal to the input's would overwrite the model.
    for (bool transport : {false, true}) {
        const SteadyNames n = steady_names(st.input_file, false, true, transport);
        for (const std::string* out :
             {&n.results, &n.tov, &n.hdf, &n.project, &n.sed_capacity, &n.sed, &n.log})
            if (*out == st.input_file)
                mwr_fatal({fit("The output file would overwrite the input file: " + *out),
                           "Give the input file a name with an extension, such as proj.g01"});
    }
    st.names = steady_names(st.input_file, job.l(JC::FLOW_FILE), job.l(JC::STEADY_HDF),
                            job.l(JC::SEDIMENT_TRANSPORT));
    MOD_DATA.project_file = st.names.project;
    READ_SIZ(job, st.log_flag);
    // The names that depend on the flags the size records set.
    st.names = steady_names(st.input_file, job.l(JC::FLOW_FILE), job.l(JC::STEADY_HDF),
                            job.l(JC::SEDIMENT_TRANSPORT));
    if (job.l(JC::SEDIMENT)) {
        rt::OpenOptions o;
        o.status = rt::OpenStatus::Scratch;
        o.access = rt::Access::Direct;
        o.form = rt::Form::Unformatted;
        o.recl = 64;
        if (rt::open_unit(KIRO_UNIT::RESULTS, o) != 0) cannot_write("(scratch results file)");
    } else {
        open_results(KIRO_UNIT::RESULTS, st.names.results, 64);
    }
    MOD_DATA.tov_file = st.names.tov;
    MOD_DATA.hdf_file = st.names.hdf;
    // A steady run writes its profiles into the HDF5 results file as well.
    MOD_HDF_OUTPUT.on = job.l(JC::STEADY_HDF);
    if (job.l(JC::SEDIMENT) && !job.l(JC::SEDIMENT_TRANSPORT))
        open_results(KIRO_UNIT::SED_CAPACITY, st.names.sed_capacity, 4);
    if (job.l(JC::SEDIMENT_TRANSPORT)) {
        SED_RESULTS.on = true;
        SED_RESULTS.unit = KIRO_UNIT::SED_RESULTS;
        open_results(KIRO_UNIT::SED_RESULTS, st.names.sed, 4);
    }
    const std::string version(KIRO_VERSION);
    if (job.l(JC::POST_PROCESSOR)) {
        mwr_show({"", "Running Post Processor  " + version, ""});
    } else {
        const char* kind = job.l(JC::SEDIMENT_TRANSPORT) ? "Sediment Transport Analysis "
                           : job.l(JC::SEDIMENT)         ? "Sediment Transport Capacity "
                                                         : "Steady Flow Simulation ";
        mwr_show({std::string(kind) + version});
    }
    if (st.log_flag) {
        open_output(KIRO_UNIT::LOG, st.names.log, rt::Access::Sequential, rt::Form::Formatted, 0);
        rt::write_record_text(KIRO_UNIT::LOG, "OPENED LOG FILE");
        rt::write_record_text(KIRO_UNIT::LOG, "");
        rt::write(KIRO_UNIT::LOG, "(A30)", version);
        rt::write_record_text(KIRO_UNIT::LOG, "");
    }
    job.i(JC::LOG_UNIT) = KIRO_UNIT::LOG;
}

void KIROREAL(JobControl& job) {
    ModData& m = MOD_DATA;
    MD_INIT_REACH_J_WS(m.size.REACH, std::max(m.size.JUNCTION, 1), m.size.NXS);
    KIROREAL2(job, m.size, m.REACH_S, m.JUNC, m.WS_PROF);
    log_end(job);
}

void KIROREAL2(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
               Vec1<JunctionRecord>& junctions, Vec1<WsProfRecord>& profile_records) {
    KiroState& st = kiro_state();
    MD_INIT();
    size.SED_REACH = std::max(size.SED_REACH, size.REACH);
    MS_INIT(size.PROF, size.SED_REACH, size.NXS);
    MSP_INIT(size.SPEC);
    MD_PROF_INIT();
    for (int f : {JC::PASS_SCALING, JC::HAS_LATERAL, JC::HAS_PUMPS, JC::HAS_CONNECTIONS,
                  JC::CLEARED_AT_START, JC::SPLIT_CONVERGED})
        job.i(f) = 0;
    MD_READ(job, reaches, junctions);
    // The property-table reader of the unsteady program takes the counts just read from the
    // model data's copy of the record.
    MD_JOB_C(job);
    RTABLE();
    READ_UN(job);
    // A run that starts from a hotstart file computes no backwater profile.
    if (bool(MOD_UN_DATA.hotstart)) job.set_l(JC::UNSTEADY_BACKWATER, false);
    JOBINIT(job, reaches, junctions, st.xs, st.results, profile_records);
    if (job.l(JC::MIXED)) job.set_l(JC::SUBCRITICAL, true);
    // The last node fixes the results records of each profile.
    const int last = job.i(JC::NODES);
    if (last >= 1) MD_NODE(last, st.node);
    job.i(JC::RECORDS_PER_PROFILE) = st.node.result_offset + 12;
    if (last >= 1 && st.node.xs_slot >= 1) {
        MD_XS_I(last, st.xs);
        if (bool(st.xs.QD_REQUESTED)) job.i(JC::RECORDS_PER_PROFILE) += 21;
        st.xs.QD_REQUESTED = false;
    }
    // A last node that is a structure or storage area has more rows than a cross section: the
    // block must hold them, or they would be written over the next profile's first records.
    job.i(JC::RECORDS_PER_PROFILE) =
        std::max(job.i(JC::RECORDS_PER_PROFILE),
                 RESULTS_RECORDS_PER_PROFILE(RESULTS_END_OFFSET(MOD_DATA.read)));
    job.i(JC::FIRST_DATA_RECORD) = job.i(JC::NODES) + job.i(JC::PROFILES) / 4 + 24;
    U_OP(st.op);
    st.op.sw(5) = true;
    st.op.lead(4) = job.i(JC::FIRST_DATA_RECORD) + job.i(JC::RECORDS_PER_PROFILE) * size.PROF;
    check_run_output(job, size, st.op);
    OP_HEAD(st.op, job, reaches);
    if (job.l(JC::SEDIMENT_TRANSPORT))
        SED_TRANSPORT(job, size, reaches, junctions, st.xs, st.results, profile_records, st.flags);
    else if (!(job.l(JC::FLOW_FILE) && !job.l(JC::UNSTEADY_BACKWATER)))
        PROFILE(job, size, reaches, junctions, st.xs, st.results, profile_records, st.flags);
    log_end(job);
}

void FILE_CLOSE() {
    constexpr int units[] = {KIRO_UNIT::RESULTS,      KIRO_UNIT::LOG,     KIRO_UNIT::INPUT,
                             KIRO_UNIT::SED_CAPACITY, KIRO_UNIT::UNIT_50, KIRO_UNIT::SED_RESULTS,
                             KIRO_UNIT::UNIT_71};
    // Everything is written out first and the HDF5 file closed, so that the results files take
    // their names only when every output of the run is whole.
    auto check = [](int unit, int status) {
        if (status != 0)
            mwr_fatal({fit("Error trying to write to file: " + rt::unit_file_name(unit)),
                       fit(rt::last_error())});
    };
    for (int unit : units) check(unit, rt::flush_units(unit));
    CLOSE_HDF();
    for (int unit : units) {
        const std::string name = rt::unit_file_name(unit);
        if (rt::close_unit(unit) != 0)
            mwr_fatal({fit("Error trying to write to file: " + name), fit(rt::last_error())});
    }
}

// The unsteady program reads its property tables here; the steady program has none.
void RTABLE() {
    if (PROGRAM_HOOKS::data().rtable) PROGRAM_HOOKS::data().rtable();
}
