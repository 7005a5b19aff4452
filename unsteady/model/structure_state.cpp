/*
 * Turns gate-group, levee-breach and navigation-dam records into fixed-size images of 4-byte words
 * and back, and checks such images for values a run could not use. Each record's layout is held in
 * templates that hand every field and its byte offset to a visitor. Writing, reading and the
 * search for bad reals run through these same lists, so they cannot disagree about an offset. The
 * index check works on offsets of its own, which must be changed together with the lists. A decode
 * fills a record that the caller already owns, and for gates and dams it touches the control state
 * alone.
 */
#include "unsteady/model/structure_state.hpp"

#include "runtime/endian.hpp"
#include "unsteady/model/restart_file.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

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
    // Two tables of 50 reals lie end to end: times from byte 144, fractions from 344. Point 50
    // falls at 340 and 540, so the second table ends exactly where point_1 begins at 544. Changing
    // BREACH_CURVE_MAX would make the tables overlap their neighbours or leave a gap.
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

// The gate group's image: identity, the run's state, then its main control values.
template <class G, class F> void gate_identity_fields(G& g, F&& f) {
    f(0, g.structure_node);
    f(4, g.group_in_structure);
    f(8, g.structure_type);
}
// Kept apart from the identity and input lists because decoding runs this list alone. A field
// moved here from the input list would start to be overwritten on a restart.
template <class G, class F> void gate_state_fields(G& g, F&& f) {
    f(12, g.opening);
    f(16, g.opening_prev);
    f(20, g.desired_opening);
    f(24, g.target_flow);
    f(28, g.flow_target_work);
    f(32, g.opening_set);
    f(36, g.moving);
    f(40, g.target_on);
    f(44, g.target_mode);
    f(48, g.elevation_this_step);
    f(52, g.rule_flow);
    f(56, g.rule_flow_touched);
    f(60, g.rule_flow_on);
    f(64, g.rule_flow_off);
    f(68, g.rule_opening);
    f(72, g.rule_opening_set);
}
template <class G, class F> void gate_input_fields(G& g, F&& f) {
    f(76, g.time_series);
    f(80, g.series);
    f(84, g.elevation_control);
    f(88, g.open_level);
    f(92, g.close_level);
    f(96, g.open_difference);
    f(100, g.close_difference);
    f(104, g.opening_rate);
    f(108, g.closing_rate);
    f(112, g.max_opening);
    f(116, g.min_opening);
    f(120, g.control_node);
    f(124, g.second_node);
    f(128, g.difference_mode);
    f(132, g.flow_tolerance);
}

