/*
 * Brings the time series of the boundaries to the current time and hands their values to the
 * solver. BOUNDARY_UPDATE first moves each series' cursor forward and interpolates, then
 * UN_BND_FILL copies the results into MOD_UN_BND, laying that store out again when its sizes no
 * longer match the records. Forward cursors never go back, so a return to an earlier time has to
 * go through HYDRO_RESTART, which searches afresh and recomputes the switches both ways. A
 * separate history of past values for the rules is kept by LOOKBACK_UPDATE.
 */
#include "unsteady/run/boundary_series.hpp"

#include "output/hdf_write.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/output_times.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/un_boundaries.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/reach_boundaries.hpp"

#include <algorithm>

namespace {

// Entries are added in blocks because each growth copies the whole history of every variable.
constexpr int LOOKBACK_GROWTH = 50;

// An opening this large marks a point without a value; it must not reach the interpolation.
bool missing(R8 opening) {
    return opening >= 1.0e38;
}

// The first-guess repositioning of a series at T: exact for equally spaced series from time 0,
// then corrected in either direction.
int series_cursor_restart(const Vec1<R8>& time, int n, R4 T) {
    // A cursor j stands for the interval from point j - 1 to j, so 2 is the lowest one. With fewer
    // than two points the cursor is not used by series_value.
    if (n < 2) return 2;
    if (T <= R4(time(2))) return 2;
    if (T >= R4(time(n))) return n;
    const R4 spacing = R4(time(2)) - R4(time(1));
    int j = 2;
    if (spacing > 0) {
        // With times 0, 1, 2, 3, 4 and T = 2.5 the guess is 2, and the forward search goes on to
        // 4, whose interval runs from 2 to 3. The comparison with n comes before the conversion,
        // so a huge guess never has to fit an int.
        const R8 guess = R8(T) / spacing;
        j = guess >= n ? n : static_cast<int>(guess);
    }
    // The clamp keeps both j and j - 1 inside the series for the searches below. A T equal to a
    // point's time ends in the interval that finishes at that point.
    j = std::clamp(j, 2, n);
    while (T > R4(time(j)) && j < n) ++j;
    while (T <= R4(time(j - 1)) && j > 2) --j;
    return j;
}

// Needs the cursor already set for T. The kind sw_stage_with_flow has values only at internal
// boundaries, so reach_end leaves it out; sw_stage_flow reads both series, since either may be in
// force.
void hydro_values(HydroRecord& h, bool reach_end, R4 T) {
    const bool stage_kind =
        bool(h.sw_stage_flow) || bool(h.sw_stage) || (!reach_end && bool(h.sw_stage_with_flow));
    const bool flow_kind =
        bool(h.sw_stage_flow) || bool(h.sw_flow) || (!reach_end && bool(h.sw_stage_with_flow));
    if (stage_kind) h.cur_stage = series_value(h.time, h.stage, h.n, h.cursor, T);
    if (flow_kind) h.cur_flow = series_value(h.time, h.flow, h.n, h.cursor, T);
}

// The kind whose boundary turns from its stage to its flow at its switch time.
bool switches_to_flow(const HydroRecord& h, bool reach_end) {
    return reach_end ? bool(h.sw_stage_flow) : bool(h.sw_stage_with_flow);
}

void flow_split_values(R4 T) {
    ModUnData& u = MOD_UN_DATA;
    FlowSplitSeries& f = u.flow_split;
    // The three columns share one cursor: old_river_1 holds the times, old_river_3 the flows and
    // old_river_2 the fractions. The combined kind reads both, so the fraction is ready when the
    // switch time passes.
    if (bool(f.sw_flow_then_fraction) || bool(f.sw_flow))
        f.cur_flow = series_value(u.old_river_1, u.old_river_3, f.n, f.cursor, T);
    if (bool(f.sw_flow_then_fraction) || bool(f.sw_fraction))
        f.cur_fraction = series_value(u.old_river_1, u.old_river_2, f.n, f.cursor, T);
}

} // namespace

