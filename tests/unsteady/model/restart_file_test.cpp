// Restart files: write and read back, every item checked at its offset by a reader written here
// from the file's layout; the length formula; the hotstart adjustments of breaches and dams.
#include "runtime/endian.hpp"
#include "runtime/units.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/restart_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

RestartImage sample(int n, int ns, int breaches, int connections) {
    RestartImage im;
    for (int k = 1; k <= RESTART_SIZE_WORDS; ++k) im.size_record(k) = 100 + k;
    im.theta = 0.75f;
    im.theta_warmup = 1.0f;
    im.scratch = true;
    im.t = -0.5f;
    im.time_of_day = 13.25;
    im.year = 2024, im.month = 2, im.day = 29;
    im.t_n = 11.5;
    im.t_n1 = 12.0;
    for (int k = 1; k <= RESTART_TOTALS; ++k) im.totals(k) = 10.0f * k;
    im.xs_stage.assign(n, 0);
    im.xs_flow.assign(n, 0);
    im.xs_station.assign(n, Text<8>());
    im.xs_label.assign(n, Text<42>());
    for (int k = 1; k <= n; ++k) {
        im.xs_stage(k) = 100.0 + k / 3.0;
        im.xs_flow(k) = 50.0f * k;
        im.xs_station(k) = std::to_string(1000 * k);
        im.xs_label(k) = "Creek            Upper            " + std::to_string(1000 * k);
    }
    im.sa_stage.assign(ns, 0);
    im.sa_volume.assign(ns, 0);
    im.sa_area.assign(ns, 0);
    im.sa_dz.assign(ns, 0);
    for (int s = 1; s <= ns; ++s) {
        im.sa_stage(s) = 90.0 + s / 7.0;
        im.sa_volume(s) = 1e6f * s;
        im.sa_area(s) = 4e4f * s;
        im.sa_dz(s) = 0.01f * s;
    }
    for (int b = 0; b < breaches; ++b) {
        std::vector<unsigned char> r(612, 0);
        rt::put_f32le(&r[BREACH_AT::START], 30.0f);
        rt::put_f32le(&r[BREACH_AT::THRESHOLD], 28.0f);
        rt::put_f32le(&r[BREACH_AT::FULL], 32.0f);
        rt::put_f32le(&r[BREACH_AT::LAST_EVAL], 31.0f);
        rt::put_i32le(&r[BREACH_AT::BEGUN], b == 0 ? -1 : 0);
        im.records[RESTART_KIND_BREACH - 1].push_back(r);
        im.breach_clocks.push_back(3600.0 / 7 * (b + 1));
    }
    im.has_breach_clocks = true;
    im.has_rule_state = true;
    if (n > 0) {
        // One rule set of two rows (the second a counter at 41 steps), three settings and two
        // switches; a look-back history of two times of one variable.
        RestartRuleSet set;
        set.rows.push_back({900.25, 0, {1, 2, 3, 4}, {5, 6, 7, 8}});
        set.rows.push_back({41, -1, {41, 0, 0, 0}, {40, 0, 0, 0}});
        set.settings = {1100, 3.4e38, 0.5};
        set.switches = {-1, 0};
        im.rule_sets.push_back(set);
        im.lookback_time = {16.5, 16.25};
        im.lookback_values = {{850.5, 849.75}};
    }
    // Written by a run that had started from a hotstart 5 h into the simulation: its own t_n
    // of 11.5 h is 16.5 h of the simulation.
    im.has_sim_time = true;
    im.sim_n = 16.5;
    im.sim_n1 = 17.0;
    im.records[0].push_back(std::vector<unsigned char>(36, 7));
    im.n_components = 9;
    for (int c = 0; c < connections; ++c) {
        std::vector<unsigned char> r(36, 0);
        rt::put_f32le(&r[24], -901.0f);
        r[4] = 'R', r[5] = 'S', r[6] = 'C';
        im.connections.push_back(r);
    }
    return im;
}

