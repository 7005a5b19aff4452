// The unsteady chain (geometry preprocessor, unsteady program, results writer) over the time
// settings users choose: computation steps from 1 s to 1 h, many of them not dividing the
// output intervals, hydrograph intervals from 1 minute to 1 day, with profiles, a restart file
// and time slicing, on the examples that hold a storage area and a junction, a gated inline
// structure, a lateral weir with a breach and a pump station, on two basins joined by a
// spillway or a road crossing, and on three models of its own (a brook into a marsh, a sluice
// dam under elevation control, a bank weir into a basin that breaches) at each pairing of step
// and hydrograph interval that once lost the structures' records. Every case must store its
// results, and what it stored is read back from the files' layouts:
// - every hydrograph in the Tov file has a value at every output time of the run;
// - the stages and flows of the sections equal the HDF5 rows of the steps at the output times
//   that are step ends, and lie on the line between the rows of the two steps around any other
//   output time; the storage areas' stages, which reach the Tov file by the structures' own
//   scratch file, likewise;
// - a profile is stored for every profile time, labelled with the time of the first step that
//   reached it, and the restart file is written by that step of its time;
// - the run takes the whole steps that cover its window, sliced or not, and a slicing window
//   cuts each of its steps into the slices its slice step gives;
// - the volume accounting balances.
#include "tests/e2e/tov_series.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/tovlib/tov_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

using e2e::MONTHS;
using e2e::parts_of;
using e2e::RUN_START;

const std::string SERIES = "/Output Blocks/Output Block #1/Unsteady/Unsteady Time Series";
constexpr float TOV_MISSING = -901.0f;

// An example, and how many of its hydrographs have HDF5 rows to compare with (the pump
// station's have none).
struct Example {
    fixture::Model (*model)();
    int compared;
};
// Two basins beside no river, filled by a creek, the East one 6 ft above the West: joined by
// the mill dam's weir as an ungated spillway, or by the culvert example's road crossing under a
// level road.
fixture::Model basins_over_spillway() {
    fixture::Node spill = examples::saddle_spillway(1, 2);
    spill.inline_structure.gates = false;
    spill.inline_structure.gate_groups.clear();
    return examples::two_basins(107, 101, 1, spill, "Spill");
}
fixture::Model basins_through_road() {
    fixture::Node road = examples::road_crossing(examples::level_top(106, 200));
    for (int k = 0; k < 3; ++k) road.crossing.table.i[k] = 20; // the preprocessor's curves
    return examples::two_basins(107, 101, 1, road, "Road");
}

