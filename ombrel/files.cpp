#include "ombrel/files.hpp"

#include "ombrel/table_app.hpp"
#include "ombrel/utilities.hpp"
#include "platform/worker.hpp"
#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_win.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/store_size.hpp"
#include "shell/output_budget.hpp"
#include "shell/program_files.hpp"
#include "tablefile/run_switches.hpp"
#include "shell/run_summary.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/tov_library.hpp"
#include "tovlib/tov_messages.hpp"
#include "tovlib/work_copy.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace ombrel {

namespace {
rt::LazyModuleStore<FilesModule> files_module;

// Directory (with its slash) and last component of a path.
void split_path(std::string_view path, std::string_view& dir, std::string_view& name) {
    const std::size_t slash = path.find_last_of('/');
    dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    name = slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path up to and including the last dot of its last component; the directory alone when
// that component has no dot.
std::string name_base(std::string_view path) {
    std::string_view dir, name;
    split_path(path, dir, name);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return std::string(dir);
    return std::string(dir) + std::string(name.substr(0, dot + 1));
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}

// A file the run cannot go on without: the message goes to the listing when it is open and to
// the message list, and the run ends as a fatal stop. The stop names the file, so that a run
// whose unsteady step never wrote it is not mistaken for a finished one.
[[noreturn]] void missing_file(std::string_view file, const std::string& why) {
    STOP_ON_ERROR("Error!  Unable to open " + std::string(file) + ".", why);
}

int open_text(int unit, std::string_view file, rt::OpenStatus status, bool append = false) {
    rt::OpenOptions o;
    o.file = std::string(file);
    o.status = status;
    o.append = append;
    return rt::open_unit(unit, o);
}

int open_binary(int unit, std::string_view file, rt::OpenStatus status, rt::Access access,
                bool until_closed = false) {
    rt::OpenOptions o;
    o.file = std::string(file);
    o.status = status;
    o.access = access;
    o.form = rt::Form::Unformatted;
    o.until_closed = until_closed;
    return rt::open_unit(unit, o);
}

std::string argument(std::size_t i) {
    const auto& args = plat::arguments();
    if (i >= args.size()) return {};
    // The key=value items that follow the two arguments are the window layer's.
    if (args[i].find('=') != std::string::npos) return {};
    return args[i];
}

// What the store will write, known before it writes: the unsteady run's hydrographs and
// profiles go into the Tov file (4-byte values, against the profiles' text in scratch.023) and
// the profiles also into the binary profile file.
void check_store_output(const FilesModule& f) {
    auto bytes_of = [](std::string_view name) {
        std::error_code e;
        const auto n = std::filesystem::file_size(std::string(name), e);
        return e ? 0.0 : static_cast<double>(n);
    };
    const double hydrographs = bytes_of(FILE_NAME::SCRATCH_001) + bytes_of(FILE_NAME::SCRATCH_004);
    const double profiles = bytes_of(FILE_NAME::SCRATCH_023);
    const std::string driver = "the unsteady run's hydrographs (scratch.001 and scratch.004, " +
                               memory_text(std::int64_t(hydrographs)) +
                               ") and profiles (scratch.023, " +
                               memory_text(std::int64_t(profiles)) + ")";
    check_output_estimates(
        {{f.tov_name, hydrographs + profiles / 2, driver}, {f.profile, profiles / 2, driver}});
}

// The scratch files in this directory hold one run: stored under another plan's results
// extension or beside another table file, its hydrographs would be named as that plan's (a
// slip of "u01" for "p01" wrote a second profile file, stored the run into the Tov file again
// and added a banner to the message file). It is refused before anything is written. Scratch
// files that do not say which run they hold are not checked.
void check_the_run_is_this_one(const std::string& table_file, const std::string& extension) {
    std::ifstream scratch{std::string(FILE_NAME::SCRATCH_023)};
    std::string record;
    if (!std::getline(scratch, record) || !std::getline(scratch, record)) return;
    RunIdentity run;
    if (!read_run_identity(record, run)) return;
    const std::string given_table(file_name_of(trim(table_file)));
    if (run.results_extension == trim(extension) && run.table_file == given_table) return;
    STOP_ON_ERROR("Error!  The unsteady run in this directory is " + run.table_file + " " +
                      run.results_extension + "; ombrel was given " + given_table + " " +
                      trim(extension) + ".",
                  "Its results are stored with the run's table file and the extension of its "
                  "results (ombrel " +
                      run.table_file + " " + run.results_extension + "); nothing was written.");
}
} // namespace

FilesModule& files() {
    return files_module();
}

std::string listing_name(std::string_view table_file) {
    return name_base(table_file) + "bco";
}

std::string profile_name(std::string_view table_file, std::string_view extension) {
    return trim(name_base(table_file)) + std::string(extension) + ".blf";
}

std::string tov_file_name(std::string_view name) {
    const std::string full = trim(name);
    std::string_view dir, last;
    split_path(full, dir, last);
    const std::size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos) return full + ".tov";
    std::string result = std::string(dir) + std::string(last.substr(0, dot + 1)) + "tov";
    // Characters after the three of the extension stay.
    if (last.size() > dot + 4) result += std::string(last.substr(dot + 4));
    return result;
}