// The navigation dam's image: identity, its values as read, then its control state.
template <class D, class F> void nav_identity_fields(D& d, F&& f) {
    f(0, d.node);
    f(4, d.n_control);
    f(8, d.n_curve);
}
template <class D, class F> void nav_input_fields(D& d, F&& f) {
    for (int k = 1; k <= 3; ++k) f(12 + 4 * std::size_t(k - 1), d.value(k));
    f(24, d.switch_1);
    f(28, d.switch_2);
    f(32, d.further(1));
    f(36, d.further(2));
    f(40, d.n_list);
    for (int k = 1; k <= NAV_LIST_MAX; ++k) f(44 + 4 * std::size_t(k - 1), d.list(k));
    f(56, d.attach_value(1));
    f(60, d.attach_value(2));
    for (int k = 1; k <= NAV_CURVE_MAX; ++k) {
        const std::size_t at = 4 * std::size_t(k - 1);
        f(64 + at, d.curve_flow(k));
        f(144 + at, d.curve_upper(k));
        f(224 + at, d.curve_lower(k));
    }
    // A set takes 64 bytes: its code, nine reals, then six. Set 2 starts at 368 and its last real
    // is at 428; set 3 ends at 496, where single_control follows, so a fourth entry must not be
    // visited. The size test covers a dam with fewer entries, whose remaining sets are skipped.
    for (int e = 1; e <= NAV_SETS_MAX && e <= d.control.size(); ++e) {
        const std::size_t at = 304 + 64 * std::size_t(e - 1);
        f(at, d.control(e).code);
        for (int k = 1; k <= 9; ++k) f(at + 4 * std::size_t(k), d.control(e).a(k));
        for (int k = 1; k <= 6; ++k) f(at + 40 + 4 * std::size_t(k - 1), d.control(e).b(k));
    }
    f(496, d.single_control);
    f(500, d.attached);
    for (int k = 1; k <= NAV_LIST_MAX; ++k) f(504 + 4 * std::size_t(k - 1), d.list_point(k));
}
template <class D, class F> void nav_state_fields(D& d, F&& f) {
    f(520, d.max_setting);
    f(524, d.min_setting);
    f(528, d.setting);
    f(532, d.raise_target);
    f(536, d.lower_target);
    f(540, d.target_flow);
    f(544, d.reserve_min);
    f(548, d.reserve_max);
    f(552, d.opening_step_setting);
    f(556, d.closing_step_setting);
    f(560, d.start_setting);
    f(564, d.pool_stage);
    f(568, d.pool_inflow);
    f(572, d.hinge_stage_decision);
    f(576, d.hinge_flow_decision);
    f(580, d.pool_stage_decision);
    f(584, d.pool_inflow_decision);
    f(588, d.flow_tolerance);
    f(592, d.decision_interval);
    f(596, d.check_interval);
    f(600, d.search_time);
    f(604, d.pool_limit_stage);
    f(608, d.hinge_node);
    f(612, d.n_sets);
    f(616, d.n_hinge_points);
    // Bytes 620 to 631 belong to no field; the list goes on at 632.
    f(632, d.next_decision);
    f(636, d.next_check);
    for (int k = 1; k <= NAV_POINTS_MAX; ++k) f(640 + 4 * std::size_t(k - 1), d.hinge_points(k));
    // The order of this list is the file layout, as offsets are only counted up from 720: raise,
    // the fourth, is at 732 and second_set, the seventeenth, at 784. A new flag belongs at the
    // end, since one put in the middle would shift all those after it in existing files.
    std::size_t at = 720;
    for (auto* l : {&d.pool_mode, &d.scheduled, &d.checks, &d.raise, &d.lower, &d.raise_search,
                    &d.lower_search, &d.decision, &d.min_in_reserve, &d.max_in_reserve,
                    &d.kept_raise, &d.kept_lower, &d.kept_decision, &d.pool_limit, &d.init_request,
                    &d.initialised, &d.second_set}) {
        f(at, *l);
        at += 4;
    }
}

// Writes and reads one field of an image: 4-byte reals, logical words and integers.
struct PutField {
    // The field's type picks the encoding at compile time. Whatever is neither R4 nor L4 goes out
    // as a 4-byte integer, so a field of another kind needs its own branch here and in GetField. A
    // logical is stored as its raw word.
    unsigned char* bytes;
    template <class T> void operator()(std::size_t at, const T& v) const {
        if constexpr (std::is_same_v<T, R4>)
            rt::put_f32le(bytes + at, v);
        else if constexpr (std::is_same_v<T, L4>)
            rt::put_i32le(bytes + at, v.word);
        else
            rt::put_i32le(bytes + at, v);
    }
};
struct GetField {
    const unsigned char* bytes;
    template <class T> void operator()(std::size_t at, T& v) const {
        if constexpr (std::is_same_v<T, R4>)
            v = rt::get_f32le(bytes + at);
        else if constexpr (std::is_same_v<T, L4>)
            v.word = rt::get_i32le(bytes + at);
        else
            v = rt::get_i32le(bytes + at);
    }
};

// Looks at every real of an image (by the record's own list of fields) for one no run writes.
struct FindBadReal {
    // The record's own value is ignored; its type only tells which offsets hold reals. The result
    // is a reference because the call operator is const, and the test for a negative value keeps
    // the first hit in listing order.
    const unsigned char* bytes;
    double limit;
    long& bad;
    template <class T> void operator()(std::size_t at, const T&) const {
        if constexpr (std::is_same_v<T, R4>) {
            if (bad < 0 && restart_real_unwritten(rt::get_f32le(bytes + at), limit)) bad = long(at);
        }
    }
};

} // namespace