TEST(RestartFile, LayoutAtItsOffsetsAndRoundTrip) {
    const int n = 3, ns = 2;
    const RestartImage im = sample(n, ns, 2, 1);
    const std::vector<unsigned char> b = restart_encode(im);
    // The length formula: 324 + 62 N + 20 S + 32 + group 7 records + 8 + 36 NC + 4 + 8 B, and
    // the rules' group: 4 + per set (12 + 76 per row + 8 per setting + 4 per switch) + 8 + 8 per
    // look-back time + 8 per time and variable + 16 for the simulation times.
    const std::size_t rules = 4 + (12 + 2 * 76 + 3 * 8 + 2 * 4) + 8 + 2 * 8 + 2 * 8 + 16;
    EXPECT_EQ(b.size(), 324u + 62 * n + 20 * ns + 32 + (36 + 2 * 612) + 8 + 36 + 4 + 2 * 8 + rules);
    // Items at their offsets, read from the layout.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 64), "Version 4.0 Beta" + std::string(48, ' '));
    EXPECT_EQ(rt::get_i32le(&b[64]), 101);
    EXPECT_EQ(rt::get_i32le(&b[64 + 44 * 4]), 145);
    EXPECT_EQ(rt::get_f32le(&b[244]), 0.75f);
    EXPECT_EQ(rt::get_i32le(&b[252]), -1);
    EXPECT_EQ(rt::get_f32le(&b[256]), -0.5f);
    EXPECT_EQ(rt::get_f64le(&b[260]), 13.25);
    EXPECT_EQ(rt::get_i32le(&b[268]), 2024);
    EXPECT_EQ(rt::get_i32le(&b[276]), 29);
    EXPECT_EQ(rt::get_f64le(&b[280]), 11.5);
    EXPECT_EQ(rt::get_f64le(&b[288]), 12.0);
    EXPECT_EQ(rt::get_f32le(&b[296 + 16]), 50.0f);
    EXPECT_EQ(rt::get_i32le(&b[316]), n);
    EXPECT_EQ(rt::get_i32le(&b[320]), 0); // reserved
    const std::size_t xs2 = 324 + 62;
    EXPECT_EQ(rt::get_f64le(&b[xs2]), 100.0 + 2 / 3.0);
    EXPECT_EQ(rt::get_f32le(&b[xs2 + 8]), 100.0f);
    EXPECT_EQ(std::string(&b[xs2 + 12], &b[xs2 + 20]), "2000    ");
    EXPECT_EQ(std::string(&b[xs2 + 20], &b[xs2 + 62]),
              "Creek            Upper            2000    ");
    const std::size_t sa2 = 324 + 62 * n + 20;
    EXPECT_EQ(rt::get_f64le(&b[sa2]), 90.0 + 2 / 7.0);
    EXPECT_EQ(rt::get_f32le(&b[sa2 + 16]), 0.02f);
    const std::size_t g7 = 324 + 62 * n + 20 * ns;
    EXPECT_EQ(rt::get_i32le(&b[g7]), 1);                  // internal boundaries
    EXPECT_EQ(rt::get_i32le(&b[g7 + 4 + 36]), 0);         // inline structures
    EXPECT_EQ(rt::get_i32le(&b[g7 + 4 + 36 + 5 * 4]), 2); // levee breaches
    const std::size_t g8 = g7 + 4 + 36 + 5 * 4 + 4 + 2 * 612 + 4;
    EXPECT_EQ(rt::get_i32le(&b[g8]), 1);
    EXPECT_EQ(rt::get_i32le(&b[g8 + 4]), 9);
    EXPECT_EQ(rt::get_f32le(&b[g8 + 8 + 24]), -901.0f);
    const std::size_t g9 = g8 + 8 + 36; // the breaches' clocks
    EXPECT_EQ(rt::get_i32le(&b[g9]), 2);
    EXPECT_EQ(rt::get_f64le(&b[g9 + 4]), 3600.0 / 7);
    EXPECT_EQ(rt::get_f64le(&b[g9 + 12]), 7200.0 / 7);
    const std::size_t g10 = g9 + 4 + 2 * 8;    // the rules' state, at the end
    EXPECT_EQ(rt::get_i32le(&b[g10]), 1);      // rule sets
    EXPECT_EQ(rt::get_i32le(&b[g10 + 4]), 2);  // its rows
    EXPECT_EQ(rt::get_i32le(&b[g10 + 8]), 3);  // settings
    EXPECT_EQ(rt::get_i32le(&b[g10 + 12]), 2); // switches
    const std::size_t row2 = g10 + 16 + 76;
    EXPECT_EQ(rt::get_f64le(&b[row2]), 41.0);
    EXPECT_EQ(rt::get_i32le(&b[row2 + 8]), -1);
    EXPECT_EQ(rt::get_f64le(&b[row2 + 12]), 41.0);      // y(1)
    EXPECT_EQ(rt::get_f64le(&b[row2 + 12 + 32]), 40.0); // x(1)
    const std::size_t settings = row2 + 76;
    EXPECT_EQ(rt::get_f64le(&b[settings]), 1100.0);
    EXPECT_EQ(rt::get_i32le(&b[settings + 24]), -1);
    const std::size_t history = settings + 24 + 8;
    EXPECT_EQ(rt::get_i32le(&b[history]), 2);     // times
    EXPECT_EQ(rt::get_i32le(&b[history + 4]), 1); // variables
    EXPECT_EQ(rt::get_f64le(&b[history + 8]), 16.5);
    EXPECT_EQ(rt::get_f64le(&b[history + 24 + 8]), 849.75);
    EXPECT_EQ(rt::get_f64le(&b[history + 40]), 16.5); // simulation time of t_n
    EXPECT_EQ(rt::get_f64le(&b[history + 48]), 17.0); // and of t_n+1
    EXPECT_EQ(history + 56, b.size());

    RestartImage back;
    ASSERT_EQ(restart_decode(b, ns, back), "");
    EXPECT_EQ(back.size_record, im.size_record);
    EXPECT_EQ(back.t_n1, im.t_n1);
    EXPECT_EQ(back.xs_stage, im.xs_stage);
    EXPECT_EQ(back.xs_label(3), im.xs_label(3));
    EXPECT_EQ(back.sa_dz, im.sa_dz);
    EXPECT_EQ(back.records, im.records);
    EXPECT_EQ(back.connections, im.connections);
    EXPECT_TRUE(back.has_breach_clocks);
    EXPECT_EQ(back.breach_clocks, im.breach_clocks);
    EXPECT_TRUE(back.has_rule_state);
    EXPECT_EQ(back.rule_sets, im.rule_sets);
    EXPECT_EQ(back.lookback_time, im.lookback_time);
    EXPECT_EQ(back.lookback_values, im.lookback_values);
    EXPECT_TRUE(back.has_sim_time);
    EXPECT_EQ(back.sim_n, 16.5);
    EXPECT_EQ(back.sim_n1, 17.0);
    EXPECT_EQ(restart_encode(back), b);

    // A file that ends after group 8 (written before the clocks were carried) reads, without
    // clocks; one that ends within group 9 is cut short.
    const std::vector<unsigned char> older(b.begin(), b.begin() + std::ptrdiff_t(g9));
    RestartImage old_back;
    ASSERT_EQ(restart_decode(older, ns, old_back), "");
    EXPECT_FALSE(old_back.has_breach_clocks);
    EXPECT_TRUE(old_back.breach_clocks.empty());
    EXPECT_EQ(old_back.records, im.records);
    EXPECT_FALSE(old_back.has_rule_state);
    // One that ends after group 9 (written before the rules' state was carried) reads, without
    // that state.
    const std::vector<unsigned char> with_clocks(b.begin(), b.begin() + std::ptrdiff_t(g10));
    ASSERT_EQ(restart_decode(with_clocks, ns, old_back), "");
    EXPECT_TRUE(old_back.has_breach_clocks);
    EXPECT_FALSE(old_back.has_rule_state);
    EXPECT_TRUE(old_back.rule_sets.empty());
    // One that ends after the look-back history (written before the simulation times were
    // carried) reads with its own t_n and t_n+1 standing in for them.
    const std::vector<unsigned char> without_sim(b.begin(), b.end() - 16);
    ASSERT_EQ(restart_decode(without_sim, ns, old_back), "");
    EXPECT_EQ(old_back.lookback_time, im.lookback_time);
    EXPECT_FALSE(old_back.has_sim_time);
    EXPECT_EQ(old_back.sim_n, 11.5);
    EXPECT_EQ(old_back.sim_n1, 12.0);
    for (std::ptrdiff_t short_by : {3, 10}) {
        const std::vector<unsigned char> cut(b.begin(), b.end() - short_by);
        EXPECT_EQ(restart_decode(cut, ns, old_back), "the file ends before all its items are read")
            << short_by;
    }
}