// Three models written for this table alone, apart from the examples: a brook into a marsh, a
// sluice dam under elevation control and a river bank overflowing into a basin and breaching.
// Their sections are trapezoids with level overbanks 60 ft wide, 10 ft deep in the channel.
fixture::Node own_section(int station, double length, double invert, double bottom, double n) {
    return fixture::section(std::to_string(station), {length, length, length},
                            fixture::trapezoid(bottom, 1.5, 10, invert, 60),
                            {{0, 0.06}, {60, n}, {90 + bottom, 0.06}}, 60, 90 + bottom);
}
fixture::Model own_model(const std::string& title) {
    fixture::Model m;
    m.title = title;
    m.flow_file = true;
    m.unsteady_run = true;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = title;
    u.hdf5 = true;
    u.z_tolerance = u.sa_z_tolerance = 0.001;
    return m;
}
// The model's property tables sized from its sections, as the examples' are.
fixture::Model with_tables(fixture::Model m, const std::string& plan) {
    m = examples::geometry_variant(std::move(m));
    m.geometry_only = false;
    m.unsteady.plan = m.unsteady.short_id = plan;
    return m;
}
// A reach of six of those sections from river station `first` down, `spacing` ft apart and
// falling `drop` ft between them to an invert of 100 ft, fed by a flood hydrograph at its
// upstream end and leaving at normal depth (the initial backwater's boundaries at normal depth
// too, at slope `slope`); a reach ending in a storage area sets its own downstream end.
fixture::Reach& flood_reach(fixture::Model& m, const std::string& river, const std::string& reach,
                            std::vector<fixture::Pair> flood, double slope, int first, int spacing,
                            double drop, double bottom, double n) {
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = river;
    r.reach = reach;
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(slope)};
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = std::move(flood);
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(slope)};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = slope;
    for (int i = 0; i < 6; ++i)
        r.nodes.push_back(
            own_section(first - spacing * i, i < 5 ? spacing : 0, 100 + drop * (5 - i), bottom, n));
    return r;
}
// The brook: six sections 400 ft apart, falling 0.6 ft between them, ending in the marsh (the
// model's first node), which its flood of 1200 cfs five hours in fills by some 900 acre-ft.
fixture::Model brook_into_marsh() {
    fixture::Model m = own_model("Alder Brook into Heron Marsh");
    m.profiles = {{"Initial", {{150, 2}}}};
    m.outside_nodes.push_back(fixture::storage_area(
        "Heron Marsh", {101}, {{98, 0}, {101, 120}, {104, 420}, {110, 1500}}));
    fixture::Reach& r =
        flood_reach(m, "Alder Brook", "Lower", {{0, 150}, {5, 1200}, {14, 150}, {24, 150}}, 0.0015,
                    2000, 400, 0.6, 30, 0.04);
    r.downstream = {};
    r.downstream.storage = true;
    r.downstream.connection = 1;
    m.unsteady.hydrograph_nodes = {2, 4, 7};
    return with_tables(m, "Marsh");
}
// A river of six sections 500 ft apart held by a sluice dam between its third and fourth: the
// dam's gate opens at 0.2 ft a minute while the pool stands above 109 ft and closes while it is
// below 108.5 ft, between 0.5 and 7 ft, its crest spilling beside it once the pool tops 110 ft.
fixture::Model gated_dam() {
    fixture::Model m = own_model("Birch River at Otter Dam");
    m.profiles = {{"Initial", {{400, 1}}}};
    fixture::Reach& r =
        flood_reach(m, "Birch River", "Dam", {{0, 400}, {6, 2600}, {16, 400}, {24, 400}}, 0.001,
                    4000, 500, 0.5, 50, 0.035);
    fixture::Node dam;
    dam.type = fixture::INLINE_NODE;
    dam.station = "2750";
    dam.lengths[0] = dam.lengths[1] = dam.lengths[2] = 500;
    fixture::InlineStructure& w = dam.inline_structure;
    w.weir.coefficient = 3.0;
    w.gates = true;
    const double sill = 101.5;
    fixture::Gate g;
    g.name = "Sluice";
    g.height = 8;
    g.width = 12;
    g.invert = sill;
    g.openings = 1;
    g.values[1] = 0.6; // sluice coefficient, opening exponent 1, head exponent 0.5
    g.values[3] = 1;
    g.values[4] = 0.5;
    g.values[5] = 2.6;
    g.header_value = 0.8;
    g.centres = {100};
    g.settings = {{1, 1.0}};
    w.gate_groups = {g};
    w.section.lists.push_back({{0, 116}, {60, 110}, {185, 110}, {245, 116}});
    w.section.n = {{0, 0.035}};
    w.section.bank_left = 60;
    w.section.bank_right = 185;
    r.nodes.insert(r.nodes.begin() + 3, dam);
    fixture::GateElevationControl c;
    c.open_level = 109;
    c.close_level = 108.5;
    c.opening_rate = c.closing_rate = 0.2;
    c.max_opening = 7;
    c.min_opening = 0.5;
    c.initial_opening = 1;
    c.control_node = 3;
    m.unsteady.gate_operations = {{4, {c}, {}}};
    m.unsteady.hydrograph_nodes = {1, 3, 4, 5, 7};
    return with_tables(m, "Dam");
}
// A river of six sections whose left bank overflows along a 600-ft weir into a basin (the
// model's first node); the weir breaches where it is lowest once the river stands at 109.6 ft
// there, opening to a 50-ft notch down to 104 ft over an hour.
fixture::Model breached_bank() {
    fixture::Model m = own_model("Fox River bank into Reed Basin");
    m.header_integer = 30;
    m.profiles = {{"Initial", {{500, 2}}}};
    m.outside_nodes.push_back(
        fixture::storage_area("Reed Basin", {102}, {{100, 0}, {103, 80}, {106, 400}, {112, 1600}}));
    fixture::Reach& r =
        flood_reach(m, "Fox River", "Bank", {{0, 500}, {6, 3200}, {15, 500}, {24, 500}}, 0.001,
                    5000, 600, 0.6, 50, 0.035);
    fixture::Node bank;
    bank.type = fixture::LATERAL_NODE;
    bank.station = "4300";
    fixture::LateralStructure& w = bank.lateral;
    w.weir.coefficient = 2.2;
    w.headwater_kind = 3;
    w.headwater_distance = 100;
    w.tailwater_storage = true;
    w.tailwater_target = 1;
    w.crest = {{0, 110.0}, {300, 109.7}, {600, 110.0}};
    w.switch_1 = true;
    w.value_1 = 0.005;
    w.per_profile = true;
    w.per_profile_values = {0};
    r.nodes.insert(r.nodes.begin() + 2, bank);
    fixture::UnsteadyBreach b;
    b.node = 4;
    b.station = 300;
    b.final_width = 50;
    b.final_bottom = 104;
    b.left_slope = b.right_slope = 1;
    b.trigger_stage = 109.6;
    b.formation_time = 1;
    m.unsteady.breaches = {b};
    m.unsteady.hydrograph_nodes = {2, 3, 5, 8};
    return with_tables(m, "Bank");
}
const Example LEVEE{examples::levee_flood, 16}, MILL_DAM{examples::mill_dam_flood, 16},
    LAKE{examples::lake_flood, 14}, PUMP{examples::pump_storm, 8},
    SPILLWAY{basins_over_spillway, 8}, ROAD{basins_through_road, 8}, MARSH{brook_into_marsh, 8},
    DAM{gated_dam, 14}, BANK{breached_bank, 16};

