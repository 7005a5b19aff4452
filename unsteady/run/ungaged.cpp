/*
 * Estimates the flow that enters between two points of a river without being gaged, and feeds it
 * back into the model as lateral inflow. During a pass UNGAGED_UPDATE accumulates, for each area,
 * the volume by which two point flows differ. UNGAGED_CON2 then turns those volumes into a
 * smoothed flow correction, tests its size, adds it to the lateral series of the area's members
 * and runs the model again, until the correction is small or the iteration limit is reached.
 * UNGAGED_TOV stores the resulting series. All steps share one module store, so volumes must be
 * stored before the first estimate is made.
 */
#include "unsteady/run/ungaged.hpp"

#include "runtime/format_io.hpp"
#include "runtime/span1.hpp"
#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/network_records.hpp"
#include "shell/run_summary.hpp"
#include "tovlib/intervals.hpp"
#include "tovlib/open_close.hpp"
#include "tovlib/parameters.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/regular_series.hpp"
#include "tovlib/work_copy.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/time_loop.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_queries.hpp"

#include <algorithm>
#include <cmath>

namespace US_UNGAGED {
rt::ModuleStore<Module> data;
} // namespace US_UNGAGED

namespace {
// constinit has the compiler reject a binding that would need run-time initialisation, so the
// reference is usable whatever order the program's other globals are set up in.
constinit US_UNGAGED::Module& module = US_UNGAGED::data;
} // namespace

// Index 0 or one beyond the list means no matching entry, and the call then does nothing.
void set_observed_active(const UngagedArea& a, bool on) {
    auto& kib = MOD_UN_DATA.kib;
    if (a.observed >= 1 && a.observed <= kib.size()) kib(a.observed).estimation_active = on;
}

// Volumes are kept as running totals, so the volume of any time window is later a single
// subtraction. A difference of 100 held for 0.5 h adds 100 * 0.5 * 3600 = 180000.
void UNGAGED_UPDATE(float t, double step_in_force_hours) {
    const std::int32_t i = module.stored + 1;
    // The lists grow with the run: time slicing makes the number of steps unknown beforehand.
    auto room = [i](auto& list) {
        // Doubling keeps reallocations rare: the first step makes room for 64 entries, step 65 for
        // 130.
        if (i > static_cast<std::int32_t>(list.size())) list.resize(std::max(2 * i, 64));
    };
    room(module.step_time);
    module.step_time(i) = t;
    for (std::int32_t k = 1; k <= module.areas; ++k) {
        UngagedArea& a = module.area(k);
        room(a.volume);
        const double dq = static_cast<double>(module.point_flow(a.next_point)) -
                          static_cast<double>(module.point_flow(a.gage_point));
        const double gained = dq * step_in_force_hours * SECONDS_PER_HOUR;
        // The first step starts a new total, so nothing left over from an earlier pass is carried
        // in.
        a.volume(i) = i == 1 ? gained : a.volume(i - 1) + gained;
    }
    // Advanced only after every area has its entry, so step_time and all volume lists are valid up
    // to the same index.
    module.stored = i;
}

// Averages the flow difference over a window centred on each output time, as volume gained divided
// by window length. With a window of 6 h and an interval of 1 h, value 1 covers 0 to 3 h, value 2
// covers 0 to 4 h and value 5 covers 1 to 7 h.
void UNGAGED_Q_PRE_DIVY(UngagedArea& a, const Vec1<float>& step_time, std::int32_t n) {
    const std::int32_t nvals = std::min<std::int32_t>(a.nvals, a.estimate.size());
    if (nvals < 1) return;
    // Without stored steps there is no volume to difference, and step_time(n) below would be out
    // of range.
    if (n < 1) {
        for (std::int32_t j = 1; j <= nvals; ++j) a.estimate(j) = 0;
        return;
    }
    const float h = a.window / 2;
    const float last = step_time(n);
    // The window's end: the first stored step at or after half the window, or the last step
    // when the run is shorter than that.
    std::int32_t c = 1;
    while (c < n && step_time(c) < h) ++c;
    // i and c mark the stored steps at the window's start and end. They only move forward as the
    // window advances, so the whole series takes one sweep over the steps.
    std::int32_t i = 1;
    float s = 0, e = h, u = 0;
    std::int32_t j = 1;
    while (true) {
        const float span = (e - s) * SECONDS_PER_HOUR;
        a.estimate(j) = span > 0 ? static_cast<float>((a.volume(c) - a.volume(i)) / span) : 0.0f;
        u += a.output_interval;
        // The window is cut at the start and end of the run, and the division uses the shortened
        // span, so values near the ends remain averages.
        s = std::max(u - h, 0.0f);
        e = std::min(u + h, last);
        while (i + 1 <= n && step_time(i + 1) < s) ++i;
        while (c + 1 <= n && step_time(c + 1) < e) ++c;
        ++j;
        if (j >= nvals || !(last > u) || !(a.output_interval > 0)) break;
    }
    // Fills the rest with the last computed value, either past the end of the run or for the final
    // entry: with 5 values and a long run, 1 to 4 are computed and 5 repeats 4.
    for (std::int32_t k = j; k <= nvals; ++k) a.estimate(k) = a.estimate(j - 1);
}

