#include "input/value_ranges.hpp"

#include "input/read_frame.hpp"
#include "input/read_sections.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/run_summary.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The sections whose bank stations beyond their ends are named one by one; the rest are counted.
constexpr int BANK_WARNINGS_MOST = 10;

bool within(double value, double limit) {
    return std::abs(value) <= limit; // false for a value that is not a number
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

[[noreturn]] void refuse(const NodeRecord& node, const std::string& what, double value,
                         double limit) {
    input_stop_lines(
        {" A value of the input file lies beyond any river",
         " at river station " + trimmed(node.station.view()) + " in reach " +
             trimmed(node.reach_name.view()) + " of river " + trimmed(node.river.view()),
         " " + what + " is " + trimmed(rt::format("(ES12.4)", value)) + "; values beyond +/-" +
             trimmed(rt::format("(ES8.1)", limit)) + " are refused",
         std::string(REVIEW_LINE)});
}

// The record of node N's header, for the messages: " (record 31 of levee.x01)".
std::string node_record_text(int n, const std::string& file) {
    const long record = MOD_READ::kept_record(MOD_READ::data().node_record, n);
    if (record < 1) return "";
    return " (record " + std::to_string(record) + " of " + file + ")";
}

std::string station_text(const NodeRecord& node) {
    return trimmed(node.station.view());
}

// A node's river station as a number, or none for a node named by its node name.
bool station_number(const NodeRecord& node, double& value) {
    if (node.station.blank()) return false;
    return input_read_text(node.station.view(), "(F8.0)", value) == rt::IOSTAT_OK;
}

// Lengths to the next node are distances: none is negative, and one not given (unset)
// may only stand where no next node of the reach needs it.
void check_lengths(const NodeRecord& node, int n, bool last_of_reach, const std::string& file) {
    static constexpr const char* LENGTHS[] = {"The left overbank length", "The channel length",
                                              "The right overbank length"};
    for (int k = 1; k <= 3; ++k) {
        const double v = node.reach_len(k);
        // A length that neither check can refuse needs no message text: formatting it for
        // every node took a large part of the model's reading.
        if (v >= 0 && !is_unset(v)) continue;
        const std::string what = std::string(LENGTHS[k - 1]) + " to the next node" +
                                 node_record_text(n, file) + " is " +
                                 trimmed(rt::format("(ES12.4)", v));
        if (v < 0)
            input_stop_lines(
                {" A value of the input file lies beyond any river",
                 " at river station " + station_text(node) + " in reach " +
                     trimmed(node.reach_name.view()) + " of river " + trimmed(node.river.view()),
                 " " + what + ":", " a distance cannot be negative", std::string(REVIEW_LINE)});
        if (is_unset(v) && node.type == NT::CROSS_SECTION && !last_of_reach)
            input_stop_lines(
                {" A value of the input file is not given where it is needed",
                 " at river station " + station_text(node) + " in reach " +
                     trimmed(node.reach_name.view()) + " of river " + trimmed(node.river.view()),
                 " " + what + " (not given):",
                 " the computation to the next cross section of the reach needs the distance to it",
                 std::string(REVIEW_LINE)});
    }
}

// The river stations of a reach fall from its upstream end to its downstream end, as its nodes
// follow one another downstream: the profiles, hydrographs and maximum profiles are stored and
// looked up by station. Two nodes at one station, or a station that rises downstream (two
// sections' blocks swapped), stop the reading naming both.
void check_station_order(const ReachRecord& reach, int nodes, const std::string& file) {
    const ModData& m = MOD_DATA;
    int previous = 0;
    double previous_station = 0;
    for (int n = std::max(reach.first_node, 1); n <= std::min(reach.last_node, nodes); ++n) {
        const NodeRecord& node = m.NODE(n);
        double station = 0;
        if (!station_number(node, station)) continue;
        if (!(std::abs(station) <= RIVER_STATION_LIMIT))
            refuse(node, "The river station" + node_record_text(n, file), station,
                   RIVER_STATION_LIMIT);
        if (previous >= 1 && !(station < previous_station)) {
            const NodeRecord& before = m.NODE(previous);
            const bool same = station == previous_station;
            input_stop_lines(
                {same ? " Two nodes of a reach stand at one river station"
                      : " The river stations of a reach rise downstream",
                 " in reach " + trimmed(node.reach_name.view()) + " of river " +
                     trimmed(node.river.view()) + ": river station " + station_text(node) +
                     node_record_text(n, file),
                 " follows river station " + station_text(before) +
                     node_record_text(previous, file) + ":",
                 " river stations fall from a reach's upstream end to its downstream end",
                 std::string(REVIEW_LINE)});
        }
        previous = n;
        previous_station = station;
    }
}

// A bank station beyond the ends of its section's ground line, which the section set-up moves
// to an end of the line (the left bank to the first station, the right bank to the last): a
// line says where, what was read and where it goes; `said` counts the sections said.
void say_banks_beyond_ends(const NodeRecord& node, int s, const std::string& file, int& said) {
    const ModData& m = MOD_DATA;
    if (m.XS_NLINE(s) < 1) return;
    const int first = m.XS_SE_RANGE(s)(SE_RANGE::FIRST, 1);
    const int last = m.XS_SE_RANGE(s)(SE_RANGE::LAST, 1);
    if (first < 1 || last < first || last > m.SE_STA.size()) return;
    const double x_first = m.SE_STA(first), x_last = m.SE_STA(last);
    const double left = m.XS_BANK_L(s), right = m.XS_BANK_R(s);
    const bool left_out = left < x_first || left > x_last;
    const bool right_out = right < x_first || right > x_last;
    if (!left_out && !right_out) return;
    if (++said > BANK_WARNINGS_MOST) return;
    const long record = MOD_READ::kept_record(MOD_READ::data().bank_record, s);
    auto v = [](double x) { return trimmed(rt::format("(F12.2)", x)); };
    const std::string section = "river station " + station_text(node) + " in reach " +
                                trimmed(node.reach_name.view()) + " of river " +
                                trimmed(node.river.view()) + ", ";
    if (left_out)
        RUN_SUMMARY::substituted(section + RUN_SUMMARY::record_place(record, 49, 56, file),
                                 "the left bank station", v(left), v(x_first),
                                 "the first of the section's stations (" + v(x_first) + " to " +
                                     v(x_last) + ")");
    if (right_out)
        RUN_SUMMARY::substituted(section + RUN_SUMMARY::record_place(record, 57, 64, file),
                                 "the right bank station", v(right), v(x_last),
                                 "the last of the section's stations (" + v(x_first) + " to " +
                                     v(x_last) + ")");
}

} // namespace

