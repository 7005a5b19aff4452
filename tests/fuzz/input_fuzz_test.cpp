// Mutants of the example models run through the programs as a user would run a damaged file:
// the geometry files through steady, steady32 and fendle, and the unsteady examples through the
// chain of fendle, unsteady and ombrel (each of their two files mutated in turn).
// Every run must end cleanly: a normal finish whose results hold no NaN or infinity, or an
// error with a message (a fatal stop, a finish with an error text, or, with the traps on, a
// trap in the computation naming where it was). A signal, an abort, a hang, a run-time error
// without the traps, a trap while the input is read, a leftover temporary file or an error
// without a message is a failure. The generator's seed is fixed: a failure names the mutant,
// and its text is kept in fuzz_failures/ of the test's directory.
//
// The unsteady chain is held to sound results as well: a normal finish must store only finite
// values within +/-1e6 (the no-value markers aside) in its HDF5 and Tov files, its volume
// accounting must close within 1 %, and a run that unsteady finished must be stored by ombrel.
//
// INPUT_FUZZ_MUTANTS, FLOW_FUZZ_MUTANTS, INPUT_FUZZ_STRUCTURE_MUTANTS, FLOW_FUZZ_STRUCTURE_MUTANTS,
// INPUT_FUZZ_SEED and INPUT_FUZZ_JOBS change the number of mutants, the seed and the runs at
// once, for longer searches; FLOW_FUZZ_SECONDS bounds the time
// of the unsteady search (no case starts after it).
#include "tests/fuzz/mutation.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/volume_accounting.hpp"
#include "tests/tovlib/tov_reader.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int DEFAULT_MUTANTS = 300;
constexpr int DEFAULT_FLOW_MUTANTS = 200;
// The mutants that keep the file's structure, beside those above.
constexpr int DEFAULT_STRUCTURE_MUTANTS = 100;
constexpr int DEFAULT_FLOW_STRUCTURE_MUTANTS = 60;
constexpr unsigned DEFAULT_SEED = 20240917;
// A run of a mutant is a hang when it takes longer than this.
constexpr double RUN_SECONDS = 60;
// The unsteady search starts no case after this many seconds.
constexpr int DEFAULT_FLOW_SECONDS = 600;
// What a normal finish may store: values within +/-1e6 (stages, flows, volumes of the examples
// lie far within), the no-value markers (1e38 and beyond) aside; and a volume accounting error
// of at most 1 %.
constexpr double ABSURD_VALUE = 1.0e6, NO_VALUE = 1.0e38, VOLUME_ERROR_PERCENT = 1.0;
// The memory a run may take: the model's stores (MODEL_MEMORY_LIMIT_MB) and the whole address
// space, so that a mutant cannot take the machine's memory.
constexpr const char* MODEL_MEMORY_MB = "512";
constexpr rlim_t ADDRESS_SPACE = rlim_t(3) << 30;

int setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A NaN or an infinity as a 4-byte real is a word no integer or text of the files holds.
bool holds_non_finite_words(const fs::path& p) {
    const std::string bytes = read_file(p);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t w;
        std::memcpy(&w, bytes.data() + i, 4);
        const std::uint32_t magnitude = w & 0x7fffffffu;
        if (magnitude == 0x7f800000u || magnitude == 0x7fc00000u) return true;
    }
    return false;
}

// A value a normal finish may not store: not finite, or beyond +/-1e6 without being a no-value
// marker (when `absurd` is asked).
bool refused_value(double v, bool absurd) {
    if (!std::isfinite(v)) return true;
    return absurd && std::fabs(v) > ABSURD_VALUE && std::fabs(v) < NO_VALUE;
}

struct DatasetCheck {
    bool absurd = false;
    std::string bad; // "<dataset>: <value>" of the first refused value
};