void gate_record_encode(const GateGroupRecord& g, unsigned char* bytes) {
    // The caller's buffer must hold GATE_RECORD_BYTES. The three lists together then cover every
    // word of it, 0 to 132.
    std::fill(bytes, bytes + GATE_RECORD_BYTES, static_cast<unsigned char>(0));
    gate_identity_fields(g, PutField{bytes});
    gate_state_fields(g, PutField{bytes});
    gate_input_fields(g, PutField{bytes});
}
void gate_record_decode(const unsigned char* bytes, GateGroupRecord& g) {
    // The record must already carry its identity and control values. Fields found in no list, such
    // as weight, reverse and the control points, also keep what they had.
    gate_state_fields(g, GetField{bytes});
}
void gate_record_identity(const unsigned char* bytes, int& node, int& group) {
    GateGroupRecord g;
    // Read into a scratch record, so the owner of an image can be found before any live record is
    // changed.
    gate_identity_fields(g, GetField{bytes});
    node = g.structure_node;
    group = g.group_in_structure;
}

void nav_dam_record_encode(const NavDamRecord& d, unsigned char* bytes) {
    // The clearing matters here: bytes 620 to 631, those from 788 on, and the sets a dam does not
    // have are written by no field and would otherwise keep the buffer's earlier contents.
    std::fill(bytes, bytes + NAV_DAM_RECORD_BYTES, static_cast<unsigned char>(0));
    nav_identity_fields(d, PutField{bytes});
    nav_input_fields(d, PutField{bytes});
    nav_state_fields(d, PutField{bytes});
}
void nav_dam_record_decode(const unsigned char* bytes, NavDamRecord& d) {
    nav_state_fields(d, GetField{bytes});
}
void nav_dam_record_identity(const unsigned char* bytes, int& node, int& sets) {
    NavDamRecord d;
    nav_identity_fields(d, GetField{bytes});
    node = d.node;
    // This is the count of control entries at byte 4, not the n_sets of the control state at 612.
    sets = d.n_control;
}

void breach_record_encode(const LeveeBreachRecord& b, unsigned char* bytes) {
    // No clearing is needed, as the list covers all 612 bytes without a gap. The clock is not in
    // the list and has to be carried separately.
    breach_fields(b, PutField{bytes});
}

void breach_record_decode(const unsigned char* bytes, LeveeBreachRecord& b) {
    // Unlike the gate and dam decodes, this replaces the flow-data values too, not just the run's
    // state; only the clock is left as it was.
    breach_fields(b, GetField{bytes});
}

long structure_record_bad_real(int kind, const unsigned char* bytes, double limit) {
    long bad = -1;
    const FindBadReal f{bytes, limit, bad};
    if (kind == 6) {
        GateGroupRecord g;
        gate_state_fields(g, f);
        gate_input_fields(g, f);
    } else if (kind == 7) {
        LeveeBreachRecord b;
        breach_fields(b, f);
    } else if (kind == 8) {
        NavDamRecord d;
        // A new record has no control entries, and the field list stops at the vector's size.
        // Three blank entries make it visit the reals of all three sets; sets the dam lacks are
        // zero in the image and pass.
        d.control.assign(NAV_SETS_MAX, NavControlEntry{});
        nav_input_fields(d, f);
        nav_state_fields(d, f);
    }
    return bad;
}

long structure_record_bad_index(int kind, const unsigned char* bytes, int nodes, int points) {
    struct Range {
        std::size_t at;
        int low, high;
    };
    // Stays empty for other kinds, a gate group's included, so the answer for them is -1.
    std::vector<Range> ranges;
    if (kind == 7) {
        // Its points are the network's, 0 or -1 where it has none.
        ranges = {{0, 1, nodes},
                  {140, 0, BREACH_CURVE_MAX},
                  {544, -1, points},
                  {548, -1, points},
                  {556, -1, points}};
    } else if (kind == 8) {
        // A hinge-point count of -1 is accepted because it marks a list still to be built. All 20
        // slots are checked whatever the count says.
        ranges = {{608, 0, nodes}, {612, 0, NAV_SETS_MAX}, {616, -1, NAV_POINTS_MAX}};
        for (int k = 1; k <= NAV_POINTS_MAX; ++k)
            ranges.push_back({640 + 4 * std::size_t(k - 1), 0, points});
    }
    // Both ends of a range are allowed: a breach curve count of 50 passes, while 51 returns 140.
    for (const Range& r : ranges) {
        const std::int32_t v = rt::get_i32le(bytes + r.at);
        if (v < r.low || v > r.high) return long(r.at);
    }
    return -1;
}
