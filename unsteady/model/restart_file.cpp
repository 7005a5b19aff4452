/*
 * Turns a restart image into the bytes of a restart file and back, and checks what was read.
 * Encoding and decoding walk the same items in the same order, with no markers between them, so a
 * change to one needs the same change in the other. Decoding guards only the length and the
 * counts; the version, the model sizes and the values have checks of their own. Two further
 * functions move the times in stored records to a new run's time base, and writing replaces the
 * whole file.
 */
#include "unsteady/model/restart_file.hpp"

#include "input/read_frame.hpp"
#include "runtime/endian.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "unsteady/model/result_images.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Grows a byte buffer item by item, without padding, so the file does not depend on how a struct
// is laid out in memory. Numbers go in little-endian whatever the machine.
struct Out {
    std::vector<unsigned char> b;
    void i4(std::int32_t v) {
        const std::size_t at = b.size();
        b.resize(at + 4);
        rt::put_i32le(&b[at], v);
    }
    void r4(R4 v) {
        const std::size_t at = b.size();
        b.resize(at + 4);
        rt::put_f32le(&b[at], v);
    }
    void r8(R8 v) {
        const std::size_t at = b.size();
        b.resize(at + 8);
        rt::put_f64le(&b[at], v);
    }
    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        b.insert(b.end(), c, c + n);
    }
};

// Walks over bytes it does not own, which must outlive it. A number read past the end sets
// short_file and gives 0, so a caller may read several items and test the flag once afterwards.
struct In {
    const std::vector<unsigned char>& b;
    std::size_t at = 0;
    bool short_file = false;
    const unsigned char* take(std::size_t n) {
        // With 10 bytes and at = 8, a request for 4 fails: at moves to 10 and the 2 bytes left are
        // dropped, so the reads that follow fail as well instead of picking up a misplaced value.
        if (at + n > b.size()) {
            short_file = true;
            at = b.size();
            return nullptr;
        }
        const unsigned char* p = &b[at];
        at += n;
        return p;
    }
    std::int32_t i4() {
        const unsigned char* p = take(4);
        return p ? rt::get_i32le(p) : 0;
    }
    R4 r4() {
        const unsigned char* p = take(4);
        return p ? rt::get_f32le(p) : 0;
    }
    R8 r8() {
        const unsigned char* p = take(8);
        return p ? rt::get_f64le(p) : 0;
    }
    template <std::size_t N> void text(Text<N>& t) {
        const unsigned char* p = take(N);
        if (p) std::memcpy(t.data(), p, N);
    }
};

std::string version_text() {
    std::string v(INPUT_VERSION);
    // restart_encode copies 64 bytes from this text, so it is filled with blanks, or cut, to that
    // length.
    v.resize(64, ' ');
    return v;
}

// Drops trailing blanks and zero bytes, so texts that differ only in their padding compare equal.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

} // namespace

