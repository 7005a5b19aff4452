/*
 * Copies a numbered element's record into the caller's record, then overlays what the copied
 * fields ask for: gate and pump columns, breach record numbers and switches select values in
 * MOD_PROFILE, and rule set numbers select values in MOD_DATA. Copying therefore has to come
 * first. The stores are left as they are, except that GE_NODE writes flows back into its node
 * table and GE_WSPRF fills a store. GE_NODE and GE_IN_W also leave values in the shared
 * GETTER_STATE, so two calls must not overlap.
 */
#include "shell/model/getters.hpp"

#include "shell/program_hooks.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

rt::ModuleStore<GetterState> GETTER_STATE;

namespace {
bool is_type(const NodeRecord& n, int t) {
    return n.type == t;
}
} // namespace

// Settles two flows for the node: the one to compute with and the given one its floor is measured
// by. Outside hydro mode both come from the list of flow-change locations; a flow in MOD_V_Q may
// then replace the first but leaves the second alone.
void GE_NODE(const SizeRecord& /*size*/, int node, const JobControl& job, Vec1<NodeRecord>& nodes,
             int count, Span1<const Real> flows, Span1<const I4> locations, NodeRecord& out) {
    out = nodes(node);
    const bool hydro = bool(MOD_V_Q.hydro_mode);
    Real flow = UNSET;
    Real given = out.given_flow;
    bool located = false;
    if (!hydro) {
        I4& k = GETTER_STATE.flow_location;
        bool exact = false;
        FINDCT_I(locations, count, node, k, exact);
        // Without an exact match the entry before k applies, so a flow holds from its location on
        // to the next one. With locations 1, 10 and 20, node 15 and k = 3, the flow is flows(2),
        // the one given at 10.
        const int loc = exact ? k : k - 1;
        if (loc >= 1 && loc <= count) {
            flow = flows(loc);
            given = flows(loc);
            located = true;
        }
    }
    // In hydro mode no search is made, so the flow is reset here while the given flow of the node
    // record is kept. In the other case a node before the first location (loc = 0) has neither.
    if (!located) {
        flow = UNSET;
        if (!hydro) given = UNSET;
    }
    if (bool(MOD_V_Q.exists) && (hydro || job.l(JC::SPLIT_FLOW)) && node <= MOD_V_Q.q_node.size())
        flow = MOD_V_Q.q_node(node);
    // Comes after both flows are settled, as the floor is taken from the given one: with 50 given,
    // a flow of 0 from q_node becomes 0.05.
    if (!job.l(JC::POST_PROCESSOR)) flow = flow_floor(flow, given);
    out.flow = flow;
    out.given_flow = given;
    // The node table gets the same two flows as the copy, so later readers of the table agree with
    // this caller.
    nodes(node).flow = flow;
    nodes(node).given_flow = given;
    // Reach lengths of a section come from the node before it, passing over lateral structures.
    const bool subcritical_only = job.l(JC::SUBCRITICAL) && !job.l(JC::MIXED);
    if (!subcritical_only && out.type <= NT::CULVERT && node > 1) {
        // At most three nodes are tried. If they are all lateral structures, or node 1 is passed
        // first, the copy keeps its own reach lengths.
        for (int back = 1; back <= 3 && node - back >= 1; ++back) {
            const NodeRecord& prev = nodes(node - back);
            if (!is_type(prev, NT::LATERAL)) {
                out.reach_len = prev.reach_len;
                break;
            }
        }
    }
}

void GE_BR(int br, const Vec1<BrRecord>& store, BrRecord& out) {
    out = store(br);
}

void GE_BRDG(int br, int weir, const Vec1<BrRecord>& bridges, const Vec1<WeirRecord>& weirs,
             BrRecord& out_bridge, WeirRecord& out_weir) {
    out_bridge = bridges(br);
    out_weir = weirs(weir);
}

