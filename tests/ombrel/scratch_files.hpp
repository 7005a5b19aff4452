// Writers of the files the results writer reads, made for the tests from the file layouts
// alone (no code of the unsteady engine or of the runtime's I/O layer): text records, and
// sequential unformatted records framed by a 4-byte little-endian length before and after.
// Also a fixture that runs each test in a fresh directory with a fixed clock.
#pragma once

#include "platform/clock.hpp"
#include "tests/support/framed_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrel_test {

// The little-endian bytes of one unformatted record, and framed records appended to a file.
using framed::append_records;
using framed::Bytes;
// Writes the lines of a text file, each ended by a newline.
void write_lines(const std::string& file, const std::vector<std::string>& lines);
std::string read_file(const std::string& file);
std::vector<std::string> read_lines(const std::string& file);
// printf-style formatting of a record.
std::string fmt(const char* format, ...);

// One plot definition as the unsteady run writes it.
struct Curve {
    std::string path, units, type;
};
struct XsSet {
    std::string kind = "HY";
    int location = 1, section = 1;
    float offset = 0, factor = 0;
    std::vector<int> columns;
    std::vector<Curve> curves;
};
struct Group {
    std::string kind = "SP";
    int sequence = 1, number = 1, pages = 0;
    bool more = false;
    std::vector<Curve> curves;
};

// scratch.012: the Tov file name, the location map and the cross-section sets.
void write_scratch_012(const std::string& tov_name, const std::vector<int>& location_map,
                       const std::vector<XsSet>& sets);
// scratch.003: N1 and N2, then the groups of the connections and storage areas.
void write_scratch_003(int n1, int n2, const std::vector<Group>& groups);
// scratch.023: the run switches and the title; then the given records.
void write_scratch_023(bool write, int points, bool listing, int level, const std::string& title,
                       const std::vector<std::string>& more = {});

// The scratch.001 header.
struct Header {
    int interval = 60, duration = 180, nset = 0, nval = 0, nhy = 0;
    bool tables = false, velocity = false, annual_maximum = false, metric = false;
    float factor = 1.0f;
};
Bytes header_record(const Header& h);
// A time record: elapsed hours, date, time of day in hours and the values.
Bytes time_record(float hours, int day, float time_of_day, int month, int year,
                  const std::vector<float>& values);

// A directory of its own under the test's working directory, entered for the test; the clock
// is fixed at 17 March 2026 10:30:05 and every module of the program is reset.
class RunDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

} // namespace ombrel_test
