/*
 * Stores the results of each finished time step in the scratch files and resets those files for
 * another pass. WRITE_PROF does the stepwise work: it tidies the shared run clock, writes a
 * hydrograph record when WRITE_TO_TOV says one is due, then decides separately about the profiles,
 * which WPROFILE formats. Stages and flows come straight from the solver's current section values,
 * so the call belongs after the level is solved and the clock has moved on. RESTART_OUTPUTS
 * expects the header record of scratch.001 to exist already. U_TOV is independent of the step and
 * fills the best result set with the no-value.
 */
#include "unsteady/results/step_output.hpp"

#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/output_times.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/time_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

rt::ModuleStore<UN_STEP_OUTPUT::Store> UN_STEP_OUTPUT::store;

namespace {
// Nearest integer, halves away from zero.
long nint(double v) {
    return std::lround(v);
}
// Both ends of the remainder are tested because a sum of steps can land just short of a multiple:
// with P = 1, T = 2.999999 leaves 0.999999, and only P - r, about 0.000001, reveals the match.
bool near_multiple(double T, double P) {
    const double r = std::fmod(T, P);
    return r < 1e-5 || P - r < 1e-5;
}
} // namespace

bool WRITE_TO_TOV(double T) {
    return OUTPUT_TIMES::hydrograph_record_due(T, computation_interval(),
                                               MOD_UN_SETTINGS::store().hydro_interval);
}

// The order is fixed: six text lines, the pair of units, the count, one label per line, then the
// values. The count stands before the labels and values, and both arrays must hold at least NP
// entries.
void WPROFILE(std::string_view A, std::string_view B, std::string_view C, std::string_view D,
              std::string_view E, std::string_view F, std::string_view station_units,
              std::string_view value_units, int NP, const Text<8>* labels, const R4* values,
              int unit) {
    for (std::string_view part : {A, B, C, D, E, F}) rt::write(unit, "(A)", part);
    rt::write(unit, "(A8,1X,A8)", Text<8>(station_units), Text<8>(value_units));
    rt::write_list(unit, NP);
    for (int i = 0; i < NP; ++i) rt::write(unit, "(A8)", labels[i]);
    rt::OutList l;
    for (int i = 0; i < NP; ++i) {
        const float v = values[i];
        // NaN needs its own test since every comparison with it is false; infinities are caught by
        // the magnitude limit.
        const bool bad = std::isnan(v) || std::fabs(v) > 1e15f;
        l.add(bad ? SCRATCH_NO_VALUE : v);
    }
    rt::write_list_directed(unit, l);
}

void WRITE_PROF(int year, int month, int day) {
    UN_STEP_OUTPUT::Store& o = UN_STEP_OUTPUT::store();
    // Only the first call sets the target; later calls' arguments are ignored.
    if (!o.target_set) {
        o.target_set = true;
        o.target_year = year;
        o.target_month = month;
        o.target_day = day;
    }
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    RunCalendar& cal = US_CLOCK::data().current;
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    const float T = tm.t;
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();

    // On whole hours the clock is rounded to the minute, so 5.9999 becomes 360 minutes and then
    // exactly 6.0. cal is a reference, so the correction stays in the run clock. It has to come
    // before the record is built and before the exact comparison with start_hour below.
    if (near_multiple(tm.t_n, 1.0)) cal.time_of_day = double(nint(60.0 * cal.time_of_day)) / 60.0;

    // The level just solved, as the time loop keeps it in 8 bytes (T is its 4-byte copy).
    if (WRITE_TO_TOV(tm.t_n)) {
        if (UN_SOLVER::flags().detailed_now)
            rt::write(PAVO_UNIT::MESSAGE, "(/,A,F10.2,A)", "Hydrographs written at", T, "hours.");
        const HY_KIRO::Store& hy = HY_KIRO::store();
        // Five 4-byte fields take 20 bytes and each hydrograph adds 8, so three hydrographs give
        // 44 bytes. A negative count is sized as zero, and the loop below then adds nothing.
        std::vector<unsigned char> rec(20 + 8 * std::size_t(std::max(hy.NHY, 0)));
        rt::put_f32le(&rec[0], T);
        rt::put_i32le(&rec[4], cal.day);
        rt::put_f32le(&rec[8], static_cast<float>(cal.time_of_day));
        rt::put_i32le(&rec[12], cal.month);
        rt::put_i32le(&rec[16], cal.year);
        for (int i = 1; i <= hy.NHY; ++i) {
            const int k = hydrograph_section(i);
            // Stage comes first and flow 4 bytes later, both narrowed to 4 bytes; hydrograph 2
            // occupies bytes 28 to 35.
            rt::put_f32le(&rec[20 + 8 * (i - 1)], static_cast<float>(c.Z_N(k)));
            rt::put_f32le(&rec[24 + 8 * (i - 1)], static_cast<float>(c.Q_N(k)));
        }
        rt::write_unformatted(UN_SCRATCH::HYDROGRAPHS, rec.data(), rec.size());
        // The connection group of the same time, so that the results writer finds the k-th
        // group of scratch.004 beside the k-th record of scratch.001.
        WRITE_CONNECTION_GROUP();
    }

    const double P = set.profile_interval;
    // Written as a negation so that a NaN interval also stops here. The hydrograph record is
    // already out by now and does not depend on the profile interval.
    if (!(P > 0) || T < 0) return;
    // The monthly mode returns from inside this branch and never reaches the profile blocks below.
    if (P == 744.0) {
        if (cal.month == o.target_month && cal.time_of_day == set.start_hour &&
            cal.day == o.target_day) {
            // Only the date moves; a time inside the day keeps midnight from counting as the
            // end of the day before.
            int day_out = 0, minutes_out = 0;
            ADVANCE_BY_INTERVALS(30, 1, 1,
                                 YMD_TO_DAYNUM(o.target_year, o.target_month, o.target_day), 720,
                                 day_out, minutes_out);
            DAYNUM_TO_YMD(day_out, o.target_year, o.target_month, o.target_day);
        }
        return;
    }
    if (!OUTPUT_TIMES::first_step_reaching(tm.t_n, computation_interval(), P)) return;

    const bool metric = bool(MOD_CXS::store().METRIC);
    const char* station_units = metric ? "KM" : "MILES";
    const char* stage_units = metric ? "METERS" : "FEET";
    const char* flow_units = metric ? "M3/S" : "CFS";
    Text<9> date;
    int n = 0, status = 0;
    YMD_TO_DATE_TEXT(cal.year, cal.month, cal.day, 104, date, n, status);
    Text<4> hhmm;
    // Adding 0.5 before the cast rounds to the nearest minute: 5.9999 hours gives 360.494 and so
    // 360, where plain truncation would give 359.
    MINUTES_TO_TIME_TEXT(static_cast<int>(cal.time_of_day * 60.0 + 0.5), hhmm);
    const Text<20> E(rt::format("(A9,1X,A4)", date, hhmm));

    const MOD_CBND::Store& b = MOD_CBND::store();
    for (int r = 1; r <= b.NREACH; ++r) {
        const int k1 = b.ICSU(r), k2 = b.ICSD(r);
        // Both end sections belong to the reach, so sections 5 to 9 make 5 points, stored from
        // index 0 by subtracting k1. A reach without sections gets no block at all.
        const int np = k2 - k1 + 1;
        if (np <= 0) continue;
        std::vector<Text<8>> labels(np);
        std::vector<R4> z(np), q(np);
        for (int k = k1; k <= k2; ++k) {
            labels[k - k1] = c.station_label(k);
            z[k - k1] = static_cast<R4>(c.Z_N(k));
            q[k - k1] = static_cast<R4>(c.Q_N(k));
        }
        const std::string_view label = b.REACH_LABEL(r).view();
        WPROFILE(label, " ", "LOCATION-ELEV", " ", E.view(), set.plan_id.view(), station_units,
                 stage_units, np, labels.data(), z.data(), UN_SCRATCH::PROFILES);
        // Each reach yields two consecutive blocks, elevation and then flow, with the same labels
        // and time text.
        WPROFILE(label, " ", "LOCATION-FLOW", " ", E.view(), set.plan_id.view(), station_units,
                 flow_units, np, labels.data(), q.data(), UN_SCRATCH::PROFILES);
    }
}

