/*
 * Steps the movable-bed run through time. SED_TRANSPORT takes the flow-series entries in order and
 * cuts their durations into increments; an increment moves the date on, has the profile computed
 * again when the bed has changed enough, resets the loads, runs SED_TRANS and hands the HDF5
 * output its rows. The steps share their state through MOD_SED.run and SED_WORK, so their order
 * matters: recompute, for one, is settled at the end of an increment for the next. The SED_TRAN
 * routines move a cursor over the sections of a transport record.
 */
#include "sediment/sediment_run.hpp"

#include "output/hdf_output.hpp"
#include "output/mod_hdf_output.hpp"
#include "output/tov_export.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "sediment/reach_transport.hpp"
#include "sediment/results_file.hpp"
#include "sediment/section_hydraulics.hpp"
#include "sediment/sediment_rows.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/program_hooks.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

SedWork SED_WORK;

namespace {
// The work records start with values of their own and are large: they are built when the program
// is, not module stores built at start-up; this routine, registered, gives them their start
// state again (the fresh records are made on the heap).
void sediment_work_reset() {
    SED_WORK = std::move(*std::make_unique<SedWork>());
}
rt::ModuleReset registered{sediment_work_reset};
} // namespace

namespace {

// Two times that differ by less than this are the same (hours).
constexpr R8 TIME_TOLERANCE = 0.0001;
constexpr int DATE_STYLE = 104;

// The run keeps its times in hours; the window is printed in days, so t0 = 36 shows as 1.5.
void debug_window(const SedRun& run) {
    const int u = run.debug_unit;
    rt::write_record_text(u, "");
    rt::write(u, "(A,F8.4,A,F8.4)", "Simulation Window (Days) ", run.t0 / 24, " TO ", run.t1 / 24);
    rt::write_record_text(u, "");
}

// The caller's xs serves as work space: it is passed to MD_XS_I for the cross sections in turn, so
// its earlier contents must not be needed afterwards.
void debug_bottom(const JobControl& job, XS_WORK& xs) {
    const SedRun& run = MOD_SED.run;
    const int u = run.debug_unit;
    debug_window(run);
    rt::write_record_text(u, "BOTTOM");
    rt::write_record_text(u, "");
    const int nodes = std::min<long>(job.i(JC::NODES), MOD_DATA.NODE.size());
    for (int i = 1; i <= nodes; ++i) {
        if (MOD_DATA.NODE(i).type != NT::CROSS_SECTION) continue;
        MD_XS_I(i, xs);
        rt::write(u, "(A,F12.3)", MOD_DATA.NODE(i).station.view(), xs.ELEV.LOWEST(1));
        // The blank line follows the node number, not the count of printed sections, and is left
        // out when node 3, 6 and so on is not a cross section.
        if (i % 3 == 0) rt::write_record_text(u, "");
    }
}

} // namespace

// A step of 3 passes over the two entries that follow a section flagged BRIDGE_DS, so the walk
// does not stop at them.
int sed_walk_step(const SedCursor& cursor) {
    return cursor.flag(SED_NEAR::BRIDGE_DS) ? 3 : 1;
}

// Puts the cursor on the first section of the record. In nsec, row 1 of a column pair holds the
// node, 2 its section and 3 a second section, where 0 or less means there is none. An empty record
// gives a cursor with end set and no position, so callers test end first.
void SED_TRAN_INIT(const SedTranRecord& tran, SedCursor& c) {
    c = SedCursor{};
    c.row = 1;
    c.end = tran.n_rows < 1;
    if (c.end) return;
    c.node = tran.nsec(1, 1);
    c.column = 2;
    c.section = tran.nsec(2, 1);
    c.reach = tran.first_reach;
    if (c.section >= 1 && c.section <= MOD_SED.xs.size()) c.near = MOD_SED.xs(c.section).near;
}

