/*
 * Converts structure records of kinds 1 to 5 to and from fixed little-endian images of 4-byte
 * words, and checks such images for impossible values. Except for the plain array of kind 4, each
 * kind has one template that pairs word numbers with fields. Encoding runs it with Put, decoding
 * with Get and the check for bad reals with FindBadReal, so the three cannot disagree about the
 * layout. A few identifying words are written outside these lists and are not read back. The count
 * check reads its words directly and must follow any renumbering.
 */
#include "unsteady/model/result_images.hpp"

#include "runtime/endian.hpp"
#include "shell/model/structure_records.hpp"
#include "unsteady/model/restart_file.hpp"

#include <algorithm>
#include <type_traits>

namespace {

// Puts field v at word w (1-based) of the image, and reads it back.
struct Put {
    // Not owned and not bounds-checked: the caller supplies the kind's full size, for example 240
    // bytes for kind 2, whose word 60 fills bytes 236 to 239.
    unsigned char* bytes;
    template <class T> void operator()(int w, const T& v) const {
        unsigned char* p = bytes + 4 * std::size_t(w - 1);
        // Tested first because L4 is a class holding a word: it would fail the integral test and
        // end in the branch for reals.
        if constexpr (std::is_same_v<T, L4>)
            rt::put_i32le(p, v.word);
        else if constexpr (std::is_integral_v<T>)
            rt::put_i32le(p, v);
        else
            rt::put_f32le(p, static_cast<float>(v));
    }
};
struct Get {
    const unsigned char* bytes;
    // Reals come back from 4-byte floats, so an 8-byte field regains only float precision after a
    // round trip.
    template <class T> void operator()(int w, T& v) const {
        const unsigned char* p = bytes + 4 * std::size_t(w - 1);
        if constexpr (std::is_same_v<T, L4>)
            v.word = rt::get_i32le(p);
        else if constexpr (std::is_integral_v<T>)
            v = rt::get_i32le(p);
        else
            v = static_cast<T>(rt::get_f32le(p));
    }
};

// R deduces as const when encoding and as non-const when decoding, which lets one list serve both
// directions.
template <class R, class F> void summary_words(R& r, F&& f) {
    f(1, r.hw_stage);
    f(2, r.tw_stage);
    f(3, r.total_flow);
    f(4, r.value_4);
}

// Words 41-47: the breach values of an inline or lateral record.
template <class R, class F> void breach_words(R& r, F&& f) {
    f(41, r.breach_1);
    f(42, r.piping);
    for (int k = 1; k <= 3; ++k) f(42 + k, r.breach_2_4(k));
    f(46, r.piping_flow);
    f(47, r.breach_state);
}

template <class R, class F> void inline_words(R& r, F&& f) {
    // Group g holds its flow in word 2g-1 and its opening in word 2g, so group 3 uses words 5 and
    // 6; level_word relies on this parity.
    for (int k = 1; k <= 40; ++k) f(k, r.gate(k));
    breach_words(r, f);
    f(48, r.total_flow);
    f(49, r.weir_flow);
    f(50, r.hw_stage);
    f(51, r.tw_stage);
    f(52, r.n_gate);
    f(53, r.breach_active);
    f(54, r.gate_flow);
    f(55, r.extra_stage_1);
    f(56, r.extra_stage_2);
    f(57, r.weir_submergence);
    f(58, r.trailing_length);
    f(59, r.trailing);
}

template <class R, class F> void lateral_words(R& r, F&& f) {
    for (int k = 1; k <= 40; ++k) f(k, r.gate(k));
    breach_words(r, f);
    f(48, r.total_flow);
    for (int k = 1; k <= 4; ++k) f(48 + k, r.flow_hw_tw(k));
    f(53, r.weir_flow);
    f(54, r.gate_flow);
    f(55, r.culvert_flow);
    for (int k = 1; k <= 10; ++k) f(55 + k, r.culvert(k));
    f(66, r.rating_flow);
    f(67, r.routing_flow);
    for (int k = 1; k <= 4; ++k) f(67 + k, r.stage_hw_tw(k));
    f(72, r.tw_stage_copy);
    f(73, r.n_gate);
    f(74, r.breach_active);
    for (int k = 1; k <= 100; ++k) f(74 + k, r.hw_flow_1(k));
    f(175, r.gate_flow_rules);
    f(176, r.hw_derivative);
    f(177, r.tw_derivative);
    f(178, r.weir_submergence);
    // Four consecutive blocks of 100 words, starting at 179, 279, 379 and 479, are visited in turn
    // for each k, so the visiting order here is not the byte order.
    for (int k = 1; k <= 100; ++k) {
        f(178 + k, r.hw_flow(k));
        f(278 + k, r.tw_flow(k));
        f(378 + k, r.hw_stage(k));
        f(478 + k, r.tw_stage(k));
    }
    f(579, r.last);
}

template <class R, class F> void pump_words(R& r, F&& f) {
    f(1, r.total_flow);
    f(2, r.us_stage);
    f(3, r.ds_stage);
    f(4, r.ds_stage_used);
    for (int k = 1; k <= 10; ++k) f(4 + k, r.group_flow(k));
    f(15, r.int_15);
    f(16, r.n_group);
    for (int k = 1; k <= 10; ++k) f(16 + k, r.on(k));
}

// The words of a record of kind 1, 2, 3 or 5 that hold a stage or a gate opening (a gate
// group's words are its flow, then its opening): they lie within RESTART_SIZE_LIMIT, as a gate
// group's and a breach's reals do. The others are flows, their derivatives and the structure's
// own values, and a storage area's record holds its volumes.
bool level_word(int kind, int w) {
    // These numbers repeat positions from the field lists above; moving a stage or an opening
    // there means changing it here too.
    switch (kind) {
    case 1:
        return w == 1 || w == 2;
    case 2:
        return (w <= 40 && w % 2 == 0) || w == 50 || w == 51 || w == 55 || w == 56;
    case 3:
        return (w <= 40 && w % 2 == 0) || (w >= 68 && w <= 72) || (w >= 379 && w <= 578);
    case 5:
        return w >= 2 && w <= 4;
    default:
        return false;
    }
}

// Looks at every real of an image (by the record's own list of fields) for one no run writes.
struct FindBadReal {
    int kind;
    const unsigned char* bytes;
    double limit;
    // A reference, so that the const call operator can still record its finding in the caller's
    // variable.
    long& bad;
    template <class T> void operator()(int w, const T&) const {
        // The field serves only for its type, which tells whether the word is a real; the value
        // tested comes from the bytes.
        if constexpr (std::is_floating_point_v<T>) {
            const long at = 4L * (w - 1);
            // With a limit of 1.0e9, a gate flow of 2.0e6 in word 1 of kind 2 passes, but the same
            // number as an opening in word 2 is reported.
            const double most = level_word(kind, w) ? std::min(limit, RESTART_SIZE_LIMIT) : limit;
            // Keeps the first hit in visiting order, which in a lateral record need not be the
            // lowest offset: word 279 is visited before word 180.
            if (bad < 0 && restart_real_unwritten(rt::get_f32le(bytes + at), most)) bad = at;
        }
    }
};

} // namespace

