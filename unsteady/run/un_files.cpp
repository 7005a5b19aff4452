#include "unsteady/run/un_files.hpp"

#include "input/read_frame.hpp"
#include "platform/worker.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_win.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/program_files.hpp"
#include "unsteady/run/pavo_run.hpp"

#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

void un_file_names(std::string_view table_argument, std::string_view flow_extension) {
    MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    const std::string arg(table_argument.substr(0, 511));
    f.table_name = arg;
    const std::size_t dot = arg.rfind('.');
    const std::string base = dot == std::string::npos ? std::string() : arg.substr(0, dot + 1);
    f.base = base;
    f.base_no_period = base.empty() ? std::string() : base.substr(0, base.size() - 1);
    // The two characters after the first of the extension (p + 2 and p + 3, p the period's
    // position counted from 1); without a period p is 0.
    const std::size_t p = dot == std::string::npos ? 0 : dot + 1;
    f.geometry_digits = p + 1 < arg.size() ? arg.substr(p + 1, 2) : std::string();
    std::string ext(flow_extension.substr(0, 3));
    ext.resize(3, ' ');
    f.flow_extension = ext;
    const std::string d = ext.substr(1, 2);
    f.plan_digits = d;
    const std::string g(f.geometry_digits.view());
    f.project_name = base + "prj";
    f.restart_name = base + "p" + d + ".rst";
    f.profile_name = base + "p" + d + ".blf";
    f.hdf5_name = base + "p" + d + ".HDF5";
    f.message_name = base + "bco";
    f.flow_name = base + ext;
    f.ic_results_name = base + "IC.O" + d;
    f.geometry_name = base + "x" + g;
    f.binary_name = base + "hyd" + d;
    f.log_name = base + "log";
}

namespace {

constexpr std::string_view NO_TABLE = "No Default";
constexpr std::string_view HEADING_TITLE = "Unsteady Flow Simulation";

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}

void heading_line(const std::string& line) {
    if (rt::write_record_text(PAVO_UNIT::MESSAGE, line) != 0)
        mwr_fatal({"Error writing the message file", rt::last_error()});
}

std::string open_failure(std::string_view kind, std::string_view name, int status) {
    return "Error!  The PAVO " + std::string(kind) + ", " + std::string(name) +
           ", could not be opened; Status =" + rt::format("(I5)", status) + ".";
}

int open_file(int unit, const std::string& name, rt::OpenStatus status, rt::Access access,
              rt::Form form, long recl = 0, bool until_closed = false) {
    rt::OpenOptions o;
    o.file = name;
    o.status = status;
    o.access = access;
    o.form = form;
    o.recl = recl;
    o.until_closed = until_closed;
    return rt::open_unit(unit, o);
}

// An open whose failure the run cannot go past: the file is named with the run-time's reason.
void open_or_stop(int unit, const std::string& name, rt::OpenStatus status, rt::Access access,
                  rt::Form form, long recl = 0, bool until_closed = false) {
    if (open_file(unit, name, status, access, form, recl, until_closed) != 0)
        mwr_fatal({"Error!  The PAVO file " + name + " could not be opened.", rt::last_error()});
}

// An input of another kind is named as what it is before a field of it is read.
void check_kind(const std::string& name, FileKind kind) {
    if (const std::string wrong = wrong_file_kind(name, kind, KAJWIN::short_program_name());
        !wrong.empty())
        mwr_fatal({wrong});
    if (kind != FileKind::PropertyTables) warn_of_tabs(name);
}

// The files a start writes under temporary names until it has passed: the message file, the
// scratch files that ombrel reads, the log.
constexpr int TAKEN_AT_START[] = {
    PAVO_UNIT::MESSAGE,     PAVO_UNIT::MAX_PROFILES, PAVO_UNIT::PLOT_DEFS, PAVO_UNIT::CONN_HYDRO,
    PAVO_UNIT::HYDROGRAPHS, PAVO_UNIT::SCRATCH_002,  PAVO_UNIT::PATHNAMES, PAVO_UNIT::LOG};

} // namespace