// Stops at the first point not earlier than T, or at n when T is past the end. With times 0, 1, 2,
// a cursor of 2 and T = 1.5 it returns 3. For an earlier T the cursor stays where it is, which is
// why going back needs HYDRO_RESTART.
int series_cursor_forward(const Vec1<R8>& time, int n, int cursor, R4 T) {
    if (n < 2) return cursor;
    // Brings a cursor not yet set, or one beyond the end, into the valid range.
    int j = std::clamp(cursor, 2, n);
    if (T > R4(time(j)) && j < n) ++j;
    while (T > R4(time(j)) && j < n) ++j;
    return j;
}

// With two or more points, j must lie from 2 to n. T is not held to the interval: through (1, 10)
// and (2, 30), T = 1.5 gives 20 and T = 3 gives 50. An empty series gives 0.
R4 series_value(const Vec1<R8>& time, const Vec1<R8>& value, int n, int j, R4 T) {
    if (n <= 0) return 0;
    if (n == 1) return R4(value(1));
    const R4 t1 = R4(time(j - 1)), t2 = R4(time(j));
    const R4 y1 = R4(value(j - 1)), y2 = R4(value(j));
    // Two points at one time would otherwise divide by zero.
    if (t1 == t2) return (y1 + y2) / 2;
    return y1 + (y2 - y1) * (T - t1) / (t2 - t1);
}

// Interpolates only between two known openings; the order of the cases settles what a missing one
// means. For points at times 1 and 2, openings of missing and 4 give 4 at 1.5, since the coming
// value already holds, while 4 and missing give 4 at exactly 1 and UNSET at 1.5.
void GATE_TIME_INTRPT(GateBoundaryRecord& gate, R4 T) {
    if (gate.n <= 0) {
        gate.cur_opening = UNSET;
        return;
    }
    // A single point holds at all times, unless it is itself missing.
    if (gate.n == 1) {
        gate.cur_opening = missing(gate.opening(1)) ? UNSET : R4(gate.opening(1));
        return;
    }
    const int j = std::clamp(gate.cursor, 2, gate.n);
    const R8 o1 = gate.opening(j - 1), o2 = gate.opening(j);
    if (!missing(o1) && !missing(o2)) {
        gate.cur_opening = series_value(gate.time, gate.opening, gate.n, j, T);
    } else if (T == R4(gate.time(j - 1)) && !missing(o1)) {
        gate.cur_opening = R4(o1);
    } else if (T == R4(gate.time(j)) && !missing(o2)) {
        gate.cur_opening = R4(o2);
    } else if (missing(o1) && !missing(o2)) {
        gate.cur_opening = R4(o2);
    } else {
        gate.cur_opening = UNSET;
    }
}

void HYDRO_UPDATE(R4 T) {
    // Before time 0 the series keep the values and switches they already have.
    if (T < 0) return;
    ModUnData& u = MOD_UN_DATA;
    for (int i = 1; i <= u.hydro.size(); ++i) {
        HydroRecord& h = u.hydro(i);
        h.cursor = series_cursor_forward(h.time, h.n, h.cursor, T);
        hydro_values(h, true, T);
        // The change from stage to flow goes one way here. At T equal to the switch time the stage
        // still applies, as it does in HYDRO_RESTART.
        if (bool(h.sw_stage_flow) && T > h.switch_time) {
            h.apply_stage = false;
            h.apply_flow = true;
        }
    }
    for (int i = 1; i <= u.kib.size(); ++i) {
        HydroRecord& h = u.kib(i);
        h.cursor = series_cursor_forward(h.time, h.n, h.cursor, T);
        hydro_values(h, false, T);
        // Internal boundaries switch on sw_stage_with_flow, where the reach ends above use
        // sw_stage_flow.
        if (bool(h.sw_stage_with_flow) && T > h.switch_time) {
            h.apply_stage = false;
            h.apply_flow = true;
        }
    }
    for (int i = 1; i <= u.lat.size(); ++i) {
        LatHydroRecord& l = u.lat(i);
        // An inflow without a hydrograph is left out; UN_BND_FILL takes its flow from the ungaged
        // estimate instead.
        if (!l.hydro_switch) continue;
        l.cursor = series_cursor_forward(l.time, l.n, l.cursor, T);
        l.cur_flow = series_value(l.time, l.flow, l.n, l.cursor, T);
    }
    for (int i = 1; i <= u.ground.size(); ++i) {
        GroundRecord& g = u.ground(i);
        g.cursor = series_cursor_forward(g.time, g.n, g.cursor, T);
        g.level = series_value(g.time, g.value, g.n, g.cursor, T);
    }
    for (int i = 1; i <= u.gate.size(); ++i) {
        GateBoundaryRecord& g = u.gate(i);
        // The cursor must be moved first, as GATE_TIME_INTRPT does no search of its own.
        g.cursor = series_cursor_forward(g.time, g.n, g.cursor, T);
        GATE_TIME_INTRPT(g, T);
    }
    FlowSplitSeries& f = u.flow_split;
    if (f.n >= 1) {
        f.cursor = series_cursor_forward(u.old_river_1, f.n, f.cursor, T);
        flow_split_values(T);
        if (bool(f.sw_flow_then_fraction) && T > f.switch_time) {
            f.apply_flow = false;
            f.apply_fraction = true;
        }
    }
}

