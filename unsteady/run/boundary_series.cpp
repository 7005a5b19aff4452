#include "unsteady/run/boundary_series.hpp"

#include "output/hdf_write.hpp"
#include "shell/model/mod_data.hpp"
#include "unsteady/run/un_settings.hpp"

#include <algorithm>

namespace {

constexpr int LOOKBACK_GROWTH = 50;

bool missing(R8 opening) {
    return opening >= 1.0e38;
}

// The first-guess repositioning of a series at T: exact for equally spaced series from time 0,
// then corrected in either direction.
int series_cursor_restart(const Vec1<R8>& time, int n, R4 T) {
    if (n < 2) return 2;
    if (T <= R4(time(2))) return 2;
    if (T >= R4(time(n))) return n;
    const R4 spacing = R4(time(2)) - R4(time(1));
    int j = 2;
    if (spacing > 0) {
        const R8 guess = R8(T) / spacing;
        j = guess >= n ? n : static_cast<int>(guess);
    }
    j = std::clamp(j, 2, n);
    while (T > R4(time(j)) && j < n) ++j;
    while (T <= R4(time(j - 1)) && j > 2) --j;
    return j;
}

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
    if (bool(f.sw_flow_then_fraction) || bool(f.sw_flow))
        f.cur_flow = series_value(u.old_river_1, u.old_river_3, f.n, f.cursor, T);
    if (bool(f.sw_flow_then_fraction) || bool(f.sw_fraction))
        f.cur_fraction = series_value(u.old_river_1, u.old_river_2, f.n, f.cursor, T);
}

} // namespace

int series_cursor_forward(const Vec1<R8>& time, int n, int cursor, R4 T) {
    if (n < 2) return cursor;
    int j = std::clamp(cursor, 2, n);
    if (T > R4(time(j)) && j < n) ++j;
    while (T > R4(time(j)) && j < n) ++j;
    return j;
}

R4 series_value(const Vec1<R8>& time, const Vec1<R8>& value, int n, int j, R4 T) {
    if (n <= 0) return 0;
    if (n == 1) return R4(value(1));
    const R4 t1 = R4(time(j - 1)), t2 = R4(time(j));
    const R4 y1 = R4(value(j - 1)), y2 = R4(value(j));
    if (t1 == t2) return (y1 + y2) / 2;
    return y1 + (y2 - y1) * (T - t1) / (t2 - t1);
}

void GATE_TIME_INTRPT(GateBoundaryRecord& gate, R4 T) {
    if (gate.n <= 0) {
        gate.cur_opening = UNSET;
        return;
    }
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
    if (T < 0) return;
    ModUnData& u = MOD_UN_DATA;
    for (int i = 1; i <= u.hydro.size(); ++i) {
        HydroRecord& h = u.hydro(i);
        h.cursor = series_cursor_forward(h.time, h.n, h.cursor, T);
        hydro_values(h, true, T);
        if (bool(h.sw_stage_flow) && T > h.switch_time) {
            h.apply_stage = false;
            h.apply_flow = true;
        }
    }
    for (int i = 1; i <= u.kib.size(); ++i) {
        HydroRecord& h = u.kib(i);
        h.cursor = series_cursor_forward(h.time, h.n, h.cursor, T);
        hydro_values(h, false, T);
        if (bool(h.sw_stage_with_flow) && T > h.switch_time) {
            h.apply_stage = false;
            h.apply_flow = true;
        }
    }
    for (int i = 1; i <= u.lat.size(); ++i) {
        LatHydroRecord& l = u.lat(i);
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
        if (bool(f.sw_flow_then_fraction)) {
            f.apply_flow = T <= f.switch_time;
            f.apply_fraction = T > f.switch_time;
        }
    }
}

void TIME_RESTART(R8 T8, R4 T) {
    HYDRO_RESTART(T);
    if (bool(MOD_UN_SETTINGS::store().hdf5_output)) HDF_RESTART(MOD_DATA.job, T8);
}

void LOOKBACK_UPDATE(R8 T8, const std::function<R8(int)>& current_value) {
    ModUnData& u = MOD_UN_DATA;
    const int capacity = static_cast<int>(u.lookback_time.size());
    int& count = u.lookback_count;
    bool grow = false;
    if (count >= capacity && capacity > 0) {
        // Full: the oldest entry drops out once it lies a whole look-back duration back.
        grow = !(T8 - u.lookback_time(capacity) >= u.lookback_duration);
    } else if (capacity == 0) {
        grow = true;
    }
    const int nvar = static_cast<int>(u.lookback_var.size());
    if (grow) {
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
    if (count < now) ++count;
    auto push = [count](Vec1<R8>& v, R8 x) {
        for (int k = count; k >= 2; --k) v(k) = v(k - 1);
        v(1) = x;
    };
    push(u.lookback_time, T8);
    for (int i = 1; i <= nvar; ++i) {
        Vec1<R8>& v = u.lookback_var(i).value;
        if (v.size() < count) {
            const Vec1<R8> values = v;
            MOD_LOOKBACK_VAR_VAL_ALLOC(i, now);
            for (int k = 1; k <= values.size(); ++k) v(k) = values(k);
        }
        push(v, current_value(i));
    }
}