// Collects a culvert group record and its barrel records. Entries of out_barrels past the group's
// count are not touched and keep what the caller had in them.
void GE_CUV(int group, const Vec1<ClvGrpRecord>& groups, const Vec1<ClvRecord>& barrels, int prof,
            ClvGrpRecord& out_group, ClvBarrels& out_barrels) {
    out_group = groups(group);
    ClvGrpFields& g = out_group.F;
    const int n = std::min(g.n_group, CULVERT_GROUPS_MAX);
    Real lowest = UNSET;
    for (int k = 1; k <= n; ++k) {
        ClvRecord& b = out_barrels(k);
        // The barrel records of a node lie one after another: first_group 4 with n_group 3 reads
        // records 4, 5 and 6.
        b = barrels(g.first_group + k - 1);
        // The only place that sets the number of barrels the computation multiplies by.
        b.F.n_barrel_use = b.F.n_barrel;
        // A barrel is governed by the higher of its two end inverts, and the node by the lowest of
        // these. Ends of 10.0 and 9.5 in one record and 9.8 and 9.0 in the next give 10.0 and 9.8,
        // so 9.8 is kept. With no barrels the result stays UNSET.
        lowest = std::min(lowest, std::max(b.F.inv_us, b.F.inv_ds));
    }
    g.lowest_invert.fill(lowest);
    if (bool(g.profile_switch)) g.profile_value = MOD_PROFILE.culvert(prof, g.column);
}

void GE_CUV_W(int group, int weir, const Vec1<ClvGrpRecord>& groups, const Vec1<ClvRecord>& barrels,
              int prof, const Vec1<WeirRecord>& weirs, ClvGrpRecord& out_group,
              ClvBarrels& out_barrels, WeirRecord& out_weir) {
    int g = group;
    GE_CUV(g, groups, barrels, prof, out_group, out_barrels);
    out_weir = weirs(weir);
}

void GE_IB(int ib, const Vec1<IbRecord>& store, IbRecord& out) {
    out = store(ib);
}

namespace {
// The current profile's breach reals and flags of a structure with a breach.
void breach_overlay(BreachOverlay& b, int prof) {
    // Without a breach, or with a record number outside the table, the values copied from the
    // store stand.
    if (!b.on || b.record < 1 || b.record > MOD_PROFILE.lb.size()) return;
    const LbProfRecord& r = MOD_PROFILE.lb(b.record);
    for (int k = 1; k <= 5; ++k) b.value(k) = r.value(k)(prof);
    for (int k = 1; k <= 2; ++k) b.flag(k) = r.flag(k)(prof);
}
} // namespace

// Gate settings come from one of three sources: a rule table, a gate count in the work record, or
// the profile's own settings. The loop after them then decides for each source alike which groups
// are active and finds the lowest elevation among them.
void GE_IN_W(int iw, const Vec1<IwRecord>& store, const Vec1<IwWork>& work,
             const Vec1<WeirRecord>& weirs, int prof, JobControl& job, IwRecord& out,
             WeirRecord& out_weir) {
    out = store(iw);
    IwFields& s = out.F;
    if (iw <= work.size()) GETTER_STATE.iw_work = work(iw);
    breach_overlay(s.breach, prof);
    s.lowest_derived = UNSET;
    const int n = std::min(s.n_gate, GATE_GROUPS_MAX);
    if (n >= 1) {
        const ModProfile& p = MOD_PROFILE;
        if (bool(s.gate_rule_table)) {
            // The first group's column supplies both the table's input and its number. The table
            // returns an opening per group, while the number of open gates is the input itself cut
            // to a whole number, the same for each group.
            const Real input = p.gate(prof, s.gate(1).column);
            const int table = p.gate_int(prof, s.gate(1).column);
            PROGRAM_HOOKS::services().r_table_get(job, input, Span1<Real>(GETTER_STATE.rule_out),
                                                  table);
            for (int g = 1; g <= n; ++g) {
                s.gate(g).opening = GETTER_STATE.rule_out(g);
                s.gate(g).n_open = static_cast<I4>(input);
            }
        } else if (bool(s.gate_from_work)) {
            // A gate count G spread over the groups in order: whole groups first, the rest as a
            // fraction of the next group's full opening.
            Real G = GETTER_STATE.iw_work.R(1);
            // With G = 2.5 and three groups, the first two open fully and the third to half its
            // full opening. G falls by one per group, whatever number of gates the group has.
            for (int g = 1; g <= n; ++g) {
                GateGroup& q = s.gate(g);
                if (G <= 0) {
                    // A zero count is enough to close the group, since the loop below then makes
                    // it inactive whatever opening it still holds.
                    q.n_open = 0;
                    continue;
                }
                q.n_open = p.gate_int(prof, q.column);
                if (G >= 1) {
                    q.opening = q.full_opening;
                    G -= 1;
                } else {
                    q.opening = G * q.full_opening;
                    G = 0;
                }
            }
        } else {
            for (int g = 1; g <= n; ++g) {
                GateGroup& q = s.gate(g);
                q.opening = p.gate(prof, q.column);
                q.n_open = p.gate_int(prof, q.column);
            }
        }
        for (int g = 1; g <= n; ++g) {
            GateGroup& q = s.gate(g);
            // A group without a derived elevation, or with no open gates, is judged by count and
            // opening together, and its stored derived_elev is used as it stands.
            if (!q.mode_derived || q.n_open <= 0) {
                q.active = q.n_open > 0 && q.opening > 0;
                if (bool(q.active)) s.lowest_derived = std::min(s.lowest_derived, q.derived_elev);
            } else if (bool(q.mode_open) || q.opening > 0) {
                q.active = true;
                // The elevation falls as the gate opens: a reference of 100 and an opening of 4
                // give 96.
                q.derived_elev = q.ref_elev - q.opening;
                s.lowest_derived = std::min(s.lowest_derived, q.derived_elev);
            }
        }
    }
    if (s.column >= 1) s.profile_value = MOD_PROFILE.inline_b(prof, s.column);
    out_weir = weirs(s.weir);
    // Has to follow the copy of the weir, which would otherwise overwrite the rule's values.
    if (bool(s.rule_controlled))
        GE_IN_W_RULE_CON(out, out_weir, MOD_DATA.RULE_CON_DATA(s.rule_con));
}

