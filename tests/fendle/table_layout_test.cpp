// The shared decoding of the table file's header and section records, which both readers use:
// against byte images built here item by item, and against the test's own reader on a file the
// preprocessor wrote.
#include "tablefile/run_switches.hpp"
#include "tablefile/table_layout.hpp"
#include "tests/fendle/fendle_fixture.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Little-endian items appended one after the other.
struct Image {
    std::vector<unsigned char> b;
    Image& i4(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
        return *this;
    }
    Image& r4(float v) {
        std::int32_t u;
        std::memcpy(&u, &v, 4);
        return i4(u);
    }
    Image& text(const std::string& s, std::size_t n) {
        std::string t = s;
        t.resize(n, ' ');
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

// The value of point j, column v of the image's section: distinct for every place.
float point_value(int j, int v) {
    return static_cast<float>(1000 * j + v) + 0.25f;
}

// A section record of n points, NPTS included.
Image section_image(int n) {
    Image im;
    im.i4(n).text("12.5", 8).text("Bridge approach", 32).r4(9999.0f);
    for (float v : {90.0f, 91.0f, 3.4e38f, 0.0f, 3.4e38f, 0.5f, 120.0f, 130.0f}) im.r4(v);
    for (int j = 1; j <= n; ++j)
        for (int v = 1; v <= 7; ++v) im.r4(point_value(j, v));
    im.r4(93.0f).i4(4).i4(-2).r4(0.1f).r4(0.3f);
    return im;
}

} // namespace

TEST(TableLayout, ASectionRecordDecodesItemByItemForEveryPointCount) {
    for (int n : {0, 1, 2, 57, 120}) {
        const Image im = section_image(n);
        ASSERT_EQ(im.b.size(), 100u + 28u * std::size_t(n)) << n;
        ASSERT_EQ(TBL::section_bytes(n), static_cast<int>(im.b.size())) << n;
        ASSERT_EQ(decode_section_points(im.b.data()), n);
        SectionRecord r;
        ASSERT_TRUE(decode_section_body(im.b.data() + 4, n, r)) << n;
        EXPECT_EQ(r.npts, n);
        EXPECT_EQ(std::string(r.station.view()), "12.5    ");
        EXPECT_EQ(std::string(r.text.view()), std::string("Bridge approach").append(17, ' '));
        EXPECT_EQ(r.marker, 9999.0f);
        EXPECT_EQ(r.header(TBL::MIN_ELEVATION), 90.0f);
        EXPECT_EQ(r.header(TBL::START_ELEVATION), 91.0f);
        EXPECT_EQ(r.header(TBL::PILOT_TOP), 3.4e38f);
        EXPECT_EQ(r.header(TBL::LAST_USEFUL), 3.4e38f);
        EXPECT_EQ(r.header(TBL::INCREMENT), 0.5f);
        EXPECT_EQ(r.header(TBL::CHANNEL_LENGTH), 120.0f);
        EXPECT_EQ(r.header(TBL::OVERBANK_LENGTH), 130.0f);
        for (int j = 1; j <= n; ++j)
            for (int v = 1; v <= TBL::POINT_VALUES; ++v)
                ASSERT_EQ(r.value(j, v), point_value(j, v)) << n << " " << j << " " << v;
        EXPECT_EQ(r.min_ob_elev, 93.0f);
        EXPECT_EQ(r.flow_table, 4);
        EXPECT_EQ(r.season_table, -2);
        EXPECT_EQ(r.loss_positive, 0.1f);
        EXPECT_EQ(r.loss_negative, 0.3f);
    }
}

TEST(TableLayout, APointCountBeyondATableIsNotDecoded) {
    const Image im = section_image(2);
    for (int n : {-1, 121, 100000}) {
        SectionRecord r;
        r.npts = 7;
        EXPECT_FALSE(decode_section_body(im.b.data() + 4, n, r)) << n;
        EXPECT_EQ(r.npts, 7) << "nothing decoded for " << n;
    }
}

TEST(TableLayout, TheHeaderKeepsBlockThreeAsWrittenAndAsTheReadersTakeIt) {
    Image im;
    im.i4(10).i4(31).i4(2006).r4(0.25f).i4(2).i4(-1).i4(17);
    ASSERT_EQ(im.b.size(), std::size_t(TBL::HEADER_BYTES));
    TableFileHeader h;
    decode_table_header(im.b.data(), h);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(h.id(i), TBL::FILE_ID[i - 1]);
    EXPECT_EQ(h.run_option, 0.25f);
    EXPECT_EQ(h.node_word, 2);
    float as_real;
    const std::int32_t two = 2;
    std::memcpy(&as_real, &two, 4);
    EXPECT_EQ(h.node_word_as_real(), as_real);
    EXPECT_EQ(h.metric_word, -1);
    EXPECT_EQ(h.sections, 17);
}

// The preprocessor's own file: the shared decoding reads its header and every section record as
// the test's independent reader does, record by record at the offsets the layout gives.
TEST(TableLayout, TheWrittenFileDecodesAsTheIndependentReaderReadsIt) {
    fixture::Model m = examples::geometry_variant(examples::natural());
    m.options.se_dist = 0.25;
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const auto bytes = table_file::file_bytes(run.table);
    const auto t = table_file::decode(bytes);
    ASSERT_GE(bytes.size(), std::size_t(TBL::HEADER_BYTES));
    TableFileHeader h;
    decode_table_header(bytes.data(), h);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(h.id(i), t.id[std::size_t(i - 1)]);
    EXPECT_EQ(h.run_option, t.run_option);
    EXPECT_EQ(h.node_word, t.node_word);
    EXPECT_EQ(h.metric_word, t.metric);
    ASSERT_EQ(h.sections, static_cast<int>(t.sections.size()));
    ASSERT_GT(h.sections, 0);
    std::size_t at = TBL::HEADER_BYTES;
    for (const auto& s : t.sections) {
        ASSERT_EQ(s.offset, at);
        const int n = decode_section_points(bytes.data() + at);
        ASSERT_EQ(n, s.npts);
        EXPECT_GE(n, TBL::POINTS_MIN) << s.station;
        ASSERT_EQ(std::size_t(TBL::section_bytes(n)), s.bytes);
        SectionRecord r;
        ASSERT_TRUE(decode_section_body(bytes.data() + at + 4, n, r));
        EXPECT_EQ(std::string(r.station.view()), s.station);
        EXPECT_EQ(std::string(r.text.view()), s.text);
        EXPECT_EQ(r.marker, TBL::MARKER);
        for (int i = 1; i <= TBL::HEADER_REALS; ++i)
            EXPECT_EQ(r.header(i), s.header[std::size_t(i - 1)]) << s.station << " " << i;
        for (int j = 1; j <= n; ++j)
            for (int v = 1; v <= TBL::POINT_VALUES; ++v)
                EXPECT_EQ(r.value(j, v), s.points[std::size_t(j - 1)][std::size_t(v - 1)]);
        EXPECT_EQ(r.min_ob_elev, s.min_ob);
        EXPECT_EQ(r.flow_table, s.flow_table);
        EXPECT_EQ(r.season_table, s.season_table);
        EXPECT_EQ(r.loss_positive, s.loss_positive);
        EXPECT_EQ(r.loss_negative, s.loss_negative);
        at += s.bytes;
    }
}

namespace {

// The run-switch record of scratch.023 as unsteady writes it and ombrel reads it: the values
// the flow data allow come back as written; a Tov message level whose digits fill its field
// joins the switch before it, which the writer sees by reading its record back.
TEST(RunSwitchRecord, WhatTheWriterWritesTheReaderReadsBackOrTheWriterKnows) {
    const TBL::RunSwitchRecord r{true, false, 5000, true, 15};
    EXPECT_EQ(TBL::run_switch_text(r), "       T       F    5000       T      15");
    for (int level : {0, 4, 15, 99, 9999999}) {
        TBL::RunSwitchRecord w = r, back;
        w.tov_level = level;
        ASSERT_EQ(TBL::read_run_switch_record(TBL::run_switch_text(w), back), 0) << level;
        EXPECT_EQ(back.tov_level, level);
        EXPECT_TRUE(back.write && !back.floodway && back.listing);
        EXPECT_EQ(back.points, 5000);
    }
    for (int level : {99999999, -9999999, 2147483647}) {
        TBL::RunSwitchRecord w = r, back;
        w.tov_level = level;
        const int status = TBL::read_run_switch_record(TBL::run_switch_text(w), back);
        EXPECT_TRUE(status != 0 || back.tov_level != level) << level;
    }
}

} // namespace