// The names of a dataset's columns, from its attribute of variables (the first text of each
// row); empty when it has none.
std::vector<std::string> column_names(hid_t set) {
    std::vector<std::string> names;
    for (const char* attribute : {"Variable_Unit", "Variables"}) {
        if (H5Aexists(set, attribute) <= 0) continue;
        const hid_t a = H5Aopen(set, attribute, H5P_DEFAULT);
        const hid_t type = H5Aget_type(a);
        const hid_t space = H5Aget_space(a);
        hsize_t dims[2] = {0, 1};
        const int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
        const std::size_t size = H5Tget_size(type);
        if (H5Tget_class(type) == H5T_STRING && !H5Tis_variable_str(type) && rank >= 1) {
            const std::size_t per_row = rank == 2 ? std::size_t(dims[1]) : 1;
            std::string buffer(std::size_t(dims[0]) * per_row * size, ' ');
            if (H5Aread(a, type, buffer.data()) >= 0)
                for (std::size_t r = 0; r < dims[0]; ++r) {
                    std::string n = buffer.substr(r * per_row * size, size);
                    n.erase(n.find_last_not_of(" \0") + 1);
                    names.push_back(n);
                }
        }
        H5Sclose(space);
        H5Tclose(type);
        H5Aclose(a);
        break;
    }
    return names;
}

// Every real dataset of an HDF5 file is finite, and within +/-1e6 when asked: the surface areas
// and volumes of storage areas aside, whose size is the model's own (a plan area or an
// elevation-volume table of a large lake is no fault of the run).
herr_t visit_dataset(hid_t object, const char* name, const H5O_info_t* info, void* data) {
    auto* check = static_cast<DatasetCheck*>(data);
    if (info->type != H5O_TYPE_DATASET) return 0;
    const hid_t set = H5Dopen2(object, name, H5P_DEFAULT);
    if (set < 0) return 0;
    const hid_t type = H5Dget_type(set);
    if (H5Tget_class(type) == H5T_FLOAT) {
        const std::vector<std::string> columns = column_names(set);
        const hid_t space = H5Dget_space(set);
        const hssize_t n = H5Sget_simple_extent_npoints(space);
        std::vector<double> values(static_cast<std::size_t>(std::max<hssize_t>(n, 0)));
        if (n > 0 &&
            H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0)
            for (std::size_t i = 0; i < values.size(); ++i) {
                bool absurd = check->absurd;
                if (!columns.empty()) {
                    const std::string& c = columns[i % columns.size()];
                    if (c == "Surface Area" || c == "Volume") absurd = false;
                }
                if (check->bad.empty() && refused_value(values[i], absurd))
                    check->bad = std::string(name) + ": " + std::to_string(values[i]);
            }
        H5Sclose(space);
    }
    H5Tclose(type);
    H5Dclose(set);
    return 0;
}

std::string refused_dataset(const fs::path& p, bool absurd) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(p.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) return "(the file cannot be opened)";
    DatasetCheck check;
    check.absurd = absurd;
    H5Ovisit(file, H5_INDEX_NAME, H5_ITER_NATIVE, visit_dataset, &check);
    H5Fclose(file);
    return check.bad;
}

// The first value of a Tov file's regular series and paired data, read by the test reader
// written from the file layout, that a normal finish may not store (a profile's river stations
// aside); "" when none.
std::string refused_tov_value(const fs::path& p) {
    const tovtest::TovReader tov(p.string());
    for (const tovtest::Entry& e : tov.all_entries()) {
        tovtest::Record r;
        if (!tov.record(e.path, r)) return e.path + ": the record cannot be read";
        std::vector<double> values;
        if (r.info.type == 100 || r.info.type == 105) {
            tovtest::SeriesBlock block;
            if (!tovtest::decode_block(r, block)) return e.path + ": the block cannot be read";
            values = block.values;
        } else if (r.info.type == 200 || r.info.type == 205) {
            tovtest::PairedRecord paired;
            if (!tovtest::decode_paired(r, paired)) return e.path + ": the data cannot be read";
            values = paired.values;
            // A profile's ordinates (its C part "LOCATION-...") are the model's river stations,
            // distances of the model's own, as the reader takes them.
            const std::size_t c = e.path.find('/', e.path.find('/', 1) + 1);
            if (e.path.compare(c + 1, 8, "LOCATION") == 0)
                values.erase(values.begin(),
                             values.begin() + std::min<long>(paired.nord, long(values.size())));
        }
        for (double v : values)
            if (refused_value(v, true)) return e.path + ": " + std::to_string(v);
    }
    return "";
}

struct ProgramRun {
    std::string program;            // path of the program
    std::vector<std::string> args;  // its arguments
    bool traps = false;             // with one argument more, which turns the traps on
    bool may_be_incomplete = false; // an unsteady run that went unstable ends with status 5
    bool sound = false;  // a normal finish must store sound results (values, volume balance)
    bool stores = false; // ombrel after unsteady: it must store what unsteady finished
    bool tables = false; // unsteady after fendle: it must take the table file fendle finished
};