// Unlike HYDRO_UPDATE it also acts before time 0 and sets both switches outright. With a switch
// time of 6, going back from 7 to 4 puts the stage in force again, which the forward update could
// not do.
void HYDRO_RESTART(R4 T) {
    ModUnData& u = MOD_UN_DATA;
    for (int i = 1; i <= u.hydro.size(); ++i) {
        HydroRecord& h = u.hydro(i);
        h.cursor = series_cursor_restart(h.time, h.n, T);
        hydro_values(h, true, T);
        if (switches_to_flow(h, true)) {
            h.apply_stage = T <= h.switch_time;
            h.apply_flow = T > h.switch_time;
        }
    }
    for (int i = 1; i <= u.kib.size(); ++i) {
        HydroRecord& h = u.kib(i);
        h.cursor = series_cursor_restart(h.time, h.n, T);
        hydro_values(h, false, T);
        if (switches_to_flow(h, false)) {
            h.apply_stage = T <= h.switch_time;
            h.apply_flow = T > h.switch_time;
        }
    }
    for (int i = 1; i <= u.lat.size(); ++i) {
        LatHydroRecord& l = u.lat(i);
        if (!l.hydro_switch) continue;
        l.cursor = series_cursor_restart(l.time, l.n, T);
        l.cur_flow = series_value(l.time, l.flow, l.n, l.cursor, T);
    }
    for (int i = 1; i <= u.ground.size(); ++i) {
        GroundRecord& g = u.ground(i);
        g.cursor = series_cursor_restart(g.time, g.n, T);
        g.level = series_value(g.time, g.value, g.n, g.cursor, T);
    }
    for (int i = 1; i <= u.gate.size(); ++i) {
        GateBoundaryRecord& g = u.gate(i);
        g.cursor = series_cursor_restart(g.time, g.n, T);
        GATE_TIME_INTRPT(g, T);
    }
    FlowSplitSeries& f = u.flow_split;
    if (f.n >= 1) {
        f.cursor = series_cursor_restart(u.old_river_1, f.n, T);
        flow_split_values(T);
        // Only the combined kind has its switches recomputed; the other kinds keep the ones they
        // were given.
        if (bool(f.sw_flow_then_fraction)) {
            f.apply_flow = T <= f.switch_time;
            f.apply_fraction = T > f.switch_time;
        }
    }
}

void TIME_RESTART(R8 T8, R4 T) {
    HYDRO_RESTART(T);
    // The HDF5 rows hold their times as output_hours gives them: the rows after T8 are found by
    // the same time.
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    if (bool(set.hdf5_output)) HDF_RESTART(OUTPUT_TIMES::output_hours(T8, computation_interval()));
}

