/*
 * Sets the stages and flows an unsteady run starts from and later checks them against the first
 * solved step. ICOND drives the start: unless a hotstart has filled the solver's stores, it copies
 * the steady backwater result into them, prints it and labels the sections, and then it sets the
 * stages of storage areas joined to sections. That last pass reads the section stages, so it has
 * to follow the copy. CHECK_BCKWTR compares the same backwater result with the stores after a
 * step, and ICOND_RTC separately finds a structure's headwater from its rating curves. Stored
 * values stay in the program's own units; the length and flow factors are applied only when
 * printing.
 */
#include "unsteady/run/initial_conditions.hpp"

#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/rating_curves.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/step_update.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

rt::ModuleStore<US_ICOND::Module> US_ICOND::data;

namespace {
constexpr int IB_DIRECT_STORAGE = 13; // a storage area joined directly to a section
constexpr int IB_STORAGE_LINK = 16;
// Values at or above this are not there (no critical depth, no error).
constexpr Real NO_VALUE = static_cast<Real>(1.0e38);
// The converged codes of a backwater result.
constexpr int NOT_CONVERGED = 0, CONVERGED = 1, SET_WSEL = 2;
// Discrepancies of a reach listed before the rest are only counted.
constexpr int LISTED_DISCREPANCIES = 100;

int message_unit() {
    return MOD_DATA.job.i(JC::OUTPUT_UNIT);
}
void line(std::string_view text) {
    rt::write(message_unit(), "(A)", text);
}

// The nine values of a node's backwater result, in the order of the table ICOND_KIRO prints: flow,
// water surface, critical depth, energy slope, area, top width, velocity, error, converged code. A
// node without a result gets a shared record of zeros, so callers can index without a check but
// then see flow 0 and stage 0. It is static because a reference to it is returned.
const Fix1<Real, 9>& backwater(int node) {
    static const Fix1<Real, 9> none{};
    const Vec1<NodeCompanion>& b = MOD_DATA.NODE_COMP;
    return node >= 1 && node <= b.size() ? b(node).v : none;
}

// The code is a whole number kept in a Real, so exact comparison works. An unknown code prints as
// blank.
std::string converged_text(Real code) {
    if (code == CONVERGED) return "T";
    if (code == NOT_CONVERGED) return "F";
    if (code == SET_WSEL) return "Set W.S.";
    return "";
}

std::string structure_text(int type) {
    switch (type) {
    case NT::CULVERT:
        return "Culvert";
    case NT::BRIDGE:
        return "Bridge";
    case NT::MULTIPLE_OPENING:
        return "Multiple Opening";
    case NT::INLINE:
        return "Inline Weir";
    case NT::LATERAL:
        return "Lateral Weir";
    default:
        return "";
    }
}

// A value in w columns with d decimals, or w blanks when it is not there.
std::string optional_value(Real v, Real factor, int w, int d) {
    // The test comes before the factor, which could otherwise scale the marker below NO_VALUE. The
    // blanks keep the later columns in line.
    if (v >= NO_VALUE) return std::string(static_cast<std::size_t>(w), ' ');
    return rt::format("(F" + std::to_string(w) + "." + std::to_string(d) + ")", v * factor);
}

// The storage areas start at their initial water surfaces.
void initial_storage_stages(Real length_factor) {
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    line("");
    line(" Initial Storage Area Elevations");
    line(std::string(20, ' ') + "*******");
    line("");
    // Areas beyond the input's storage records are left as they were.
    const int n = std::min(st.NSA, static_cast<int>(MOD_DATA.STO_DATA.size()));
    for (int s = 1; s <= n; ++s) {
        StoRecord sa;
        MD_STORE(s, sa);
        // The water surface the input gives the area for the (one) profile.
        const Real z = sa.R(STO_R_PROFILE_VALUE);
        // The table shows the input's value. For an area joined to a section, INTIAL_INLINE_ZSA
        // replaces these stages afterwards, so the printed stage may differ from the one the run
        // starts with.
        st.SA_Z_N8(s) = z;
        st.SA_Z_N(s) = static_cast<R4>(z);
        rt::write(message_unit(), "(A16,1X,F10.2)", sa.name, z * length_factor);
    }
}
} // namespace

