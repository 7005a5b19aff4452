// The structure steps of the end of reading, once the whole network is known: levee breaches
// attached to their structures (READ_END_BREACHES); lateral structures set up along their reach
// (READ_END_LW) and the two places of every hydraulic connection linked (READ_END_LINKS); the
// node references of pump stations resolved (READ_END_PUMPS).
#include "input/read_end_structures.hpp"

#include "input/read_frame.hpp"
#include "shell/interpolation.hpp"
#include "shell/kaj_app.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr std::string_view BREACH_TEXT =
    " An error occured while reading the levee breach information";
// A structure ends at the first section within this distance beyond its end.
constexpr Real END_TOLERANCE = static_cast<Real>(0.1);

bool is_inline(int t) {
    return t == NT::INLINE || t == NT::CONN_INLINE || t == NT::CONN_INLINE_11;
}

// The index of a node in the store of its structure kind; a cross section or a counted node has
// none.
int structure_index(const NodeRecord& n) {
    return n.type == NT::CROSS_SECTION || n.type == NT::COUNTED ? 0 : n.kind_index;
}

// The reach length (2 left overbank, 3 channel, 4 right overbank) of a node.
Real reach_length(const NodeRecord& n, int kind) {
    return n.reach_len(kind - 1);
}

// The lines of a lateral structure that does not fit its reach: five for the first of the run,
// three for each one after it.
void length_error(const NodeRecord& n, bool& any) {
    const std::string reach_line = "in reach " + n.reach_name.str() + " in river " + n.river.str();
    if (!any)
        mwr_show({"For the Lateral weir at station " + n.station.str(), reach_line,
                  "the distance to the upstream cross section is greater than",
                  "cross section length.  The distance to the upstream cross",
                  "should be made shorter"});
    else
        mwr_show({"", "Length error also at station " + n.station.str(), reach_line});
    any = true;
}

[[noreturn]] void too_many_sections(const NodeRecord& n) {
    mwr_fatal(
        {"Lateral weir at station " + n.station.str() + " \"spans\" too many cross sections  ",
         "Program aborted in subroutine MD_LAT_W  "});
}

// One side's section table: entries (distance, node) from the first section on; complete once
// an entry reaches the structure's end.
struct SideTable {
    std::vector<Real> distance;
    std::vector<int> node;
    int size() const { return static_cast<int>(node.size()); }
};

// Inserts station x into the working crest (stations ascending) with an elevation interpolated
// between its neighbours, unless the crest has a point there.
void insert_crest_point(LwRecord& rec, const NodeRecord& n, Real x) {
    std::int32_t& count = rec.W(LW::W_WORK_N);
    int at = count + 1;
    for (int p = 1; p <= count; ++p) {
        const Real s = rec.R(LW::R_WORK_STA + p - 1);
        if (s == x) return;
        if (s > x) {
            at = p;
            break;
        }
    }
    if (count >= LW::CREST_MAX)
        mwr_fatal({"Lateral weir at station " + n.station.str() +
                       " has more crest points with its cross sections than the " +
                       std::to_string(LW::CREST_MAX) + " a crest can hold",
                   "Program aborted in subroutine MD_LAT_W  "});
    Real z;
    if (at == 1)
        z = rec.R(LW::R_WORK_ELEV);
    else if (at == count + 1)
        z = rec.R(LW::R_WORK_ELEV + count - 1);
    else
        INTRPT(rec.R(LW::R_WORK_STA + at - 2), rec.R(LW::R_WORK_STA + at - 1), x,
               rec.R(LW::R_WORK_ELEV + at - 2), rec.R(LW::R_WORK_ELEV + at - 1), z);
    for (int p = count; p >= at; --p) {
        rec.R(LW::R_WORK_STA + p) = rec.R(LW::R_WORK_STA + p - 1);
        rec.R(LW::R_WORK_ELEV + p) = rec.R(LW::R_WORK_ELEV + p - 1);
    }
    rec.R(LW::R_WORK_STA + at - 1) = x;
    rec.R(LW::R_WORK_ELEV + at - 1) = z;
    ++count;
}

// The last station of the working crest: the structure's length (0 without crest points).
Real crest_end(const LwRecord& rec) {
    const int n = rec.W(LW::W_WORK_N);
    return n >= 1 ? rec.R(LW::R_WORK_STA + n - 1) : Real(0);
}

} // namespace