void GE_IN_W_RULE_CON(const IwRecord& /*structure*/, WeirRecord& weir, const RuleCon& rule) {
    // While a rule's switch is on, its value stands for the stored one in this copy of the weir;
    // the weir's other values and the stored model stay as they are.
    auto on = [&](int s) { return (rule.F.iw_settings(s) & 1) != 0; };
    // Settings count from 1, so setting 1 is the element at RULE_CON_R_IW itself.
    auto value = [&](int s) { return rule.R(RULE_CON_R_IW + s - 1); };
    if (on(RULE_CON_IW_WEIR_COEF)) weir.a1 = value(RULE_CON_IW_WEIR_COEF);
    if (on(RULE_CON_IW_WEIR_MIN_ELEV)) {
        WEIR_MIN::elevation(weir) = value(RULE_CON_IW_WEIR_MIN_ELEV);
        WEIR_MIN::given(weir) = true;
    }
}

void GE_JOB_C(const JobControl& in, JobControl& out) {
    out = in;
}

// Works like GE_IN_W, but gates have the profile's settings as their one source, and the two
// profile values are found by the structure's own number instead of a column.
void GE_LAT_W(int lw, const Vec1<LwRecord>& store, const Vec1<WeirRecord>& weirs, int prof,
              LwRecord& out, WeirRecord& out_weir) {
    out = store(lw);
    LwFields& s = out.F;
    breach_overlay(s.breach, prof);
    s.lowest_derived = UNSET;
    s.profile_value(1) = MOD_PROFILE.lateral_a(prof, lw);
    s.profile_value(2) = MOD_PROFILE.lateral_b(prof, lw);
    const int n = std::min(s.n_gate, GATE_GROUPS_MAX);
    for (int g = 1; g <= n; ++g) {
        GateGroup& q = s.gate(g);
        q.opening = MOD_PROFILE.gate(prof, q.column);
        q.n_open = MOD_PROFILE.gate_int(prof, q.column);
        // Unlike at an inline structure, a derived group with open gates is active even at an
        // opening of 0; its elevation is then the reference elevation.
        if (q.n_open > 0 && bool(q.mode_derived)) {
            q.active = true;
            q.derived_elev = q.ref_elev - q.opening;
            s.lowest_derived = std::min(s.lowest_derived, q.derived_elev);
        } else if (q.n_open <= 0) {
            q.active = false;
        } else {
            q.active = true;
            s.lowest_derived = std::min(s.lowest_derived, q.derived_elev);
        }
    }
    out_weir = weirs(s.weir);
    // While a rule's weir coefficient is in force, it stands for the stored one in this copy.
    if (word_is_true(out.W(LW::W_RULE_CONTROLLED))) {
        const RuleCon& rule = MOD_DATA.RULE_CON_DATA(out.W(LW::W_RULE_SET));
        if ((rule.F.lw_settings(RULE_CON_LW_WEIR_COEF) & 1) != 0)
            out_weir.a1 = rule.R(RULE_CON_R_LW + RULE_CON_LW_WEIR_COEF - 1);
    }
}