TEST(RestartFile, EmptyModelWritesOnlyTheCounts) {
    const RestartImage im = sample(0, 0, 0, 0);
    RestartImage copy = im;
    copy.records[0].clear();
    EXPECT_EQ(restart_encode(copy).size(), 324u + 32 + 8 + 4 + 12 + 16);
}

TEST(RestartFile, VersionAndModelChecks) {
    std::vector<unsigned char> b = restart_encode(sample(1, 0, 0, 0));
    EXPECT_TRUE(restart_version_matches(b));
    b[16] = '\0'; // other trailing padding still matches
    EXPECT_TRUE(restart_version_matches(b));
    b[15] = 'X';
    EXPECT_FALSE(restart_version_matches(b));
    EXPECT_EQ(restart_version_lines()[1], "The Hotstart file is not from Version 4.0 Beta");

    const RestartImage im = sample(1, 0, 0, 0);
    Fix1<std::int32_t, RESTART_SIZE_WORDS> current = im.size_record;
    current(2) = -1; // words other than 1, 5 and 6 are not compared
    EXPECT_TRUE(restart_model_matches(im, current));
    for (int k : {1, 5, 6}) {
        Fix1<std::int32_t, RESTART_SIZE_WORDS> other = im.size_record;
        other(k) += 1;
        EXPECT_FALSE(restart_model_matches(im, other)) << k;
    }
}