void READ_END_LW(JobControl& job, SizeRecord&, int i, int nnodes, Vec1<NodeRecord>& nodes,
                 Vec1<ReachRecord>&, LwRecord& rec, bool& length_errors) {
    const NodeRecord& self = nodes(i);
    LwFields& f = rec.F;
    const bool tw_reach = word_is_true(rec.W(LW::W_TW_REACH));
    const bool single = word_is_true(rec.W(LW::W_TW_SINGLE));
    const bool simple = word_is_true(rec.W(LW::W_SIMPLE));
    const bool rating = word_is_true(rec.W(LW::W_RC_SWITCH));
    const bool rating_weir = word_is_true(rec.W(LW::W_RC_WEIR));
    const bool no_weir = simple || (rating && !rating_weir);
    const Real hw_distance = rec.R(LW::R_HW_DISTANCE);
    const Real tw_distance = rec.R(LW::R_TW_DISTANCE);
    const int hw_kind = rec.W(LW::W_HW_KIND);
    const int tw_kind = rec.W(LW::W_TW_KIND);

    // 1, 2. Fractions and the crest summary.
    rec.R(LW::R_HW_FRACTION) = 0;
    rec.R(LW::R_TW_FRACTION) = 0;
    const int ncrest = rec.W(LW::W_CREST_N);
    Real high = -UNSET, low = UNSET;
    for (int p = 0; p < ncrest; ++p) {
        high = std::max(high, rec.R(LW::R_CREST_ELEV + p));
        low = std::min(low, rec.R(LW::R_CREST_ELEV + p));
    }
    Real gate_low = UNSET;
    if (word_is_true(rec.W(LW::W_GATE_SWITCH))) {
        int openings = 0;
        for (int g = 1; g <= std::min(f.n_gate, GATE_GROUPS_MAX); ++g) {
            const GateGroup& gate = f.gate(g);
            gate_low = std::min(gate_low, gate.invert);
            if (!gate.crest_cut) continue;
            for (int o = 1; o <= gate.n_gates; ++o) {
                rec.R(LW::R_EDGE_LEFT + openings) = gate.centre(o) - gate.width / 2;
                rec.R(LW::R_EDGE_RIGHT + openings) = gate.centre(o) + gate.width / 2;
                ++openings;
            }
        }
        low = std::min(low, gate_low);
        if (openings > 0) {
            rec.W(LW::W_OPENING_SWITCH) = L4(true).word;
            rec.W(LW::W_OPENING_N) = openings;
        }
    }
    rec.R(LW::R_CREST_HIGH) = high;
    rec.R(LW::R_CREST_LOW) = low;
    rec.R(LW::R_GATE_LOW) = gate_low;
    rec.W(LW::W_PROFILE_COPY) = L4(job.l(JC::SPLIT_FLOW_SINGLE)).word;

    // 3. The working crest, in stations from the first crest station.
    const Real first = rec.R(LW::R_CREST_STA);
    for (int p = 0; p < ncrest; ++p) {
        rec.R(LW::R_WORK_STA + p) = rec.R(LW::R_CREST_STA + p) - first;
        rec.R(LW::R_WORK_ELEV + p) = rec.R(LW::R_CREST_ELEV + p);
    }
    rec.W(LW::W_WORK_N) = ncrest;

    SideTable hw, tw;
    if (word_is_true(rec.W(LW::W_TABLES_GIVEN))) {
        // 4. The tables of the file, measured from the first crest station.
        for (int e = 0; e < rec.W(LW::W_HW_N); ++e) {
            rec.R(LW::R_HW_DIST + e) -= first;
            hw.distance.push_back(rec.R(LW::R_HW_DIST + e));
            hw.node.push_back(rec.W(LW::W_HW_NODE + e));
        }
        if (tw_reach && !single)
            for (int e = 0; e < rec.W(LW::W_TW_N); ++e) rec.R(LW::R_TW_DIST + e) -= first;
        for (int e = 0; e < rec.W(LW::W_TW_N); ++e) {
            tw.distance.push_back(rec.R(LW::R_TW_DIST + e));
            tw.node.push_back(rec.W(LW::W_TW_NODE + e));
        }
        const int second = rec.W(LW::W_TW_NODE + 1);
        if (tw_reach && second >= 1 && second <= nnodes) nodes(second).lateral_tie = true;
        // The headwater weight from the table's first two sections, which must bracket the
        // structure's start (station 0 of the table once measured from the crest).
        if ((simple || rating) && hw.size() >= 2) {
            const Real e1 = hw.distance[0], e2 = hw.distance[1];
            if (!(e1 <= 0 && e2 >= 0 && e2 > e1)) {
                length_error(self, length_errors);
                return;
            }
            rec.R(LW::R_HW_FRACTION) = e2 / (e2 - e1);
        }
    } else {
        // 5a. The tailwater starts in the reach of the tailwater reference node. A reach length
        // of 0 or less cannot place it: the structure does not fit.
        if (tw_reach) {
            const int R = rec.W(LW::W_TW_REF);
            const Real x = reach_length(nodes(R), tw_kind);
            const Real fraction = x > 0 ? (x - tw_distance) / x : -1;
            if (fraction < 0) {
                length_error(self, length_errors);
                return;
            }
            rec.R(LW::R_TW_FRACTION) = fraction;
            for (int n = R + 1; n <= nnodes; ++n)
                if (nodes(n).type == NT::CROSS_SECTION) {
                    rec.W(LW::W_TW_SECTION) = n;
                    nodes(n).lateral_tie = true;
                    break;
                }
        }

        // 5b. The headwater table, from the nearest cross section before the structure.
        int hw1 = 0;
        for (int n = i - 1; n >= 1 && hw1 == 0; --n)
            if (nodes(n).type == NT::CROSS_SECTION) hw1 = n;
        // Without an upstream section the structure cannot be placed on its reach.
        if (hw1 == 0) {
            length_error(self, length_errors);
            return;
        }
        if (no_weir) {
            const Real L = reach_length(nodes(hw1), hw_kind);
            for (int p = 0; p < 2; ++p) {
                rec.R(LW::R_CREST_STA + p) = p == 0 ? 0 : L;
                rec.R(LW::R_WORK_STA + p) = p == 0 ? 0 : L;
            }
            rec.W(LW::W_CREST_N) = 2;
            rec.W(LW::W_WORK_N) = 2;
        }
        const Real W = crest_end(rec);
        Real d = -hw_distance;
        hw.distance.push_back(d);
        hw.node.push_back(hw1);
        int prev = hw1;
        bool first_entry = true;
        for (int n = i + 1; n <= nnodes; ++n) {
            if (nodes(n).type != NT::CROSS_SECTION) continue;
            if (hw.size() + 1 > LW::SECTIONS_MAX) too_many_sections(self);
            const Real length = reach_length(nodes(prev), hw_kind);
            d += length;
            if (hw.size() == 1 && d < 0) {
                length_error(self, length_errors);
                return;
            }
            hw.distance.push_back(d);
            hw.node.push_back(n);
            bool complete = false;
            if (W <= d + END_TOLERANCE) {
                hw.distance.back() = std::max(d, W);
                complete = true;
            }
            if (first_entry && (simple || rating)) {
                // The stage at the structure lies between the sections that bracket it, by its
                // place on the reach length between them: the section before it weighs the
                // share of that length still ahead of the structure (d, as d >= 0 was checked
                // above). A structure at or before its upstream section takes that section's.
                rec.R(LW::R_HW_FRACTION) =
                    hw_distance > 0 && below_unset(hw_distance) ? d / length : Real(1);
                if (no_weir) complete = true;
            }
            first_entry = false;
            if (complete) break;
            prev = n;
        }

        // 5c. The tailwater table: the storage area or node, or the sections of its reach.
        if (!tw_reach) {
            for (int e = 0; e < LW::SECTIONS_MAX; ++e) rec.W(LW::W_TW_NODE + e) = f.storage;
        } else {
            const int R = rec.W(LW::W_TW_REF);
            d = -tw_distance;
            tw.distance.push_back(d);
            tw.node.push_back(R);
            prev = R;
            for (int n = R + 1; n <= nnodes; ++n) {
                if (nodes(n).type != NT::CROSS_SECTION) continue;
                if (tw.size() + 1 > LW::SECTIONS_MAX) too_many_sections(self);
                d += reach_length(nodes(prev), tw_kind);
                if (tw.size() == 1 && d < 0) {
                    length_error(self, length_errors);
                    return;
                }
                tw.distance.push_back(d);
                tw.node.push_back(n);
                bool complete = single;
                if (W <= d + END_TOLERANCE) {
                    tw.distance.back() = std::max(d, W);
                    complete = true;
                }
                // The headwater weight belongs to the headwater reach: the receiving reach's
                // lengths leave it as the headwater table set it.
                if (no_weir) complete = true;
                if (complete) break;
                prev = n;
            }
        }
        rec.W(LW::W_HW_N) = hw.size();
        for (int e = 0; e < hw.size(); ++e) {
            rec.R(LW::R_HW_DIST + e) = hw.distance[std::size_t(e)];
            rec.W(LW::W_HW_NODE + e) = hw.node[std::size_t(e)];
        }
        if (tw_reach) {
            rec.W(LW::W_TW_N) = tw.size();
            for (int e = 0; e < tw.size(); ++e) {
                rec.R(LW::R_TW_DIST + e) = tw.distance[std::size_t(e)];
                rec.W(LW::W_TW_NODE + e) = tw.node[std::size_t(e)];
            }
        }
    }

    // 6. Segments: the structure split at the interior sections of both sides.
    std::vector<Real> stations{rec.R(LW::R_WORK_STA)};
    for (int e = 1; e + 1 < hw.size(); ++e) {
        const Real x = hw.distance[std::size_t(e)];
        stations.push_back(x);
        insert_crest_point(rec, self, x);
    }
    stations.push_back(crest_end(rec));
    if (tw_reach)
        for (int e = 1; e + 1 < tw.size(); ++e) {
            const Real x = tw.distance[std::size_t(e)];
            insert_crest_point(rec, self, x);
            const auto at = std::lower_bound(stations.begin(), stations.end(), x);
            if (at == stations.end() || *at != x) stations.insert(at, x);
        }
    const int nstations = static_cast<int>(stations.size());
    rec.W(LW::W_SEGMENT_N) = nstations;
    for (int q = 0; q < nstations; ++q) rec.R(LW::R_SEGMENT + q) = stations[std::size_t(q)];
    // Per segment the section of each side that the segment's start lies before.
    auto find_entry = [](const SideTable& t, Real start) {
        for (int e = 1; e < t.size(); ++e)
            if (t.distance[std::size_t(e)] >= start) return e;
        return t.size() - 1;
    };
    for (int q = 0; q + 1 < nstations && q < LW::SEGMENTS_MAX; ++q) {
        int hw_entry = 0;
        if (q > 0 && hw.size() > 1) hw_entry = find_entry(hw, stations[std::size_t(q)]);
        rec.W(LW::W_SEG_HW_NODE + q) = hw.size() > 0 ? hw.node[std::size_t(hw_entry)] : 0;
        rec.W(LW::W_SEG_HW_CODE + q) = hw_entry + 1;
    }
    if (f.storage_switch) {
        for (int q = 0; q < LW::SEGMENTS_MAX; ++q) {
            rec.W(LW::W_SEG_TW_NODE + q) = f.storage;
            rec.W(LW::W_SEG_TW_CODE + q) = 1;
        }
    } else {
        for (int q = 0; q + 1 < nstations && q < LW::SEGMENTS_MAX; ++q) {
            int tw_entry = 0;
            if (q > 0 && tw.size() > 1)
                tw_entry = single ? 1 : find_entry(tw, stations[std::size_t(q)]);
            rec.W(LW::W_SEG_TW_NODE + q) = tw.size() > 0 ? tw.node[std::size_t(tw_entry)] : 0;
            rec.W(LW::W_SEG_TW_CODE + q) = tw_entry + 1;
        }
    }
    // The breach's place along the structure, from the first crest station.
    f.breach.data.r1_copy = f.breach.data.r1 - first;
}

