// The sediment block after the nodes: the sediment reaches of a sediment-capacity run
// (READ_SED) and the transport settings, bed gradations, boundary loads and flow-series
// durations of a sediment-transport run (READ_SED_TRANS).
#include "input/read_sediment.hpp"

#include "input/read_frame.hpp"
#include "output/mod_hdf_output.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/profile_data.hpp"
#include "tovlib/date_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

constexpr std::string_view SEDIMENT_TEXT = " An error occured while reading sediment data";
constexpr std::string_view NO_LOCATION = " at  ";

// The names of the transport functions, in the order of their flags.
constexpr std::array<std::string_view, SED_FUNCTIONS> FUNCTION_NAMES = {
    "Ackers-White", "Engelund-Hansen", "Laursen (Copeland)", "MPM", "Toffaleti", "Yang", "Wilcock"};
constexpr int TOFFALETI = 5;
// The fall-velocity methods, coded 1 to 4 in this order (0 for any other text).
constexpr std::array<std::string_view, 4> FALL_VELOCITY_NAMES = {"Toffaleti", "Van Rijn", "Ruby",
                                                                 "Report 12"};
// Node names that switch the reader: node 1 "SED_TRAN" empties the sediment count; node 3
// replaces the gradations by fixed test gradations (row 2, percent from the class given).
constexpr std::string_view NO_SEDIMENT_COUNT = "SED_TRAN";
constexpr std::string_view LINEAR_VOLUME = "VOLUME_LINEAR";
struct FixedGradation {
    std::string_view name;
    int first_class;
    std::vector<double> percent;
};
const std::array<FixedGradation, 3>& fixed_gradations() {
    static const std::array<FixedGradation, 3> table = {{
        {"FIX_FRAC", 6, {10, 75, 5, 10}},
        {"FIX_SILT", 2, {10, 10, 10, 10, 20, 30, 10}},
        {"FIX_FLUME", 6, {13, 2, 1, 3, 5, 1, 2, 1, 3, 5, 64}},
    }};
    return table;
}

// Module defaults.
constexpr int CLAY_CLASSES = 1;
constexpr int CLAY_SILT_CLASSES = 5;
constexpr R8 TOLERANCE = 1e-7;
constexpr R8 FACTOR = 2.0;
constexpr int SETTING = 4;
constexpr R8 TRANSPORT_PARAMETER = 0.047;
constexpr R8 BED_THRESHOLD = 0.1;
// Parameters P1 to P14 and P16 of a sediment reach before the file gives its own.
constexpr std::array<R8, 14> P_DEFAULTS = {93.0, 0.0465, 0, 1,    0,    0,    1,
                                           0,    1,      0, 0.02, 0.03, 0.05, 0.01};
constexpr R8 P16_DEFAULT = 0.1;
// Water of a transport run.
constexpr R8 WATER_TEMPERATURE = 55.0;
constexpr R8 WATER_SPECIFIC_WEIGHT = 62.4;
// Run start when the name of profile 1 gives none.
constexpr int START_YEAR = 2000, START_MONTH = 1, START_DAY = 1;
constexpr R8 START_HOUR = 1.0;
// Flow-series defaults: duration and computation increment of an entry.
constexpr R8 DURATION = 1.0;
constexpr R8 INCREMENT = 0.1;
// Cumulative percents become fractions.
constexpr R8 PERCENT = 100;
// The most mixing sub-steps an increment may take. Every section runs its bed balance once a
// sub-step: a million of them take seconds on a small model, and the 99,999,999 an eight-column
// field holds would take hours for what is surely a mistyped value.
constexpr long SED_SUBSTEPS_MAX = 100000;

std::vector<std::string> sediment_lines(std::string_view extra = {}) {
    std::vector<std::string> lines{std::string(SEDIMENT_TEXT), std::string(NO_LOCATION),
                                   std::string(REVIEW_LINE)};
    if (!extra.empty()) lines.emplace_back(extra);
    return lines;
}