TEST(RestartFile, ShortOrDamagedFilesAreRefused) {
    std::vector<unsigned char> b = restart_encode(sample(3, 1, 1, 1));
    RestartImage back;
    std::vector<unsigned char> cut(b.begin(), b.end() - 5);
    EXPECT_EQ(restart_decode(cut, 1, back), "the file ends before all its items are read");
    rt::put_i32le(&b[316], -4);
    EXPECT_EQ(restart_decode(b, 1, back), "cross-section count -4 out of range");
}

TEST(RestartFile, HotstartMovesBreachesAndDamsIntoItsOwnTime) {
    RestartImage im = sample(1, 0, 2, 0);
    auto& breaches = im.records[RESTART_KIND_BREACH - 1];
    EXPECT_TRUE(restart_breach_into_own_time(breaches[0], 31.0f));
    EXPECT_EQ(rt::get_f32le(&breaches[0][BREACH_AT::START]), -1.0f);
    EXPECT_EQ(rt::get_f32le(&breaches[0][BREACH_AT::THRESHOLD]), -3.0f);
    EXPECT_EQ(rt::get_f32le(&breaches[0][BREACH_AT::FULL]), 1.0f);
    EXPECT_EQ(rt::get_f32le(&breaches[0][BREACH_AT::LAST_EVAL]), -1.0e38f);
    const std::vector<unsigned char> unbegun = breaches[1];
    EXPECT_FALSE(restart_breach_into_own_time(breaches[1], 31.0f));
    EXPECT_EQ(breaches[1], unbegun);
    // One that has not begun but stands above its duration threshold carries its time above it.
    rt::put_i32le(&breaches[1][BREACH_AT::EXCEEDING], -1);
    EXPECT_TRUE(restart_breach_into_own_time(breaches[1], 31.0f));
    EXPECT_EQ(rt::get_f32le(&breaches[1][BREACH_AT::THRESHOLD]), -3.0f);

    std::vector<unsigned char> dam(920, 0);
    rt::put_f32le(&dam[NAV_DAM_AT::NEXT_ACTION], 5.0f);
    rt::put_f32le(&dam[NAV_DAM_AT::ACTION_END], 6.0f);
    restart_nav_dam_into_own_time(dam, 4.5f);
    EXPECT_EQ(rt::get_f32le(&dam[NAV_DAM_AT::NEXT_ACTION]), 0.5f);
    EXPECT_EQ(rt::get_f32le(&dam[NAV_DAM_AT::ACTION_END]), 1.5f);
}

// A file written again with less state holds exactly the new state.
TEST(RestartFile, RewritingReplacesTheWholeFile) {
    const fs::path p = fs::temp_directory_path() / ("uns_restart_" + std::to_string(::getpid()));
    restart_write_file(14, p.string(), sample(5, 2, 1, 2));
    const RestartImage small = sample(1, 0, 0, 0);
    restart_write_file(14, p.string(), small);
    std::ifstream in(p, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    fs::remove(p);
    EXPECT_EQ(b, restart_encode(small));
    EXPECT_FALSE(rt::unit_is_open(14));
}

} // namespace
