/*
 * Writes the sediment results as a binary file of numbered four-byte records. JOBINIT_SED_QW
 * chooses the output groups from the output level and writes a header that names every value in
 * order. Afterwards SED_QW_WRITE_HEAD opens each time block and SED_QW_WRITE_XSEC adds one
 * section's values. The data carry no labels, so header and data have to run through the same
 * flags in run.out in the same order. run.next_record holds the place of the next write.
 */
#include "sediment/results_file.hpp"

#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "sediment/sediment_init.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "tovlib/date_text.hpp"

#include <algorithm>
#include <array>
#include <string>

SedResultsFile SED_RESULTS;

namespace {
// A run starts with the file closed.
void results_file_reset() {
    SED_RESULTS = SedResultsFile{};
}
rt::ModuleReset registered{results_file_reset};
} // namespace

namespace {

// Bytes per record. An integer or single real fills one record, a double two and a 32-character
// text eight.
inline constexpr int RECORD = 4;

// The values of the sediment results file by output group: labels and units, the output level
// from which the group is written, and the level from which its per-class values follow
// (0: never).
struct OutValue {
    std::string_view label, units;
};
// Only the first count entries of values are in use. A class_level of zero means no class values
// at any output level.
struct OutGroup {
    int level;
    int class_level;
    std::array<OutValue, 4> values;
    int count;
};
constexpr std::string_view NO_UNITS = "";
// Entry g - 1 describes group g, and the case numbers in SED_QW_WRITE_XSEC follow the same
// numbering. Moving or inserting a row means changing those cases and CLASS_GROUPS as well.
constexpr std::array<OutGroup, SED_OUT_GROUPS> GROUPS = {{
    {1, 0, {{{"XSED BOTTOM", "FEET"}}}, 1},
    {2, 0, {{{"WSEL", "FEET"}}}, 1},
    {2, 0, {{{"XSED BOTTOM OBS", "FEET"}}}, 1},
    {2, 0, {{{"XSED BOTTOM DELTA", "FEET"}}}, 1},
    {4, 6, {{{"XSED MASS OUT", "TONS"}}}, 1},
    {3, 0, {{{"FLOW", "ft^3/s"}, {"VEL", "FEET/S"}, {"SHEAR STRESS", NO_UNITS}}}, 3},
    {4, 0, {{{"SLOPE", NO_UNITS}}}, 1},
    {4, 0, {{{"XS WEIGHT RESIDUE", "TONS"}}}, 1},
    {4, 6, {{{"XSED MASS BED DELTA CULM", "TONS"}}}, 1},
    {4, 6, {{{"XSED MASS BED DELTA", "TONS"}}}, 1},
    {4, 6, {{{"XSED MASS OUT CULM", "TONS"}}}, 1},
    {4, 6, {{{"XSED MASS CAPACITY", "TONS/DAY"}}}, 1},
    {5, 0, {{{"D_50 COVER", "FEET"}, {"D_50 SURFACE", "FEET"}, {"D_50 INACTIVE", "FEET"}}}, 3},
    {5, 5, {{{"XSED COVER", "TONS"}}}, 1},
    {5, 5, {{{"XSED SURFACE", "TONS"}}}, 1},
    {5, 5, {{{"XSED INACTIVE", "TONS"}}}, 1},
    {5, 5, {{{"ARMOR", "FRACTION"}}}, 1},
    {6, 0, {{{"XS SED DISCHARGE", "TONS/DAY"}}}, 1},
    {6,
     0,
     {{{"EFF DEPTH", "FEET"},
       {"EFF WIDTH", "FEET"},
       {"CH Mann n", NO_UNITS},
       {"CH Froude", NO_UNITS}}},
     4},
    {6, 0, {{{"USTAR (MPM)", NO_UNITS}, {"d90", "FEET"}, {"d50", "FEET"}}}, 3},
}};
// Groups with per-class values, in the order of their flags (output selection 21 to 29).
constexpr std::array<int, 9> CLASS_GROUPS = {5, 9, 10, 11, 12, 14, 15, 16, 17};
constexpr int VERSION_YEAR = 2006, VERSION_MONTH = 10, VERSION_DAY = 31;
constexpr std::int32_t POINTER_PLACEHOLDER = -9999;
// The first header statement is a 32-character text in records 1 to 8 followed by its integer in
// record 9. The second has the same shape, which puts its integer in record 18.
constexpr long FIRST_POINTER_RECORD = 9;
constexpr long OFFSET_POINTER_RECORD = 18;
constexpr int DATE_STYLE = 104;

// Group 5 stands first in CLASS_GROUPS and gets flag 21, group 17 stands last and gets 29. Zero
// means the group has no class values.
int class_flag(int group) {
    for (std::size_t i = 0; i < CLASS_GROUPS.size(); ++i)
        if (CLASS_GROUPS[i] == group) return SED_OUT_GROUPS + int(i) + 1;
    return 0;
}
bool per_class(const SedRun& run, int group) {
    // The test for f > 0 comes first because zero is no valid place in run.out.
    const int f = class_flag(group);
    return f > 0 && bool(run.out(f));
}

// Appends at run.next_record and moves it on. The pointer updates in SED_QW_WRITE_HEAD go around
// this function so that the append position stays as it is.
void write(SedStatement& s) {
    SedRun& run = MOD_SED.run;
    run.next_record = s.write(SED_RESULTS.unit, run.next_record);
}

} // namespace