void OPENFILES(bool& plot_macro, bool& write_switch) {
    FilesModule& f = files();
    f.name = argument(0).substr(0, 511);
    // The table file is an input: a name that does not exist is reported before anything is
    // written, and never created.
    if (open_binary(UNIT::TABLE_FILE, f.name, rt::OpenStatus::Old, rt::Access::Stream) != 0)
        missing_file(f.name, rt::last_error());
    // A file of another kind (the geometry file, the flow data) is named as what it is, before
    // the listing is opened beside it; the table file itself is read only for what it holds.
    if (const FileKind kind = identify_file(f.name);
        kind != FileKind::PropertyTables && kind != FileKind::Unknown)
        STOP_ON_ERROR("Error!  " + wrong_file_kind(f.name, FileKind::PropertyTables,
                                                   KAJWIN::short_program_name()));
    check_the_run_is_this_one(f.name, argument(1));
    f.listing = listing_name(f.name);
    if (open_text(UNIT::LISTING, f.listing, rt::OpenStatus::Unknown, true) != 0)
        missing_file(f.listing, rt::last_error());
    BANNER(UNIT::LISTING);
    WRITE_BLANK_LINES(UNIT::LISTING, 3);
    rt::write(UNIT::LISTING, "(A,A)", "Output file:  ", f.listing);

    // Results of a run that did not finish would read as a whole run's. A start that failed
    // before its first step left the files of the run before it as they were, and its marker
    // says so: those are stored.
    if (rt::file_exists(FILE_NAME::UNSTEADY_CRASH_MARKER)) {
        std::ifstream marker{std::string(FILE_NAME::UNSTEADY_CRASH_MARKER)};
        std::string first;
        std::getline(marker, first);
        if (first != FAILED_START_MARK)
            STOP_ON_ERROR("Error!  The unsteady run in this directory did not finish (" +
                              std::string(FILE_NAME::UNSTEADY_CRASH_MARKER) + ").",
                          "Its scratch files are not a whole run's results. Run unsteady again "
                          "to its end, then ombrel.");
        // With no run before it, there is nothing to store: say so, not that scratch.023 is
        // missing, and do not promise the run before it.
        if (!rt::file_exists(FILE_NAME::SCRATCH_023))
            STOP_ON_ERROR("Error!  The last start of unsteady in this directory failed before "
                          "its first step, and no earlier run's results are here.",
                          "Mend what its message file names, run unsteady again to its end, "
                          "then ombrel.");
        const std::string note = "The last start of unsteady in this directory failed before "
                                 "its first step; the run stored is the one before it.";
        rt::write(UNIT::LISTING, "(/,A)", note);
        RUN_SUMMARY::note(note);
    }

    f.extension = argument(1);
    if (!f.name.empty() && trim(f.name) != FILE_NAME::NO_DEFAULT)
        rt::write(UNIT::LISTING, "(A,A)", "Cross-Section Tables:  ", trim(f.name));

    f.bootstrap = CL_PARAM("/B", "Write Bootstrap Macro");
    plot_macro = CL_PARAM("/D", "Write Plot Macros for Plivor");
    if (plot_macro) DBOOT("");
    CL_CLOSE();

    // The run switches come from the unsteady run; without them there is no run to store.
    if (open_text(UNIT::SCRATCH_023, FILE_NAME::SCRATCH_023, rt::OpenStatus::Old) != 0)
        missing_file(FILE_NAME::SCRATCH_023,
                     "The unsteady run writes it in the directory it runs in: run unsteady "
                     "first, in this directory, to its end.");
    rt::rewind_unit(UNIT::SCRATCH_023);
    RunSwitches& run = f.run;
    {
        std::string record;
        int status = rt::read_record_text(UNIT::SCRATCH_023, record);
        TBL::RunSwitchRecord r;
        if (status == 0) status = TBL::read_run_switch_record(record, r);
        // A run-switch record that is missing or cut short: the unsteady run did not get far
        // enough to leave results, which is not a run that asked for none.
        if (status != 0)
            STOP_ON_ERROR("Error!  Unable to read the run switches of " +
                              std::string(FILE_NAME::SCRATCH_023) + ".",
                          status == rt::IOSTAT_END
                              ? "The file is empty: the unsteady run stopped before it wrote "
                                "its results."
                              : rt::last_error());
        run.write = r.write;
        run.floodway = r.floodway;
        run.points = r.points;
        run.listing = r.listing;
        run.tov_level = r.tov_level;
    }
    write_switch = run.write;
    if (!write_switch) {
        RUN_SUMMARY::note("The unsteady run asked for no Tov output: nothing was written.");
        return;
    }

    f.profile = profile_name(f.name, f.extension.view());
    // The profile file takes its name when the run closes it whole.
    if (const int status = open_binary(UNIT::PROFILE_FILE, f.profile, rt::OpenStatus::Replace,
                                       rt::Access::Stream, true);
        status != 0)
        missing_file(f.profile, cannot_create_line(f.profile, status));
    f.profile_bytes = 0;
    run.floodway = false;
    rt::rewind_unit(UNIT::SCRATCH_023);

    if (open_text(UNIT::SCRATCH_003, FILE_NAME::SCRATCH_003, rt::OpenStatus::Old) != 0)
        missing_file(FILE_NAME::SCRATCH_003, rt::last_error());
    if (open_binary(UNIT::SCRATCH_004, FILE_NAME::SCRATCH_004, rt::OpenStatus::Old,
                    rt::Access::Sequential) != 0)
        missing_file(FILE_NAME::SCRATCH_004, rt::last_error());
    if (open_binary(UNIT::SCRATCH_001, FILE_NAME::SCRATCH_001, rt::OpenStatus::Old,
                    rt::Access::Sequential) != 0)
        missing_file(FILE_NAME::SCRATCH_001, rt::last_error());
    if (open_text(UNIT::SCRATCH_012, FILE_NAME::SCRATCH_012, rt::OpenStatus::Old) != 0)
        missing_file(FILE_NAME::SCRATCH_012, rt::last_error());

    std::string record;
    if (rt::read_record_text(UNIT::SCRATCH_012, record) != 0)
        STOP_ON_ERROR("Error!  Unable to read the Tov file name from " +
                      std::string(FILE_NAME::SCRATCH_012) + ".");
    f.tov_name = tov_file_name(record.substr(0, 511));
    check_store_output(f);
    OPEN_TOV_FILE(f.tov_name);
    rt::rewind_unit(UNIT::SCRATCH_012);
}