// Works in three stages: samples of an undone step are removed, the arrays grow if the oldest
// sample is still needed, then everything moves down one place and the new sample goes in at 1.
// Time and values must move together, since entry k of each variable belongs to entry k of the
// times.
void LOOKBACK_UPDATE(R8 T8, const std::function<R8(int)>& current_value) {
    ModUnData& u = MOD_UN_DATA;
    const int capacity = static_cast<int>(u.lookback_time.size());
    int& count = u.lookback_count;
    const int nvar = static_cast<int>(u.lookback_var.size());
    // Samples at T8 or later belong to a try of a step that was undone (a time-sliced step
    // tried again from its start): they leave, so that the history stays one sample per time,
    // newest first.
    int undone = 0;
    while (undone < count && u.lookback_time(undone + 1) >= T8) ++undone;
    if (undone > 0) {
        // Moves the remaining samples to the front. With times 5, 4, 3 and T8 = 4, two samples go
        // and 3 moves to place 1; the new 4 is then put ahead of it. The limit keeps the reads
        // within the samples in use and within a shorter array.
        auto drop = [&](Vec1<R8>& v) {
            for (int k = 1; k + undone <= std::min<int>(count, v.size()); ++k) v(k) = v(k + undone);
        };
        drop(u.lookback_time);
        for (int i = 1; i <= nvar; ++i) drop(u.lookback_var(i).value);
        // Lowered only after every array has moved, because drop reads count.
        count -= undone;
    }
    bool grow = false;
    // With a duration of 1 hour and T8 = 10, an oldest sample at 9.5 makes the arrays grow, while
    // one at 8.9 is simply overwritten by the shift.
    if (count >= capacity && capacity > 0) {
        // Full: the oldest entry drops out once it lies a whole look-back duration back.
        grow = !(T8 - u.lookback_time(capacity) >= u.lookback_duration);
    } else if (capacity == 0) {
        grow = true;
    }
    if (grow) {
        // The old contents are copied before the allocation and written back after it, so the
        // history does not depend on what the allocation leaves in the array.
        const Vec1<R8> kept = u.lookback_time;
        MOD_LOOKBACK_TIME_ALLOC(capacity + LOOKBACK_GROWTH);
        for (int k = 1; k <= capacity; ++k) u.lookback_time(k) = kept(k);
        for (int i = 1; i <= nvar; ++i) {
            const Vec1<R8> values = u.lookback_var(i).value;
            MOD_LOOKBACK_VAR_VAL_ALLOC(i, capacity + LOOKBACK_GROWTH);
            for (int k = 1; k <= std::min<int>(capacity, values.size()); ++k)
                u.lookback_var(i).value(k) = values(k);
        }
    }
    const int now = static_cast<int>(u.lookback_time.size());
    // In a full history count stays as it is, and the push then overwrites the last entry.
    if (count < now) ++count;
    auto push = [count](Vec1<R8>& v, R8 x) {
        // Runs from the end to the front so that each value is copied before its place is
        // overwritten.
        for (int k = count; k >= 2; --k) v(k) = v(k - 1);
        v(1) = x;
    };
    push(u.lookback_time, T8);
    for (int i = 1; i <= nvar; ++i) {
        Vec1<R8>& v = u.lookback_var(i).value;
        // A variable whose array is shorter than the history is enlarged to the size of the time
        // array, its own values kept, or the push would write past its end.
        if (v.size() < count) {
            const Vec1<R8> values = v;
            MOD_LOOKBACK_VAR_VAL_ALLOC(i, now);
            for (int k = 1; k <= values.size(); ++k) v(k) = values(k);
        }
        push(v, current_value(i));
    }
}