void READ_END_BREACHES(JobControl& job, SizeRecord&, int nnodes) {
    ModData& m = MOD_DATA;
    for (int b = 1; b <= job.i(JC::LEVEE_BREACHES); ++b) {
        const LbRecord& breach = m.LB_DATA(b);
        if (breach.node < 1 || breach.node > nnodes)
            input_stop(InputBlock{BREACH_TEXT}, " Levee breach " + std::to_string(b) +
                                                    " names node " + std::to_string(breach.node) +
                                                    "; the model has nodes 1 to " +
                                                    std::to_string(nnodes));
        const NodeRecord& node = m.NODE(breach.node);
        const int s = structure_index(node);
        LbProfRecord& per_profile = MOD_PROFILE.lb(b);
        BreachOverlay* slot = nullptr;
        // A node of one of these kinds without a structure record (read from its header alone)
        // has nothing to attach the breach to.
        if (is_inline(node.type) && s >= 1) {
            slot = &m.IW_DATA(s).F.breach;
            per_profile.head(LB_HEAD_ON_INLINE) = L4(true).word;
            per_profile.head(LB_HEAD_INLINE) = s;
        } else if ((node.type == NT::CULVERT || node.type == NT::CONN_CULVERT) && s >= 1) {
            slot = &m.CLV_GRP_DATA(s).F.breach;
        } else if (node.type == NT::LATERAL && s >= 1) {
            slot = &m.LW_DATA(s).F.breach;
            per_profile.head(LB_HEAD_ON_LATERAL) = L4(true).word;
            per_profile.head(LB_HEAD_LATERAL) = s;
        }
        if (slot == nullptr) continue;
        slot->data = breach;
        slot->on = true;
        slot->record = b;
    }
}