namespace {

// The end routine (see watch_the_end_of_the_store). It may run on any thread while a worker
// left behind still computes; what it shows goes through the message list, which serves a line
// at once.
void end_of_the_store() {
    FilesModule& f = files();
    if (f.finished) return;
    rt::close_unit(UNIT::PROFILE_FILE, rt::CloseStatus::Delete);
    if (!f.tov_messages.empty()) {
        rt::close_unit(UNIT::TOV_MESSAGES);
        std::error_code ec;
        if (std::filesystem::file_size(f.tov_messages, ec) == 0 && !ec)
            std::filesystem::remove(f.tov_messages, ec);
    }
    // An end that was explained (a stop with its lines, a signal, a run-time error) has said
    // enough; an end without an outcome is the Tov library's stop on a record it could not
    // write or read, whose lines went to its message file (which a full disk keeps empty).
    if (plat::outcome() != plat::Outcome::None) return;
    const TOVLIB::State& L = TOVLIB::S;
    std::vector<std::string> lines{"Error!  The results could not be stored in the Tov file " +
                                   f.tov_name + "."};
    if (!L.io_error_text.empty()) lines.push_back("The system reports: " + L.io_error_text + ".");
    const std::string last(L.last_pathname.trimmed());
    if (!last.empty()) lines.push_back("Record: " + last);
    std::error_code ec;
    if (!f.tov_messages.empty() && std::filesystem::exists(f.tov_messages, ec))
        lines.push_back("The Tov library's lines are in " + f.tov_messages + ".");
    try {
        int n = 0;
        for (const std::string& l : lines)
            for (std::string& w : WRAPPED_LINES(l, 80))
                if (n < MWR::BUFFER_LINES) MWR::line(++n) = w;
        MWR_LINE(n);
    } catch (...) {
        // A worker already ended cannot show lines: the exit status still tells the failure.
    }
}

} // namespace