namespace {

// The ungaged estimate of a lateral inflow at T (linear, held beyond its ends).
Real ungaged_flow(int l, R4 T) {
    // An inflow without an active series gives 0. The interval is searched from the start at each
    // call, so no cursor is kept and T may go back freely.
    const auto& g = US_UNGAGED::data();
    if (l < 1 || l > g.lateral.size()) return 0;
    const LateralSeries& s = g.lateral(l);
    // The smaller of the stated and the stored number of points, so the reads stay inside the
    // arrays.
    const int n = std::min<int>(s.points, static_cast<int>(s.time.size()));
    if (!s.active || n <= 0) return 0;
    if (n == 1 || T <= s.time(1)) return s.flow(1);
    if (T >= s.time(n)) return s.flow(n);
    int j = 2;
    while (j < n && T > s.time(j)) ++j;
    const float t1 = s.time(j - 1), t2 = s.time(j);
    if (t1 == t2) return (s.flow(j - 1) + s.flow(j)) / 2;
    return s.flow(j - 1) + (s.flow(j) - s.flow(j - 1)) * (T - t1) / (t2 - t1);
}

// What does not change during the run: the kinds of the reach ends, the rating curves and
// slopes, the hydrograph numbers, the lateral inflows' sections and the groundwater links.
void un_bnd_layout() {
    // Allocation comes first, as everything below writes into the new entries. The values that
    // change with time are left to UN_BND_FILL.
    const ModUnData& u = MOD_UN_DATA;
    const auto& reaches = MOD_DATA.REACH_S;
    const int nr = static_cast<int>(u.reach_bc.size());
    MOD_UN_BND::allocate(nr, u.n_hydro, static_cast<int>(u.lat.size()),
                         static_cast<int>(u.ground.size()), MOD_CXS::store().NXS);
    auto& b = MOD_UN_BND::store();
    for (int j = 1; j <= nr; ++j) {
        const ReachBoundaryRecord& bc = u.reach_bc(j);
        MOD_UN_BND::ReachBoundary& r = b.reach(j);
        if (j <= reaches.size()) {
            const ReachRecord& rr = reaches(j);
            r.us_storage = rr.us_is_storage;
            r.ds_storage = rr.ds_is_storage;
            r.us_conn_slot = rr.us_conn_slot;
            r.ds_conn_slot = rr.ds_conn_slot;
        }
        r.us_hydro = bool(bc.us_external) && bool(bc.us_any);
        r.ds_outside = bc.ds_external;
        // The downstream kinds exclude each other, a hydrograph going before normal depth and
        // normal depth before a rating curve. A reach marked for both a hydrograph and a rating
        // thus has only ds_hydro set.
        r.ds_hydro = bool(bc.ds_stage_flow) || bool(bc.ds_stage) || bool(bc.ds_flow);
        r.normal_depth = !r.ds_hydro && bool(bc.ds_normal);
        r.rating = !r.ds_hydro && !r.normal_depth && bool(bc.ds_rating);
        r.friction_slope = bc.normal_slope;
        r.rating_n = bc.n_rating;
        r.rating_stage.assign(bc.n_rating, 0);
        r.rating_flow.assign(bc.n_rating, 0);
        for (int i = 1; i <= bc.n_rating; ++i) {
            r.rating_stage(i) = static_cast<Real>(bc.rating_stage(i));
            r.rating_flow(i) = static_cast<Real>(bc.rating_flow(i));
        }
    }
    for (int h = 1; h <= u.n_hydro && h <= u.hydro.size(); ++h) {
        const HydroRecord& rec = u.hydro(h);
        // A hydrograph that names no valid reach is passed over. If two name the same end, the
        // later number stays.
        if (rec.reach < 1 || rec.reach > nr) continue;
        if (bool(rec.upstream))
            b.reach(rec.reach).us_hydro_no = h;
        else
            b.reach(rec.reach).ds_hydro_no = h;
    }
    for (int l = 1; l <= u.lat.size(); ++l) {
        const LatHydroRecord& rec = u.lat(l);
        MOD_UN_BND::LateralInflow& li = b.lateral(l);
        if (bool(rec.storage_area)) {
            li.kind = MOD_UN_BND::LAT_STORAGE;
            // For a storage area, first holds the index of the area; for the other kinds it is a
            // section.
            li.first = MOD_DATA.NODE(rec.us_node).kind_index;
            li.conn_slot = rec.conn_slot;
        } else if (bool(rec.uniform)) {
            li.kind = MOD_UN_BND::LAT_UNIFORM;
            li.first = section_if_any(rec.us_node);
            li.last = section_if_any(rec.end_node);
            li.total_length = static_cast<Real>(rec.total_length);
        } else {
            li.kind = MOD_UN_BND::LAT_POINT;
            li.first = section_if_any(rec.us_node);
        }
    }
    const auto& gpt = u.ground_pt;
    for (int g = 1; g <= u.ground.size(); ++g) {
        const GroundRecord& rec = u.ground(g);
        MOD_UN_BND::GroundwaterLink& link = b.groundwater(g);
        link.thickness = rec.conductance_den;
        link.rate = rec.conductance_num;
        link.first_section = section_if_any(cross_section_node(rec.first_index));
        link.last_section = section_if_any(cross_section_node(rec.last_index));
        // The connection report names the link by the river and station of its first
        // section (the job set-up leaves the records without a node in an unsteady run).
        for (TovSet* set : {&MOD_TOV_BEST.cur, &MOD_TOV_BEST.best, &MOD_TOV_BEST.prev})
            if (g <= set->ground.size()) set->ground(g).node = cross_section_node(rec.first_index);
    }
    // The table of the records goes by node and that of the solver by section, so each node is
    // translated, and nodes without a valid section are left out.
    for (int node = 1; node <= gpt.size(); ++node) {
        const int p = section_if_any(node);
        if (gpt(node) > 0 && p >= 1 && p <= b.gw_link.size()) b.gw_link(p) = gpt(node);
    }
}

} // namespace