void un_open_crash_marker() {
    const std::string marker(PAVO_CRASH_MARKER);
    MOD_UN_FILES::store().marker_existed = rt::file_exists(marker);
    rt::OpenOptions o;
    o.file = marker;
    o.status = rt::OpenStatus::Unknown;
    if (const int status = rt::open_unit(PAVO_UNIT::MARKER, o); status != 0)
        mwr_fatal({"Error!  The crash marker " + marker + " could not be created.",
                   cannot_create_line(marker, status)});
}

void un_start_passed() {
    MOD_UN_FILES::store().time_loop_started = true;
    for (const int unit : TAKEN_AT_START)
        if (rt::take_name_now(unit) != 0)
            mwr_fatal(
                {"Error!  The files of the run could not take their names.", rt::last_error()});
}

std::vector<std::string> un_output_files() {
    const MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    std::vector<std::string> names{"scratch.001", "scratch.002", "scratch.003",    "scratch.004",
                                   "scratch.012", "scratch.023", "SCRATCH.RESTART"};
    for (const std::string_view n :
         {f.ic_results_name.view(), f.binary_name.view(), f.log_name.view(), f.restart_name.view(),
          f.profile_name.view(), f.hdf5_name.view()})
        names.push_back(trimmed(n));
    return names;
}

void remove_files_of_failed_start() {
    MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    if (f.time_loop_started) return;
    if (!f.message_existed && f.table_found) rt::take_name_now(PAVO_UNIT::MESSAGE);
    // The marker stays, as after any run that did not end normally, but it says that the run
    // before this start is whole (unless that run itself had left the marker).
    if (!f.marker_existed && rt::unit_is_open(PAVO_UNIT::MARKER))
        rt::write(PAVO_UNIT::MARKER, "(A)", FAILED_START_MARK);
    // The files still under temporary names are given up with their units.
    rt::close_all_units();
    for (const std::string& name : f.absent_at_start) {
        std::error_code ec;
        std::filesystem::remove(name, ec);
    }
    f.absent_at_start.clear();
}

