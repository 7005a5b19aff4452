// The results writer's reading of the property tables from the table file: tables of different
// point counts one after the other, the header words, and files that end inside a table or hold
// a table without points.
#include "ombrel/files.hpp"
#include "runtime/units.hpp"
#include "scratch_files.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace ombrel_test;

namespace {

class OmbrelPropertyTable : public RunDir {};

// Value v of point j of table k: distinct for every place.
float value_of(int k, int j, int v) {
    return static_cast<float>(10000 * k + 10 * j + v);
}

// The header of a file of `tables` tables, then a table of n points per entry of `points`.
Bytes table_file(int tables, const std::vector<int>& points, bool metric) {
    Bytes b;
    b.i4(10).i4(31).i4(2006).r4(0.5f).i4(3).l4(metric).i4(tables);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int k = static_cast<int>(i) + 1;
        const int n = points[i];
        b.i4(n).text("RS " + std::to_string(k), 8).text("table " + std::to_string(k), 32);
        b.r4(9999.0f);
        // minimum elevation, start, no pilot channel, slot, last useful, increment, lengths
        b.r4(50).r4(static_cast<float>(100 * k)).r4(3.4e38f).r4(0).r4(3.4e38f).r4(0.5f);
        b.r4(200).r4(210);
        for (int j = 1; j <= n; ++j)
            for (int v = 1; v <= 7; ++v) b.r4(value_of(k, j, v));
        b.r4(static_cast<float>(k)).i4(k).i4(-k).r4(0.1f).r4(0.3f);
    }
    return b;
}

void write_and_open(const Bytes& b, std::size_t keep) {
    std::FILE* f = std::fopen("run.c01", "wb");
    std::fwrite(b.b.data(), 1, std::min(keep, b.b.size()), f);
    std::fclose(f);
    rt::OpenOptions o;
    o.file = "run.c01";
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(ombrel::UNIT::TABLE_FILE, o), 0);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + " ";
    return all;
}

} // namespace

TEST_F(OmbrelPropertyTable, TablesOfDifferentSizesAreReadOneAfterAnother) {
    const std::vector<int> points = {3, 120, 1, 5};
    write_and_open(table_file(4, points, true), SIZE_MAX);
    auto& m = ombrel::PROPERTY_TABLE::data();
    m.location_table.assign(3, 0);
    m.location_table(1) = 2;
    m.location_table(2) = 4;
    m.location_table(3) = 4;
    for (int location : {1, 2, 3}) {
        ASSERT_TRUE(shell_test::fatal_lines([&] { ombrel::RTABLE(location); }).empty()) << location;
        const int k = m.location_table(location);
        const auto& t = m.table;
        ASSERT_EQ(m.last_read, k);
        ASSERT_EQ(t.n, points[std::size_t(k - 1)]);
        EXPECT_EQ(std::string(t.station.view()), ("RS " + std::to_string(k)).append(4, ' '));
        EXPECT_EQ(t.marker, 9999.0f);
        for (int j = 1; j <= t.n; ++j) {
            EXPECT_EQ(t.stage(j), 100.0f * k + 0.5f * (j - 1)) << k << " " << j;
            for (int v = 1; v <= 7; ++v) ASSERT_EQ(t.value(j, v), value_of(k, j, v));
        }
        EXPECT_EQ(t.overbank_minimum, static_cast<float>(k));
        EXPECT_EQ(t.flow_roughness, k);
        EXPECT_EQ(t.seasonal_roughness, -k);
        EXPECT_EQ(t.loss_positive, 0.1f);
        EXPECT_EQ(t.loss_negative, 0.3f);
    }
    EXPECT_EQ(m.identification(3), 2006);
    EXPECT_EQ(m.value_2, 0.5f);
    EXPECT_TRUE(m.metric);
    EXPECT_EQ(m.tables, 4);
    // Four tables of 3, 120, 1 and 5 points after the 28 bytes of the header.
    EXPECT_EQ(m.next_offset, 28 + 4 * 100 + 28 * (3 + 120 + 1 + 5));
}

TEST_F(OmbrelPropertyTable, DamagedFilesStopWithTheFileNamed) {
    struct Case {
        const char* what;
        std::vector<int> points;
        std::size_t keep; // bytes of the file kept
        const char* expected;
    };
    const Case cases[] = {
        {"a header cut short", {2, 2}, 20, "Unable to read the cross-section tables"},
        {"a file that ends inside table 2",
         {2, 2},
         28 + 156 + 60,
         "Unable to read the cross-section tables"},
        {"a table of no points", {2, 0}, SIZE_MAX, "has 0 points; a table holds 1 to 120"},
        {"a negative point count", {-3}, SIZE_MAX, "has -3 points; a table holds 1 to 120"},
    };
    for (const Case& c : cases) {
        ombrel::PROPERTY_TABLE::data() = ombrel::PROPERTY_TABLE::Module{};
        write_and_open(table_file(2, c.points, false), c.keep);
        ombrel::PROPERTY_TABLE::data().location_table.assign(1, 2);
        const std::string all = joined(shell_test::fatal_lines([] { ombrel::RTABLE(1); }));
        EXPECT_NE(all.find(c.expected), std::string::npos) << c.what << ": " << all;
        rt::close_all_units();
    }
}