// Writes the items in the order restart_decode reads them. The arrays of the sections share one
// count, taken from the stage array, so the others must be at least as long; the same holds for
// the storage areas.
std::vector<unsigned char> restart_encode(const RestartImage& im) {
    Out o;
    const std::string version = version_text();
    o.bytes(version.data(), 64);
    for (int k = 1; k <= RESTART_SIZE_WORDS; ++k) o.i4(im.size_record(k));
    o.r4(im.theta);
    o.r4(im.theta_warmup);
    o.i4(im.scratch.word);
    o.r4(im.t);
    o.r8(im.time_of_day);
    o.i4(im.year);
    o.i4(im.month);
    o.i4(im.day);
    o.r8(im.t_n);
    o.r8(im.t_n1);
    for (int k = 1; k <= RESTART_TOTALS; ++k) o.r4(im.totals(k));
    const int n = static_cast<int>(im.xs_stage.size());
    o.i4(n);
    // A filler word that the reader skips; it must stay, or all later items shift by 4 bytes.
    o.i4(0);
    // Each section takes 62 bytes: 8 for the stage, 4 for the flow, 8 for the station and 42 for
    // the label.
    for (int k = 1; k <= n; ++k) {
        o.r8(im.xs_stage(k));
        o.r4(im.xs_flow(k));
        o.bytes(im.xs_station(k).data(), 8);
        o.bytes(im.xs_label(k).data(), 42);
    }
    // The number of storage areas is not written: the reader gets it from its caller and counts 20
    // bytes for each area.
    for (int s = 1; s <= im.sa_stage.size(); ++s) {
        o.r8(im.sa_stage(s));
        o.r4(im.sa_volume(s));
        o.r4(im.sa_area(s));
        o.r4(im.sa_dz(s));
    }
    for (int kind = 0; kind < RESTART_RECORD_KINDS; ++kind) {
        o.i4(static_cast<std::int32_t>(im.records[kind].size()));
        for (const auto& r : im.records[kind]) {
            std::vector<unsigned char> record = r;
            // Pads with zeros or cuts to the kind's fixed length, since the reader steps by that
            // length.
            record.resize(RESTART_RECORD_BYTES[kind], 0);
            o.bytes(record.data(), record.size());
        }
    }
    o.i4(static_cast<std::int32_t>(im.connections.size()));
    o.i4(im.n_components);
    for (const auto& c : im.connections) {
        std::vector<unsigned char> record = c;
        record.resize(RESTART_CONNECTION_BYTES, 0);
        o.bytes(record.data(), record.size());
    }
    // This count is written even when it is 0, so bytes after the connections tell the reader that
    // the optional items are there.
    o.i4(static_cast<std::int32_t>(im.breach_clocks.size()));
    for (R8 c : im.breach_clocks) o.r8(c);
    o.i4(static_cast<std::int32_t>(im.rule_sets.size()));
    for (const RestartRuleSet& s : im.rule_sets) {
        o.i4(static_cast<std::int32_t>(s.rows.size()));
        o.i4(static_cast<std::int32_t>(s.settings.size()));
        o.i4(static_cast<std::int32_t>(s.switches.size()));
        for (const RestartRuleRow& r : s.rows) {
            o.r8(r.value);
            o.i4(r.logical);
            for (R8 v : r.y) o.r8(v);
            for (R8 v : r.x) o.r8(v);
        }
        for (R8 v : s.settings) o.r8(v);
        for (std::int32_t w : s.switches) o.i4(w);
    }
    o.i4(static_cast<std::int32_t>(im.lookback_time.size()));
    o.i4(static_cast<std::int32_t>(im.lookback_values.size()));
    for (R8 t : im.lookback_time) o.r8(t);
    // Each variable must give as many values as there are times, because no length of its own is
    // written: with 5 times and 3 values, two zeros are added.
    for (const auto& v : im.lookback_values)
        for (std::size_t k = 0; k < im.lookback_time.size(); ++k) o.r8(k < v.size() ? v[k] : 0);
    // The simulation times stay last, because the reader knows them only by bytes being left after
    // the look-back history.
    o.r8(im.sim_n);
    o.r8(im.sim_n1);
    return o.b;
}