void OPENFILES(JobControl& job) {
    using rt::Access;
    using rt::Form;
    using rt::OpenStatus;
    KAJWIN::apply_fp_trap_rule();
    MWR::line(1) = "";
    MWR::line(2) = "Performing Unsteady Flow Simulation  " + trimmed(INPUT_VERSION);
    MWR::line(3) = "";
    MWR_LINE(3);

    const std::vector<std::string>& args = plat::arguments();
    const std::string first = args.empty() ? std::string() : args[0].substr(0, 511);
    un_file_names(first, args.size() > 1 ? std::string_view(args[1]) : std::string_view());
    MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    f.absent_at_start.clear();
    for (const std::string& name : un_output_files()) {
        std::error_code ec;
        if (!std::filesystem::exists(name, ec)) f.absent_at_start.push_back(name);
    }

    const std::string message_name = trimmed(f.message_name.view());
    f.message_existed = rt::file_exists(message_name);
    if (const int st = open_file(PAVO_UNIT::MESSAGE, message_name, OpenStatus::Replace,
                                 Access::Sequential, Form::Formatted, 0, true))
        mwr_fatal({open_failure("Output File", trimmed(f.base.view()), st),
                   cannot_create_line(message_name, st)});
    heading_line("");
    heading_line(std::string(46, ' ') + std::string(HEADING_TITLE));
    heading_line("");
    heading_line("");
    heading_line("Project File:  " + trimmed(f.project_name.view()));
    heading_line("");

    if (trimmed(first) == NO_TABLE) {
        const std::string text = "Error!  A unique cross section table file must be defined "
                                 "on the command line.";
        mwr_fatal({text});
    }
    // The inputs first: a run that cannot find one, or finds one of another kind, creates
    // nothing more.
    open_or_stop(PAVO_UNIT::TABLE, first, OpenStatus::Old, Access::Stream, Form::Unformatted);
    f.table_found = true;
    check_kind(first, FileKind::PropertyTables);
    for (const auto& [unit, name, kind] :
         {std::tuple{PAVO_UNIT::FLOW, trimmed(f.flow_name.view()), FileKind::FlowData},
          std::tuple{PAVO_UNIT::GEOMETRY, trimmed(f.geometry_name.view()), FileKind::Geometry}}) {
        open_or_stop(unit, name, OpenStatus::Old, Access::Sequential, Form::Formatted);
        check_kind(name, kind);
    }

    // The scratch files that ombrel reads replace those of an earlier run only once this run has
    // passed its start: until then they are written under temporary names.
    if (const int st = open_file(PAVO_UNIT::MAX_PROFILES, "scratch.023", OpenStatus::Replace,
                                 Access::Sequential, Form::Formatted, 0, true)) {
        mwr_fatal({open_failure("Maximum Water Surface Profiles", "scratch.023", st),
                   cannot_create_line("scratch.023", st)});
    }
    open_file(PAVO_UNIT::PLOT_DEFS, "scratch.003", OpenStatus::Replace, Access::Sequential,
              Form::Formatted, 0, true);
    open_file(PAVO_UNIT::CONN_HYDRO, "scratch.004", OpenStatus::Replace, Access::Sequential,
              Form::Unformatted, 0, true);
    struct Scratch {
        int unit;
        const char* name;
        const char* kind;
        Form form;
    };
    for (const Scratch& s :
         {Scratch{PAVO_UNIT::HYDROGRAPHS, "scratch.001", "Output Hydrographs", Form::Unformatted},
          Scratch{PAVO_UNIT::SCRATCH_002, "scratch.002", "Connection Hydrographs",
                  Form::Unformatted},
          Scratch{PAVO_UNIT::PATHNAMES, "scratch.012", "Hydrograph Pathname Parts",
                  Form::Formatted}})
        if (const int st =
                open_file(s.unit, s.name, OpenStatus::Replace, Access::Sequential, s.form, 0, true))
            mwr_fatal({open_failure(s.kind, s.name, st), cannot_create_line(s.name, st)});

    job.i(JC::FLOW_UNIT) = PAVO_UNIT::FLOW;
    // The results files take their names when the run closes them whole: a run that fails
    // leaves those of the last run that finished.
    open_or_stop(PAVO_UNIT::IC_RESULTS, trimmed(f.ic_results_name.view()), OpenStatus::Replace,
                 Access::Direct, Form::Unformatted, IC_RESULTS_RECL, true);
    job.i(JC::GEOMETRY_UNIT) = PAVO_UNIT::GEOMETRY;
    job.i(JC::OUTPUT_UNIT) = PAVO_UNIT::MESSAGE;
    job.set_l(JC::FLOW_FILE, true);
    for (int field : {JC::STEADY_HDF, JC::STEADY_ANALYSIS, JC::GEOMETRY_ONLY, JC::SEDIMENT,
                      JC::SEDIMENT_TRANSPORT})
        job.set_l(field, false);
    // The computation-level binary file is written in 4-byte slots at byte offsets.
    open_or_stop(PAVO_UNIT::BINARY, trimmed(f.binary_name.view()), OpenStatus::Replace,
                 Access::Stream, Form::Unformatted, 0, true);

    MD_JOB_C(job);
    bool log = false;
    READ_SIZ(job, log);
    if (log) {
        open_or_stop(PAVO_UNIT::LOG, trimmed(f.log_name.view()), OpenStatus::Replace,
                     Access::Sequential, Form::Formatted, 0, true);
        job.i(JC::LOG_UNIT) = PAVO_UNIT::LOG;
        if (rt::write_record_text(PAVO_UNIT::LOG, "OPENED LOG FILE") != 0)
            mwr_fatal({"Error writing the log file", rt::last_error()});
    } else {
        job.i(JC::LOG_UNIT) = PAVO_UNIT::STDOUT;
    }
    MD_JOB_C(job);
}