// Time slicing: the switch, with the iterations from which a step is redone in slices (0: the
// default) and, when `window_step` is above 0, a window (hours) whose steps are cut into slices of
// about that step.
struct Slicing {
    bool on = false;
    int threshold = 0;
    double window_start = 0, window_end = 0, window_step = 0;
};

struct TimeCase {
    const char* name;
    Example example;
    const char* step;     // computation interval
    int step_seconds;     // the same in seconds
    const char* interval; // hydrograph interval: the Tov files' E part
    int interval_minutes;
    const char* profiles; // profile interval
    int profile_minutes;
    int hours;                // the run's length from 01JAN2024 0000
    double restart_hours = 0; // a restart file at this time (hours) when positive
    Slicing slicing = {};
};

std::ostream& operator<<(std::ostream& o, const TimeCase& c) {
    return o << c.name;
}

// The run's flows beyond a day: each boundary series goes on at its last value.
void extend_series(fixture::Model& m, int hours) {
    for (fixture::Reach& r : m.reaches)
        for (fixture::UnsteadyEnd* e : {&r.upstream.unsteady, &r.downstream.unsteady})
            if (!e->series.empty() && e->series.back().a < hours)
                e->series.push_back({double(hours), e->series.back().b});
    for (fixture::LateralInflow& l : m.unsteady.laterals)
        if (!l.series.empty() && l.series.back().a < hours)
            l.series.push_back({double(hours), l.series.back().b});
}

std::string run_end(int hours) {
    char text[32];
    std::snprintf(text, sizeof text, "%02dJAN2024 %02d00", 1 + hours / 24, hours % 24);
    return text;
}