void NETWORK_UN_OUT() {
    const JobControl& job = MOD_DATA.job;
    const Real factor = MOD_DATA.flow_factor;
    line("");
    line(" Initial Flow Distribution");
    line("");
    line("RIVER NAME     REACH NAME RIVER STATION       FLOW");
    for (int r = 1; r <= job.i(JC::REACHES) && r <= MOD_DATA.REACH_S.size(); ++r) {
        const ReachRecord& reach = MOD_DATA.REACH_S(r);
        // A line is printed only where the flow changes along the reach. Flows of 0, 100, 100, 250
        // give lines for the second and fourth nodes; since the comparison starts from 0, nodes of
        // zero flow at the head of a reach give none.
        Real printed = 0;
        for (int n = reach.first_node; n <= reach.last_node; ++n) {
            NodeRecord node;
            MD_NODE(n, node);
            if (node.flow == printed) continue;
            rt::write(message_unit(), "(A16,1X,A16,1X,A8,1X,F10.2)", node.river, node.reach_name,
                      node.station, node.flow * factor);
            printed = node.flow;
        }
    }
}

void ICOND_KIRO() {
    const JobControl& job = MOD_DATA.job;
    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    const Real length = f.length_factor, flow = f.flow_factor;
    // The area column is printed with a factor of 1 in every unit system.
    const Real area = 1;
    NETWORK_UN_OUT();
    initial_storage_stages(length);
    line("");
    line(" Initial Conditions from Backwater Solution");
    line(" (Displayed upstream to downstream)");

    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    const bool dambreak = bool(MOD_UN_SETTINGS::store().dambreak_check);
    MOD_DAMBREAK::Store& db = MOD_DAMBREAK::store();
    for (int r = 1; r <= job.i(JC::REACHES) && r <= MOD_DATA.REACH_S.size(); ++r) {
        const ReachRecord& reach = MOD_DATA.REACH_S(r);
        NodeRecord first;
        MD_NODE(reach.first_node, first);
        line("");
        line(std::string(15, ' ') + first.river.str() + " " + first.reach_name.str());
        line("");
        line("Riv. Sta.      Flow      WSEL   Crit Depth   EG Slope         Area     Topwidth   "
             "Velocity    Error   Converged");
        for (int n = reach.first_node; n <= reach.last_node; ++n) {
            NodeRecord node;
            MD_NODE(n, node);
            // A structure has only its kind printed; stages and flows are stored for cross
            // sections alone.
            if (node.type != NT::CROSS_SECTION) {
                rt::write(message_unit(), "(A8,1X,A24)", node.station,
                          Text<24>(structure_text(node.type)));
                continue;
            }
            const Fix1<Real, 9>& b = backwater(n);
            // The node's index among the solver's sections. A node outside 1..NXS still gets its
            // row in the table, but nothing is stored for it.
            const int x = section_if_any(n);
            if (x >= 1 && x <= c.NXS) {
                // The starting flow is the node record's, while the flow printed below is the
                // backwater result's b(1). The stage comes from the backwater result, in 8 bytes
                // for the solver and narrowed for the working copy.
                c.Q_N(x) = node.flow;
                c.Z_N8(x) = b(2);
                c.Z_N(x) = static_cast<Real>(c.Z_N8(x));
                // The dam-break store keeps its own copy of the starting state, because Q_N and
                // Z_N change as the run steps on.
                if (dambreak && x <= db.DB_Q_IC.size()) {
                    db.DB_Q_IC(x) = c.Q_N(x);
                    db.DB_Z_IC(x) = c.Z_N(x);
                }
            }
            // The row is joined from pieces because critical depth and error may be blank, which
            // one numeric format could not give. Velocity takes the length factor, being a length
            // per time; the slope has no unit and takes none.
            const std::string row = node.station.str() + " " +
                                    rt::format("(F11.2,1X,F10.2)", b(1) * flow, b(2) * length) +
                                    " " + optional_value(b(3), length, 10, 2) + " " +
                                    rt::format("(F12.7,1X,F12.2,1X,F10.2,1X,F10.3)", b(4),
                                               b(5) * area, b(6) * length, b(7) * length) +
                                    " " + optional_value(b(8), length, 10, 5) + "   " +
                                    Text<12>(converged_text(b(9))).str();
            line(row);
        }
    }
    rt::write_list(message_unit(), " ");
    // The first step starts from this state.
    MOD_UN_CON::Store& prev = MOD_UN_CON::store();
    // This has to follow the loop over all reaches, which fills Z_N and Q_N. With previous and
    // current values equal, the run starts without a change already under way.
    for (int x = 1; x <= c.NXS && x <= prev.Z_PREV.size(); ++x) {
        prev.Z_PREV(x) = c.Z_N(x);
        prev.Q_PREV(x) = c.Q_N(x);
    }
}