// Moves the cursor s entries, forward for s of 1 or more and backward for negative s; 0 leaves the
// position as it is. Where the first node has two sections and the next has one, the order is
// (1,2), (1,3), (2,2) as (node row, section entry), and going back retraces it.
void SED_TRAN_INC(const SedTranRecord& tran, SedCursor& c, int s) {
    const ModSed& sed = MOD_SED;
    if (!c.end) {
        if (s >= 1) {
            for (int k = 1; k <= s; ++k) {
                int row = c.row, column = c.column;
                if (column == 3) {
                    column = 2;
                    ++row;
                } else if (tran.nsec(3, row) >= 1) {
                    column = 3;
                } else {
                    ++row;
                }
                // Row and column are worked on as copies, so running off the record sets end but
                // leaves the cursor on the last valid section.
                if (row > tran.n_rows) {
                    c.end = true;
                    break;
                }
                c.row = row;
                c.column = column;
                c.node = tran.nsec(1, row);
                c.section = tran.nsec(column, row);
                // Keeps the reach in step with the node; a loop is used because one move may pass
                // more than one reach boundary.
                while (c.reach < tran.last_reach && c.reach >= 1 &&
                       c.node > sed.reach(c.reach).last_node)
                    ++c.reach;
            }
        } else {
            for (int k = 1; k <= -s; ++k) {
                int row = c.row, column = c.column;
                if (column == 3) {
                    column = 2;
                } else if (row == 1) {
                    c.end = true;
                    break;
                } else {
                    --row;
                    column = tran.nsec(3, row) >= 1 ? 3 : 2;
                }
                c.row = row;
                c.column = column;
                c.node = tran.nsec(1, row);
                c.section = tran.nsec(column, row);
                while (c.reach > tran.first_reach && c.reach <= sed.reach.size() &&
                       c.node < sed.reach(c.reach).first_node)
                    --c.reach;
            }
        }
    }
    if (c.section >= 1 && c.section <= sed.xs.size()) c.near = sed.xs(c.section).near;
}

// Adds the increment to the clock and rolls the date over as many days as needed: 20 h plus 30 h
// gives 50, then 26, then 2, two days later. Hour 24 itself stays on the old day. The date text is
// rewritten only when the day changes.
void DATE_INC(Real increment, int& year, int& month, int& day, Real& hour, Text<9>& date) {
    hour += increment;
    // Half the increment caps the tolerance, so a tiny step past 24 still turns the day: with an
    // increment of 0.0001 the limit is 24.00005.
    const Real eps = std::min(Real(TIME_TOLERANCE), increment / 2);
    while (hour > 24 + eps) {
        hour -= 24;
        // Noon of the day: midnight would count as the end of the day before.
        constexpr int NOON = 720;
        int next = 0, minutes = 0;
        ADVANCE_BY_INTERVALS(1, 1, 1, YMD_TO_DAYNUM(year, month, day), NOON, next, minutes);
        DAYNUM_TO_YMD(next, year, month, day);
        int nchars = 0, status = 0;
        YMD_TO_DATE_TEXT(year, month, day, DATE_STYLE, date, nchars, status);
    }
}

void SED_DATE_INC(SedRun& run) {
    run.hour_prev = run.hour;
    run.year_prev = run.year;
    run.month_prev = run.month;
    run.day_prev = run.day;
    run.date_prev = run.date;
    Real hour = Real(run.hour);
    DATE_INC(Real(run.increment), run.year, run.month, run.day, hour, run.date);
    run.hour = hour;
}

// Clears what the increment adds up and counts it towards the next output. This has to come before
// SED_TRANS, and on the first call after the profile, since the initial state is then worked out
// from the profile records.
void SED_TRANSPORT_INIT(JobControl&, Vec1<WsProfRecord>& profile_records) {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    SedWork& w = SED_WORK;
    w.transfer.in.fill(0);
    for (SedStrucRecord& j : s.struc_1) {
        j.load.fill(0);
        j.solved = false;
    }
    for (SedStrucRecord& a : s.struc_2) a.load.fill(0);
    if (bool(MOD_HDF_OUTPUT.on)) SEDIMENT_ROWS_CLEAR();
    ++run.output_counter;
    if (!run.first_time) return;
    // The very first increment: the initial state is the results file's time step 0.
    run.first_time = false;
    SED_QW_WRITE_HEAD(run);
    U_XS_O(w.res);
    for (int t = 1; t <= run.n_tran; ++t) {
        run.cur_tran = t;
        const SedTranRecord& tran = s.tran(t);
        SedCursor c;
        SED_TRAN_INIT(tran, c);
        while (!c.end) {
            // SED_HYD_Q gets a copy, so nothing it does to the cursor can upset the walk.
            SedCursor here = c;
            SED_HYD_Q(here, profile_records, w.scratch);
            SED_QW_WRITE_XSEC(run, s.xs(c.section), w.scratch);
            SED_TRAN_INC(tran, c, sed_walk_step(c));
        }
    }
}