// Fills the image from the bytes and returns an empty text, or the reason it stopped, in which
// case the image is only partly filled. n_storage must be the number of areas the file was written
// with; limit bounds each count read before it is used. Counts read past the end come out as 0 and
// pass that test when limit is not negative, so the short-file tests catch them.
std::string restart_decode(const std::vector<unsigned char>& bytes, int n_storage, RestartImage& im,
                           int limit) {
    In in{bytes};
    // The version text is passed over here; restart_version_matches judges it.
    in.take(64);
    for (int k = 1; k <= RESTART_SIZE_WORDS; ++k) im.size_record(k) = in.i4();
    im.theta = in.r4();
    im.theta_warmup = in.r4();
    im.scratch = L4::from_word(in.i4());
    im.t = in.r4();
    im.time_of_day = in.r8();
    im.year = in.i4();
    im.month = in.i4();
    im.day = in.i4();
    im.t_n = in.r8();
    im.t_n1 = in.r8();
    // A file without its simulation times stands its own in for them.
    im.has_sim_time = false;
    im.sim_n = im.t_n;
    im.sim_n1 = im.t_n1;
    for (int k = 1; k <= RESTART_TOTALS; ++k) im.totals(k) = in.r4();
    const int n = in.i4();
    in.i4();
    if (n < 0 || n > limit) return "cross-section count " + std::to_string(n) + " out of range";
    im.xs_stage.assign(n, 0);
    im.xs_flow.assign(n, 0);
    im.xs_station.assign(n, Text<8>());
    im.xs_label.assign(n, Text<42>());
    for (int k = 1; k <= n && !in.short_file; ++k) {
        im.xs_stage(k) = in.r8();
        im.xs_flow(k) = in.r4();
        in.text(im.xs_station(k));
        in.text(im.xs_label(k));
    }
    const int ns = std::max(n_storage, 0);
    im.sa_stage.assign(ns, 0);
    im.sa_volume.assign(ns, 0);
    im.sa_area.assign(ns, 0);
    im.sa_dz.assign(ns, 0);
    for (int s = 1; s <= ns && !in.short_file; ++s) {
        im.sa_stage(s) = in.r8();
        im.sa_volume(s) = in.r4();
        im.sa_area(s) = in.r4();
        im.sa_dz(s) = in.r4();
    }
    for (int kind = 0; kind < RESTART_RECORD_KINDS; ++kind) {
        const int c = in.i4();
        if (c < 0 || c > limit)
            return "record count " + std::to_string(c) + " of group 7 out of range";
        // Every record starts empty, and one that cannot be read whole stays empty.
        im.records[kind].assign(c, {});
        for (int r = 0; r < c && !in.short_file; ++r) {
            const unsigned char* p = in.take(RESTART_RECORD_BYTES[kind]);
            if (p) im.records[kind][r].assign(p, p + RESTART_RECORD_BYTES[kind]);
        }
    }
    const int nc = in.i4();
    im.n_components = in.i4();
    if (nc < 0 || nc > limit) return "connection count " + std::to_string(nc) + " out of range";
    im.connections.assign(nc, {});
    for (int r = 0; r < nc && !in.short_file; ++r) {
        const unsigned char* p = in.take(RESTART_CONNECTION_BYTES);
        if (p) im.connections[r].assign(p, p + RESTART_CONNECTION_BYTES);
    }
    if (in.short_file) return "the file ends before all its items are read";
    // Bytes left over mean that the file goes on with breach clocks; a file ending exactly here is
    // complete without them.
    im.has_breach_clocks = in.at < bytes.size();
    im.breach_clocks.clear();
    if (!im.has_breach_clocks) return "";
    const int nb = in.i4();
    if (nb < 0 || nb > limit) return "breach clock count " + std::to_string(nb) + " out of range";
    for (int r = 0; r < nb && !in.short_file; ++r) im.breach_clocks.push_back(in.r8());
    if (in.short_file) return "the file ends before all its items are read";
    // The same test once more: rule sets and look-back history may be missing together, but not
    // one without the other.
    im.has_rule_state = in.at < bytes.size();
    im.rule_sets.clear();
    im.lookback_time.clear();
    im.lookback_values.clear();
    if (!im.has_rule_state) return "";
    const int sets = in.i4();
    if (sets < 0 || sets > limit) return "rule set count " + std::to_string(sets) + " out of range";
    for (int k = 0; k < sets && !in.short_file; ++k) {
        RestartRuleSet& s = im.rule_sets.emplace_back();
        const int rows = in.i4(), reals = in.i4(), words = in.i4();
        for (int v : {rows, reals, words})
            if (v < 0 || v > limit)
                return "rule set " + std::to_string(k + 1) + " gives a count of " +
                       std::to_string(v) + ", out of range";
        for (int r = 0; r < rows && !in.short_file; ++r) {
            RestartRuleRow& row = s.rows.emplace_back();
            row.value = in.r8();
            row.logical = in.i4();
            for (R8& v : row.y) v = in.r8();
            for (R8& v : row.x) v = in.r8();
        }
        for (int r = 0; r < reals && !in.short_file; ++r) s.settings.push_back(in.r8());
        for (int r = 0; r < words && !in.short_file; ++r) s.switches.push_back(in.i4());
    }
    const int entries = in.i4(), variables = in.i4();
    if (entries < 0 || entries > limit || variables < 0 || variables > limit)
        return "look-back history of " + std::to_string(entries) + " times and " +
               std::to_string(variables) + " variables out of range";
    for (int k = 0; k < entries && !in.short_file; ++k) im.lookback_time.push_back(in.r8());
    for (int i = 0; i < variables && !in.short_file; ++i) {
        auto& v = im.lookback_values.emplace_back();
        for (int k = 0; k < entries && !in.short_file; ++k) v.push_back(in.r8());
    }
    if (in.short_file) return "the file ends before all its items are read";
    // With bytes left, the file's own simulation times replace the copies of t_n and t_n1 set
    // above.
    im.has_sim_time = in.at < bytes.size();
    if (!im.has_sim_time) return "";
    im.sim_n = in.r8();
    im.sim_n1 = in.r8();
    if (in.short_file) return "the file ends before all its items are read";
    return "";
}

