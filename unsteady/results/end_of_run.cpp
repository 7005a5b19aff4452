/*
 * Closes an unsteady run once the last step is done. UNSTEADY_FLOW_END first lets the message-file
 * bound finish, then reports sections that left their property tables and structures that left
 * their rating curves, and last writes the extreme profiles and the volume balance when the
 * settings ask for them. The warnings pass through send as fixed-width lines, while the run
 * summary's warning count rises separately, also for places the shortened lists leave out.
 * Everything is read from the shared stores, which must therefore hold their final values.
 */
#include "unsteady/results/end_of_run.hpp"

#include "shell/kaj_app.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/run_summary.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/message_bound.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <string>
#include <vector>

namespace {

constexpr int UI_LINE = 80;

// Brings the text to exactly UI_LINE characters: a text of 95 loses its last 15, and an empty one
// becomes 80 blanks, which is how the separator lines are sent.
void send(const std::string& text) {
    std::string line = text.substr(0, std::min<std::size_t>(UI_LINE, text.size()));
    line.resize(UI_LINE, ' ');
    KAJAPPWRITE(line);
}

// Trailing NULs go as well as blanks, so a fixed-length text that was never filled comes out
// empty. Leading blanks stay.
std::string trimmed(std::string_view t) {
    std::size_t n = t.size();
    while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\0')) --n;
    return std::string(t.substr(0, n));
}

struct Place {
    std::string river, reach, station;
};
// River, reach and station of computation section k: from its model node, or from the
// section's label (river, reach and station separated by single blanks) when the node is not
// known.
Place place_of(int k) {
    const MOD_KIRO::Store& kiro = MOD_KIRO::store();
    // Both the section and the node it maps to are checked against their arrays; a failed check
    // falls through to the label instead of indexing outside.
    if (k >= 1 && k <= static_cast<int>(kiro.XS_NODE.size())) {
        const int node = kiro.XS_NODE(k);
        if (node >= 1 && node <= static_cast<int>(MOD_DATA.NODE.size())) {
            const NodeRecord& n = MOD_DATA.NODE(node);
            return {trimmed(n.river.view()), trimmed(n.reach_name.view()),
                    trimmed(n.station.view())};
        }
    }
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    if (k < 1 || k > static_cast<int>(c.label.size())) return {};
    const std::string_view l = c.label(k).view();
    // The fixed columns are river 0-15, reach 17-32 and station 34-41. string_view::substr throws
    // when its start lies past the end, so a label needs at least 34 characters.
    return {trimmed(l.substr(0, 16)), trimmed(l.substr(17, 16)), trimmed(l.substr(34, 8))};
}

// A section outside the array counts as not extrapolated, which lets callers probe k + 1 freely.
bool extrapolated(int k) {
    const MOD_MISC::Store& m = MOD_MISC::store();
    return k >= 1 && k <= static_cast<int>(m.ABOVE_TABLE_MIN.size()) &&
           below_unset(m.ABOVE_TABLE_MIN(k));
}

void table_warning() {
    // Without the solver's flag nothing is sent and nothing is counted, whatever the array holds.
    if (!UN_SOLVER::flags().table_extrapolated) return;
    // Every section that went above its table is a warning of the run.
    for (int k = 1; k <= static_cast<int>(MOD_MISC::store().ABOVE_TABLE_MIN.size()); ++k)
        if (extrapolated(k)) ++RUN_SUMMARY::data().warning_lines;
    send("WARNING!");
    send("");
    send("*****  Extrapolated above Cross Section Table at:  *****");
    send("");
    if (const std::string first = first_above_table_line(); !first.empty()) {
        send(first);
        send("");
    }
    const MOD_CBND::Store& b = MOD_CBND::store();
    // Counts reaches with at least one extrapolated section, not printed lines; one reach may give
    // several lines.
    int listed = 0;
    for (int r = 1; r <= b.NREACH; ++r) {
        const int k1 = b.ICSU(r), k2 = b.ICSD(r);
        bool first = true;
        for (int k = k1; k <= k2; ++k) {
            if (!extrapolated(k)) continue;
            if (first) {
                first = false;
                // The count rises before the test, so ten reaches are listed in full and the
                // eleventh gives only the closing line and ends the report.
                if (++listed == 11) {
                    send("*****  Extrapolated in more than 10 Reaches:  *****");
                    return;
                }
            }
            const Place p = place_of(k);
            const std::string head = "    " + p.river + " " + p.reach;
            // Neighbouring extrapolated sections share one line. With sections 4 to 6 extrapolated
            // and 7 not, last moves from 5 to 6, the line runs from the station of 4 to that of 6,
            // and k = 6 lets the loop go on at 7. The limit k2 keeps a range inside its reach.
            if (k < k2 && extrapolated(k + 1)) {
                int last = k + 1;
                while (last < k2 && extrapolated(last + 1)) ++last;
                send(head + "    from R.S.   " + p.station + "  to  " + place_of(last).station);
                k = last;
            } else {
                send(head + "    R.S.   " + p.station);
            }
        }
    }
}

void rating_warning() {
    const MOD_MISC::Store& m = MOD_MISC::store();
    const PAVO_IBC::Store& ibc = PAVO_IBC::store();
    // Counts every marked structure, listed or not. The first sends the heading, the first ten may
    // be listed, the eleventh sends the closing line, and later ones only raise the counts.
    int marked = 0;
    for (int i = 1; i <= static_cast<int>(m.IB_EXTRAP.size()); ++i) {
        if (!m.IB_EXTRAP(i)) continue;
        ++RUN_SUMMARY::data().warning_lines; // a structure beyond its rating curves
        if (marked == 0) {
            send("WARNING!");
            send("");
            send("*****  Extrapolated above/beyond Rating Curve (Bridge/Culvert/etc.)  *****");
        }
        // A mark beyond the NIB records has no river, reach or station to read, so it is counted
        // without a line.
        if (marked < 10 && i <= ibc.NIB) {
            const IbcRec& r = ibc.IBC_REC(i);
            send("    At River   " + trimmed(r.RIVER.view()) + "      Reach   " +
                 trimmed(r.REACH.view()) + "      R.S.   " + trimmed(r.STATION.view()));
        } else if (marked == 10) {
            send("Extrapolated at more than ten locations");
        }
        ++marked;
    }
}

void extreme_profiles() {
    const bool metric = bool(MOD_CXS::store().METRIC);
    const std::string stations = metric ? "KM" : "MILES";
    const std::string stage = metric ? "METERS" : "FEET";
    const std::string flow = metric ? "M3/S" : "CFS";
    const std::string hours = "HOURS  ";
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    // One profile to write: the event, the quantity taken at it, its units and the array of
    // values. The units and values are pointers, so the strings and arrays they refer to must
    // outlive the table.
    struct Block {
        const char* e;
        const char* part_c;
        const std::string* units;
        const Vec1<Real>* values;
    };
    // The event and the quantity are independent: the third row is the flow at the time of the
    // highest stage, not the highest flow. Each text must stay beside its matching array, since
    // nothing checks the pairing.
    const Block blocks[12] = {
        {"MAX STAGE", "LOCATION-ELEV", &stage, &c.Z_MAX},
        {"MAX FLOW", "LOCATION-FLOW", &flow, &c.Q_MAX},
        {"MAX STAGE", "LOCATION-FLOW", &flow, &c.Q_AT_Z_MAX},
        {"MAX STAGE", "LOCATION-TIME", &hours, &c.T_Z_MAX},
        {"MAX FLOW", "LOCATION-ELEV", &stage, &c.Z_AT_Q_MAX},
        {"MAX FLOW", "LOCATION-TIME", &hours, &c.T_Q_MAX},
        {"MIN STAGE", "LOCATION-ELEV", &stage, &c.Z_MIN},
        {"MIN FLOW", "LOCATION-FLOW", &flow, &c.Q_MIN},
        {"MIN STAGE", "LOCATION-FLOW", &flow, &c.Q_AT_Z_MIN},
        {"MIN STAGE", "LOCATION-TIME", &hours, &c.T_Z_MIN},
        {"MIN FLOW", "LOCATION-ELEV", &stage, &c.Z_AT_Q_MIN},
        {"MIN FLOW", "LOCATION-TIME", &hours, &c.T_Q_MIN},
    };
    const MOD_CBND::Store& b = MOD_CBND::store();
    const std::string_view plan = MOD_UN_SETTINGS::store().plan_id.view();
    for (int r = 1; r <= b.NREACH; ++r) {
        const int k1 = b.ICSU(r), k2 = b.ICSD(r);
        const int n = k2 - k1 + 1;
        // A reach whose last section precedes its first has no profile; going on would size the
        // buffers with zero or a negative number.
        if (n <= 0) continue;
        std::vector<Text<8>> labels(n);
        for (int k = k1; k <= k2; ++k) labels[k - k1] = c.station_label(k);
        for (const Block& blk : blocks) {
            // The buffer starts at 0 for the reach's first section: with k1 = 12, section 12 goes
            // to element 0 and section 15 to element 3, in step with the labels.
            std::vector<R4> v(n);
            for (int k = k1; k <= k2; ++k) v[k - k1] = static_cast<R4>((*blk.values)(k));
            WPROFILE(b.REACH_LABEL(r).view(), " ", blk.part_c, " ", blk.e, plan, stations,
                     *blk.units, n, labels.data(), v.data(), UN_SCRATCH::PROFILES);
        }
    }
}

} // namespace

void UNSTEADY_FLOW_END() {
    // The steps are over: what they left out of the message file is told, and the tables of
    // the end are written whole.
    MESSAGE_BOUND::finish();
    table_warning();
    rating_warning();
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    if (bool(set.end_extremes)) extreme_profiles();
    if (bool(set.volume_accounting)) FINAL_VOLUME_ACCOUNTING();
}