fixture::Model model_of(const TimeCase& c) {
    fixture::Model m = c.example.model();
    fixture::UnsteadyFlow& u = m.unsteady;
    u.interval = c.step;
    u.hydrograph_interval = c.interval;
    u.profile_interval = c.profiles;
    u.end = run_end(c.hours);
    u.hdf5 = true;
    u.restart = c.restart_hours > 0;
    u.restart_time = c.restart_hours;
    u.time_slicing = c.slicing.on;
    u.slice_iterations = c.slicing.threshold;
    u.window_slicing = c.slicing.window_step > 0;
    u.window[0] = c.slicing.window_start;
    u.window[1] = c.slicing.window_end;
    u.window[2] = c.slicing.window_step;
    extend_series(m, c.hours);
    return m;
}

// The stored profiles: the E parts (date and time) of the records of water-surface profiles.
std::set<std::string> profile_times(const tovtest::TovReader& tov) {
    std::set<std::string> out;
    for (const tovtest::Entry& e : tov.all_entries()) {
        const std::vector<std::string> p = parts_of(e.path);
        // The extreme profiles are named by what they hold ("MAX STAGE").
        if (p.size() == 6 && p[2] == "LOCATION-ELEV" && std::isdigit(p[4][0])) out.insert(p[4]);
    }
    return out;
}

// The date and time ("01JAN2024 0107") of the instant SECONDS after the run's start, to the
// minute, as the run's clock shows it: an instant at midnight after the start is 2400 of the
// day before.
std::string date_time_text_s(long seconds) {
    long day = seconds / 86400, minute = std::lround(double(seconds % 86400) / 60);
    if (seconds > 0 && seconds % 86400 == 0) --day, minute = 1440;
    const std::chrono::year_month_day ymd{RUN_START + std::chrono::days{day}};
    char text[32];
    std::snprintf(text, sizeof text, "%02u%s%d %02ld%02ld", unsigned(ymd.day()),
                  MONTHS[unsigned(ymd.month()) - 1], int(ymd.year()), minute / 60, minute % 60);
    return text;
}
std::string date_time_text(long minutes) {
    return date_time_text_s(minutes * 60);
}

// A column of HDF5 rows by time (hours): the value at an output time from the row of that time,
// or on the line between the rows of the steps around it; NAN where the rows do not reach.
struct Rows {
    std::vector<double> times;
    std::vector<float> values;
    // The value at T hours and the change between the two rows used (0 for one row).
    bool at(double T, double& value, double& change) const {
        const auto after = std::lower_bound(times.begin(), times.end(), T - 1e-9);
        if (after == times.end()) return false;
        const std::size_t b = std::size_t(after - times.begin());
        if (std::fabs(times[b] - T) < 1e-7) {
            value = values[b];
            change = 0;
            return true;
        }
        if (b == 0) return false;
        const double w = (T - times[b - 1]) / (times[b] - times[b - 1]);
        value = values[b - 1] + w * (values[b] - values[b - 1]);
        change = std::fabs(values[b] - values[b - 1]);
        return true;
    }
};

// Upper case, runs of blanks as one.
std::string plain(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += char(std::toupper(static_cast<unsigned char>(ch)));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A variable's name as a sorted set of its words ("Total Flow" and "FLOW-TOTAL" alike).
std::string variable_key(const std::string& name) {
    std::vector<std::string> words;
    std::string w;
    for (char ch : plain(name) + " ") {
        if (ch == ' ' || ch == '-') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += ch;
        }
    }
    std::sort(words.begin(), words.end());
    std::string key;
    for (const std::string& x : words) key += x + " ";
    return key;
}

// The key of a Tov hydrograph: where it is and what it holds. A section's A part is its river
// and reach, its B part its station; a structure's B part is its station, its kind ("INL
// STRUCT") and, for one of its gate groups, the group's name; a storage area's A part is
// "STORAGE AREA" and its B part its name.
std::string tov_key(const std::string& path) {
    const std::vector<std::string> p = parts_of(path);
    std::string place = p[0] + " " + p[1];
    if (p[0] == "STORAGE AREA") {
        place = p[1];
    } else {
        for (const char* kind : {" INL STRUCT", " LAT STRUCT"}) {
            const std::size_t at = p[1].find(kind);
            if (at != std::string::npos)
                place = p[0] + " " + p[1].substr(0, at) + p[1].substr(at + std::strlen(kind));
        }
    }
    return plain(place) + "|" + variable_key(p[2]);
}