SedStatement& SedStatement::i(std::int32_t v) {
    unsigned char b[4];
    rt::put_i32le(b, v);
    b_.insert(b_.end(), b, b + 4);
    return *this;
}
SedStatement& SedStatement::r(double v) {
    unsigned char b[4];
    rt::put_f32le(b, rt::to_file_real(v));
    b_.insert(b_.end(), b, b + 4);
    return *this;
}
SedStatement& SedStatement::d(double v) {
    unsigned char b[8];
    rt::put_f64le(b, v);
    b_.insert(b_.end(), b, b + 8);
    return *this;
}
// Always adds exactly length bytes: longer text is cut and shorter text padded with blanks, which
// keeps later record numbers predictable.
SedStatement& SedStatement::t(std::string_view text, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k)
        b_.push_back(static_cast<unsigned char>(k < text.size() ? text[k] : ' '));
    return *this;
}
long SedStatement::write(int unit, long rec) const {
    // A statement always starts on a new record, and its last one may be short: the starting date
    // has 32 + 9 = 41 bytes, so it takes 11 records with one byte in the last. The number after it
    // is returned.
    for (std::size_t at = 0; at < b_.size(); at += RECORD) {
        const std::size_t n = std::min<std::size_t>(RECORD, b_.size() - at);
        if (rt::write_direct(unit, rec, b_.data() + at, n) != 0)
            mwr_fatal({" Error writing the sediment output file " + rt::unit_file_name(unit),
                       rt::last_error()});
        ++rec;
    }
    return rec;
}

void JOBINIT_SED_QW_LY(SedRun&, std::string_view label, bool classes, std::string_view units) {
    const SedRun& run = MOD_SED.run;
    SedStatement s;
    std::string total(label);
    // Only the exact unit TONS adds the suffix; TONS/DAY and the fractions keep the plain label.
    if (units == "TONS") total += " TOT";
    s.t(total, 32).t(units, 32);
    if (classes)
        for (int c = run.first_class; c <= run.last_class; ++c) {
            std::string number = c <= 9 ? rt::format("(I2)", c) : rt::format("(I3)", c);
            // Brings one-digit and two-digit classes to the same width of three characters.
            number.resize(3, ' ');
            s.t(std::string(label) + " " + number, 32).t(units, 32);
        }
    write(s);
}

