// Pump stations: the station header with its node references, its values per profile, its pump
// rules (READ_RULE_PUMP) and its pump groups with their head-flow curves and pumps (READ_PUMP).
#include "input/read_pumps.hpp"

#include "input/read_frame.hpp"
#include "input/structure_rows.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"

#include <string>

namespace {

constexpr std::string_view HEADER_TEXT =
    " An error occured while reading the header information for a pump";
constexpr std::string_view PUMPS_TEXT =
    " An error occured while reading the individual pump information for a pump";
constexpr std::string_view RULES_TEXT = " An error occured while reading a set of rules for a node";

// Minutes per hour: ramp rates and group times are given per minute and in minutes.
constexpr Real MINUTES = 60;
// The texts that complete the dates of an annual window (a date given without its year).
constexpr std::string_view ANNUAL_START_YEAR = "2000";
constexpr std::string_view ANNUAL_END_YEAR = "2001";
// A date text shorter than this has no year.
constexpr std::size_t DATE_WITH_YEAR = 6;
// The minutes a window's time of day has when its time text is blank: it opens at the start of
// its first day and closes at the end of its last.
constexpr int START_OF_DAY = 0;
constexpr int END_OF_DAY = 1440;

// A pump rule that cannot be read ends the run: its lines are shown, then the run finishes
// with the failure flag.
[[noreturn]] void rule_stop(const NodeRecord& node, std::string_view extra = {},
                            std::string_view extra2 = {}) {
    std::vector<std::string> lines{std::string(RULES_TEXT),
                                   location_line(node.station.view(), node.reach_name.view()),
                                   " node name " + node.node_name.str(), std::string(REVIEW_LINE)};
    if (!extra.empty()) lines.emplace_back(extra);
    if (!extra2.empty()) lines.emplace_back(extra2);
    for (std::size_t i = 0; i < lines.size(); ++i) MWR::line(int(i) + 1) = lines[i];
    MWR_LINE(int(lines.size()));
    KAJAPPFINISHED(false, "");
    // The finish never returns; a run that went on would read the rules wrongly.
    mwr_fatal({RULES_TEXT});
}

template <class... Args>
void rule_read(const NodeRecord& node, int unit, std::string_view format, Args&&... args) {
    rt::IoList list;
    (list.add(std::forward<Args>(args)), ...);
    const int status = input_read_status(unit, format, list);
    if (status == rt::IOSTAT_OK) return;
    const FailureLines why = input_failure_lines(unit, status, node.river.view());
    rule_stop(node, why.first, why.second);
}

// The date text of a window bound: the date without trailing blanks followed by `completion`,
// cut to 9 characters.
Text<9> completed(const Text<9>& date, std::string_view completion) {
    return Text<9>(std::string(date.trimmed()) + std::string(completion));
}

// Minutes past midnight of a date and time text ("01JAN2000 0830"); `blank_minutes` when the
// time text is blank. False when the text does not read.
bool window_minutes(const Text<9>& date, const Text<4>& time, int blank_minutes, int& minutes) {
    const std::string text = date.str() + " " + time.str();
    int day1 = 0, day2 = 0, minutes2 = 0, status = 0;
    minutes = blank_minutes;
    DATE_TIME_PARSE(text, 1, int(text.size()), day1, minutes, day2, minutes2, status);
    return status == 0;
}

} // namespace