void READ_END_LINKS(JobControl& job, SizeRecord& size, int nnodes, ReadCounter&) {
    ModData& m = MOD_DATA;
    Vec1<NodeRecord>& nodes = m.NODE;
    // The special-node records take the two places of every connection.
    if (job.l(JC::HAS_CONNECTIONS)) MSP_INIT(size.SPEC);
    auto link = [&](int c, int side, int n) {
        MOD_SPEC.rec(c).conn_node(side) = n;
        nodes(n).connection_end = true;
        nodes(n).special_index = c;
        return nodes(n);
    };
    bool length_errors = false;
    for (int i = 1; i <= nnodes; ++i) {
        const NodeRecord& node = nodes(i);
        const int s = structure_index(node);
        if (s < 1) continue;
        if (node.type == NT::LATERAL) {
            READ_END_LW(job, size, i, nnodes, nodes, m.REACH_S, m.LW_DATA(s), length_errors);
        } else if (node.type == NT::CONN_CULVERT) {
            ClvGrpFields& f = m.CLV_GRP_DATA(s).F;
            // A crossing without connection data names no places to link.
            if (!f.conn_switch) continue;
            const int c = f.conn.W(CONN::CONNECTION);
            for (int side = 1; side <= 2; ++side) {
                const NodeRecord& end = link(c, side, f.conn.W(CONN::NODE_1 + side - 1));
                const bool storage = end.type == NT::STORAGE_AREA;
                f.conn.W(CONN::US_STORAGE + side - 1) =
                    storage ? end.kind_index : f.conn.W(CONN::NODE_1 + side - 1);
                f.conn.W(CONN::US_SWITCH + side - 1) = L4(storage).word;
            }
        } else if (node.type == NT::CONN_INLINE || node.type == NT::CONN_INLINE_11) {
            IwRecord& rec = m.IW_DATA(s);
            if (!word_is_true(rec.W(IW::W_CONN_SWITCH))) continue;
            const int c = rec.W(IW::W_CONN_INDEX);
            for (int side = 1; side <= 2; ++side) {
                const NodeRecord& end = link(c, side, rec.W(IW::W_CONN_NODE + side - 1));
                const bool storage = end.type == NT::STORAGE_AREA;
                (side == 1 ? rec.F.us_storage : rec.F.ds_storage) = structure_index(end);
                (side == 1 ? rec.F.us_is_storage : rec.F.ds_is_storage) = storage;
            }
        }
    }
    // Every structure that does not fit its reach has been reported: the run ends here.
    if (length_errors) KAJAPPFINISHED(false, "");
}