struct Case {
    int index = 0;
    std::string base;  // the model's base name, which names the results files
    fs::path example;  // the file the mutant is made of (and the name it is written under)
    fs::path prepared; // a directory whose files the run needs beside the mutant, or empty
    fuzz::Mutant mutant;
    std::vector<ProgramRun> runs;
    bool chain = false; // the runs follow one another in one directory while each finishes
    std::string kind;   // what was mutated, for the report's tally
};

// What the runs of a search came to: the cases by what was mutated and how their runs ended
// ("unsteady 0, ombrel 0"), and the longest run and the largest memory of any run.
struct Tally {
    std::map<std::string, int> outcomes;
    double longest = 0;
    long largest_kb = 0;
    std::string longest_run, largest_run;
};

bool has_line_starting(const std::string& text, std::string_view start) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

// A line of standard output that is neither blank, nor the program's first line, nor its
// finish line: the message of an error.
bool has_message(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \r") == std::string::npos) continue;
        if (line.find("Version 4.0 Beta") != std::string::npos) continue;
        if (line.rfind("Finished ", 0) == 0) continue;
        return true;
    }
    return false;
}

// Why the run of a mutant is not clean; empty when it is.
std::string judge(const test_child::Result& r, const ProgramRun& run, const fs::path& dir,
                  const std::string& base, int previous_status) {
    if (r.timed_out) return "no end within " + std::to_string(int(RUN_SECONDS)) + " seconds";
    if (!r.exited) return "ended by signal " + std::to_string(r.signal);
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".partial")
            return "left the temporary file " + entry.path().filename().string();
    const bool finished = has_line_starting(r.out, "Finished ");
    switch (r.status) {
    case 0: {
        if (!finished) return "status 0 without the finish line";
        for (const char* ext : {".O01", ".c01"})
            if (fs::exists(dir / (base + ext)) && holds_non_finite_words(dir / (base + ext)))
                return std::string("a NaN or infinity in the results file ") + base + ext;
        for (const char* ext : {".P01.SN.HDF5", ".p01.HDF5"}) {
            const fs::path hdf = dir / (base + ext);
            if (!fs::exists(hdf) || run.stores) continue;
            const std::string bad = refused_dataset(hdf, run.sound);
            if (!bad.empty())
                return (run.sound ? "a value not finite or beyond +/-1e6 in the HDF5 dataset "
                                  : "a NaN or infinity in the HDF5 dataset ") +
                       bad;
        }
        if (run.sound && !run.stores && fs::exists(dir / (base + ".bco"))) {
            // (The table's absence gives 1e9: a run without accounting is not judged by it.)
            const double e = test_messages::percent_error(read_file(dir / (base + ".bco")));
            if (e != 1e9 && !(std::fabs(e) <= VOLUME_ERROR_PERCENT))
                return "a normal finish with a volume accounting error of " + std::to_string(e) +
                       " %";
        }
        // The results of a normal finish (a run that went unstable said so, and holds what it
        // computed until then).
        if (run.stores && previous_status == 0 && fs::exists(dir / (base + ".tov"))) {
            const std::string bad = refused_tov_value(dir / (base + ".tov"));
            if (!bad.empty()) return "a value not finite or beyond +/-1e6 in the Tov file: " + bad;
        }
        return {};
    }
    case 5:
        if (!run.may_be_incomplete) return "status 5";
        if (!finished) return "status 5 without the finish line";
        if (!has_message(r.out)) return "status 5 without a message";
        return {};
    case 1:
    case 2:
        if (run.stores && previous_status == 0)
            return "unsteady finished (status 0), and ombrel refused its results";
        // A table file that fendle wrote and reported as finished must read: its writer checks
        // what the reader checks.
        if (run.tables && previous_status == 0 &&
            (r.out.find("Error reading the property-table file") != std::string::npos ||
             r.out.find("Run the geometry preprocessor again") != std::string::npos))
            return "fendle finished (status 0), and unsteady refused its table file";
        if (finished) return "status " + std::to_string(r.status) + " after the finish line";
        if (!has_message(r.out)) return "status " + std::to_string(r.status) + " without a message";
        return {};
    case 4: {
        // With the traps on, a trap in the computation is the mode's answer, when it says where
        // it was (the job's set-up, or the node); reading the input must never trap.
        const std::size_t at = r.err.find("Run-time error: ");
        const std::string line =
            at == std::string::npos ? "" : r.err.substr(at, r.err.find('\n', at) - at);
        const bool computing = line.find(" at river station ") != std::string::npos ||
                               line.find(" while setting up the job") != std::string::npos;
        if (run.traps && computing) return {};
        return "run-time error";
    }
    default:
        return "status " + std::to_string(r.status);
    }
}