void READ_RULE_PUMP(const NodeRecord& node, int unit, int s, int r, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    PumpRuleSet& set = m.PUMP_RULE_SET_DATA(r);
    set.station = s;
    rule_read(node, unit, "(I8)", set.rule_count);
    const int n = set.rule_count;
    if (n < 0) rule_stop(node, limit_line(n, 0, "pump rules in one set"));
    MD_INIT_RULE_PUMP_CON_RULE_PUMP(r, n);
    for (int j = 1; j <= n; ++j) {
        const int q = ++counts(RCNT::PUMP_RULE_USED);
        if (q > m.PUMP_RULE_DATA.size())
            rule_stop(node, limit_line(q, m.PUMP_RULE_DATA.size(), "pump rules (PUMP_RULE)"));
        set.rules(j) = q;
        PumpRule& rule = m.PUMP_RULE_DATA(q);
        rule.W(PUMP_RULE::W_FLOW_TRIGGER) = 0;
        rule.W(PUMP_RULE::W_STAGE_TRIGGER) = 0;
        for (int i = 0; i < 4; ++i) rule.R(PUMP_RULE::R_RAMP_STATE + i) = UNSET;

        // Limits.
        L4 max_applies, min_applies;
        rule_read(node, unit, "(2F8.0,2L8,2F8.0)", rule.R(PUMP_RULE::R_MAX),
                  rule.R(PUMP_RULE::R_MIN), max_applies, min_applies, rule.R(PUMP_RULE::R_RAMP_MAX),
                  rule.R(PUMP_RULE::R_RAMP_MIN));
        rule.W(PUMP_RULE::W_MAX_APPLIES) = max_applies.word;
        rule.W(PUMP_RULE::W_MIN_APPLIES) = min_applies.word;
        for (int p : {PUMP_RULE::R_RAMP_MAX, PUMP_RULE::R_RAMP_MIN})
            if (below_unset(rule.R(p))) rule.R(p) /= MINUTES;

        // Triggers.
        L4 always, stage_upper, stage_lower, flow_upper, flow_lower, window;
        rule_read(node, unit, "(L8,I8,2F8.0,2L8,2F8.0,3L8)", always, rule.W(PUMP_RULE::W_NODE),
                  rule.R(PUMP_RULE::R_STAGE_UPPER), rule.R(PUMP_RULE::R_STAGE_LOWER), stage_upper,
                  stage_lower, rule.R(PUMP_RULE::R_FLOW_UPPER), rule.R(PUMP_RULE::R_FLOW_LOWER),
                  flow_upper, flow_lower, window);
        rule.W(PUMP_RULE::W_ALWAYS) = always.word;
        rule.W(PUMP_RULE::W_STAGE_UPPER) = stage_upper.word;
        rule.W(PUMP_RULE::W_STAGE_LOWER) = stage_lower.word;
        rule.W(PUMP_RULE::W_FLOW_UPPER) = flow_upper.word;
        rule.W(PUMP_RULE::W_FLOW_LOWER) = flow_lower.word;
        rule.W(PUMP_RULE::W_DATE_WINDOW) = window.word;
        // A rule that tests the flow or stage at its trigger node needs that node.
        const std::int32_t trigger = rule.W(PUMP_RULE::W_NODE);
        const bool tested = !always && (stage_upper || stage_lower || flow_upper || flow_lower);
        const long nodes = MOD_READ::data().nodes;
        if (trigger < (tested ? 1 : 0) || trigger > nodes)
            rule_stop(node, " The file gives node " + std::to_string(trigger) +
                                " as the trigger node; the model has nodes 1 to " +
                                std::to_string(nodes));

        // The date window: dates ddMMMyyyy (or ddMMM for every year) and times hhmm.
        if (window) {
            rule_read(node, unit, "(A9,7X,A4,A9,7X,A4)", rule.start_date, rule.start_time,
                      rule.end_date, rule.end_time);
            const bool year_given = rule.start_date.trimmed().size() >= DATE_WITH_YEAR;
            rule.W(PUMP_RULE::W_YEAR_GIVEN) = L4(year_given).word;
            rule.start_date =
                completed(rule.start_date, year_given ? rule.start_time.view() : ANNUAL_START_YEAR);
            rule.end_date =
                completed(rule.end_date, year_given ? rule.end_time.view() : ANNUAL_END_YEAR);
            const std::string both = rule.start_date.str() + " " + rule.end_date.str();
            int day1 = 0, minutes1 = 0, day2 = 0, minutes2 = 0, status = 0;
            DATE_TIME_PARSE(both, 1, int(both.size()), day1, minutes1, day2, minutes2, status);
            if (status != 0) rule_stop(node);
            DAYNUM_TO_YMD(day1, rule.W(PUMP_RULE::W_YEAR), rule.W(PUMP_RULE::W_MONTH),
                          rule.W(PUMP_RULE::W_DAY));
            DAYNUM_TO_YMD(day2, rule.W(PUMP_RULE::W_YEAR + 1), rule.W(PUMP_RULE::W_MONTH + 1),
                          rule.W(PUMP_RULE::W_DAY + 1));
            // The hours of day come from the time texts, for an annual window as well.
            int start = 0, end = 0;
            if (!window_minutes(rule.start_date, rule.start_time, START_OF_DAY, start) ||
                !window_minutes(rule.end_date, rule.end_time, END_OF_DAY, end))
                rule_stop(node);
            rule.R(PUMP_RULE::R_START_HOUR) = static_cast<Real>(start) / MINUTES;
            rule.R(PUMP_RULE::R_END_HOUR) = static_cast<Real>(end) / MINUTES;
        }

        rule.W(PUMP_RULE::W_FLOW_TRIGGER) = L4(flow_upper || flow_lower).word;
        rule.W(PUMP_RULE::W_STAGE_TRIGGER) = L4(stage_upper || stage_lower).word;
    }
}