void UN_BND_FILL(R4 T) {
    const ModUnData& u = MOD_UN_DATA;
    auto& b = MOD_UN_BND::store();
    // Only the sizes are compared, so a change inside the records that keeps every count does not
    // cause a new layout.
    if (b.reach.size() != u.reach_bc.size() || b.hydro.size() != u.n_hydro ||
        b.lateral.size() != u.lat.size() || b.groundwater.size() != u.ground.size() ||
        b.gw_link.size() != MOD_CXS::store().NXS)
        un_bnd_layout();
    for (int h = 1; h <= b.hydro.size(); ++h) {
        const HydroRecord& rec = u.hydro(h);
        MOD_UN_BND::HydroBoundary& hb = b.hydro(h);
        hb.stage = rec.cur_stage;
        hb.flow = rec.cur_flow;
        // On only while the stage alone applies. Once HYDRO_UPDATE has switched the record to flow
        // this turns off, and extra_row below follows it.
        hb.stage_switch = bool(rec.apply_stage) && !bool(rec.apply_flow);
    }
    // An upstream boundary row that sets a stage (of a storage area, or of a hydrograph while
    // it applies its stage) has no term in the flow of the reach's first section, the row's
    // diagonal: the next row (the area's continuity row, or the first pair's) is added to it.
    for (int j = 1; j <= b.reach.size(); ++j) {
        MOD_UN_BND::ReachBoundary& r = b.reach(j);
        // Reads the stage switches set in the loop above, so that loop has to come first. The
        // number is checked because a reach end may have no hydrograph.
        const bool stage_hydro = bool(r.us_hydro) && r.us_hydro_no >= 1 &&
                                 r.us_hydro_no <= b.hydro.size() &&
                                 bool(b.hydro(r.us_hydro_no).stage_switch);
        r.extra_row = bool(r.us_storage) || stage_hydro;
    }
    for (int l = 1; l <= b.lateral.size(); ++l) {
        const LatHydroRecord& rec = u.lat(l);
        MOD_UN_BND::LateralInflow& li = b.lateral(l);
        if (bool(rec.hydro_switch)) {
            li.active = true;
            li.flow = rec.cur_flow;
        } else {
            // an ungaged inflow flows once the estimation has given it a series
            const auto& g = US_UNGAGED::data();
            // Stays inactive with zero flow until the estimate for this inflow is active.
            li.active = l <= g.lateral.size() && g.lateral(l).active;
            li.flow = li.active ? ungaged_flow(l, T) : 0;
        }
    }
    for (int g = 1; g <= b.groundwater.size(); ++g) b.groundwater(g).level = u.ground(g).level;
}

// The series must come first, since the fill copies their current values. Before time 0 the first
// call changes nothing and the fill passes on the values held so far.
void BOUNDARY_UPDATE(R4 T) {
    HYDRO_UPDATE(T);
    UN_BND_FILL(T);
}