[[noreturn]] void sediment_stop(std::string_view extra = {}, std::string_view extra2 = {}) {
    std::vector<std::string> lines = sediment_lines(extra);
    if (!extra2.empty()) lines.emplace_back(extra2);
    input_stop_lines(lines);
}

[[noreturn]] void sediment_read_stop(int unit, int status) {
    const FailureLines why = input_failure_lines(unit, status);
    sediment_stop(why.first, why.second);
}

void sed_read_list(int unit, std::string_view format, rt::IoList& list) {
    const int status = input_read_status(unit, format, list);
    if (status != rt::IOSTAT_OK) sediment_read_stop(unit, status);
}
template <class... Args> void sed_read(int unit, std::string_view format, Args&&... args) {
    rt::IoList list;
    (list.add(std::forward<Args>(args)), ...);
    sed_read_list(unit, format, list);
}

void sed_check_count(long count, long limit, std::string_view what) {
    if (count < 0 || count > limit) sediment_stop(limit_line(count, limit, what));
}
// A damaged count stops the run here instead of at the allocation of its store.
void sed_check_store(long count, std::size_t bytes_each, std::string_view what) {
    const std::vector<std::string> why = store_limit_lines(count, bytes_each, what);
    if (!why.empty()) sediment_stop(why[0], why[1]);
}
void sed_check_node(long node, std::string_view what) {
    const long nodes = MOD_READ::data().nodes;
    if (node >= 1 && node <= nodes) return;
    sediment_stop(" The file gives node " + std::to_string(node) + " as " + std::string(what) +
                  "; the model has nodes 1 to " + std::to_string(nodes));
}

// The name of node k; a model without such a node matches no name.
bool node_named(int k, std::string_view name) {
    const ModData& m = MOD_DATA;
    return k <= MOD_READ::data().nodes && k <= m.NODE.size() && m.NODE(k).node_name == name;
}
bool node_is(int k, int type) {
    return k <= MOD_READ::data().nodes && k <= MOD_DATA.NODE.size() &&
           MOD_DATA.NODE(k).type == type;
}

// Sections and station-elevation points of the nodes first..last: one of each per cross
// section, one section and two points per bridge.
void count_sections(int first, int last, std::int32_t& sections, std::int32_t& points) {
    sections = 0;
    points = 0;
    for (int k = std::max(first, 1); k <= std::min(last, MOD_READ::data().nodes); ++k) {
        const int t = MOD_DATA.NODE(k).type;
        if (t == NT::CROSS_SECTION) {
            ++sections;
            ++points;
        } else if (t == NT::BRIDGE) {
            ++sections;
            points += 2;
        }
    }
}

void set_p15(SedReachRecord& r) {
    const R8 span = r.P(13) - r.P(12);
    r.P(15) = span > 0 ? r.P(14) / span : 0;
}

// Class fractions from cumulative percents finer; the classes present widen the run's range of
// classes and the section's coarsest class.
void fractions(const std::array<R8, SED_GRAIN_CLASSES>& cumulative,
               Fix1<R8, SED_GRAIN_CLASSES>& out, std::int32_t& coarsest) {
    ModSed& s = MOD_SED;
    R8 before = 0;
    for (int c = 1; c <= SED_GRAIN_CLASSES; ++c) {
        const R8 f = (cumulative[std::size_t(c - 1)] - before) / PERCENT;
        before = cumulative[std::size_t(c - 1)];
        out(c) = std::max(f, R8(0));
        if (out(c) > 0) {
            s.finest = std::min(s.finest, c);
            s.coarsest = std::max(s.coarsest, c);
            coarsest = std::max(coarsest, c);
        }
    }
}

// The natural logarithm of a rating flow or load, which must be positive.
R8 logarithm(R8 v, int load, int point, std::string_view what) {
    if (v > 0) return std::log(v);
    sediment_stop(" Point " + std::to_string(point) + " of boundary load " + std::to_string(load) +
                  " has a " + std::string(what) + " of " + rt::format("(G14.6)", v) +
                  "; it must be greater than 0");
}