void INTIAL(int reach) {
    const MOD_CBND::Store& b = MOD_CBND::store();
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    const MOD_KIRO::Store& maps = MOD_KIRO::store();
    // Each pass writes only its own section's labels, so the downstream-to-upstream order does not
    // affect the result. XS_NODE leads from the solver's section back to the node that carries the
    // names.
    for (int k = b.ICSD(reach); k >= b.ICSU(reach); --k) {
        NodeRecord node;
        MD_NODE(maps.XS_NODE(k), node);
        c.label(k) = node.river.str() + " " + node.reach_name.str() + " " + node.station.str();
        c.station_label(k) = node.station;
    }
}

void INTIAL_INLINE_ZSA() {
    const PAVO_IBC::Store& ibc = PAVO_IBC::store();
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    for (int i = 1; i <= ibc.NIB; ++i) {
        const IbcRec& r = ibc.IBC_REC(i);
        // Other kinds of internal boundary leave the storage stages alone.
        if (r.IBTYPE != IB_DIRECT_STORAGE && r.IBTYPE != IB_STORAGE_LINK) continue;
        // A record naming no storage area changes none.
        const int s = std::abs(r.RECEIVER);
        if (s == 0 || s > st.NSA) continue;
        // Both stages: the solver recomputes the working stage from the 8-byte one, so setting
        // only the working stage would be undone at the first update.
        st.SA_Z_N8(s) = c.Z_N8(r.UP_POINT2);
        // The area takes the stage of the section at UP_POINT2, so the section stages must be set
        // before. If several records name the same area, the last one stands.
        st.SA_Z_N(s) = static_cast<R4>(c.Z_N8(r.UP_POINT2));
    }
}

void ICOND() {
    message_line("");
    // A hotstart brought the stages, flows and labels from its file.
    if (!bool(MOD_UN_SETTINGS::store().ic_switch)) {
        // This comes first because it fills the stages that INTIAL_INLINE_ZSA reads below.
        ICOND_KIRO();
        for (int r = 1; r <= MOD_CBND::store().NREACH; ++r) INTIAL(r);
    }
    INVERT_AT_NODES();
    // Done after a hotstart too, so an area joined to a section starts level with that section
    // whatever stage the file gave it.
    INTIAL_INLINE_ZSA();
}

// Meant for the moment after the first warmup step: Q_N and Z_N must hold that step's result, and
// the backwater results must still be in place. It only reports and changes no stage or flow.
void CHECK_BCKWTR() {
    const JobControl& job = MOD_DATA.job;
    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    const Real length = f.length_factor, flow = f.flow_factor;
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    US_ICOND::Module& state = US_ICOND::data();
    bool any = false;
    for (int r = 1; r <= job.i(JC::REACHES) && r <= MOD_DATA.REACH_S.size(); ++r) {
        const ReachRecord& reach = MOD_DATA.REACH_S(r);
        int count = 0;
        for (int n = reach.first_node; n <= reach.last_node; ++n) {
            // Outside boundaries are held closest to what they impose, the reach's first
            // section a little less, the sections inside the least.
            Real ft = 0.3f, zt = 0.5f;
            // ft is a fraction of the flow and zt a difference in stage, in the program's own
            // units. A reach end joined to other reaches is not external, so a last section of
            // that kind keeps the widest limits.
            if ((n == reach.first_node && bool(reach.us_external)) ||
                (n == reach.last_node && bool(reach.ds_external))) {
                ft = 0.05f;
                zt = 0.2f;
            } else if (n == reach.first_node) {
                ft = 0.15f;
                zt = 0.35f;
            }
            NodeRecord node;
            MD_NODE(n, node);
            if (node.type != NT::CROSS_SECTION) continue;
            const int x = section_if_any(n);
            // A section the solver does not carry has no computed state to compare.
            if (x < 1 || x > c.NXS) continue;
            const Real qt = c.Q_N(x), zt_step = c.Z_N(x);
            const Fix1<Real, 9>& b = backwater(n);
            const Real qb = b(1), zb = b(2);
            // The allowance is a fraction of the smaller flow. For 100 against 110 the difference
            // is 10: an inner section allows 30 and passes, an outside boundary allows 5 and is
            // listed. If one flow is 0 and the other is not, nothing is allowed. The outer fabs
            // keeps the allowance positive for reversed flow.
            const bool flows_agree = std::fabs(qt - qb) <= std::fabs(ft * std::min(qt, qb));
            const bool stages_agree = std::fabs(zt_step - zb) <= zt;
            if (flows_agree && stages_agree) continue;
            ++count;
            any = true;
            // The flag lives in the module store, not in this call, so the note heads the first
            // discrepancy found and is not repeated for later reaches or calls while the flag
            // stays cleared.
            if (state.note_pending) {
                state.note_pending = false;
                line("");
                line("");
                line("NOTE:  Discrepancies exist between the water surface and flow");
                line("computed by the initial backwater and");
                line("the water surface and flow after the first warmup time step.");
                line("");
                line("Comparison Between Steady Backwater and First Warmup Time Step:");
            }
            // The reach's heading waits for its first discrepancy, so reaches that agree print
            // nothing.
            if (count == 1) {
                line("");
                line(node.river.str() + " " + node.reach_name.str());
                line("");
                line("Riv. Sta.   Q Diff.    Q Backwater  Q TimeStep            Z Diff.   "
                     "Z Backwater Z TimeStep");
                line("");
            }
            // With 250 discrepancies in a reach, 100 rows are printed, the 101st gives the notice
            // and the rest print nothing.
            if (count <= LISTED_DISCREPANCIES) {
                // Differences are backwater minus time step: a positive one means the value fell
                // during the step.
                rt::write(message_unit(), "(A8,1X,F10.2,3X,2F12.2,10X,F9.2,3X,2F11.2)",
                          node.station, (qb - qt) * flow, qb * flow, qt * flow,
                          (zb - zt_step) * length, zb * length, zt_step * length);
            } else if (count == LISTED_DISCREPANCIES + 1) {
                line("");
                line("This reach has more than a hundred discrepancies");
                line("");
            }
        }
    }
    if (!any) return;
    line("");
    line("These differences may, for some data sets, cause instability in the model.  They are "
         "often caused by");
    line("discrepancies between the values entered for initial conditions and the values on the "
         "boundary");
    line("hydrographs.  For instance, for the upstream end of a reach the flow for time = 0.0 on "
         "the hydrograph may");
    line("not match the flow in the initial condition.  A difference at an internal cross section "
         "may be caused be");
    line("a lateral diversion (e.g. lateral weir), that is not represented in the initial "
         "condition flows.");
    // The hint is left out when the job already has split flow on.
    if (!job.l(JC::SPLIT_FLOW))
        line("For some data sets (such as those with lateral weirs), turning Flow Optimization on "
             "may help.");
}