void SED_TRANSPORT(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
                   Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& results,
                   Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags) {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    const int entries = std::min<long>(job.i(JC::PROFILES), s.flow_1.size());
    for (int k = 1; k <= entries; ++k) {
        job.i(JC::CURRENT_PROFILE) = k;
        run.entry = k;
        run.duration = s.flow_1(k);
        const R8 increment = s.flow_2(k);
        // An increment that does not advance the time would never end the entry.
        if (!(increment > 0))
            mwr_fatal({" Error in the sediment data of the movable-bed run",
                       " The computation increment of flow-series entry " + std::to_string(k) +
                           " is " + rt::format("(G12.5)", increment) + " hours",
                       " It must be greater than 0"});
        run.entry_start = run.T;
        run.entry_end = run.T + run.duration;
        // A new entry brings its own flow, so its first increment computes the profile whatever
        // the bed did before.
        run.recompute = true;
        bool done = false;
        while (!done) {
            run.largest_change = 0;
            run.t0 = run.T;
            // The last increment of an entry ends at the entry's end (one that ends within the
            // tolerance of it too), so that the run takes the time and the load its flow series
            // give; every routine of the increment (loads, mixing sub-steps, date, discharge)
            // works with the increment's own length.
            run.t1 = run.T + increment;
            // With T = 0, a duration of 10 and an increment of 3, the increments end at 3, 6, 9
            // and 10, the last one being 1 hour long.
            if (run.t1 >= run.entry_end - TIME_TOLERANCE) run.t1 = run.entry_end;
            run.increment = run.t1 - run.t0;
            run.last_increment = run.t1 >= run.entry_end;
            SED_DATE_INC(run);
            MWR_SET_SED_TIME(Real(run.entry_start), Real(run.entry_end), Real(run.t0),
                             Real(run.t1));
            if (bool(run.recompute)) {
                // The flag is up just for the duration of the profile call.
                MWR::data().hydraulic_recomputation = true;
                PROGRAM_HOOKS::services().profile(job, size, reaches, junctions, xs, results,
                                                  profile_records, flags);
                run.recomputed = true;
                MWR::data().hydraulic_recomputation = false;
                // Zeroed again after the profile, so that the test at the end of the increment
                // sees just the change made from here on.
                run.largest_change = 0;
            } else {
                run.recomputed = false;
            }
            SED_TRANSPORT_INIT(job, profile_records);
            if (run.debug_level > 2) debug_window(run);
            if (run.output_counter >= run.output_interval) SED_QW_WRITE_HEAD(run);
            SED_TRANS(junctions, profile_records);
            // A recomputed increment is taken as the last output time of the blocks written at
            // the end.
            if (bool(MOD_HDF_OUTPUT.on))
                HDF_OUTPUT_TIME({run.t1, bool(run.recompute)}, sediment_output_values());
            // Cleared after the output has been handed over, so no transfer is carried into the
            // next increment.
            SED_WORK.transfer.in.fill(0);
            SED_WORK.transfer.out.fill(0);
            if (run.debug_level > 2) debug_bottom(job, xs);
            run.T = run.t1;
            done = run.entry_end <= run.T + TIME_TOLERANCE;
            // Reset here and not at the heading, because the counter must keep its value while
            // SED_TRANS runs. With an interval of 3, output comes again on the third increment
            // after this one.
            if (run.output_counter >= run.output_interval) run.output_counter = 0;
            // The comparison includes equality, so a threshold of 0 recomputes the profile even
            // when the bed has not moved.
            run.recompute = run.largest_change >= run.threshold;
        }
        // The next entry starts where this one ends.
        run.T = run.entry_end;
    }
    TOV();
}