// A transport run whose file ends before its function data is read as a plain steady run.
void end_as_steady_run(JobControl& job) {
    job.set_l(JC::SEDIMENT, false);
    job.set_l(JC::SEDIMENT_TRANSPORT, false);
    job.set_l(JC::HDF5_OUTPUT, true);
}

} // namespace

void READ_SED(JobControl& job, SizeRecord& size, int unit) {
    ModSed& s = MOD_SED;
    const bool geometry = MOD_READ::program() == MOD_READ::Program::GEOMETRY;

    // 0. Module defaults.
    s.silt_or_clay = false;
    s.clay = false;
    s.n_clay = CLAY_CLASSES;
    s.n_clay_silt = CLAY_SILT_CLASSES;
    s.tolerance = TOLERANCE;
    s.factor = FACTOR;
    s.counter = 0;
    if (!geometry) s.transport_parameter = TRANSPORT_PARAMETER;

    // 1. A transport run has a block of its own.
    if (job.l(JC::SEDIMENT_TRANSPORT)) {
        MS_INIT_SED_XS(size.NXS);
        READ_SED_TRANS(job, MOD_DATA.REACH_S, size, unit);
        return;
    }

    // 2. A capacity run: its sediment reaches.
    s.setting = SETTING;
    std::int32_t& nreach = job.i(JC::SEDIMENT_REACHES);
    sed_read(unit, "(I8)", nreach);
    sed_check_count(nreach, s.reach.size(), "sediment reaches (SED_REACH)");
    const int nprof = job.i(JC::PROFILES);
    for (int r = 1; r <= nreach; ++r) {
        SedReachRecord& reach = s.reach(r);
        for (int p = 1; p <= int(P_DEFAULTS.size()); ++p)
            reach.P(p) = P_DEFAULTS[std::size_t(p - 1)];
        reach.P(16) = P16_DEFAULT;
        reach.M(1) = 1;
        reach.M(2) = 1;
        sed_read(unit, "(A32)", reach.name);
        std::int32_t replaced = 0;
        sed_read(unit, "(3I8,L8,F8.0,I8,L8)", reach.first_node, reach.last_node, replaced,
                 reach.options, reach.R1, reach.fall_velocity, reach.first_line);
        sed_check_node(reach.first_node, "the first node of a sediment reach");
        sed_check_node(reach.last_node, "the last node of a sediment reach");
        count_sections(reach.first_node, reach.last_node, reach.n_sections, reach.n_points);
        MS_INIT_SED_NSEC(r, reach.n_sections);
        sed_read(unit, "(3F8.0,I8,L8)", reach.temperature, reach.T2, reach.specific_weight,
                 reach.temperature_int, reach.temperature_line);
        rt::IoList g = rt::items(reach.G.data(), 9);
        sed_read_list(unit, "(9F8.0)", g);
        for (int row = 1; row <= SED_GRADATION_ROWS; ++row) {
            rt::IoList values;
            for (int c = 1; c <= SED_GRAIN_CLASSES; ++c) values.add(reach.gradation(c, row));
            sed_read_list(unit, "(10F8.0)", values);
        }
        set_p15(reach);

        // The names of the model's first three nodes switch test settings.
        s.bed_threshold = BED_THRESHOLD;
        if (MOD_READ::data().nodes >= 2) {
            R8 value = 0;
            if (input_read_text(MOD_DATA.NODE(2).node_name.view(), "(F16.0)", value) == 0) {
                s.bed_threshold = value;
                s.run_real = value;
            }
        }
        for (const FixedGradation& fixed : fixed_gradations())
            if (node_named(3, fixed.name)) {
                for (int row = 1; row <= SED_GRADATION_ROWS; ++row)
                    for (int c = 1; c <= SED_GRAIN_CLASSES; ++c) reach.gradation(c, row) = 0;
                for (std::size_t i = 0; i < fixed.percent.size(); ++i)
                    reach.gradation(fixed.first_class + int(i), 2) = fixed.percent[i];
            }
        bool silt = false, clay = false;
        for (int c = 1; c <= s.n_clay_silt; ++c) silt = silt || reach.gradation(c, 1) > 0;
        for (int c = 1; c <= s.n_clay; ++c) clay = clay || reach.gradation(c, 1) > 0;
        if (silt) s.silt_or_clay = true;
        if (clay) s.clay = true;
        for (int row = 1; row <= SED_GRADATION_ROWS; ++row)
            for (int c = 1; c <= SED_GRAIN_CLASSES; ++c) reach.gradation(c, row) /= PERCENT;
        if (node_named(1, NO_SEDIMENT_COUNT)) size.SED_REACH = 0;

        if (reach.options)
            sed_read(unit, "(3L8)", reach.option(1), reach.option(2), reach.option(3));

        // Section lines: limits of each cross section, a value of each node.
        if (reach.n_sections < 1) {
            reach.n_sections = reach.last_node - reach.first_node;
        } else {
            if (node_is(3, NT::BRIDGE))
                for (int x = 5; x <= 6 && x <= s.series.size(); ++x) {
                    s.series(x).R(SED_LIMIT::R_LIMIT_1) = 0;
                    s.series(x).R(SED_LIMIT::R_LIMIT_2) = 100;
                    s.series(x).W(SED_LIMIT::W_MODE) = 0;
                }
            for (int q = 1; q <= reach.n_sections; ++q) {
                std::int32_t node = 0;
                R8 limit_1 = 0, limit_2 = 0;
                Real value = 0;
                sed_read(unit, "(I8,3F8.0)", node, limit_1, limit_2, value);
                sed_check_node(node, "the node of a section line");
                NodeRecord& n = MOD_DATA.NODE(node);
                n.reserved_real = value;
                if (n.type == NT::CROSS_SECTION && n.xs_slot >= 1 && n.xs_slot <= s.series.size()) {
                    SedSeriesRecord& limits = s.series(n.xs_slot);
                    limits.R(SED_LIMIT::R_LIMIT_1) = limit_1;
                    limits.R(SED_LIMIT::R_LIMIT_2) = limit_2;
                    limits.W(SED_LIMIT::W_MODE) = 0;
                }
            }
        }

        // Transport functions by name.
        sed_read(unit, "(I8)", reach.n_functions);
        sed_check_count(reach.n_functions, reach.n_functions < 0 ? 0 : reach.n_functions,
                        "transport functions");
        reach.function_output.fill(L4{});
        if (!geometry) reach.shear = 0;
        for (int i = 1; i <= reach.n_functions; ++i) {
            Text<80> name;
            sed_read(unit, "(A)", name);
            for (int f = 1; f <= SED_FUNCTIONS; ++f)
                if (name == FUNCTION_NAMES[std::size_t(f - 1)]) {
                    reach.function(f) = true;
                    reach.function_output(f) = true;
                    if (f == TOFFALETI && !geometry) reach.shear = 1;
                }
        }

        rt::IoList flags;
        for (int p = 1; p <= nprof; ++p) flags.add(reach.flow_flag(p));
        sed_read_list(unit, "(10L8)", flags);
    }
}