namespace {

std::string value_text(double v) {
    char b[32];
    // Nine significant digits tell any two 4-byte reals apart: 0.1 held in 4 bytes reads
    // 0.100000001.
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// Indexed from 0, while the RESTART_KIND constants and the record checks count from 1.
constexpr const char* RECORD_KIND_NAMES[RESTART_RECORD_KINDS] = {
    "internal-boundary", "inline-structure", "lateral-structure", "storage-area",
    "pump-station",      "gate-group",       "levee-breach",      "navigation-dam"};

} // namespace

// Returns the first fault found, as the item with its value or place and the reason, or an empty
// text when there is none. Values are held against fixed limits and against this model's tables,
// so the tables must be loaded before the call.
std::string restart_value_fault(const RestartImage& im) {
    // The first test is needed because a comparison with the limit alone would let a value that is
    // not a number through.
    auto bad = [](double v, double limit) { return !std::isfinite(v) || std::fabs(v) > limit; };
    auto is = [](const std::string& item, double v, const std::string& why) {
        return item + " is " + value_text(v) + ":\n" + why;
    };
    auto beyond = [](double limit) {
        return "beyond +/-" + value_text(limit) + " or not a number";
    };
    // Written as a negated range, so that a value that is not a number is refused too.
    for (R4 theta : {im.theta, im.theta_warmup})
        if (!(theta >= 0.5f && theta <= 1.0f))
            return is("the implicit weighting factor of group 3", theta,
                      "it lies between 0.5 and 1");
    for (double t : {double(im.t), im.t_n, im.t_n1, im.sim_n, im.sim_n1})
        if (bad(t, RESTART_HOURS_LIMIT))
            return is("a time of group 4", t,
                      "beyond +/-" + value_text(RESTART_HOURS_LIMIT) + " hours or not a number");
    if (!(im.time_of_day >= 0 && im.time_of_day <= 24))
        return is("the time of day of group 4", im.time_of_day, "it lies between 0 and 24 hours");
    if (im.year < 1 || im.year > 9999 || im.month < 1 || im.month > 12 || im.day < 1 || im.day > 31)
        return "the date of group 4 is " + std::to_string(im.year) + "-" +
               std::to_string(im.month) + "-" + std::to_string(im.day) + ": no date";
    for (int k = 1; k <= RESTART_TOTALS; ++k)
        if (bad(im.totals(k), RESTART_VOLUME_LIMIT))
            return is("volume total " + std::to_string(k) + " of group 5", im.totals(k),
                      beyond(RESTART_VOLUME_LIMIT));

    // A stage within its table's elevations (`range` gives them for section or storage area k)
    // and their height around them, or within the limit where there is no table (a plan area).
    auto stage_fault = [&](const std::string& place, double z, bool (*range)(int, double&, double&),
                           int k) -> std::string {
        double low = 0, high = 0;
        if (!range(k, low, high))
            return bad(z, RESTART_VALUE_LIMIT) ? is("the stage of " + place, z, "not a stage") : "";
        if (std::isfinite(z) && stage_within_table(z, low, high)) return "";
        return is("the stage of " + place, z,
                  "outside its elevations, " + value_text(low) + " to " + value_text(high) + ", " +
                      STAGE_MARGIN_TEXT);
    };
    for (int k = 1; k <= im.xs_stage.size(); ++k) {
        const std::string section = "cross section " + std::to_string(k) + " of group 6";
        if (std::string f = stage_fault(section, im.xs_stage(k), section_table_range, k);
            !f.empty())
            return f;
        if (bad(im.xs_flow(k), RESTART_VALUE_LIMIT))
            return is("the flow of " + section, im.xs_flow(k), beyond(RESTART_VALUE_LIMIT));
        // Compares the size of the flow, so reverse flow meets the same bound. Where
        // section_area_at_most gives no area the test is left out. The message rounds the area to
        // a tenth: 1234.56 is shown as 1234.6.
        double area = 0;
        if (section_area_at_most(k, im.xs_stage(k), area) &&
            std::fabs(im.xs_flow(k)) > RESTART_VELOCITY_LIMIT * area)
            return is("the flow of " + section, im.xs_flow(k),
                      "more than its flow area at its stage, " +
                          value_text(std::round(area * 10) / 10) + " at most, carries at " +
                          value_text(RESTART_VELOCITY_LIMIT) + " feet or metres a second");
    }
    for (int s = 1; s <= im.sa_stage.size(); ++s) {
        const std::string area = "storage area " + std::to_string(s) + " of group 6";
        if (std::string f = stage_fault(area, im.sa_stage(s), storage_table_range, s); !f.empty())
            return f;
        for (double v : {double(im.sa_volume(s)), double(im.sa_area(s))})
            if (bad(v, RESTART_VOLUME_LIMIT) || v < 0)
                return is("the volume or surface of " + area, v,
                          "below 0, beyond " + value_text(RESTART_VOLUME_LIMIT) +
                              " or not a number");
        if (bad(im.sa_dz(s), RESTART_VALUE_LIMIT))
            return is("the stage change of " + area, im.sa_dz(s), "not a stage change");
    }
    for (int kind = 0; kind < RESTART_RECORD_KINDS; ++kind)
        for (std::size_t r = 0; r < im.records[std::size_t(kind)].size(); ++r) {
            const std::vector<unsigned char>& image = im.records[std::size_t(kind)][r];
            if (image.size() < RESTART_RECORD_BYTES[kind]) continue; // refused as short
            // A gate group's and a breach's reals are openings, rates, sizes, elevations and
            // hours: within +/-1e6 (flows of the other records within 1e9).
            const double limit = kind == RESTART_KIND_GATE - 1 || kind == RESTART_KIND_BREACH - 1
                                     ? RESTART_SIZE_LIMIT
                                     : RESTART_VALUE_LIMIT;
            // Kinds are passed on as kind + 1; the first five go to one pair of checks, the later
            // ones to the other. The result is a byte offset from 0, or negative when nothing was
            // found, and the messages count it from 1.
            const long at = kind < 5 ? result_record_bad_real(kind + 1, image.data(), limit)
                                     : structure_record_bad_real(kind + 1, image.data(), limit);
            const std::string record = std::string(RECORD_KIND_NAMES[kind]) + " record " +
                                       std::to_string(r + 1) + " of group 7";
            if (at >= 0) {
                // A value within the record's limit was refused as a stage or gate opening.
                const double v = rt::get_f32le(image.data() + at);
                // Tells which bound was broken: 5e7 in a pump-station record lies within that
                // record's 1e9, so it was refused by the smaller bound, and the message names 1e6.
                const bool level = std::isfinite(v) && std::fabs(v) <= limit;
                return is("the real at byte " + std::to_string(at + 1) + " of " + record, v,
                          beyond(level ? RESTART_SIZE_LIMIT : limit));
            }
            // Its counts, nodes and points must index what this model has.
            const long index =
                kind < 5 ? result_record_bad_count(kind + 1, image.data())
                         : structure_record_bad_index(kind + 1, image.data(),
                                                      static_cast<int>(MOD_DATA.NODE.size()),
                                                      MOD_CXS::store().NXS);
            if (index >= 0)
                return is("the whole number at byte " + std::to_string(index + 1) + " of " + record,
                          rt::get_i32le(image.data() + index),
                          "it names no count, node or point of this model");
        }
    for (std::size_t r = 0; r < im.connections.size(); ++r) {
        if (im.connections[r].size() < RESTART_CONNECTION_BYTES) continue;
        for (std::size_t at : RESTART_CONNECTION_REALS) {
            const double v = rt::get_f32le(im.connections[r].data() + at);
            if (restart_real_unwritten(v, RESTART_VALUE_LIMIT))
                return is("the real at byte " + std::to_string(at + 1) + " of connection record " +
                              std::to_string(r + 1) + " of group 8",
                          v, beyond(RESTART_VALUE_LIMIT));
        }
    }
    // These clocks run in seconds, so the limit in hours is multiplied by 3600.
    for (std::size_t b = 0; b < im.breach_clocks.size(); ++b)
        if (bad(im.breach_clocks[b], RESTART_HOURS_LIMIT * 3600))
            return is("the clock of breach " + std::to_string(b + 1) + " of group 9",
                      im.breach_clocks[b], "not a time in seconds");
    // The rules' values travel as 8-byte reals: any finite value is one a run can hold.
    for (std::size_t k = 0; k < im.rule_sets.size(); ++k) {
        const RestartRuleSet& set = im.rule_sets[k];
        const std::string of = " of rule set " + std::to_string(k + 1) + " of group 10";
        for (std::size_t r = 0; r < set.rows.size(); ++r) {
            const RestartRuleRow& row = set.rows[r];
            bool finite = std::isfinite(row.value);
            for (R8 v : row.x) finite = finite && std::isfinite(v);
            for (R8 v : row.y) finite = finite && std::isfinite(v);
            if (!finite) return "a value of row " + std::to_string(r + 1) + of + " is not a number";
        }
        for (std::size_t j = 0; j < set.settings.size(); ++j)
            if (!std::isfinite(set.settings[j]))
                return "setting " + std::to_string(j + 1) + of + " is not a number";
    }
    for (R8 t : im.lookback_time)
        if (bad(t, RESTART_HOURS_LIMIT))
            return is("a look-back time of group 10", t, "not a time in hours");
    for (std::size_t i = 0; i < im.lookback_values.size(); ++i)
        for (R8 v : im.lookback_values[i])
            if (!std::isfinite(v))
                return "a look-back value of variable " + std::to_string(i + 1) +
                       " of group 10 is not a number";
    return "";
}

// A file too short to hold the 64-byte text does not match. The padding is trimmed on both sides,
// so only the text itself must be the same.
bool restart_version_matches(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 64) return false;
    return trim(std::string(bytes.begin(), bytes.begin() + 64)) == trim(std::string(INPUT_VERSION));
}

