#include "unsteady/model/structure_state.hpp"

#include "runtime/endian.hpp"

#include <type_traits>

rt::ModuleStore<MOD_UN_STRUCT::Store> MOD_UN_STRUCT::store;

namespace {

// Every field of the breach record with its byte offset in the record's file image. The
// restart reader moves the start (4), threshold (24) and formation-end (36) times by the last
// update time (120) of a breach that had started (564).
template <class B, class F> void breach_fields(B& b, F&& f) {
    f(0, b.node);
    f(4, b.start_time);
    f(8, b.station);
    f(12, b.start_value);
    f(16, b.formation_time);
    f(20, b.trigger_stage);
    f(24, b.exceed_start);
    f(28, b.duration_stage);
    f(32, b.duration_hours);
    f(36, b.formation_end);
    f(40, b.top_elevation);
    f(44, b.final_bottom);
    f(48, b.final_width);
    f(52, b.left_slope);
    f(56, b.right_slope);
    f(60, b.vertical_rate);
    f(64, b.horizontal_rate);
    f(68, b.bottom);
    f(72, b.width);
    f(76, b.slope_left);
    f(80, b.slope_right);
    f(84, b.piping_elevation);
    f(88, b.pipe_top);
    f(92, b.slope_rate_left);
    f(96, b.slope_rate_right);
    f(100, b.repair_delay);
    f(104, b.repair_duration);
    f(108, b.repair_elevation);
    f(112, b.repair_start);
    f(116, b.repair_end);
    f(120, b.last_time);
    f(124, b.repair_bottom);
    f(128, b.work_station);
    f(132, b.work_bottom);
    f(136, b.weight);
    f(140, b.n_curve);
    for (int p = 1; p <= BREACH_CURVE_MAX; ++p) {
        f(144 + 4 * std::size_t(p - 1), b.curve_time(p));
        f(344 + 4 * std::size_t(p - 1), b.curve_fraction(p));
    }
    f(544, b.point_1);
    f(548, b.point_2);
    f(552, b.structure_type);
    f(556, b.point_other);
    f(560, b.progression);
    f(564, b.started);
    f(568, b.repair);
    f(572, b.piping);
    f(576, b.by_stage);
    f(580, b.by_duration);
    f(584, b.by_time);
    f(588, b.immediate);
    f(592, b.exceeding);
    f(596, b.complete);
    f(600, b.piping_now);
    f(604, b.repair_started);
    f(608, b.repair_complete);
}

} // namespace

void breach_record_encode(const LeveeBreachRecord& b, unsigned char* bytes) {
    breach_fields(b, [&](std::size_t at, const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, R4>)
            rt::put_f32le(bytes + at, v);
        else if constexpr (std::is_same_v<T, L4>)
            rt::put_i32le(bytes + at, v.word);
        else
            rt::put_i32le(bytes + at, v);
    });
}

void breach_record_decode(const unsigned char* bytes, LeveeBreachRecord& b) {
    breach_fields(b, [&](std::size_t at, auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, R4>)
            v = rt::get_f32le(bytes + at);
        else if constexpr (std::is_same_v<T, L4>)
            v.word = rt::get_i32le(bytes + at);
        else
            v = rt::get_i32le(bytes + at);
    });
}