void U_TOV() {
    ModTovBest& m = MOD_TOV_BEST;
    TovSet& best = m.best;
    constexpr Real NV = SCRATCH_NO_VALUE;
    for (long i = 1; i <= static_cast<long>(best.summary.size()); ++i) {
        TovSummary& s = best.summary(i);
        s.hw_stage = s.tw_stage = s.total_flow = s.value_4 = NV;
    }
    for (long i = 1; i <= static_cast<long>(best.inl.size()); ++i) {
        TovInline& r = best.inl(i);
        // Gate g owns the slots 2g - 1 and 2g, so gate 3 fills 5 and 6. The clamp keeps the index
        // at 40 or below whatever count the record holds, and a negative count fills none.
        for (int g = 1; g <= std::clamp(r.n_gate, 0, 20); ++g)
            r.gate(2 * g - 1) = r.gate(2 * g) = NV;
        r.breach_1 = r.piping = NV;
        r.breach_2_4(2) = r.breach_2_4(3) = NV;
        r.piping_flow = r.total_flow = r.weir_flow = r.hw_stage = r.tw_stage = NV;
    }
    for (long i = 1; i <= static_cast<long>(best.lat.size()); ++i) {
        TovLateral& r = best.lat(i);
        for (int g = 1; g <= std::clamp(r.n_gate, 0, 20); ++g)
            r.gate(2 * g - 1) = r.gate(2 * g) = NV;
        for (int j = 1; j <= std::clamp(r.n_culvert, 0, 10); ++j) r.culvert(j) = NV;
        r.breach_1 = r.piping = NV;
        r.breach_2_4(2) = r.breach_2_4(3) = NV;
        r.piping_flow = r.total_flow = r.weir_flow = r.culvert_flow = NV;
        r.stage_hw_tw(1) = r.stage_hw_tw(2) = NV;
        r.tw_stage_copy = NV;
    }
    // The loop relies on the TOV_STO constants being consecutive from STAGE to OUTFLOW.
    for (long i = 1; i <= static_cast<long>(best.store.size()); ++i)
        for (int w = TOV_STO::STAGE; w <= TOV_STO::OUTFLOW; ++w) best.store(i).v(w) = NV;
}

void RESTART_OUTPUTS() {
    const int u = UN_SCRATCH::HYDROGRAPHS;
    unsigned char header[15 * 4];
    // The 60 header bytes are read only to move the position past them; their content is dropped.
    // The read is tried only if the rewind succeeded.
    if (rt::rewind_unit(u) != 0 || rt::read_unformatted(u, header, sizeof header) != 0)
        mwr_fatal({"Error reading back the header of the output hydrographs (scratch.001)",
                   rt::last_error()});
    // No header is skipped here. Both files have to go back together, because WRITE_PROF adds to
    // them in pairs and the k-th entries must keep matching.
    if (rt::rewind_unit(PAVO_UNIT::CONN_HYDRO) != 0)
        mwr_fatal({"Error rewinding the connection hydrographs (scratch.004)", rt::last_error()});
}

void WRITE_MAXIMUMS_FILE() {}