void watch_the_end_of_the_store() {
    plat::at_program_end(end_of_the_store);
}

void OPEN_TOV_FILE(std::string_view name) {
    FilesModule& f = files();
    const std::string trimmed = trim(name);
    f.tov_messages = trimmed + ".msg";
    open_text(UNIT::TOV_MESSAGES, f.tov_messages, rt::OpenStatus::Unknown);
    ZSET("MUNIT", " ", UNIT::TOV_MESSAGES);
    ZSET("MLEVEL", " ", f.run.tov_level);
    open_text(UNIT::SCRATCH_032, FILE_NAME::SCRATCH_032, rt::OpenStatus::Unknown);
    int status = 0;
    ZOPEN(f.ifltab, tov_work_file(trimmed), status);
    if (status != 0) {
        const std::string message = rt::format(
            "(A,A,A,I5,A,A,A,A)", "Error!  Unable to open the Tov file", trimmed,
            ".  Status =", status, ".  The Tov file name may not have been specified in the ",
            "WRITE HYDROGRAPHS TO Tov record in the Boundary Condition ",
            "File, the file name may be illegal, or the file may be in ",
            "use by another program.");
        WRITE_BLANK_LINES(UNIT::LISTING, 1);
        WRITE_WRAPPED(UNIT::LISTING, message, 80);
        STOP_ON_ERROR("Error!  Unable to open Tov file.");
    }
    f.tov_open = true;
    ZSET("PRGN", "PAVO", 1);
}

std::string tov_work_file(const std::string& name) {
    std::string error;
    const std::string work = TOVCOPY::work_name(name, error);
    if (!error.empty()) STOP_ON_ERROR("Error!  Unable to update the Tov file " + name + ".", error);
    return work;
}

void commit_tov_files() {
    std::string error;
    if (!TOVCOPY::commit_work_copies(error))
        STOP_ON_ERROR("Error!  Unable to store the Tov file.", error);
}

void give_up_tov_files() {
    TOVCOPY::give_up_work_copies();
}

void CLOSE_FILES() {
    for (int unit : {UNIT::LISTING, UNIT::SCRATCH_004, UNIT::TABLE_FILE, UNIT::SCRATCH_023,
                     UNIT::RESERVED_2023, UNIT::SCRATCH_001, UNIT::SCRATCH_012})
        rt::close_unit(unit);
    for (int unit : {UNIT::PROFILE_FILE, UNIT::SCRATCH_003, UNIT::FWENC_DAT, UNIT::OUT_FW,
                     UNIT::FWENC_CSV, UNIT::SCRATCH_032, UNIT::TABULAR})
        rt::close_unit(unit);
    FilesModule& f = files();
    if (f.tov_open) {
        ZCLOSE(f.ifltab);
        f.tov_open = false;
    }
}