// Whether a row's time T (hours, from 0) ends a whole step of STEP seconds.
bool on_a_step(double T, int step) {
    return T >= 0 && std::fabs(T * 3600 / step - std::round(T * 3600 / step)) < 1e-6;
}

// The HDF5 rows of the whole steps the run took, by the same keys: the sections' stages and
// flows, and every variable of the structures and storage areas. (The rows of a sliced step's
// slices are left out: the results writer interpolates an output time between the hydrograph
// records of the whole steps around it.)
std::map<std::string, Rows> hdf_columns(const hdf_test::File& hdf, int step) {
    std::map<std::string, Rows> out;
    const std::size_t steps =
        std::size_t(hdf.attribute_ints(SERIES + "/Time", "Number of actual Time Steps").at(0));
    std::vector<double> times = hdf.doubles(SERIES + "/Time");
    times.resize(steps);
    const std::vector<std::string> names =
        hdf.texts("/Output Blocks/Output Block #1/Geometry/Nodes/Cross Sections/"
                  "Number River Reach Station");
    const std::vector<float> xs = hdf.floats(SERIES + "/Cross Sections/Cross Section Variables");
    for (std::size_t k = 0; k < names.size(); ++k) {
        // "    1 Willow Creek     Main             2400    ": the number, then the place.
        const std::string place = plain(names[k]).substr(plain(names[k]).find(' ') + 1);
        for (std::size_t v = 0; v < 2; ++v) {
            Rows& r = out[place + "|" + variable_key(v == 0 ? "STAGE" : "FLOW")];
            r.times = times;
            for (std::size_t b = 0; b < steps; ++b)
                r.values.push_back(xs.at((b * names.size() + k) * 2 + v));
        }
    }
    const std::pair<const char*, const char*> groups[] = {
        {"Inline Structures", "Inline Structure Variables"},
        {"Lateral Structures", "Lateral Structure Variables"},
        {"Storage Areas", "Storage Area Variables"}};
    // Every variable of a dataset, by its name in the dataset's "Variable_Unit" attribute.
    auto take = [&](const std::string& place, const std::string& path) {
        const std::vector<std::string> units = hdf.attribute_texts(path, "Variable_Unit");
        const std::vector<float> values = hdf.floats(path);
        const std::size_t n = units.size() / 2;
        for (std::size_t v = 0; v < n; ++v) {
            Rows& r = out[plain(place) + "|" + variable_key(units[2 * v])];
            r.times = times;
            for (std::size_t b = 0; b < steps; ++b) r.values.push_back(values.at(b * n + v));
        }
    };
    for (const auto& [group, dataset] : groups)
        for (const std::string& name : hdf.members(SERIES + "/" + group)) {
            const std::string at = SERIES + "/" + group + "/" + name;
            take(name, at + "/" + dataset);
            for (const std::string& gate : hdf.members(at + "/Gate Groups"))
                take(name + " " + gate, at + "/Gate Groups/" + gate);
        }
    for (auto& [key, r] : out) {
        Rows whole;
        for (std::size_t b = 0; b < r.times.size(); ++b)
            if (r.times[b] < 0 || on_a_step(r.times[b], step)) {
                whole.times.push_back(r.times[b]);
                whole.values.push_back(r.values[b]);
            }
        r = std::move(whole);
    }
    return out;
}

