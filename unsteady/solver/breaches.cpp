#include "unsteady/solver/breaches.hpp"

#include "shell/constants.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "structures/lateral_structure.hpp"
#include "structures/levee_breach.hpp"
#include "unsteady/model/network_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr R4 NO_PIPE = 3.4e38f;
constexpr Real NO_STAGE = Real(-3.4e38);

// The progression curve: fraction of the breach formed at fraction X of the formation time.
Real curve_at(const LeveeBreachRecord& b, Real x) {
    Fix1<Real, BREACH_CURVE_MAX> t{}, f{};
    for (int p = 1; p <= b.n_curve; ++p) {
        t(p) = b.curve_time(p);
        f(p) = b.curve_fraction(p);
    }
    I4 k = 1;
    Real out = 0;
    ARAY_INT(rt::slice(std::as_const(t), 1, b.n_curve), rt::slice(std::as_const(f), 1, b.n_curve),
             b.n_curve, x, k, out);
    return out;
}

// The breach's clock against a time of HOURS after its start (or after the threshold was
// reached): whether the clock has reached it, and whether it is past it. Within a thousandth of
// the step in force (seconds), or a millionth of the time, both count as at the time, so that a
// time that falls on a step's end in hours (a formation time of 0.1 h reckoned in 4-byte hours, a
// step sliced in sevenths) is met at that step and not one later.
double clock_tolerance(double hours, Real step_in_force_seconds) {
    return std::max(1e-3 * double(step_in_force_seconds),
                    1e-6 * std::fabs(hours) * SECONDS_PER_HOUR);
}
bool clock_reached(const LeveeBreachRecord& b, double hours, Real step_in_force_seconds) {
    return b.clock >= hours * SECONDS_PER_HOUR - clock_tolerance(hours, step_in_force_seconds);
}
bool clock_past(const LeveeBreachRecord& b, double hours, Real step_in_force_seconds) {
    return b.clock > hours * SECONDS_PER_HOUR + clock_tolerance(hours, step_in_force_seconds);
}
// Hours since the breach began.
Real clock_hours(const LeveeBreachRecord& b) {
    return static_cast<Real>(b.clock / SECONDS_PER_HOUR);
}

bool by_curve(const LeveeBreachRecord& b) {
    return bool(b.progression) && b.n_curve >= 1;
}

void final_shape(LeveeBreachRecord& b) {
    b.bottom = b.final_bottom;
    b.width = b.final_width;
    b.piping_now = false;
    b.pipe_top = NO_PIPE;
    b.slope_left = b.left_slope;
    b.slope_right = b.right_slope;
}

bool triggered(Real T, Real step_in_force_seconds, Real Z, LeveeBreachRecord& b) {
    if (bool(b.by_stage) && Z >= b.trigger_stage) {
        b.start_time = static_cast<R4>(T);
        return true;
    }
    if (bool(b.by_duration)) {
        if (!b.exceeding) {
            if (Z >= b.duration_stage) {
                b.exceeding = true;
                b.exceed_start = static_cast<R4>(T);
                b.clock = 0;
            }
        } else if (Z < b.duration_stage) {
            b.exceeding = false;
        } else {
            b.clock += step_in_force_seconds;
            if (clock_reached(b, b.duration_hours, step_in_force_seconds)) {
                b.start_time = static_cast<R4>(T);
                return true;
            }
        }
    }
    return bool(b.by_time) && T >= b.start_time;
}

void start(Real T, LeveeBreachRecord& b) {
    b.started = true;
    b.clock = 0;
    b.width = 0;
    b.formation_end = static_cast<R4>(T + b.formation_time);
    if (bool(b.repair)) {
        b.repair_start = static_cast<R4>(T + b.formation_time + b.repair_delay);
        b.repair_end = b.repair_start + b.repair_duration;
    }
    if (bool(b.piping)) {
        b.piping_now = true;
        b.bottom = b.pipe_top = b.piping_elevation;
        b.slope_left = b.slope_right = NO_PIPE;
    } else {
        b.piping_now = false;
        b.bottom = b.top_elevation;
        b.pipe_top = NO_PIPE;
        b.slope_left = b.left_slope;
        b.slope_right = b.right_slope;
    }
    // Without a formation time the breach is whole as soon as it starts.
    if (bool(b.immediate) || b.formation_time <= 0) {
        b.complete = true;
        final_shape(b);
    }
}