void READ_SED_TRANS(JobControl& job, Vec1<ReachRecord>& reaches, SizeRecord&, int unit) {
    ModSed& s = MOD_SED;
    const int nprof = job.i(JC::PROFILES);
    const int nnodes = MOD_READ::data().nodes;

    // 1-3. Module settings.
    s.silt_or_clay = false;
    s.clay = false;
    s.coarsest = 1;
    s.finest = SED_GRAIN_CLASSES;
    s.n_clay = CLAY_CLASSES;
    s.n_clay_silt = CLAY_SILT_CLASSES;
    s.tolerance = TOLERANCE;
    s.factor = FACTOR;
    s.counter = 0;
    s.setting = SETTING;
    s.run_flags.fill(L4(true));
    // A movable-bed run writes no HDF5 results file.
    MOD_HDF_OUTPUT.on = false;
    MS_DEFAULT_GRAIN_CLASSES();
    s.linear_volume = node_named(1, LINEAR_VOLUME);
    const int nreach = job.i(JC::REACHES);
    job.i(JC::SEDIMENT_REACHES) = nreach;
    if (nreach > s.reach.size())
        sediment_stop(limit_line(nreach, s.reach.size(), "sediment reaches (SED_REACH)"));

    // 4. The start of the run, from the name of profile 1 ("ddMMMyyyy hh:mm").
    s.start_year = START_YEAR;
    s.start_month = START_MONTH;
    s.start_day = START_DAY;
    s.start_hour = START_HOUR;
    if (MOD_PROFILE.name.size() >= 1) {
        const std::string name = MOD_PROFILE.name(1).str();
        int year = 0, month = 0, day = 0, status = 0;
        DATE_TEXT_TO_YMD(name.substr(0, 9), year, month, day, status);
        // A name that is no date leaves the run's start as preset.
        if (status == 0) {
            s.start_year = year;
            s.start_month = month;
            s.start_day = day;
        }
        R8 hour = 0, minutes = 0;
        if (input_read_text(name.substr(10, 2), "(F2.0)", hour) == 0) {
            s.start_hour = hour;
            if (input_read_text(name.substr(13, 2), "(F2.0)", minutes) == 0)
                s.start_hour += minutes / 60;
        }
    }

    // 5-9. Run line and the settings of reach 1, which every reach takes.
    SedReachRecord& first = s.reach(1);
    sed_read(unit, "(3I8,2F8.0)", s.run_int(1), s.run_int(2), s.run_int(3), s.run_real,
             s.bed_threshold);
    if (s.run_int(1) > SED_SUBSTEPS_MAX)
        sediment_stop(limit_line(s.run_int(1), SED_SUBSTEPS_MAX,
                                 "mixing sub-steps of a computation increment"));
    s.run_b_zero = s.run_int(2) == 0;
    s.run_c_one = s.run_int(3) == 1;
    sed_read(unit, "(F8.0)", first.T2);
    sed_read(unit, "(2I8,3F8.0)", first.M(1), first.M(2), first.P(5), first.P(4), first.P(6));
    sed_read(unit, "(I8,2F8.0)", first.M(3), first.P(7), first.P(8));
    sed_read(unit, "(I8,2F8.0)", first.M(4), first.P(9), first.P(10));

    // 10. Output settings; the file may end here.
    {
        rt::IoList list;
        list.add(s.output_level);
        list.add(s.output_interval);
        const int status = input_read_status(unit, "(2I8)", list);
        if (status == rt::IOSTAT_END) return end_as_steady_run(job);
        // A line that does not read leaves the output settings as they were.
    }

    // 11. Own grain classes: upper bounds, geometric means, lower bounds.
    sed_read(unit, "(L80)", s.own_classes);
    if (s.own_classes) {
        for (int column : {SED_CLASS::UPPER, SED_CLASS::MEAN, SED_CLASS::LOWER}) {
            rt::IoList values;
            for (int c = 1; c <= SED_GRAIN_CLASSES; ++c) values.add(s.grain(c, column));
            sed_read_list(unit, "(20F8.0)", values);
        }
        MS_GRAIN_FOURTH_SIZES();
    }

    // 12, 13. The transport function; the file may end here too.
    first.function_output.fill(L4{});
    {
        std::int32_t f = 0;
        rt::IoList list;
        list.add(f);
        list.add(s.transport_parameter);
        list.add(s.transport_real);
        const int status = input_read_status(unit, "(I8,2F8.0)", list);
        if (status == rt::IOSTAT_END) return end_as_steady_run(job);
        if (status != rt::IOSTAT_OK) sediment_read_stop(unit, status);
        if (f >= 1 && f <= SED_FUNCTIONS) {
            first.function(f) = true;
            first.function_output(f) = true;
        }
    }

    // 14. Methods.
    std::int32_t k = 0, method_m = 0, method_n = 0;
    sed_read(unit, "(2I8,F8.0,I8,2F8.0,I8,F8.0)", k, method_m, s.method_real, method_n, s.method_x,
             s.method_y, s.extra_gradations, first.transport_real);
    s.method_k_one = k == 1;
    s.method_k_other = k != 1;
    for (int i = 1; i <= 5; ++i) s.method_m(i) = method_m == i;
    for (int i = 1; i <= 3; ++i) s.method_n(i) = method_n == i;
    if (s.method_x + s.method_y > 0) s.method_x = s.method_x / (s.method_x + s.method_y);
    if (s.extra_gradations == 0) first.transport_real = 0;

    // 15, 16. Fall velocity and shear.
    Text<256> fall;
    sed_read(unit, "(A)", fall);
    first.fall_velocity = 0;
    for (std::size_t i = 0; i < FALL_VELOCITY_NAMES.size(); ++i)
        if (fall == FALL_VELOCITY_NAMES[i]) first.fall_velocity = int(i) + 1;
    sed_read(unit, "(L8,I8)", s.module_logical, first.shear);

    // 17.
    job.set_l(JC::SEDIMENT, true);

    // 18. The bed of every cross section; a bridge's internal sections take the bed of the
    // section before them.
    int last_section = 0;
    for (int node = 1; node <= nnodes; ++node) {
        const NodeRecord& n = MOD_DATA.NODE(node);
        if (n.type == NT::CROSS_SECTION) {
            const int x = n.xs_slot;
            SedXsRecord& rec = s.xs(x);
            rec.has_load = false;
            rec.attached_load = false;
            rec.not_attached = 0;
            rec.n_load = 0;
            rec.load.fill(0);
            rec.bed.fill(0);
            rec.bed_fraction.fill(0);
            rec.bed_fraction_2.fill(0);
            std::int32_t code = 0;
            R8 limit_1 = 0, limit_2 = 0;
            std::array<R8, SED_GRAIN_CLASSES> cumulative{};
            rt::IoList line;
            line.add(code);
            line.add(rec.bed(1));
            line.add(rec.bed(2));
            line.add(limit_1);
            line.add(limit_2);
            line.add(rec.bed(3));
            for (R8& v : cumulative) line.add(v);
            sed_read_list(unit, "(8X,I8,5F8.0,20F8.0)", line);
            if (code == 2) rec.bed(1) = UNSET;
            SedSeriesRecord& limits = s.series(x);
            limits.R(SED_LIMIT::R_LIMIT_1) = limit_1;
            limits.R(SED_LIMIT::R_LIMIT_2) = limit_2;
            limits.W(SED_LIMIT::W_MODE) = 2;
            fractions(cumulative, rec.bed_fraction, rec.coarsest);
            if (s.extra_gradations > 0) {
                rt::IoList second = rt::items(cumulative.data(), SED_GRAIN_CLASSES);
                sed_read_list(unit, "(20F8.0)", second);
                fractions(cumulative, rec.bed_fraction_2, rec.coarsest);
            }
            last_section = x;
        } else if (n.type == NT::BRIDGE && last_section >= 1 && n.kind_index >= 1) {
            const BrRecord& bridge = MOD_DATA.BR_DATA(n.kind_index);
            const int face_1 = bridge.W(BR::W_FACE), face_2 = bridge.W(BR::W_FACE + 1);
            s.xs(face_1) = s.xs(last_section);
            s.xs(face_2) = s.xs(last_section);
            last_section = face_1;
        }
    }

    // 19. Boundary loads.
    std::int32_t nload = 0;
    sed_read(unit, "(I8)", nload);
    sed_check_count(nload, nload < 0 ? 0 : nload, "boundary loads");
    sed_check_store(nload, sizeof(SedLoadRecord), "boundary loads");
    MS_INIT_SED_LOAD(nload);
    for (int l = 1; l <= nload; ++l) {
        SedLoadRecord& load = s.load(l);
        load.work.fill(0);
        sed_read(unit, "(I8,3L8)", load.node, load.first, load.series_given, load.not_attached);
        sed_check_node(load.node, "the node of a boundary load");
        const NodeRecord& n = MOD_DATA.NODE(load.node);
        if (n.type != NT::CROSS_SECTION || n.xs_slot < 1)
            sediment_stop(" Boundary load " + std::to_string(l) + " is at node " +
                          std::to_string(load.node) + ", which is not a cross section");
        SedXsRecord& rec = s.xs(n.xs_slot);
        rec.has_load = true;
        rec.not_attached = load.not_attached.word;
        load.series_length = 0;
        if (!load.not_attached) {
            rec.attached_load = true;
            if (rec.n_load + 1 > SED_LOADS_PER_SECTION)
                sediment_stop(limit_line(rec.n_load + 1, SED_LOADS_PER_SECTION,
                                         "boundary loads at one cross section"));
            rec.load(++rec.n_load) = l;
            if (load.series_given) {
                load.series_length = nprof;
                MS_INIT_SED_LOAD_PROF(l);
                rt::IoList values = rt::items(load.series, 1, nprof);
                sed_read_list(unit, "(10F8.0)", values);
            }
        }
        sed_read(unit, "(I8)", load.rating_points);
        sed_check_count(load.rating_points, load.rating_points < 0 ? 0 : load.rating_points,
                        "rating points of a boundary load");
        sed_check_store(load.rating_points, (2 + SED_GRAIN_CLASSES) * sizeof(R8),
                        "rating points of a boundary load");
        MS_INIT_SED_LOAD_RAT(l);
        for (int j = 1; j <= load.rating_points; ++j) {
            rt::IoList point;
            if (!load.series_given) point.add(load.rating_q(j));
            point.add(load.rating_2(j));
            for (int c = 1; c <= SED_GRAIN_CLASSES; ++c) point.add(load.rating_load(c, j));
            sed_read_list(unit, "(22F8.0)", point);
            if (!load.series_given) load.rating_q(j) = logarithm(load.rating_q(j), l, j, "flow");
            load.rating_2(j) = logarithm(load.rating_2(j), l, j, "load");
            if (load.rating_2(j) > 0)
                for (int c = 1; c <= SED_GRAIN_CLASSES; ++c)
                    if (load.rating_load(c, j) > 0) {
                        s.finest = std::min(s.finest, c);
                        s.coarsest = std::max(s.coarsest, c);
                    }
        }
    }

    // 20, 21. Every reach takes the settings of reach 1 and its own node range.
    s.coarsest_copy = s.coarsest;
    for (int r = 1; r <= nreach; ++r) {
        SedReachRecord& reach = s.reach(r);
        if (r > 1) {
            reach.T2 = first.T2;
            for (int p = 4; p <= 10; ++p) reach.P(p) = first.P(p);
            reach.M = first.M;
        }
        reach.P(1) = P_DEFAULTS[0];
        reach.P(2) = P_DEFAULTS[1];
        reach.P(3) = P_DEFAULTS[2];
        for (int p = 11; p <= 14; ++p) reach.P(p) = P_DEFAULTS[std::size_t(p - 1)];
        reach.P(16) = P16_DEFAULT;
        reach.first_node = reaches(r).first_node;
        reach.last_node = reaches(r).last_node;
        count_sections(reach.first_node, reach.last_node, reach.n_sections, reach.n_points);
        MS_INIT_SED_NSEC(r, reach.n_sections);
        reach.temperature = WATER_TEMPERATURE;
        reach.specific_weight = WATER_SPECIFIC_WEIGHT;
        reach.temperature_int = 1;
        reach.temperature_line = true;
        set_p15(reach);
    }

    // 22. Durations, computation increments and the third flow-series vector.
    s.flow_1.fill(DURATION);
    s.flow_2.fill(INCREMENT);
    for (Vec1<R8>* v : {&s.flow_1, &s.flow_2, &s.flow_3}) {
        rt::IoList values = rt::items(*v, 1, std::min<long>(nprof, v->size()));
        sed_read_list(unit, "(10F8.0)", values);
    }
}