void READ_PUMP(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
               int k, int unit, int, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    auto block = [&](std::string_view text) { return located_block(text, location, station); };
    const int nprof = job.i(JC::PROFILES);

    // 1.
    const int s = ++counts(RCNT::PUMP_USED);
    input_check_count(block(NODE_HEADER_TEXT), s, m.PUMP_DATA.size(), "pump stations (PUMP_STN)");
    node.kind_index = s;
    PumpRecord& rec = m.PUMP_DATA(s);
    PumpFields& f = rec.F;
    rec.W(PUMP_POS::W_INDEX) = s;
    rec.W(PUMP_POS::W_NODE) = k;

    // 2. Header.
    const InputBlock header = block(HEADER_TEXT);
    L4 per_profile, rules;
    input_read_items(header, unit, "(4I8,3F8.0,L8,2F8.0,L8)", f.n_group, rec.W(PUMP_POS::W_REF),
                     rec.W(PUMP_POS::W_REF + 1), rec.W(PUMP_POS::W_REF + 2),
                     rec.R(PUMP_POS::distance(1)), rec.R(PUMP_POS::distance(2)),
                     rec.R(PUMP_POS::distance(3)), per_profile, rec.R(PUMP_POS::R_TOLERANCE),
                     rec.R(PUMP_POS::R_MIN_STAGE), rules);
    rec.W(PUMP_POS::W_PROFILE_SWITCH) = per_profile.word;
    rec.W(PUMP_POS::W_RULES_SWITCH) = rules.word;
    input_check_count(header, f.n_group, PUMP_GROUPS_MAX, "pump groups in one station");
    if (is_unset(rec.R(PUMP_POS::R_MIN_STAGE))) rec.R(PUMP_POS::R_MIN_STAGE) = -UNSET;
    if (rec.W(PUMP_POS::W_REF + 2) == 0) rec.W(PUMP_POS::W_REF + 2) = rec.W(PUMP_POS::W_REF);
    input_check_node(header, rec.W(PUMP_POS::W_REF), false, "the intake node of the pump station");
    input_check_node(header, rec.W(PUMP_POS::W_REF + 1), true,
                     "the discharge node of the pump station");
    input_check_node(header, rec.W(PUMP_POS::W_REF + 2), false,
                     "the third node of the pump station");

    // 3. Values per profile.
    const InputBlock pumps = block(PUMPS_TEXT);
    if (per_profile) {
        mark_per_profile(job);
        rt::IoList values;
        for (int p = 1; p <= nprof; ++p) values.add(MOD_PROFILE.pump(p, s));
        input_read(pumps, unit, "(10F8.0)", values);
    }

    // 4. Pump rules.
    if (rules) {
        const int r = ++counts(RCNT::PUMP_RULE_SET_USED);
        input_check_count(header, r, m.PUMP_RULE_SET_DATA.size(), "pump-rule sets (PUMP_RULE_SET)");
        rec.W(PUMP_POS::W_RULE_SET) = r;
        READ_RULE_PUMP(node, unit, s, r, counts);
    }

    // 5. The pump groups, read through the reader's group buffer.
    PumpGroupFields& group = MOD_READ::data().pump_group;
    for (int g = 1; g <= f.n_group; ++g) {
        const int p = ++counts(RCNT::PUMP_COUNTER);
        input_check_count(pumps, p, MOD_PROFILE.pump_int.extent2(),
                          "pump groups of all stations (10 per station)");
        group.column = p;
        input_read_items(pumps, unit, "(A16,2I8,2L8,2F8.0)", group.name, group.n_pump,
                         group.n_curve, group.group_switch, group.profile_switch, group.time(1),
                         group.time(2));
        input_check_count(pumps, group.n_pump, PUMPS_PER_GROUP_MAX, "pumps in one group");
        input_check_count(pumps, group.n_curve, PUMP_CURVE_MAX, "points of a pump curve");
        for (int t = 1; t <= 2; ++t)
            if (below_unset(group.time(t))) group.time(t) /= MINUTES;
        if (group.profile_switch) {
            rt::IoList values;
            for (int q = 1; q <= nprof; ++q) values.add(MOD_PROFILE.pump_int(q, p));
            input_read(pumps, unit, "(10I8)", values);
        }
        rt::IoList curve;
        for (int c = 1; c <= group.n_curve; ++c) {
            curve.add(group.flow(c));
            curve.add(group.head(c));
        }
        input_read(pumps, unit, "(10F8.0)", curve);
        // A one-point curve gets a second point at the same flow and a much larger head.
        if (group.n_curve == 1) {
            group.n_curve = 2;
            group.flow(2) = group.flow(1);
            group.head(2) = 10 * group.head(1) + 1;
        }
        for (int u = 1; u <= group.n_pump; ++u) {
            PumpUnit& pump = group.pump(u);
            input_read_items(pumps, unit, "(A16,2F8.0)", pump.name, pump.elev_1, pump.elev_2);
            pump.first_lower = pump.elev_1 < pump.elev_2;
        }
        f.group(g) = group;
    }

    // 6, 7. The station's block in the results file holds its two records and one record per
    // pump of all its groups, as the station's writer fills it.
    set_words_text(rec.W, PUMP_POS::W_NAME, node.node_name);
    int units = 0;
    for (int g = 1; g <= f.n_group; ++g) units += f.group(g).n_pump;
    counts(RCNT::RESULT_OFFSET) += units + PUMP_ROWS;
}