test_child::Result run_mutant(const ProgramRun& run, const fs::path& dir) {
    test_child::Child child([&] {
        if (chdir(dir.c_str()) != 0) return 126;
#ifndef __SANITIZE_ADDRESS__
        // The address sanitizer reserves terabytes of address space for its shadow memory, so
        // its build runs under the model-store limit alone.
        const rlimit limit{ADDRESS_SPACE, ADDRESS_SPACE};
        setrlimit(RLIMIT_AS, &limit);
#endif
        setenv("MODEL_MEMORY_LIMIT_MB", MODEL_MEMORY_MB, 1);
        std::vector<std::string> args{run.program};
        args.insert(args.end(), run.args.begin(), run.args.end());
        if (run.traps) args.emplace_back("msg=0"); // one argument more: the traps are on
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(run.program.c_str(), argv.data());
        return 127;
    });
    return child.wait(RUN_SECONDS);
}

std::vector<fs::path> examples(std::initializer_list<std::string_view> extensions) {
    std::vector<fs::path> files;
    const char* root = std::getenv("TEST_SOURCE_DIR");
    if (!root) return files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / "examples")) {
        const std::string ext = entry.path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs the cases, JOBS at a time, each in a directory of its own below TOP, and gives the
// failures, each naming the mutant; the mutant's text is kept in fuzz_failures/.
std::vector<std::string> run_cases(const std::vector<Case>& cases, int jobs, const fs::path& top,
                                   int& runs_made, int& skipped_cases,
                                   std::chrono::steady_clock::time_point deadline, Tally& tally) {
    const fs::path kept = fs::current_path() / "fuzz_failures";
    std::mutex report_mutex;
    std::vector<std::string> failures;
    std::atomic<int> next{0}, made{0}, skipped{0};
    auto worker = [&] {
        for (int i = next++; i < int(cases.size()); i = next++) {
            const Case& c = cases[std::size_t(i)];
            if (std::chrono::steady_clock::now() > deadline) {
                ++skipped;
                continue;
            }
            const std::string file = c.example.filename().string();
            const std::string base = c.base.empty() ? c.example.stem().string() : c.base;
            const fs::path dir = top / std::to_string(i);
            int previous_status = -1;
            std::string outcome;
            for (std::size_t k = 0; k < c.runs.size(); ++k) {
                const ProgramRun& run = c.runs[k];
                if (!c.chain || k == 0) {
                    fs::remove_all(dir);
                    fs::create_directories(dir);
                    if (!c.prepared.empty())
                        for (const auto& entry : fs::directory_iterator(c.prepared))
                            fs::copy_file(entry.path(), dir / entry.path().filename());
                    std::ofstream out(dir / file, std::ios::binary | std::ios::trunc);
                    out << c.mutant.text;
                }
                const test_child::Result r = run_mutant(run, dir);
                ++made;
                const std::string program = fs::path(run.program).filename().string();
                {
                    const std::string which = "mutant " + std::to_string(i) + ", " + program;
                    std::lock_guard lock(report_mutex);
                    outcome += (outcome.empty() ? "" : ", ") + program + " " +
                               (r.timed_out ? "timed out"
                                : r.exited  ? std::to_string(r.status)
                                            : "signal " + std::to_string(r.signal));
                    if (r.seconds > tally.longest)
                        tally.longest = r.seconds, tally.longest_run = which;
                    if (r.peak_kb > tally.largest_kb)
                        tally.largest_kb = r.peak_kb, tally.largest_run = which;
                }
                const std::string why = judge(r, run, dir, base, previous_status);
                previous_status = r.exited ? r.status : -1;
                // A run that went unstable kept its results up to then, which are still stored.
                const bool next_run = c.chain && r.exited &&
                                      (r.status == 0 || (r.status == 5 && run.may_be_incomplete));
                if (!next_run) fs::remove_all(dir);
                if (why.empty()) {
                    if (c.chain && !next_run) break;
                    continue;
                }
                std::lock_guard lock(report_mutex);
                // A file that is not named after its model (a restart file) names it too.
                const std::string named = file.rfind(base + ".", 0) == 0 ? file : base + "_" + file;
                const std::string name = "mutant_" + std::to_string(i) + "_" + named;
                fs::create_directories(kept);
                std::ofstream(kept / name, std::ios::binary) << c.mutant.text;
                failures.push_back(
                    "mutant " + std::to_string(i) + " of " + named + " (" + c.mutant.change +
                    "), " + program + (run.traps ? " with the traps on" : "") + ": " + why +
                    "\n  kept as " + (kept / name).string() +
                    "\n  output: " + r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0) +
                    "\n  errors: " + r.err.substr(r.err.size() > 400 ? r.err.size() - 400 : 0));
                if (c.chain) break;
            }
            fs::remove_all(dir);
            std::lock_guard lock(report_mutex);
            ++tally.outcomes[(c.kind.empty() ? c.example.extension().string() : c.kind) + ": " +
                             outcome];
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    runs_made = made;
    skipped_cases = skipped;
    return failures;
}

// Runs the cases in directories below RUNS, removes TOP (all the test wrote) and reports: a line
// with the mutants, the seed, the runs made and the time, the longest run and the largest
// memory, the cases by what was mutated and how their runs ended, and a failure for every run
// that did not end cleanly.
void run_and_report(const std::vector<Case>& cases, int jobs, const fs::path& runs,
                    const fs::path& top, unsigned seed, int seconds_allowed = 1 << 30) {
    const auto start = std::chrono::steady_clock::now();
    int made = 0, skipped = 0;
    Tally tally;
    const std::vector<std::string> failures = run_cases(
        cases, jobs, runs, made, skipped, start + std::chrono::seconds(seconds_allowed), tally);
    fs::remove_all(top);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << cases.size() << " mutants (seed " << seed << "), " << made << " runs, in "
              << seconds << " s";
    if (skipped > 0) std::cout << "; " << skipped << " not started within the time allowed";
    std::cout << "\nlongest run " << tally.longest << " s (" << tally.longest_run
              << "), largest memory " << tally.largest_kb / 1024 << " MB (" << tally.largest_run
              << ")\n";
    for (const auto& [outcome, n] : tally.outcomes)
        std::cout << "  " << n << "  " << outcome << "\n";
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

fs::path run_top(std::string_view name) {
    return fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
}

} // namespace

TEST(InputFuzz, MutantsOfTheExamplesEndCleanly) {
    const std::vector<fs::path> files = examples({".g01", ".x01"});
    ASSERT_FALSE(files.empty()) << "no examples under TEST_SOURCE_DIR";
    const int mutants = setting("INPUT_FUZZ_MUTANTS", DEFAULT_MUTANTS);
    const unsigned seed = static_cast<unsigned>(setting("INPUT_FUZZ_SEED", int(DEFAULT_SEED)));
    const int jobs = std::max(1, setting("INPUT_FUZZ_JOBS", 2));

    // The cases are drawn first, from one generator, so that they do not depend on the order
    // the runs end in. Each steady mutant runs in both builds, one with the traps on; each
    // geometry mutant runs once, the traps on for every other one.
    // After them come the mutants that keep the file's structure, as a user's slips change a
    // model (a number times 10, 1000 or -1, a count off by one, two records swapped, a date
    // shifted).
    const int structural = setting("INPUT_FUZZ_STRUCTURE_MUTANTS", DEFAULT_STRUCTURE_MUTANTS);
    std::mt19937 draw(seed);
    std::vector<Case> cases;
    for (int i = 0; i < mutants + structural; ++i) {
        Case c;
        c.index = i;
        c.example = files[std::uniform_int_distribution<std::size_t>(0, files.size() - 1)(draw)];
        const bool keeps_structure = i >= mutants;
        c.mutant = keeps_structure ? fuzz::mutate_structure(read_file(c.example), draw)
                                   : fuzz::mutate(read_file(c.example), draw);
        if (keeps_structure) c.kind = c.example.extension().string() + " structure";
        const bool odd = i % 2 == 1;
        const std::vector<std::string> args{c.example.filename().string()};
        if (c.example.extension() == ".g01")
            c.runs = {{STEADY_PROGRAM, args, odd}, {STEADY32_PROGRAM, args, !odd}};
        else
            c.runs = {{FENDLE_PROGRAM, args, odd}};
        cases.push_back(std::move(c));
    }

    const fs::path top = run_top("input_fuzz");
    run_and_report(cases, jobs, top, top, seed);
}

// The unsteady examples, mutated: their flow data run by unsteady on the property tables that
// fendle made of the intact geometry (a quarter with any field, line or byte changed, a quarter
// with a number changed as a value is mistyped), their geometry through fendle and unsteady (a
// quarter), and the restart file an intact run wrote at 12 hours with bytes changed or cut short,
// started from by the flow data of a hotstart (a quarter); what unsteady finishes, ombrel stores.
// A normal finish must hold sound results and be stored.
TEST(InputFuzz, MutantsOfTheUnsteadyExamplesEndCleanly) {
    const std::vector<fs::path> files = examples({".u01"});
    ASSERT_FALSE(files.empty()) << "no flow data under TEST_SOURCE_DIR";
    const int mutants = setting("FLOW_FUZZ_MUTANTS", DEFAULT_FLOW_MUTANTS);
    const unsigned seed = static_cast<unsigned>(setting("INPUT_FUZZ_SEED", int(DEFAULT_SEED)));
    const int jobs = std::max(1, setting("INPUT_FUZZ_JOBS", 2));
    const int seconds_allowed = setting("FLOW_FUZZ_SECONDS", DEFAULT_FLOW_SECONDS);
    const fs::path top = run_top("flow_fuzz");

    // The property tables of each example, made once; the intact flow data must run on them to
    // the end with sound results, or the mutants would test nothing. The intact run writes a
    // restart file at 12 hours, which a hotstart of the same model must take.
    auto copy_dir = [](const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from))
            fs::copy_file(entry.path(), to / entry.path().filename());
    };
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const ProgramRun intact_simulation{"", {}, false, false, true, false};
    std::vector<fs::path> prepared, hotstart;
    for (const fs::path& flow : files) {
        const std::string base = flow.stem().string();
        const fs::path dir = top / "tables" / base;
        fs::create_directories(dir);
        fs::copy_file(fs::path(flow).replace_extension(".x01"), dir / (base + ".x01"));
        const test_child::Result made = run_mutant({FENDLE_PROGRAM, {base + ".x01"}}, dir);
        ASSERT_TRUE(made.exited && made.status == 0)
            << "fendle on " << base << ".x01: " << made.out;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() != ".c01" && entry.path().extension() != ".x01")
                fs::remove(entry.path());
        const fs::path intact = top / "intact" / base;
        copy_dir(dir, intact);
        std::ofstream(intact / flow.filename(), std::ios::binary)
            << replaced(read_file(flow), "Restart File                     F",
                        "Restart File                     T\nRestart Time                  12.0");
        const test_child::Result r = run_mutant({UNSTEADY_PROGRAM, {base + ".c01", "u01"}}, intact);
        ASSERT_TRUE(r.exited && r.status == 0 && has_line_starting(r.out, "Finished "))
            << "unsteady on the intact " << flow.filename() << ": " << r.out;
        EXPECT_EQ(judge(r, intact_simulation, intact, base, -1), "") << base;
        ASSERT_TRUE(fs::exists(intact / (base + ".p01.rst"))) << base;
        prepared.push_back(dir);
        fs::create_directories(top / "flow" / base);
        fs::copy_file(flow, top / "flow" / base / flow.filename());
        // The hotstart: the tables and the flow data that start from hot.rst.
        const fs::path hot = top / "hotstart" / base;
        copy_dir(dir, hot);
        std::ofstream(hot / flow.filename(), std::ios::binary)
            << replaced(read_file(flow), "\n       F\nDetailed output",
                        "\n       T\nInitial conditions file\nhot.rst\nDetailed output");
        const fs::path hot_run = top / "hotstart_intact" / base;
        copy_dir(hot, hot_run);
        fs::copy_file(intact / (base + ".p01.rst"), hot_run / "hot.rst");
        const test_child::Result h =
            run_mutant({UNSTEADY_PROGRAM, {base + ".c01", "u01"}}, hot_run);
        ASSERT_TRUE(h.exited && h.status == 0) << "the hotstart of " << base << ": " << h.out;
        EXPECT_EQ(judge(h, intact_simulation, hot_run, base, -1), "") << base;
        hotstart.push_back(hot);
    }
    std::vector<std::string> restart_files;
    for (const fs::path& flow : files)
        restart_files.push_back(
            read_file(top / "intact" / flow.stem() / (flow.stem().string() + ".p01.rst")));