// The pipe grows by L shared between its top and the bottom; it collapses when the room above
// is used up or its top rises above the stage. X: the fraction of the formation time gone.
void grow_pipe(Real X, Real Z, Real L, LeveeBreachRecord& b) {
    const Real U = b.top_elevation - b.pipe_top;
    const Real D = b.bottom - b.final_bottom;
    if (U < D) {
        const Real u = std::min(L / 2, U);
        b.pipe_top = static_cast<R4>(b.pipe_top + u);
        b.bottom = static_cast<R4>(b.bottom - (L - u));
    } else {
        const Real d = std::min(D, L / 2);
        b.bottom = static_cast<R4>(b.bottom - d);
        b.pipe_top = static_cast<R4>(b.pipe_top + (L - d));
    }
    if (!(U < L || b.pipe_top >= b.top_elevation || b.pipe_top > Z)) return;
    b.piping_now = false;
    b.pipe_top = NO_PIPE;
    const Real K =
        by_curve(b) ? (1 - curve_at(b, X)) * b.formation_time : b.formation_time - clock_hours(b);
    if (K > 0) {
        b.slope_left = b.slope_right = 0;
        b.slope_rate_left = static_cast<R4>(b.left_slope / K);
        b.slope_rate_right = static_cast<R4>(b.right_slope / K);
        b.vertical_rate = static_cast<R4>(std::max<Real>(b.bottom - b.final_bottom, 0) / K);
    } else {
        b.slope_left = b.left_slope;
        b.slope_right = b.right_slope;
        b.slope_rate_left = b.slope_rate_right = 0;
    }
}

// The growth over the step in force (seconds) that the clock has just counted.
void grow(Real step_in_force_seconds, Real Z, LeveeBreachRecord& b) {
    Real m = step_in_force_seconds / SECONDS_PER_HOUR;
    const Real x = clock_hours(b) / b.formation_time;
    // By the curve, the growth over the step: after k steps the breach has formed the curve's
    // fraction at k steps, as linear growth has k steps' worth.
    if (by_curve(b)) {
        const Real x1 = static_cast<Real>((b.clock - step_in_force_seconds) / SECONDS_PER_HOUR) /
                        b.formation_time;
        m = (curve_at(b, x) - curve_at(b, x1)) * b.formation_time;
    }
    b.width = static_cast<R4>(b.width + m * b.horizontal_rate);
    const Real L = m * b.vertical_rate;
    if (bool(b.piping_now)) {
        grow_pipe(x, Z, L, b);
    } else {
        b.slope_left =
            static_cast<R4>(std::min<Real>(b.slope_left + m * b.slope_rate_left, b.left_slope));
        b.slope_right =
            static_cast<R4>(std::min<Real>(b.slope_right + m * b.slope_rate_right, b.right_slope));
        b.bottom = static_cast<R4>(b.bottom - L);
    }
    if (clock_reached(b, b.formation_time, step_in_force_seconds)) {
        b.complete = true;
        final_shape(b);
        return;
    }
    b.bottom = std::max(b.bottom, b.final_bottom);
    b.width = std::min(b.width, b.final_width);
    if (!b.piping_now) {
        b.slope_left = std::min(b.slope_left, b.left_slope);
        b.slope_right = std::min(b.slope_right, b.right_slope);
    }
}

// The later move of the bottom, timed by the breach's clock from the formation end plus the
// delay. At its end the bottom stands at the target, raised or lowered (a test of the bottom
// already at or above the target, as for a raise, would end a lowering short of it).
void second_phase(Real step_in_force_seconds, LeveeBreachRecord& b) {
    if (!b.repair || !b.started || bool(b.repair_complete)) return;
    const Real from = b.formation_time + b.repair_delay, to = from + b.repair_duration;
    if (!clock_past(b, from, step_in_force_seconds)) return;
    b.repair_started = true;
    if (clock_reached(b, to, step_in_force_seconds)) {
        b.repair_bottom = b.repair_elevation;
        b.repair_complete = true;
    } else {
        Real z = 0;
        INTRPT(from, to, clock_hours(b), b.final_bottom, b.repair_elevation, z);
        b.repair_bottom = static_cast<R4>(z);
    }
    b.bottom = b.repair_bottom;
}

// The weighted stage of computation point K (a negative K: minus a storage area).
Real point_stage(int k) {
    return k < 0 ? weighted_storage_stage(-k) : weighted_stage(k);
}

Real trigger_stage(const LeveeBreachRecord& b) {
    if (b.point_1 == 0) return NO_STAGE;
    Real z = point_stage(b.point_1);
    if (b.point_2 != 0) z = b.weight * z + (1 - b.weight) * point_stage(b.point_2);
    if (b.point_other != 0) z = std::max(z, point_stage(b.point_other));
    return z;
}