class UnsteadyTimeSettings : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UnsteadyTimeSettings, EveryOutputIsStoredAtItsTimes) {
    const TimeCase& c = GetParam();
    const test_run::RunDir dir(std::string("uns_time_") + c.name);
    const e2e::Stored s = e2e::run_chain(model_of(c), dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.unsteady.err << s.ombrel.out << s.ombrel.err;

    // The volume accounting of the run.
    // (A run of a few hours of the mill dam leaves some 0.12 % whatever its step: the volumes it
    // moves are small beside what the pool holds.)
    EXPECT_LT(std::fabs(e2e::percent_error(s.messages)), 0.25) << "volume accounting";

    const tovtest::TovReader tov((dir / "model.tov").string());
    const auto series = e2e::series_by_time(tov, c.interval, c.interval_minutes);
    ASSERT_FALSE(series.empty()) << "no hydrograph stored at " << c.interval;

    // Every hydrograph has a value at every output time of the run; a breach's shape has
    // none until the breach begins.
    const long last = long(c.hours) * 60;
    for (const auto& [path, values] : series) {
        const bool breach = parts_of(path)[2].rfind("BREACH", 0) == 0;
        bool begun = !breach;
        for (long t = 0; t <= last; t += c.interval_minutes) {
            const auto v = values.find(t);
            ASSERT_TRUE(v != values.end()) << path << " has no value at " << date_time_text(t);
            begun = begun || v->second != TOV_MISSING;
            ASSERT_TRUE(!begun || v->second != TOV_MISSING)
                << path << " has no value at " << date_time_text(t);
        }
    }

    // The sections', structures' and storage areas' hydrographs against the HDF5 rows.
    const hdf_test::File hdf((dir / "model.p01.HDF5").string());
    ASSERT_TRUE(hdf.ok());
    const std::map<std::string, Rows> columns = hdf_columns(hdf, c.step_seconds);

    // The rows' times are not the drifting sum of the steps: a row at a step's end holds the
    // number of steps from time 0 times the step, divided once (the last row is the end of the
    // run itself), and any other row (a slice of a step, a warm-up step) a whole microsecond.
    {
        std::vector<double> times = hdf.doubles(SERIES + "/Time");
        times.resize(
            std::size_t(hdf.attribute_ints(SERIES + "/Time", "Number of actual Time Steps").at(0)));
        ASSERT_FALSE(times.empty());
        // The run takes the whole steps that cover its window, the last one reaching its end or
        // just past it, sliced or not: 24 h at 13 s are 6,647 steps (the last ends at
        // 24.0031 h), whether the steps near the end are cut into slices or not.
        const long run_steps = long(std::ceil(c.hours * 3600.0 / c.step_seconds - 1e-9));
        EXPECT_EQ(times.back(), double(run_steps) * c.step_seconds / 3600) << "the last row";
        int on_steps = 0;
        long slices = 0, window_steps = 0; // rows after time 0 within steps; steps in the window
        for (const double t : times) {
            const double steps = std::round(t * 3600 / c.step_seconds);
            if (on_a_step(t, c.step_seconds)) {
                ++on_steps;
                ASSERT_EQ(t, steps * c.step_seconds / 3600) << "a row at step " << steps;
                window_steps += t > c.slicing.window_start && t <= c.slicing.window_end;
            } else {
                ASSERT_EQ(t, double(std::llround(t * 3.6e9)) / 3.6e9) << "a row at " << t << " h";
                slices += t > 0;
            }
        }
        EXPECT_EQ(on_steps, run_steps + 1) << "rows at step ends";
        // Each step of the window in trunc(step / slice step) slices (at most 10), a row each;
        // more where steps are redone in slices.
        if (c.slicing.window_step > 0) {
            const long n =
                std::min(10L, long(c.step_seconds * 1.0001 / (c.slicing.window_step * 3600)));
            ASSERT_GE(n, 2) << "the window cuts no step";
            EXPECT_GE(slices, (n - 1) * window_steps) << "rows of slices in the window";
            if (c.slicing.threshold == 0) {
                EXPECT_EQ(slices, (n - 1) * window_steps) << "rows of slices in the window";
            }
        }
    }
    int compared = 0;
    for (const auto& [path, values] : series) {
        const auto column = columns.find(tov_key(path));
        if (column == columns.end()) continue;
        ++compared;
        for (long t = 0; t <= last; t += c.interval_minutes) {
            if (values.at(t) == TOV_MISSING) continue;
            double expected = 0, change = 0;
            ASSERT_TRUE(column->second.at(t / 60.0, expected, change))
                << path << ": no HDF5 rows around " << date_time_text(t);
            const double tolerance = 1e-5 * std::fabs(expected) + 2e-3 * change + 1e-4;
            ASSERT_NEAR(values.at(t), expected, tolerance) << path << " at " << date_time_text(t);
        }
    }
    EXPECT_GE(compared, c.example.compared) << "hydrographs compared with the HDF5 rows";

    // One profile for every profile time, at the first step that reached it.
    std::set<std::string> expected_profiles;
    for (long t = 0; t <= last; t += c.profile_minutes) {
        const long step = c.step_seconds;
        expected_profiles.insert(date_time_text_s((t * 60 + step - 1) / step * step));
    }
    std::set<std::string> stored = profile_times(tov);
    EXPECT_EQ(stored, expected_profiles);

    // The restart file, written by the first step that reached its time.
    if (c.restart_hours > 0) {
        EXPECT_TRUE(std::filesystem::exists(dir / "model.p01.rst"));
        const std::size_t at = s.messages.find("Written at T = ");
        ASSERT_NE(at, std::string::npos);
        const double written = std::strtod(s.messages.c_str() + at + 15, nullptr);
        const double restart = c.restart_hours * 3600;
        const double step = c.step_seconds;
        EXPECT_NEAR(written, std::ceil(restart / step - 1e-9) * step / 3600, 1e-4);
        EXPECT_EQ(s.messages.find("Written at T = ", at + 1), std::string::npos) << "written once";
    }
}

const TimeCase CASES[] = {
    {"levee_5s_1min", LEVEE, "5SEC", 5, "1MIN", 1, "1HOUR", 60, 24},
    {"mill_dam_10s_5min", MILL_DAM, "10SEC", 10, "5MIN", 5, "1HOUR", 60, 24},
    {"lake_20s_15min", LAKE, "20SEC", 20, "15MIN", 15, "1HOUR", 60, 24},
    {"pump_30s_1hour", PUMP, "30SEC", 30, "1HOUR", 60, "2HOUR", 120, 24},
    {"levee_45s_1min", LEVEE, "45SEC", 45, "1MIN", 1, "1HOUR", 60, 24},
    {"mill_dam_7s_5min", MILL_DAM, "7SEC", 7, "5MIN", 5, "1HOUR", 60, 24, 7.3},
    {"lake_5min_1hour", LAKE, "5MIN", 300, "1HOUR", 60, "1HOUR", 60, 24},
    {"pump_1min_5min", PUMP, "1MIN", 60, "5MIN", 5, "30MIN", 30, 24},
    {"levee_2min_15min", LEVEE, "2MIN", 120, "15MIN", 15, "1HOUR", 60, 24},
    {"mill_dam_1s_1min", MILL_DAM, "1SEC", 1, "1MIN", 1, "15MIN", 15, 3, 1.5},
    {"levee_13s_1hour", LEVEE, "13SEC", 13, "1HOUR", 60, "30MIN", 30, 24, 5.5},
    // The last hours cut into three slices a step, through the run's last step (the window
    // reaches past the run's end).
    {"levee_13s_1hour_sliced",
     LEVEE,
     "13SEC",
     13,
     "1HOUR",
     60,
     "30MIN",
     30,
     24,
     5.5,
     {true, 0, 20, 30, 0.001111}},
    {"lake_1hour_1day", LAKE, "1HOUR", 3600, "1DAY", 1440, "1DAY", 1440, 72},
    {"pump_15min_1day", PUMP, "15MIN", 900, "1DAY", 1440, "6HOUR", 360, 48},
    {"mill_dam_45s_15min", MILL_DAM, "45SEC", 45, "15MIN", 15, "1HOUR", 60, 24},
    {"spillway_7s_5min", SPILLWAY, "7SEC", 7, "5MIN", 5, "1HOUR", 60, 24, 5.5},
    {"spillway_10min_1hour", SPILLWAY, "10MIN", 600, "1HOUR", 60, "6HOUR", 360, 48},
    {"road_45s_15min", ROAD, "45SEC", 45, "15MIN", 15, "2HOUR", 120, 24},
    // Steps redone in slices whenever the iteration threshold of 1 finds them, and a window of
    // two slices a step.
    {"road_2s_1min", ROAD, "2SEC", 2, "1MIN", 1, "30MIN", 30, 6, 2.5, {true, 1, 2, 3, 0.0002}},
    {"marsh_5s_1min", MARSH, "5SEC", 5, "1MIN", 1, "1HOUR", 60, 24},
    {"marsh_10s_5min", MARSH, "10SEC", 10, "5MIN", 5, "1HOUR", 60, 24},
    {"marsh_20s_15min", MARSH, "20SEC", 20, "15MIN", 15, "1HOUR", 60, 24},
    {"marsh_30s_1hour", MARSH, "30SEC", 30, "1HOUR", 60, "1HOUR", 60, 24},
    {"marsh_45s_1min", MARSH, "45SEC", 45, "1MIN", 1, "1HOUR", 60, 24},
    {"marsh_7s_5min", MARSH, "7SEC", 7, "5MIN", 5, "1HOUR", 60, 24},
    {"marsh_5min_1hour", MARSH, "5MIN", 300, "1HOUR", 60, "1HOUR", 60, 24},
    {"marsh_1min_5min", MARSH, "1MIN", 60, "5MIN", 5, "1HOUR", 60, 24},
    {"marsh_2min_15min", MARSH, "2MIN", 120, "15MIN", 15, "1HOUR", 60, 24},
    {"dam_5s_1min", DAM, "5SEC", 5, "1MIN", 1, "1HOUR", 60, 24},
    {"dam_10s_5min", DAM, "10SEC", 10, "5MIN", 5, "1HOUR", 60, 24},
    {"dam_20s_15min", DAM, "20SEC", 20, "15MIN", 15, "1HOUR", 60, 24},
    {"dam_30s_1hour", DAM, "30SEC", 30, "1HOUR", 60, "1HOUR", 60, 24},
    {"dam_45s_1min", DAM, "45SEC", 45, "1MIN", 1, "1HOUR", 60, 24},
    {"dam_7s_5min", DAM, "7SEC", 7, "5MIN", 5, "1HOUR", 60, 24},
    {"dam_5min_1hour", DAM, "5MIN", 300, "1HOUR", 60, "1HOUR", 60, 24},
    {"dam_1min_5min", DAM, "1MIN", 60, "5MIN", 5, "1HOUR", 60, 24},
    {"dam_2min_15min", DAM, "2MIN", 120, "15MIN", 15, "1HOUR", 60, 24},
    {"bank_5s_1min", BANK, "5SEC", 5, "1MIN", 1, "1HOUR", 60, 24},
    {"bank_10s_5min", BANK, "10SEC", 10, "5MIN", 5, "1HOUR", 60, 24},
    {"bank_20s_15min", BANK, "20SEC", 20, "15MIN", 15, "1HOUR", 60, 24},
    {"bank_30s_1hour", BANK, "30SEC", 30, "1HOUR", 60, "1HOUR", 60, 24},
    {"bank_45s_1min", BANK, "45SEC", 45, "1MIN", 1, "1HOUR", 60, 24},
    {"bank_7s_5min", BANK, "7SEC", 7, "5MIN", 5, "1HOUR", 60, 24},
    {"bank_5min_1hour", BANK, "5MIN", 300, "1HOUR", 60, "1HOUR", 60, 24},
    {"bank_1min_5min", BANK, "1MIN", 60, "5MIN", 5, "1HOUR", 60, 24},
    {"bank_2min_15min", BANK, "2MIN", 120, "15MIN", 15, "1HOUR", 60, 24},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnsteadyTimeSettings, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<TimeCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

#endif