void check_value_ranges(const JobControl& job) {
    const ModData& m = MOD_DATA;
    const int nodes = std::min<int>(job.i(JC::NODES), m.NODE.size());
    const std::string file = input_file_name(job.i(JC::GEOMETRY_UNIT));
    std::vector<bool> last_of_reach(static_cast<std::size_t>(nodes) + 1, false);
    const int reaches = std::min<int>(job.i(JC::REACHES), m.REACH_S.size());
    for (int r = 1; r <= reaches; ++r) {
        const ReachRecord& reach = m.REACH_S(r);
        if (reach.last_node >= 1 && reach.last_node <= nodes)
            last_of_reach[static_cast<std::size_t>(reach.last_node)] = true;
        check_station_order(reach, nodes, file);
    }
    int banks_said = 0;
    for (int n = 1; n <= nodes; ++n) {
        const NodeRecord& node = m.NODE(n);
        check_lengths(node, n, last_of_reach[static_cast<std::size_t>(n)], file);
        // The lengths to the next node: two sections a million feet apart are no river's (a
        // length not given, unset, aside).
        static constexpr const char* LENGTHS[] = {"The left overbank length", "The channel length",
                                                  "The right overbank length"};
        for (int k = 1; k <= 3; ++k)
            if (!within(node.reach_len(k), INPUT_ELEVATION_LIMIT) && !is_unset(node.reach_len(k)))
                refuse(node, LENGTHS[k - 1], node.reach_len(k), INPUT_ELEVATION_LIMIT);
        const int s = node.xs_slot;
        if (s < 1 || s > m.XS_NLINE.size()) continue;
        if (node.type == NT::CROSS_SECTION) say_banks_beyond_ends(node, s, file, banks_said);
        for (int list = 1; list <= m.XS_NLINE(s); ++list) {
            const int first = m.XS_SE_RANGE(s)(SE_RANGE::FIRST, list);
            const int last = m.XS_SE_RANGE(s)(SE_RANGE::LAST, list);
            for (int i = std::max(first, 1); i <= last && i <= m.SE_STA.size(); ++i) {
                const int point = i - first + 1;
                if (!within(m.SE_STA(i), INPUT_ELEVATION_LIMIT))
                    refuse(node, "The station of point " + std::to_string(point), m.SE_STA(i),
                           INPUT_ELEVATION_LIMIT);
                if (!within(m.SE_ELEV(i), INPUT_ELEVATION_LIMIT))
                    refuse(node, "The elevation of point " + std::to_string(point), m.SE_ELEV(i),
                           INPUT_ELEVATION_LIMIT);
            }
        }
    }
    if (banks_said > BANK_WARNINGS_MOST)
        RUN_SUMMARY::warning(" Warning: the bank stations of " +
                             std::to_string(banks_said - BANK_WARNINGS_MOST) +
                             " more sections lie beyond their section's stations");
    if (job.l(JC::GEOMETRY_ONLY)) return;
    for (int p = 1; p <= std::min<int>(job.i(JC::PROFILES), m.PROF_NQ.size()); ++p)
        for (int i = 1; i <= m.PROF_NQ(p) && i <= m.PROF_Q.extent1(); ++i) {
            const double q = m.PROF_Q(i, p);
            if (within(q, INPUT_FLOW_LIMIT)) continue;
            const int n = std::clamp<int>(m.PROF_Q_NODE(i, p), 1, std::max(nodes, 1));
            refuse(nodes >= 1 ? m.NODE(n) : NodeRecord{},
                   "The flow of profile " + std::to_string(p), q, INPUT_FLOW_LIMIT);
        }
}
