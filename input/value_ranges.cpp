#include "input/value_ranges.hpp"

#include "input/read_frame.hpp"
#include "input/read_sections.hpp"
#include "runtime/format_io.hpp"
#include "shell/model/mod_data.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace {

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

} // namespace

void check_value_ranges(const JobControl& job) {
    const ModData& m = MOD_DATA;
    const int nodes = std::min<int>(job.i(JC::NODES), m.NODE.size());
    for (int n = 1; n <= nodes; ++n) {
        const NodeRecord& node = m.NODE(n);
        // The lengths to the next node: two sections a million feet apart are no river's (a
        // length not given, 1e38 and above, aside).
        static constexpr const char* LENGTHS[] = {"The left overbank length", "The channel length",
                                                  "The right overbank length"};
        for (int k = 1; k <= 3; ++k)
            if (!within(node.reach_len(k), INPUT_ELEVATION_LIMIT) &&
                !(node.reach_len(k) >= UNSET_LIMIT))
                refuse(node, LENGTHS[k - 1], node.reach_len(k), INPUT_ELEVATION_LIMIT);
        const int s = node.xs_slot;
        if (s < 1 || s > m.XS_NLINE.size()) continue;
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