bool restart_model_matches(const RestartImage& im,
                           const Fix1<std::int32_t, RESTART_SIZE_WORDS>& current) {
    // Only size words 1, 5 and 6 decide; a difference in the other words does not refuse the file.
    for (int k : {1, 5, 6})
        if (im.size_record(k) != current(k)) return false;
    return true;
}

// Rewrites a breach record in place from the old run's times to those of a new run: with origin
// 24, a start at 30 becomes 6. Returns false, with the times untouched, when neither the begun nor
// the exceeding flag is set. Call it once for a record, since a second call would subtract again.
bool restart_breach_into_own_time(std::vector<unsigned char>& r, float origin) {
    // Gives the record its full length first, so that the offsets below lie inside it; added bytes
    // are 0, which reads as flags not set.
    r.resize(RESTART_RECORD_BYTES[RESTART_KIND_BREACH - 1], 0);
    const bool begun = (rt::get_i32le(&r[BREACH_AT::BEGUN]) & 1) != 0;
    if (!begun && (rt::get_i32le(&r[BREACH_AT::EXCEEDING]) & 1) == 0) return false;
    for (std::size_t at : {BREACH_AT::START, BREACH_AT::THRESHOLD, BREACH_AT::FULL})
        rt::put_f32le(&r[at], rt::get_f32le(&r[at]) - origin);
    // The later move of the bottom is timed in the same base: left in the old run's, it would
    // start late by the time the file was written.
    for (std::size_t at : {BREACH_AT::SECOND_START, BREACH_AT::SECOND_END}) {
        const float t = rt::get_f32le(&r[at]);
        // A value of 1e38 or more is not taken as a time to move and stays as it is.
        if (t < 1.0e38f) rt::put_f32le(&r[at], t - origin);
    }
    // Set far below the run's times instead of being shifted with the others.
    rt::put_f32le(&r[BREACH_AT::LAST_EVAL], -1.0e38f);
    return true;
}