void JOBINIT_SED_QW(ModSed& sed) {
    SedRun& run = sed.run;
    // Sets the class range first, since nclass and the class labels depend on it.
    sed_class_range(sed);
    run.out.fill(L4{});
    run.values = 0;
    // The flags and the value count are already cleared here, so a run without the file has no
    // group selected.
    if (!SED_RESULTS.on) return;
    const int L = sed.output_level;
    const int nclass = std::max(0, run.last_class - run.first_class + 1);
    for (int g = 1; g <= SED_OUT_GROUPS; ++g) {
        const OutGroup& grp = GROUPS[std::size_t(g - 1)];
        if (L < grp.level) continue;
        run.out(g) = true;
        run.values += grp.count;
        // Class values come on top of the group's own. At output level 5 the groups hold 21 values
        // and four of them add classes, so 10 classes make 21 + 40 = 61.
        if (grp.class_level > 0 && L >= grp.class_level) {
            run.out(class_flag(g)) = true;
            run.values += nclass;
        }
    }
    // Restarts the file at record 1 and arms both pointer updates for the first two time blocks.
    run.next_record = 1;
    run.head_first = true;
    run.head_second = true;
    SedStatement s1;
    // This statement and the next have to stay first and keep their lengths, because their
    // integers are overwritten later at fixed record numbers.
    s1.t("FIRST TIME SERIES POINTER", 32).i(POINTER_PLACEHOLDER);
    write(s1);
    SedStatement s2;
    s2.t("TIME SERIES POINTER OFFSET", 32).i(POINTER_PLACEHOLDER);
    write(s2);
    SedStatement s3;
    s3.t("VERSION DATE", 32).i(VERSION_YEAR).i(VERSION_MONTH).i(VERSION_DAY);
    write(s3);
    Text<9> date;
    int nchars = 0, status = 0;
    YMD_TO_DATE_TEXT(sed.start_year, sed.start_month, sed.start_day, DATE_STYLE, date, nchars,
                     status);
    SedStatement s4;
    s4.t("STARTING DATE", 32).t(date.view(), 9);
    write(s4);
    Text<8> hms;
    HOURS_TO_CH_H_M_S(Real(sed.start_hour), hms);
    const std::string hhmm =
        std::string(hms.view().substr(0, 2)) + std::string(hms.view().substr(3, 2));
    SedStatement s5;
    s5.t("STARTING TIME", 32).t(hhmm, 4);
    write(s5);
    SedStatement s6;
    s6.t("NUMBER OF STORAGE AREAS (SA)", 32).i(0);
    write(s6);
    const int nreach = MOD_DATA.job.i(JC::REACHES);
    SedStatement s7;
    s7.t("NUMBER OF REACHES", 32).i(nreach);
    write(s7);
    SedStatement s8;
    s8.t("NUMBER OF VARIABLE GROUPS (VG)", 32).i(2);
    write(s8);
    SedStatement s9;
    s9.t("VG TIME SERIES OVERALL", 32).i(2);
    write(s9);
    SedStatement s10;
    s10.t("TIME", 32).t("DOUBLE PRECISION DAYS", 32);
    write(s10);
    SedStatement s11;
    s11.t("NUMBER OF ITERATIONS", 32).t("INTEGER", 32);
    write(s11);
    SedStatement s12;
    // Has to equal the number of labels the loop below writes, which is why both go by run.out and
    // the class range.
    s12.t("VG CROSS SECTIONS (XS)", 32).i(run.values);
    write(s12);
    for (int g = 1; g <= SED_OUT_GROUPS; ++g) {
        if (!run.out(g)) continue;
        const OutGroup& grp = GROUPS[std::size_t(g - 1)];
        for (int v = 0; v < grp.count; ++v) {
            // Class labels follow the last value of a group, matching the total-then-classes order
            // of SED_QW_WRITE_LY.
            const bool last = v == grp.count - 1;
            JOBINIT_SED_QW_LY(run, grp.values[std::size_t(v)].label, last && per_class(run, g),
                              grp.values[std::size_t(v)].units);
        }
    }
    for (int r = 1; r <= std::min<long>(nreach, MOD_DATA.REACH_S.size()); ++r) {
        const ReachRecord& reach = MOD_DATA.REACH_S(r);
        // The count goes out ahead of the sections, so they are counted in a pass of their own.
        // Its node limits and type test have to match those of the writing loop.
        int count = 0;
        for (int n = std::max(reach.first_node, 1);
             n <= std::min<int>(reach.last_node, MOD_DATA.NODE.size()); ++n)
            if (MOD_DATA.NODE(n).type == NT::CROSS_SECTION) ++count;
        SedStatement a;
        a.t("RIVER NAME, REACH NAME, NUM XS", 32);
        write(a);
        SedStatement b;
        b.t(reach.river.view(), 16).t(reach.reach_name.view(), 16).i(count);
        write(b);
        for (int n = std::max(reach.first_node, 1);
             n <= std::min<int>(reach.last_node, MOD_DATA.NODE.size()); ++n) {
            const NodeRecord& node = MOD_DATA.NODE(n);
            if (node.type != NT::CROSS_SECTION) continue;
            SedStatement c;
            c.t("XS NODE PT, RIV. STA., CH LENGTH", 32);
            write(c);
            SedStatement d;
            d.i(n).t(node.station.view(), 32).t(node.node_name.view(), 32).r(node.reach_len(2));
            write(d);
        }
    }
    SedStatement s15;
    s15.t("START OF TIME SERIES DATA", 32);
    write(s15);
}