namespace {
// The root mean square of an area's estimate.
double estimate_rms(const UngagedArea& a) {
    double sum = 0;
    for (std::int32_t j = 1; j <= a.nvals; ++j) sum += double(a.estimate(j)) * a.estimate(j);
    return a.nvals > 0 ? std::sqrt(sum / a.nvals) : 0.0;
}
} // namespace

// The estimate is what the last pass still lacked, so a small root mean square means the laterals
// already supply the inflow. One area above the tolerance clears the shared flag, which
// UNGAGED_CON2 sets again before each round.
void UNGAGED_Q_CHECK(UngagedArea& a) {
    const double r = estimate_rms(a);
    a.converged = r <= module.tolerance;
    if (!a.converged) module.converged = false;
}

// Adds each member's share of the correction to the flow its lateral already has, so the series
// builds up over the iterations.
void UNGAGED_Q_DISRT(UngagedArea& a, int unit) {
    const std::int32_t nvals = a.nvals;
    const float d = a.output_interval;
    for (long m = 1; m <= a.members.size(); ++m) {
        const UngagedMember& mem = a.members(m);
        LateralSeries& lat = module.lateral(mem.lateral);
        // Only new entries start at zero; flows from earlier iterations must survive, because the
        // correction is added to them.
        if (static_cast<std::int32_t>(lat.time.size()) < nvals) {
            lat.time.resize(nvals, 0.0f);
            lat.flow.resize(nvals, 0.0f);
        }
        lat.active = true;
        for (std::int32_t j = 1; j <= nvals; ++j) lat.time(j) = static_cast<float>(j - 1) * d;
        lat.points = nvals;
        // The lag in whole intervals, fraction dropped: a lag of 2.5 h at 1 h gives 2, so flow 1
        // takes estimate 3 and the water enters ahead of its effect. The cap keeps the conversion
        // within the integer's range.
        const std::int32_t shift =
            d > 0 ? static_cast<std::int32_t>(std::min(std::trunc(mem.lag / d), 1.0e9f)) : 0;
        for (std::int32_t j = 1; j <= nvals - shift; ++j) {
            float q = mem.fraction * a.estimate(j + shift) + lat.flow(j);
            // The limits hold for the accumulated flow, not the correction: 80 plus a share of 30
            // with a high limit of 100 gives 100.
            if (q < mem.low) q = mem.low;
            if (q > mem.high) q = mem.high;
            lat.flow(j) = q;
        }
        for (std::int32_t j = std::max(nvals - shift + 1, 1); j <= nvals; ++j)
            lat.flow(j) = mem.fraction * a.estimate(nvals);
    }
    module.laterals_in_use = module.gaged_laterals + module.ungaged_laterals;
    // The flows are already set here, so a closed unit or an area without members only skips the
    // printed table.
    if (a.members.empty() || !rt::unit_is_open(unit)) return;
    rt::write_list(unit, "");
    rt::write_list(unit, "UNGAGED INFLOW " + std::string(a.members(1).name.trimmed()));
    rt::write_list(unit, "");
    const LateralSeries& first = module.lateral(a.members(1).lateral);
    for (std::int32_t j = 1; j <= nvals; ++j) {
        rt::OutList l;
        l.add(first.time(j));
        l.add(a.estimate(j));
        for (long m = 1; m <= a.members.size(); ++m)
            l.add(module.lateral(a.members(m).lateral).flow(j));
        rt::write_list_directed(unit, l);
    }
}