namespace UNSTEADY_DATA {
void ICOND_RTC(const JobControl&, int node, const NodeRecord& structure,
               const XS_HYD_STATE& tailwater, Real& headwater) {
    const MOD_KIRO::Store& maps = MOD_KIRO::store();
    const PAVO_IBC::Store& ibc = PAVO_IBC::store();
    // A node outside the map becomes 0, so it ends in the same stop as a structure without an
    // internal boundary.
    const int ib = node >= 1 && node <= maps.NODE_IB.size() ? maps.NODE_IB(node) : 0;
    if (ib < 1 || ib > ibc.NIB)
        mwr_fatal({"The structure at " + std::string(structure.river.trimmed()) + " " +
                       std::string(structure.reach_name.trimmed()) + " " +
                       std::string(structure.station.trimmed()) + " (node " + std::to_string(node) +
                       ")",
                   "has no internal boundary in the property tables"});
    const int family = ibc.IBC_REC(ib).CURVE;
    if (family < 1 || family > MOD_DATA.RC_FAMILY_DATA.size())
        mwr_fatal({"The structure at node " + std::to_string(node) + " names rating-curve family " +
                       std::to_string(family) + ",",
                   "which the property tables do not hold"});
    const RcFamilyRecord& f = MOD_DATA.RC_FAMILY_DATA(family);
    // The curves are entered with the size of the flow; its sign is kept for the summary below.
    const Real q = std::fabs(structure.flow);
    Real slope = 0;
    // Gives the headwater the flow needs with no influence from the tailwater, and sets slope to
    // the rate of that curve.
    const Real h0 = free_flow_stage(f, q, slope);
    const Real tw = tailwater.WSEL;
    Real hw = 0, dhw_dq = 0, dhw_dtw = 0;
    bool above = false, free_flow = false;
    RATING_CURVE_GET_WSEL(q, tw, f, hw, dhw_dq, dhw_dtw, above, free_flow);
    // Outside the submerged curves the free-flow headwater stands, even when lower.
    headwater = above || free_flow ? h0 : std::max(hw, h0);
    auto& summary = MOD_TOV_BEST.cur.summary;
    // The headwater is returned even when the summary has no record for this boundary; only the
    // bookkeeping is skipped.
    if (ib <= summary.size()) {
        TovSummary& t = summary(ib);
        t.hw_stage = headwater;
        t.tw_stage = tw;
        t.total_flow = structure.flow;
        // A free flow leaves the submerged look-up without a rate: the free-flow curve's holds.
        t.value_4 = free_flow ? slope : dhw_dq;
    }
}
} // namespace UNSTEADY_DATA