void summary_record_encode(const TovSummary& r, bool observed, bool extrapolated,
                           unsigned char* bytes) {
    const Put put{bytes};
    summary_words(r, put);
    put(5, r.node_type);
    put(6, r.node);
    put(7, r.kind_ordinal);
    put(8, L4(observed));
    put(9, L4(extrapolated));
}
void summary_record_decode(const unsigned char* bytes, TovSummary& r) {
    // Words 5 to 9 are not read, so the node and kind fields of r keep what they held.
    summary_words(r, Get{bytes});
}

void inline_record_encode(const TovInline& r, unsigned char* bytes) {
    inline_words(r, Put{bytes});
    // Outside the shared list, so decoding leaves the ib_number of r as it was.
    Put{bytes}(60, r.ib_number);
}
void inline_record_decode(const unsigned char* bytes, TovInline& r) {
    inline_words(r, Get{bytes});
}

void lateral_record_encode(const TovLateral& r, unsigned char* bytes) {
    lateral_words(r, Put{bytes});
    Put{bytes}(580, r.ib_number);
}
void lateral_record_decode(const unsigned char* bytes, TovLateral& r) {
    lateral_words(r, Get{bytes});
}

void store_record_encode(const TovStore& r, unsigned char* bytes) {
    // 246 words of 4 bytes make the 984 bytes of a kind 4 record.
    for (int k = 1; k <= 246; ++k) Put{bytes}(k, r.v(k));
}
void store_record_decode(const unsigned char* bytes, TovStore& r) {
    for (int k = 1; k <= 246; ++k) Get{bytes}(k, r.v(k));
}

void pump_record_encode(const TovPump& r, unsigned char* bytes) {
    pump_words(r, Put{bytes});
}
void pump_record_decode(const unsigned char* bytes, TovPump& r) {
    pump_words(r, Get{bytes});
}

// Returns the byte offset, from 0, of the real found, or -1 if there is none. Kinds other than 1
// to 5 also give -1, without being examined.
long result_record_bad_real(int kind, const unsigned char* bytes, double limit) {
    long bad = -1;
    const FindBadReal f{kind, bytes, limit, bad};
    switch (kind) {
    case 1: {
        // A blank record that only lends its field types to the list.
        TovSummary r;
        summary_words(r, f);
        break;
    }
    case 2: {
        TovInline r;
        inline_words(r, f);
        break;
    }
    case 3: {
        TovLateral r;
        lateral_words(r, f);
        break;
    }
    case 4: {
        TovStore r;
        for (int k = 1; k <= r.v.size(); ++k) f(k, r.v(k));
        break;
    }
    case 5: {
        TovPump r;
        pump_words(r, f);
        break;
    }
    default:
        break;
    }
    return bad;
}

// Returns the byte offset of the first count out of range, or -1, which is also the answer for
// kinds without a count.
long result_record_bad_count(int kind, const unsigned char* bytes) {
    // The word of the count and its largest value.
    int word = 0, most = 0;
    if (kind == 2) word = 52, most = GATE_GROUPS_MAX;
    if (kind == 3) word = 73, most = GATE_GROUPS_MAX;
    if (kind == 5) word = 16, most = PUMP_GROUPS_MAX;
    if (word == 0) return -1;
    const long at = 4L * (word - 1);
    const std::int32_t n = rt::get_i32le(bytes + at);
    // Must come before the loop below, which takes n as its bound: a damaged count would lead it
    // beyond the record.
    if (n < 0 || n > most) return at;
    // A pump station's groups each count the pumps they run (the "PUMPS ON" series).
    if (kind == 5)
        for (int g = 1; g <= n; ++g) {
            // Group g's count is in word 16 + g, so group 1 is read at byte 64. Slots after the
            // first n groups are not checked.
            const long on = 4L * (word + g - 1);
            const std::int32_t pumps = rt::get_i32le(bytes + on);
            if (pumps < 0 || pumps > PUMPS_PER_GROUP_MAX) return on;
        }
    return -1;
}