// Each round uses the volumes of the preceding pass, so one pass must have been made before the
// call.
void UNGAGED_CON2(int unit) {
    module.iteration = 0;
    while (true) {
        ++module.iteration;
        module.converged = true;
        for (std::int32_t k = 1; k <= module.areas; ++k) {
            UngagedArea& a = module.area(k);
            if (!a.active) continue;
            set_observed_active(a, true);
            UNGAGED_Q_PRE_DIVY(a, module.step_time, module.stored);
            UNGAGED_Q_CHECK(a);
            UNGAGED_Q_DISRT(a, unit);
        }
        // Decided before the pass below, so the last pass runs with the final estimate but is not
        // itself tested. Even a first estimate within the tolerance is distributed and followed by
        // one pass.
        const bool done = module.iteration >= module.iteration_limit || module.converged;
        // An estimate the runs could not bring within the tolerance is kept, but not silently.
        for (std::int32_t k = 1; done && k <= module.areas; ++k) {
            const UngagedArea& a = module.area(k);
            if (!a.active || a.converged) continue;
            const std::string name =
                a.members.empty() ? "" : " (" + std::string(a.members(1).name.trimmed()) + ")";
            RUN_SUMMARY::warning(
                "Warning: the inflow estimate of ungaged area " + std::to_string(k) + name +
                " did not converge in " + std::to_string(module.iteration) +
                (module.iteration == 1 ? " run" : " runs") +
                ": the last correction's root mean square " +
                rt::format("(F0.3)", estimate_rms(a)) + " is above the tolerance " +
                rt::format("(F0.3)", module.tolerance) + "; the estimate is kept.");
        }
        // Every estimation ends with a pass made with its final estimate.
        module.stored = 0;
        US_UNGA();
        if (done) break;
    }
}

// Rounds to whole minutes and ignores the sign, so 0.25 h is looked up as 15 minutes. An interval
// without a name gives an empty string.
std::string interval_name_of_hours(double hours) {
    int minutes = static_cast<int>(std::lround(std::fabs(hours) * 60.0));
    Text<12> name;
    int per_block = 0, direction = 2;
    INTERVAL_NAME_MINUTES(minutes, name, per_block, direction);
    return direction == 0 ? std::string(name.trimmed()) : std::string();
}

namespace {
constexpr int TOV_MESSAGE_UNIT = 99;
constexpr std::string_view TOV_MESSAGE_FILE = "TOV.MSG";

void UNGAGED_TOV_WRITE(Ifltab& file, std::string_view date, std::string_view time,
                       const UngagedArea& a, double hydro_interval) {
    const std::string e = interval_name_of_hours(hydro_interval);
    // Each member gets its own record, and a failed store is reported without stopping the others.
    for (long m = 1; m <= a.members.size(); ++m) {
        const UngagedMember& mem = a.members(m);
        const LateralSeries& lat = module.lateral(mem.lateral);
        NodeRecord node;
        if (lat.node >= 1) MD_NODE(lat.node, node);
        const std::string part_a =
            std::string(node.river.trimmed()) + " " + std::string(node.reach_name.trimmed());
        Text<384> path;
        int npath = 0;
        FORM_PATHNAME(part_a, mem.name.view(), "FLOW", "", e, module.f_part.view(), path, npath);
        int status = 0;
        STORE_REGULAR_TS(file, path.view().substr(0, static_cast<std::size_t>(npath)), date, time,
                         lat.points, Span1<const float>(lat.flow), "CFS", "INST-VAL", 0, status);
        if (status != 0)
            RUN_SUMMARY::warning("Warning: the ungaged inflow " + std::string(mem.name.trimmed()) +
                                 " could not be stored; status " + std::to_string(status));
    }
}
} // namespace

void UNGAGED_TOV() {
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    std::string_view name = set.tov_file_name.trimmed();
    if (name.empty()) name = set.tov_base_name.trimmed();
    if (name.empty()) {
        // Without a file of the run's Tov results the estimate stays in the message file only.
        RUN_SUMMARY::warning("Warning: no Tov file is named for the run; the estimated ungaged "
                             "inflows are not stored.");
        return;
    }
    rt::OpenOptions o;
    o.file = std::string(TOV_MESSAGE_FILE);
    o.status = rt::OpenStatus::Unknown;
    if (rt::open_unit(TOV_MESSAGE_UNIT, o) == 0) ZSET("MUNIT", "", TOV_MESSAGE_UNIT);
    ZSET("PRGN", "PAVO", 0);
    // Updated in a copy that takes the file's name once every area is stored: a run that stops
    // half way leaves the file as it was.
    std::string error;
    const std::string work = TOVCOPY::work_name(name, error);
    if (!error.empty()) {
        RUN_SUMMARY::warning("Warning: " + error);
        return;
    }
    // The working copy is opened, not the named file, which changes only at the commit after the
    // close.
    Ifltab file{};
    int status = 0;
    ZOPEN(file, work, status);
    if (status != 0) {
        RUN_SUMMARY::warning("Warning: the Tov file " + std::string(name) +
                             " could not be opened; status " + std::to_string(status));
        return;
    }
    for (std::int32_t k = 1; k <= module.areas; ++k)
        UNGAGED_TOV_WRITE(file, set.start_date_text.view(), set.start_time_text.view(),
                          module.area(k), set.hydro_interval);
    ZCLOSE(file);
    if (!TOVCOPY::commit_work_copies(error))
        RUN_SUMMARY::warning("Warning: the estimated ungaged inflows are not stored: " + error);
}