// The breach's shape into the structure's breach data and its per-profile breach record.
void copy_shape(const LeveeBreachRecord& b, BreachOverlay& o) {
    o.on = true;
    o.data.r1 = o.data.r1_copy = b.work_station;
    o.data.r2 = b.start_value;
    o.value(BRV::WIDTH) = b.width;
    o.value(BRV::BOTTOM) = b.bottom;
    o.value(BRV::SLOPE_L) = b.slope_left;
    o.value(BRV::SLOPE_R) = b.slope_right;
    o.value(BRV::TOP_PIPE) = b.pipe_top;
    o.flag(BRV::F_STARTED) = true;
    o.flag(BRV::F_PIPING) = bool(b.piping_now);
    if (o.record < 1 || o.record > MOD_PROFILE.lb.size()) return;
    LbProfRecord& r = MOD_PROFILE.lb(o.record);
    const int p = MOD_DATA.cur_prof;
    for (int k = 1; k <= 5; ++k)
        if (p >= 1 && p <= r.value(k).size()) r.value(k)(p) = o.value(k);
    for (int k = 1; k <= 2; ++k)
        if (p >= 1 && p <= r.flag(k).size()) r.flag(k)(p) = o.flag(k);
}

// The breach's place between the two headwater points that bracket its station (the stage
// there weighted by distance) and the receiving side, whose stage can trigger it too: the
// storage area, or the receiving reach's section nearest the breach.
void place_lateral_breach(const LwRecord& r, LeveeBreachRecord& b) {
    const int n = LWF::hw_n(r);
    if (n == 1) {
        b.point_1 = section_if_any(LWF::hw_node(r, 1));
        b.weight = 1;
    } else if (n >= 2) {
        int e = 2;
        while (e < n && LWF::hw_sta(r, e) < b.work_station) ++e;
        const Real x1 = LWF::hw_sta(r, e - 1), x2 = LWF::hw_sta(r, e);
        const Real f = x2 > x1 ? std::clamp<Real>((b.work_station - x1) / (x2 - x1), 0, 1) : 0;
        b.point_1 = section_if_any(LWF::hw_node(r, e - 1));
        b.point_2 = section_if_any(LWF::hw_node(r, e));
        b.weight = static_cast<R4>(1 - f);
    }
    if (LWF::storage_tailwater(r) && r.F.storage >= 1) {
        b.point_other = -r.F.storage;
    } else if (LWF::tailwater_reach(r) && LWF::tw_n(r) >= 1) {
        int best = 1;
        for (int k = 2; k <= LWF::tw_n(r); ++k)
            if (std::abs(LWF::tw_sta(r, k) - b.work_station) <
                std::abs(LWF::tw_sta(r, best) - b.work_station))
                best = k;
        b.point_other = section_if_any(LWF::tw_node(r, best));
    }
}

void structure_breach(Real T, Real step_in_force_seconds, BreachOverlay& o, LeveeBreachRecord& b) {
    // No breach starts in the first step of a run; one a hotstart brought in goes on growing in
    // it (or counting its time above the threshold), as it would have in the run that wrote the
    // file.
    if (!(T > 0) && !(T == 0 && (bool(b.started) || bool(b.exceeding)))) return;
    LEVEE_CON(T, step_in_force_seconds, trigger_stage(b), b);
    if (bool(b.started)) copy_shape(b, o);
}

} // namespace

void LEVEE_CON(Real T, Real step_in_force_seconds, Real Z, LeveeBreachRecord& b) {
    // Once a step or slice: its iterations call with its time to the last bit, the next comes
    // at least a slice later. (Half the step in force was taken as the same time, and a whole
    // step after the slices of a redone one then left the breach standing still.)
    const Real same = 4 * std::numeric_limits<Real>::epsilon() * std::max(Real(1), std::fabs(T));
    if (T <= b.last_time + same) return;
    b.last_time = static_cast<R4>(T);
    if (!b.started && !b.complete) {
        if (triggered(T, step_in_force_seconds, Z, b)) start(T, b);
    } else if (bool(b.started)) {
        b.clock += step_in_force_seconds;
        if (!b.complete) grow(step_in_force_seconds, Z, b);
    }
    second_phase(step_in_force_seconds, b);
}

void LEVEE_CON_I(Real T, Real step_in_force_seconds, IwRecord& rec, LeveeBreachRecord& b) {
    // The higher of the stages at the sections before and after the structure (the network's
    // node map gives a structure the section before it).
    if (b.point_1 == 0 && b.point_other == 0) {
        b.point_1 = section_if_any(b.node);
        b.point_2 = 0;
        b.weight = 1;
        b.point_other = b.point_1 > 0 ? b.point_1 + 1 : 0;
    }
    structure_breach(T, step_in_force_seconds, rec.F.breach, b);
}

void LEVEE_CON_L(Real T, Real step_in_force_seconds, LwRecord& rec, LeveeBreachRecord& b) {
    if (b.point_1 == 0) place_lateral_breach(rec, b);
    structure_breach(T, step_in_force_seconds, rec.F.breach, b);
}

LeveeBreachRecord* breach_of_node(int node) {
    auto& st = MOD_UN_STRUCT::store();
    for (int i = 1; i <= st.breach.size(); ++i)
        if (st.breach(i).node == node) return &st.breach(i);
    return nullptr;
}