// Moves both action times by origin in place; unlike a breach record, there is no flag to ask
// first, so each call shifts them.
void restart_nav_dam_into_own_time(std::vector<unsigned char>& r, float origin) {
    r.resize(RESTART_RECORD_BYTES[RESTART_KIND_NAV_DAM - 1], 0);
    for (std::size_t at : {NAV_DAM_AT::NEXT_ACTION, NAV_DAM_AT::ACTION_END})
        rt::put_f32le(&r[at], rt::get_f32le(&r[at]) - origin);
}

std::vector<std::string> restart_version_lines() {
    return {"", "The Hotstart file is not from " + trim(std::string(INPUT_VERSION)),
            "Please recreate the Hotstart file with the current Version of Wix-Kaj",
            "by re-running the plan that originally created the Hotstart file",
            "Program execution halted"};
}

std::vector<std::string> restart_model_lines() {
    return {"",
            "The model data appears to be different from the model data used",
            "to create the Hotstart file",
            "Please recreate the Hotstart file with the current data",
            "by re-running the plan that originally created the Hotstart file",
            "Program execution halted"};
}

// Writes the image to the named file and stops the run on failure. With until_closed the unit is
// left open after the flush, so closing it falls to later code; otherwise it is closed here.
void restart_write_file(int unit, const std::string& name, const RestartImage& image,
                        bool until_closed) {
    const std::vector<unsigned char> bytes = restart_encode(image);
    // A state this run wrote before (a repeated pass of the ungaged estimation) is given up, not
    // kept: the file takes the last state the run wrote.
    if (rt::unit_is_open(unit)) rt::close_unit(unit, rt::CloseStatus::Delete);
    // Replaced, not only rewound: a shorter state written over a longer file must not leave the
    // old file's tail behind it.
    rt::OpenOptions o;
    o.file = name;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    o.until_closed = until_closed;
    // The tests run left to right and stop at the first failure, so nothing is written to a unit
    // that did not open. The close is part of the test, so an error it reports stops the run as
    // well.
    if (rt::open_unit(unit, o) != 0 || rt::write_stream(unit, 0, bytes.data(), bytes.size()) != 0 ||
        rt::flush_units(unit) != 0 || (!until_closed && rt::close_unit(unit) != 0)) {
        // Taken before the close below, which could put its own error in place of the first.
        const std::string why = rt::last_error();
        rt::close_unit(unit);
        mwr_fatal({"Error!  The restart file " + name + " could not be written.", why});
    }
}