// The station's profile value is found by the station number, each group's by the column stored in
// the group.
void GE_PUMP_I(int ps, int prof, const Vec1<PumpRecord>& store, PumpRecord& out) {
    out = store(ps);
    out.F.profile_value = MOD_PROFILE.pump(prof, ps);
    const int n = std::min(out.F.n_group, PUMP_GROUPS_MAX);
    for (int g = 1; g <= n; ++g) {
        PumpGroupFields& q = out.F.group(g);
        q.profile_int = MOD_PROFILE.pump_int(prof, q.column);
    }
}

void GE_RTCRV(const SizeRecord& /*size*/, int curve, const Vec1<I4>& counts, const Mat2<Real>& a,
              const Mat2<Real>& b, int& n, Fix1<Real, RATING_POINTS>& out_a,
              Fix1<Real, RATING_POINTS>& out_b) {
    n = counts(curve);
    // Copies the full column of the curve, also the points past n, so the caller has to stop at n.
    for (int k = 1; k <= RATING_POINTS; ++k) {
        out_a(k) = a(k, curve);
        out_b(k) = b(k, curve);
    }
}

void GE_STORE(int area, const Vec1<StoRecord>& store, int prof, StoRecord& out) {
    out = store(area);
    out.R(STO_R_PROFILE_VALUE) = MOD_PROFILE.store(prof, area);
}

// Resets the working coefficients to the stored ones. The getters that return a weir along with a
// structure copy it without this step.
void GE_WEIR(int weir, const Vec1<WeirRecord>& store, WeirRecord& out) {
    out = store(weir);
    out.c1_work = out.c1;
    out.c2_work = out.c2;
}

// Runs the other way from the getters above, from the caller's records into the store. The
// smallest of the three sizes bounds the copy, and later store entries keep their contents.
void GE_WSPRF(const JobControl& job, const Vec1<WsProfRecord>& in, Vec1<WsProfRecord>& store) {
    const int n = std::min(
        {job.i(JC::XS_SLOTS_USED), static_cast<int>(in.size()), static_cast<int>(store.size())});
    for (int k = 1; k <= n; ++k) store(k) = in(k);
}

// Looks up the section's flow distribution request. Row 1 of qd_set holds the section number and
// row 5 the kind: with 1 there, rows 2 and 3 are the start and count of a run in qd_sta; otherwise
// rows 2 to 4 are slice numbers.
void GET_Q_D(const SizeRecord& size, int xs_number, Real left_bank, Real right_bank, XS_WORK& xs,
             const Mat2<I4>& qd_set, const Vec1<Real>& qd_sta) {
    // The reader fills the entries from the first on; the first without a section ends them,
    // so a large Q_DIST costs no time per section.
    int match = 0;
    // The search goes on after a match, so when a section is listed twice the later entry counts.
    for (int e = 1; e <= std::min<long>(size.Q_DIST, qd_set.extent2()) && qd_set(1, e) != 0; ++e)
        if (qd_set(1, e) == xs_number) match = e;
    // Cleared before the early return, so a section without a request does not keep the count of
    // the one before.
    xs.QD_INT = 0;
    if (match == 0) return;
    xs.QD_REQUESTED = true;
    if (qd_set(5, match) == 1) {
        const int start = qd_set(2, match);
        // The output record holds 601 stations; a longer entry is cut there.
        const int n = std::clamp(qd_set(3, match), 0, QD_STA_MAX);
        xs.QD_N = n;
        // A start of 12 and a count of 3 copy stations 12, 13 and 14.
        for (int k = 1; k <= n; ++k) xs.QD_STA(k) = qd_sta(start + k - 1);
    } else {
        for (int k = 1; k <= 3; ++k) xs.QD_SLICES(k) = qd_set(k + 1, match);
        PROGRAM_HOOKS::services().q_d_sta(left_bank, right_bank, xs);
    }
}