void profile_file_write(const void* bytes, std::size_t n) {
    FilesModule& f = files();
    if (rt::write_stream(UNIT::PROFILE_FILE, f.profile_bytes, bytes, n) != 0)
        STOP_ON_ERROR("Error!  Unable to write the binary profile file " + f.profile + ".  " +
                      rt::last_error());
    f.profile_bytes += static_cast<std::int64_t>(n);
}

namespace PROPERTY_TABLE {
namespace {
rt::LazyModuleStore<Module> module;
} // namespace
Module& data() {
    return module();
}
} // namespace PROPERTY_TABLE

namespace {

// Reads n bytes of the table file at its offset; a file cut short ends the run naming it.
void read_table_bytes(std::int64_t offset, void* bytes, std::size_t n) {
    if (rt::read_stream(UNIT::TABLE_FILE, offset, bytes, n) != 0)
        STOP_ON_ERROR("Error!  Unable to read the cross-section tables of " + files().name +
                      " at byte " + std::to_string(offset) + ".  " + rt::last_error());
}

} // namespace

void RTABLE(int location) {
    using namespace PROPERTY_TABLE;
    Module& m = data();
    if (!m.header_read) {
        unsigned char head[TBL::HEADER_BYTES];
        read_table_bytes(0, head, sizeof head);
        TableFileHeader h;
        decode_table_header(head, h);
        m.identification = h.id;
        m.value_2 = h.run_option;
        m.value_3 = h.node_word_as_real();
        m.metric = (h.metric_word & 1) != 0;
        m.tables = h.sections;
        m.next_offset = TBL::HEADER_BYTES;
        m.header_read = true;
    }
    if (location < 1 || location > m.location_table.size()) return;
    const int k = m.location_table(location);
    if (k == m.last_read && k != 0) return;
    Table& t = m.table;
    std::vector<unsigned char> body;
    SectionRecord r;
    while (m.last_read < k) {
        if (m.last_read >= m.tables) break;
        unsigned char count[4];
        read_table_bytes(m.next_offset, count, sizeof count);
        t.n = decode_section_points(count);
        // A point count outside the tables' capacity would overrun them: the file is not a
        // table file of this system, or it is damaged.
        if (t.n < MIN_POINTS || t.n > MAX_POINTS)
            STOP_ON_ERROR("Error!  Cross-section table " + std::to_string(m.last_read + 1) +
                          " of " + files().name + " has " + std::to_string(t.n) +
                          " points; a table holds " + std::to_string(MIN_POINTS) + " to " +
                          std::to_string(MAX_POINTS) + ".");
        body.resize(static_cast<std::size_t>(TBL::section_bytes(t.n) - 4));
        read_table_bytes(m.next_offset + 4, body.data(), body.size());
        decode_section_body(body.data(), t.n, r);
        t.station = r.station;
        t.text = r.text;
        t.marker = r.marker;
        t.header = r.header;
        for (int p = 1; p <= t.n; ++p)
            for (int v = 1; v <= VALUES; ++v) t.value(p, v) = r.value(p, v);
        t.overbank_minimum = r.min_ob_elev;
        t.flow_roughness = r.flow_table;
        t.seasonal_roughness = r.season_table;
        t.loss_positive = r.loss_positive;
        t.loss_negative = r.loss_negative;
        m.next_offset += TBL::section_bytes(t.n);
        ++m.last_read;
    }
    if (m.last_read != k || k < 1) STOP_ON_ERROR("HYDROGRAPH OUTSIDE OF CROSS-SECTION TABLE!");
    // The elevations are not stored: point j lies at start + (j - 1) x increment, or, when the
    // table starts at a pilot channel, point 1 at the pilot-channel top and the others from
    // the start one point later.
    const Real start = t.header(START_ELEVATION);
    const Real increment = t.header(INCREMENT);
    const bool pilot = below_unset(t.header(PILOT_TOP));
    for (int j = 1; j <= t.n; ++j) {
        if (pilot)
            t.stage(j) = j == 1 ? Real(t.header(PILOT_TOP)) : start + (j - 2) * increment;
        else
            t.stage(j) = start + (j - 1) * increment;
    }
}

} // namespace ombrel