// Opens a time block with the time in days and a fixed iteration count of 1. The first call sets
// the time to 0 and stores its own record number as the start of the series. The second stores its
// distance from that start plus one: blocks at 500 and 740 give 241.
void SED_QW_WRITE_HEAD(SedRun& run) {
    if (!SED_RESULTS.on) return;
    const long p = run.next_record;
    R8 time = run.t1 / 24;
    if (bool(run.head_first)) {
        run.head_first = false;
        run.first_block = std::int32_t(p);
        time = 0;
        SedStatement s;
        s.i(std::int32_t(p));
        s.write(SED_RESULTS.unit, FIRST_POINTER_RECORD);
    } else if (bool(run.head_second)) {
        run.head_second = false;
        SedStatement s;
        s.i(std::int32_t(p - run.first_block + 1));
        s.write(SED_RESULTS.unit, OFFSET_POINTER_RECORD);
    }
    SedStatement s;
    s.d(time).i(1);
    write(s);
}

void SED_QW_WRITE_LY(SedRun& run, R8 total, const Fix1<R8, SED_GRAIN_CLASSES>& values,
                     bool classes) {
    SedStatement s;
    s.r(total);
    if (classes)
        for (int c = run.first_class; c <= run.last_class; ++c) s.r(values(c));
    write(s);
}

void SED_QW_WRITE_XSEC(SedRun& run, const SedXsRecord& xs, const SedHyd& hyd) {
    if (!SED_RESULTS.on) return;
    // The capacity is not an argument but the shared work record, so the call has to come while it
    // still belongs to this section, as it does in SED_SEG.
    const SedCapacity& cap = SED_WORK.cap;
    auto sum = [&](const Fix1<R8, SED_GRAIN_CLASSES>& v) {
        R8 t = 0;
        for (int c = run.first_class; c <= run.last_class; ++c) t += v(c);
        return t;
    };
    auto one = [&](R8 v) {
        SedStatement s;
        s.r(v);
        write(s);
    };
    auto classes = [&](int g, R8 total, const Fix1<R8, SED_GRAIN_CLASSES>& v) {
        SED_QW_WRITE_LY(run, total, v, per_class(run, g));
    };
    // Ascending group order is what ties each value to its header label. Each statement starts on
    // a new record, but single reals fill theirs, so no gaps arise.
    for (int g = 1; g <= SED_OUT_GROUPS; ++g) {
        if (!run.out(g)) continue;
        switch (g) {
        case 1:
            one(xs.bed_low);
            break;
        case 2:
            one(hyd.ws);
            break;
        case 3:
            one(xs.bed(3));
            break;
        case 4:
            one(xs.bed_low - xs.bed_low_initial);
            break;
        case 5:
            classes(g, sum(xs.out), xs.out);
            break;
        case 6: {
            SedStatement s;
            s.r(hyd.channel_q()).r(hyd.channel_v()).r(hyd.tau);
            write(s);
            break;
        }
        case 7:
            one(hyd.sf);
            break;
        case 8:
            one(xs.deposited + xs.deposited_out);
            break;
        case 9:
            classes(g, sum(xs.change_acc), xs.change_acc);
            break;
        case 10:
            classes(g, sum(xs.change), xs.change);
            break;
        case 11:
            classes(g, sum(xs.out_acc), xs.out_acc);
            break;
        case 12:
            classes(g, sum(xs.capacity), xs.capacity);
            break;
        case 13: {
            SedStatement s;
            s.r(xs.d50_cover).r(xs.d50_surface).r(xs.d50_inactive);
            write(s);
            break;
        }
        case 14:
            classes(g, xs.cover_sum, xs.cover);
            break;
        case 15:
            classes(g, xs.prev_surface_sum, xs.prev_surface);
            break;
        case 16:
            classes(g, xs.prev_inactive_sum, xs.prev_inactive);
            break;
        case 17:
            // Fractions do not add up to a useful total, so the smallest one takes the total's
            // place.
            classes(g, xs.armor_min, xs.armor);
            break;
        case 18:
            // Turns the mass of the increment into a daily rate: 10 tons in 6 hours are 10 / 0.25
            // = 40 tons a day. With no increment the UNSET marker is written instead of dividing
            // by zero.
            one(run.increment > 0 ? sum(xs.out) / (run.increment / 24) : R8(UNSET));
            break;
        case 19: {
            SedStatement s;
            s.r(hyd.eff_depth(2)).r(hyd.eff_width(2)).r(hyd.n_ch).r(hyd.froude_ch);
            write(s);
            break;
        }
        case 20: {
            SedStatement s;
            s.r(cap.ustar).r(hyd.d90).r(hyd.d50);
            write(s);
            break;
        }
        default:
            break;
        }
    }
}