void READ_END_PUMPS(JobControl&, SizeRecord&, int nnodes, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    for (int s = 1; s <= counts(RCNT::PUMP_USED); ++s) {
        PumpRecord& rec = m.PUMP_DATA(s);
        PumpFields& f = rec.F;
        for (int r = 1; r <= PUMP_REFERENCES; ++r) {
            const int n = rec.W(PUMP_POS::W_REF + r - 1);
            if (r == 2 && n <= 0) continue;
            if (n < 1 || n > nnodes) continue;
            NodeRecord& node = m.NODE(n);
            if (node.type == NT::STORAGE_AREA) {
                f.storage_switch(r) = true;
                f.storage(r) = node.kind_index;
                continue;
            }
            node.pump_end = true;
            f.storage_switch(r) = false;
            f.section(r) = node.xs_slot;
            const Real length = node.reach_len(2);
            const Real distance = rec.R(PUMP_POS::distance(r));
            rec.R(PUMP_POS::fraction(r)) =
                length <= 0 || distance <= 0 ? Real(1) : (length - distance) / length;
            // The next cross section after the reference in its reach, else the reach's last node.
            int last = n;
            if (node.reach >= 1 && node.reach <= m.REACH_S.size())
                last = std::min(m.REACH_S(node.reach).last_node, nnodes);
            int next = last;
            for (int q = n + 1; q <= last; ++q)
                if (m.NODE(q).type == NT::CROSS_SECTION) {
                    next = q;
                    break;
                }
            f.next_section(r) = m.NODE(next).xs_slot;
        }
    }
}