#ifndef __SANITIZE_ADDRESS__
    // A count the file cannot hold (here of look-back variables) stops the run naming the record
    // that holds it, before anything is sized by it.
    {
        const auto at = std::find_if(files.begin(), files.end(),
                                     [](const fs::path& f) { return f.stem() == "pump"; });
        ASSERT_NE(at, files.end());
        std::string text = read_file(*at);
        const std::string heading = "Operation rules";
        const std::size_t line = text.find('\n', text.find(heading)) + 1;
        text.replace(line, 24, "       099999999       0");
        const fs::path dir = top / "counts";
        fs::create_directories(dir);
        const fs::path tables = prepared[std::size_t(at - files.begin())];
        for (const auto& entry : fs::directory_iterator(tables))
            fs::copy_file(entry.path(), dir / entry.path().filename());
        std::ofstream(dir / "pump.u01", std::ios::binary) << text;
        const test_child::Result r = run_mutant({UNSTEADY_PROGRAM, {"pump.c01", "u01"}}, dir);
        EXPECT_TRUE(r.exited && r.status == 1) << r.out << r.err;
        EXPECT_NE(r.out.find("Error reading the unsteady records of the flow data file"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("gives 99999999 look-back variables"), std::string::npos) << r.out;
    }
#endif

    std::mt19937 draw(seed);
    std::vector<Case> cases;
    for (int i = 0; i < mutants; ++i) {
        Case c;
        c.index = i;
        const std::size_t k = std::uniform_int_distribution<std::size_t>(0, files.size() - 1)(draw);
        const std::string base = files[k].stem().string();
        const bool traps = i % 8 >= 4;
        const ProgramRun simulation{UNSTEADY_PROGRAM, {base + ".c01", "u01"}, traps, true, true};
        const ProgramRun storing{OMBREL_PROGRAM, {base + ".c01", "p01"}, false, false, true, true};
        c.chain = true;
        c.base = base;
        switch (i % 4) {
        case 0:
        case 2:
            c.example = files[k];
            c.prepared = prepared[k];
            c.runs = {simulation, storing};
            c.mutant = i % 4 == 0 ? fuzz::mutate(read_file(c.example), draw)
                                  : fuzz::mutate_value(read_file(c.example), draw);
            c.kind = i % 4 == 0 ? "flow data" : "flow data value";
            break;
        case 1:
            c.example = fs::path(files[k]).replace_extension(".x01");
            c.prepared = top / "flow" / base;
            c.runs = {{FENDLE_PROGRAM, {base + ".x01"}, traps}, simulation, storing};
            c.runs[1].tables = true;
            c.mutant = fuzz::mutate(read_file(c.example), draw);
            c.kind = "geometry";
            break;
        default:
            c.example = "hot.rst";
            c.prepared = hotstart[k];
            c.runs = {simulation, storing};
            c.mutant = fuzz::mutate_bytes(restart_files[k], draw);
            c.kind = "restart file";
            break;
        }
        cases.push_back(std::move(c));
    }
    // Mutants that keep the files' structure, of the flow data and of the geometry in turn.
    const int structural = setting("FLOW_FUZZ_STRUCTURE_MUTANTS", DEFAULT_FLOW_STRUCTURE_MUTANTS);
    for (int i = 0; i < structural; ++i) {
        Case c;
        c.index = mutants + i;
        const std::size_t k = std::uniform_int_distribution<std::size_t>(0, files.size() - 1)(draw);
        const std::string base = files[k].stem().string();
        const ProgramRun simulation{
            UNSTEADY_PROGRAM, {base + ".c01", "u01"}, i % 4 >= 2, true, true};
        const ProgramRun storing{OMBREL_PROGRAM, {base + ".c01", "p01"}, false, false, true, true};
        c.chain = true;
        c.base = base;
        if (i % 2 == 0) {
            c.example = files[k];
            c.prepared = prepared[k];
            c.runs = {simulation, storing};
            c.kind = "flow data structure";
        } else {
            c.example = fs::path(files[k]).replace_extension(".x01");
            c.prepared = top / "flow" / base;
            c.runs = {{FENDLE_PROGRAM, {base + ".x01"}, i % 4 >= 2}, simulation, storing};
            c.runs[1].tables = true;
            c.kind = "geometry structure";
        }
        c.mutant = fuzz::mutate_structure(read_file(c.example), draw);
        cases.push_back(std::move(c));
    }

    run_and_report(cases, jobs, top / "runs", top, seed, seconds_allowed);
}
