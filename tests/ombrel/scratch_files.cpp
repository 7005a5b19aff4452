/*
 * Builds the input files of the tests and reads the output files back. Each text writer gathers
 * its records in a vector and passes it to write_lines, while the binary builders return bytes and
 * leave the writing to the test. File names are relative, so RunDir::SetUp must have entered the
 * test's directory before a writer is called. SetUp also replaces the process-wide clock and
 * sleeper, which TearDown takes out again.
 */
#include "scratch_files.hpp"
#include "runtime/module_store.hpp"

#include "ombrel/files.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "ombrel/table_app.hpp"
#include "ombrel/utilities.hpp"
#include "platform/worker.hpp"
#include "runtime/real.hpp"
#include "runtime/units.hpp"
#include "shell/stop_capture.hpp"
#include "tovlib/tov.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ombrel_test {

void write_lines(const std::string& file, const std::vector<std::string>& lines) {
    // Opening truncates, so a second call with the same name replaces the file; the stream closes
    // on return.
    std::ofstream out(file);
    for (const std::string& l : lines) out << l << '\n';
}

std::string read_file(const std::string& file) {
    // Binary mode keeps every byte, so tests can compare sizes and offsets. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> read_lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

std::string fmt(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // Text beyond 2047 characters is cut off, not overrun.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

namespace {
// "(A2,8I10)" of a list of integers, eight a record.
void integer_records(std::vector<std::string>& out, const std::string& code,
                     const std::vector<int>& v) {
    // Starting with the code means an empty list still gives one record. Nine values give two
    // records, of eight and one; exactly eight give a single record.
    std::string line = code;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0 && i % 8 == 0) {
            out.push_back(line);
            line = code;
        }
        line += fmt("%10d", v[i]);
    }
    out.push_back(line);
}

void curves(std::vector<std::string>& out, const std::vector<Curve>& c) {
    for (const Curve& k : c) {
        out.push_back("PA " + k.path);
        out.push_back("PU " + k.units);
        out.push_back("PT " + k.type);
    }
}
} // namespace

void write_scratch_012(const std::string& tov_name, const std::vector<int>& location_map,
                       const std::vector<XsSet>& sets) {
    std::vector<std::string> out;
    // Pads the name to 511 characters. A longer name is not allowed: the unsigned subtraction
    // would wrap to a huge count.
    out.push_back(tov_name + std::string(511 - tov_name.size(), ' '));
    std::string map = fmt(" %d", static_cast<int>(location_map.size()));
    for (int m : location_map) map += fmt(" %d", m);
    out.push_back(map);
    int curve = 0;
    for (const XsSet& s : sets) {
        out.push_back(s.kind + fmt("%10d%10d", s.location, s.section));
        out.push_back("T1 Title one of " + std::to_string(s.location));
        out.push_back("T2 Title two");
        out.push_back("T3 Title three");
        out.push_back(fmt("AJ%10.2f%10.4f", s.offset, s.factor));
        out.push_back(fmt("NP%10d", static_cast<int>(s.curves.size())));
        std::vector<int> numbers = s.columns;
        // Sets without columns of their own take the next numbers of a counter that runs through
        // the whole file: two such sets of two curves get 1 2 and 3 4. A set with given columns
        // does not advance it.
        if (numbers.empty())
            for (std::size_t i = 0; i < s.curves.size(); ++i) numbers.push_back(++curve);
        integer_records(out, "IX", numbers);
        curves(out, s.curves);
        out.push_back(fmt("NO%10d", 1));
        out.push_back("OH an extra text");
    }
    write_lines("scratch.012", out);
}

void write_scratch_003(int n1, int n2, const std::vector<Group>& groups) {
    std::vector<std::string> out;
    out.push_back(fmt(" %d %d", n1, n2));
    int curve = 0;
    for (const Group& g : groups) {
        out.push_back(g.kind +
                      fmt("%10d%10d%10d%4s", g.sequence, g.number, g.pages, g.more ? "T" : "F"));
        out.push_back("T1 Structure");
        out.push_back("T2");
        out.push_back("T3");
        out.push_back("AJ");
        out.push_back(fmt("NP%10d", static_cast<int>(g.curves.size())));
        std::vector<int> numbers;
        // Numbering continues from group to group and does not restart at 1.
        for (std::size_t i = 0; i < g.curves.size(); ++i) numbers.push_back(++curve);
        integer_records(out, "IX", numbers);
        curves(out, g.curves);
    }
    write_lines("scratch.003", out);
}

void write_scratch_023(bool write, int points, bool listing, int level, const std::string& title,
                       const std::vector<std::string>& more) {
    std::vector<std::string> out;
    out.push_back(
        fmt("%8s%8s%8d%8s%8d", write ? "T" : "F", "F", points, listing ? "T" : "F", level));
    out.push_back(title);
    for (const std::string& m : more) out.push_back(m);
    write_lines("scratch.023", out);
}

Bytes header_record(const Header& h) {
    Bytes b;
    // The order of these calls is the record layout, not the order of the fields in Header:
    // fifteen 4-byte words, 60 bytes.
    b.i4(h.interval).i4(h.duration).i4(h.nset).i4(0).i4(0).i4(0).i4(h.nval).i4(0).i4(h.nhy);
    b.l4(h.tables).l4(h.velocity).r4(h.factor).l4(false).l4(h.annual_maximum).l4(h.metric);
    return b;
}

Bytes time_record(float hours, int day, float time_of_day, int month, int year,
                  const std::vector<float>& values) {
    Bytes b;
    // Five words, 20 bytes, come before the values; the time of day stands between day and month.
    b.r4(hours).i4(day).r4(time_of_day).i4(month).i4(year);
    for (float v : values) b.r4(v);
    return b;
}

namespace {
int test_counter = 0;

plat::LocalTime fixed_now() {
    plat::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 17;
    t.hour = 10;
    t.minute = 30;
    t.second = 5;
    return t;
}
} // namespace

void RunDir::SetUp() {
    previous_ = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Both real widths run their tests in the same directory, possibly at the same time.
    std::string name = "ombrel_run_r" + std::to_string(sizeof(Real)) + "_" +
                       std::string(info->test_suite_name()) + "_" + std::string(info->name()) +
                       "_" + std::to_string(++test_counter);
    // Names of parameterized tests contain slashes, which would otherwise make nested directories.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = previous_ / name;
    // A failed test leaves its directory behind, so old files are cleared before the new run.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    plat::set_clock(fixed_now);
    // Waits return at once, so retries cost the tests no time.
    plat::set_sleeper([](long) {});
    rt::reset_all_modules();
    // The library's own lines go nowhere in the tests.
    ZSET("MLEVEL", " ", 0);
    plat::set_arguments(std::vector<std::string>{"run.c01", "p01"});
    // The property-table file the run names: empty unless a test writes tables into it.
    std::FILE* table = std::fopen("run.c01", "wb");
    if (table) std::fclose(table);
}

void RunDir::TearDown() {
    // Units are closed before the directory goes, since some platforms refuse to delete open
    // files.
    rt::close_all_units();
    rt::reset_all_modules();
    plat::set_clock(nullptr);
    plat::set_sleeper(nullptr);
    // Leaves the directory before it is removed, and gives the next SetUp a valid starting path.
    std::filesystem::current_path(previous_);
    // After a failure the files stay for inspection.
    if (!HasFailure()) std::filesystem::remove_all(dir_);
}

} // namespace ombrel_test
