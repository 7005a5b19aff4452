/*
 * Turns a finished culvert computation into the stored results of the node and its barrel groups.
 * C_END first compares the groups with the upstream section, then fills the node's results
 * according to the case: stored answer kept, closed, no flow or normal flow. For a group with an
 * answer it settles flags and regime, then derives the end conditions, then the profile along the
 * barrel, and that order matters because the profile is tied to the energies just inside the two
 * ends. Flags are raised on unpacked sets and packed into the results afterwards. A reversed
 * computation is turned back only after the results are filled.
 */
#include "culvert/answer_storage.hpp"

#include "culvert/barrel_shapes.hpp"
#include "culvert/culvert_driver.hpp"
#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "results/results_file.hpp"
#include "results/storage_areas.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/mod_data.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Flow over the road whose flow-weighted submergence passes this is reported (warning 52):
// beyond it the tailwater itself, not the energy, governs the weir's submergence.
constexpr Real WEIR_SUBMERGENCE_WARNING = Real(0.95);

BarrelProps props(Real y, Real q, const ClvRecord& g) {
    BarrelProps p;
    C_HYDPAR(y, q, g, p);
    return p;
}

// The flag sets of one group: unpacked from, and packed into, the packed words.
void unpack_group(const CulvertGroupComp& comp, CulvertFlags& flags) {
    unpack_flag_words(comp.FLAGS(1), flags.G1);
    unpack_flag_words(comp.FLAGS(2), flags.G2);
    unpack_flag_words(comp.FLAGS(3), flags.G3);
}

// A flag of the first group set raised after the group's computation.
template <class F> void add_to_group(CulvertGroupComp& comp, F raise) {
    // The packed words cannot take a single flag directly, so the set is unpacked, changed and
    // written back.
    MSG_FLAGS f{};
    unpack_flag_words(comp.FLAGS(1), f);
    raise(f);
    pack_flag_words(f, comp.FLAGS(1));
}

// The distance of point k from the outlet and the barrel's invert there.
Real invert_at(const ClvRecord& g, Real x) {
    // Linear between the ends: with inverts 100 at the outlet and 102 at the inlet of a 200 ft
    // barrel, x = 50 gives 100.5.
    Real z = 0;
    INTRPT(0, CG::length(g), x, g.F.inv_ds, g.F.inv_us, z);
    return z;
}

} // namespace

// Walks the energy from upstream, through the inside of the inlet and of the outlet, to
// downstream. Entrance and exit losses come from coefficients where the barrel end is full and
// from energy differences otherwise; friction is what remains between the two inside energies.
void C_END_HP(const CulvertWork& work, const ClvRecord& G, const CulvertGroupComp& comp,
              CulvertGroupResult& gres) {
    const Real D = CG::D(G);
    const Real q = comp.Q_BARREL;
    gres.Q = static_cast<Real>(G.F.n_barrel_use) * q;
    // Outside a subcritical pass the upstream energy is the one the work record carries, and there
    // are no separate IC_EG and OC_EG to report.
    if (!work.SUB) {
        gres.US_EG = work.US_EG;
        gres.IC_EG = gres.OC_EG = UNSET;
    }
    const BarrelProps in = props(comp.INLET_DEPTH, q, G);
    gres.INLET_V = in.V;
    gres.INLET_AREA = in.AREA;
    gres.N_INLET = in.N;
    gres.INLET_WS = G.F.inv_us + comp.INLET_DEPTH;
    // A full inlet takes its loss from the entrance coefficient, but the inside energy may not
    // drop below the inlet's own surface plus velocity head. US_EG 110, coefficient 0.5 and
    // velocity head 1 give a loss of 0.5 and 109.5 inside. A part-full inlet works the other way:
    // its inside energy is known and the loss is the difference.
    if (comp.INLET_DEPTH >= D) {
        gres.ENTRANCE_LOSS = CG::ke(G) * in.HV;
        gres.INLET_INSIDE_EG = std::max(gres.US_EG - gres.ENTRANCE_LOSS, gres.INLET_WS + in.HV);
    } else {
        gres.INLET_INSIDE_EG = gres.INLET_WS + in.HV;
        gres.ENTRANCE_LOSS = gres.US_EG - gres.INLET_INSIDE_EG;
    }
    const BarrelProps out = props(comp.OUTLET_DEPTH, q, G);
    gres.OUTLET_V = out.V;
    gres.OUTLET_AREA = out.AREA;
    gres.N_OUTLET = out.N;
    gres.OUTLET_WS = G.F.inv_ds + comp.OUTLET_DEPTH;
    // Applies only when the outlet is full and the tailwater reaches the crown.
    if (!work.DS_CRITICAL && comp.FULL_OUTLET && G.F.inv_ds + D <= work.DS_WS) {
        Real loss = work.DS_HV < out.HV ? CG::kx(G) * (out.HV - work.DS_HV) : Real(0);
        const Real barrel_eg = G.F.inv_ds + D + out.HV;
        // The loss is raised if the barrel's energy at the crown would otherwise exceed the
        // downstream energy plus loss. With 106 in the barrel, 105 downstream and a loss of 0.5,
        // the loss becomes 1.
        if (barrel_eg - loss > work.DS_EG) loss = barrel_eg - work.DS_EG;
        gres.EXIT_LOSS = loss;
        gres.OUTLET_INSIDE_EG =
            std::min(gres.INLET_INSIDE_EG, std::max(work.DS_EG, work.DS_EG + loss));
    } else {
        // The inside energy is kept between the downstream energy and the inlet's; where the two
        // conflict the inlet's wins, so that energy does not rise along the flow.
        gres.OUTLET_INSIDE_EG =
            std::min(gres.INLET_INSIDE_EG, std::max(gres.OUTLET_WS + out.HV, work.DS_EG));
        gres.EXIT_LOSS = gres.OUTLET_INSIDE_EG - work.DS_EG;
    }
    gres.ENTRANCE_LOSS = std::max(gres.ENTRANCE_LOSS, Real(0));
    gres.EXIT_LOSS = std::max(gres.EXIT_LOSS, Real(0));
    // Not negative, because both branches capped the outlet's inside energy at the inlet's.
    gres.FRICTION_LOSS = gres.INLET_INSIDE_EG - gres.OUTLET_INSIDE_EG;
}

// Fills water surface and energy at the barrel points, where point 1 is at the outlet and stations
// count from there. Full parts get the crown as their water surface, so pressure shows only in the
// energy. Needs the inside energies of C_END_HP.
void C_PUT_WS(const ClvRecord& G, const CulvertGroupComp& comp, CulvertGroupResult& gres) {
    const Real D = CG::D(G);
    const Real L = CG::length(G);
    const Real q = comp.Q_BARREL;
    const Real hv_full = props(D, q, G).HV;
    auto full_at = [&](int k) { return !(comp.DEPTH(k) < D); };
    if (comp.FULL) {
        for (int k = 1; k <= BARREL_POINTS; ++k) {
            const Real x = gres.STA(k);
            gres.WS(k) = invert_at(G, x) + D;
            INTRPT(0, L, x, gres.OUTLET_INSIDE_EG, gres.INLET_INSIDE_EG, gres.EG(k));
        }
        return;
    }
    const bool vena = bool(comp.VENA_FOUND);
    const Real vena_x = L - comp.VENA_DIST; // distance of the vena contracta from the outlet
    Real vena_eg = UNSET;
    if (vena) vena_eg = invert_at(G, vena_x) + comp.VENA_DEPTH + props(comp.VENA_DEPTH, q, G).HV;
    // A full length is usable only when it is set and shorter than the barrel; otherwise the
    // profile points themselves mark where the full part ends.
    const bool lf = comp.LENGTH_FULL >= 0 && comp.LENGTH_FULL < L;
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        const Real x = gres.STA(k);
        const Real z = invert_at(G, x);
        const Real d = comp.DEPTH(k);
        // Between the inlet and the vena contracta the energy runs in a straight line from the
        // inlet's inside energy, instead of being built from each point's depth.
        if (vena && L - x <= comp.VENA_DIST) {
            gres.WS(k) = z + d;
            INTRPT(L, vena_x, x, gres.INLET_INSIDE_EG, vena_eg, gres.EG(k));
        } else if (d < D) {
            gres.WS(k) = z + d;
            gres.EG(k) = gres.WS(k) + props(d, q, G).HV;
        } else {
            // The full part: from where the barrel becomes full to the barrel end it reaches.
            gres.WS(k) = z + D;
            int a = k, b = k;
            while (a > 1 && full_at(a - 1)) --a;
            while (b < BARREL_POINTS && full_at(b + 1)) ++b;
            if (a == 1 && b == BARREL_POINTS) {
                // All points are full although FULL is not set, so the energy joins the two ends
                // directly.
                INTRPT(0, L, x, gres.OUTLET_INSIDE_EG, gres.INLET_INSIDE_EG, gres.EG(k));
            } else if (a == 1) {
                // Full part at the outlet: the energy runs from the outlet's inside energy to
                // crown plus full velocity head at the point where the barrel fills. A LENGTH_FULL
                // of 60 puts that point at x = 60.
                const Real xt = lf && !comp.WENT_FULL_STEP ? comp.LENGTH_FULL : gres.STA(b);
                const Real et = invert_at(G, xt) + D + hv_full;
                INTRPT(0, xt, x, gres.OUTLET_INSIDE_EG, et, gres.EG(k));
            } else if (b == BARREL_POINTS) {
                // Full part at the inlet: LENGTH_FULL is measured back from the inlet, so 60 in a
                // 200 ft barrel puts the end of the full part at x = 140.
                const Real xt = lf ? L - comp.LENGTH_FULL : gres.STA(a);
                const Real et = invert_at(G, xt) + D + hv_full;
                INTRPT(xt, L, x, et, gres.INLET_INSIDE_EG, gres.EG(k));
            } else {
                // A full stretch that touches neither end has no end energy to tie to and uses its
                // own crown and velocity head.
                gres.EG(k) = z + D + hv_full;
            }
        }
    }
}

// Restates a result computed in the reversed direction in the node's own direction: flows and
// velocities change sign, and what belonged to one end moves to the other.
void C_END_REVERSE(CulvertResult& result, Fix1<CulvertGroupResult, CLV_GROUPS>& gres, int n) {
    auto negate = [](Real& v) {
        // UNSET must keep its sign, since a negated marker would pass for a real value.
        if (below_unset(v)) v = -v;
    };
    negate(result.Q);
    negate(result.Q_CULVERT);
    std::swap(result.US_EG, result.DS_EG);
    std::swap(result.US_WS, result.DS_WS);
    for (int g = 1; g <= std::min(n, CLV_GROUPS); ++g) {
        CulvertGroupResult& r = gres(g);
        negate(r.Q);
        negate(r.Q_BARREL);
        std::swap(r.INLET_INSIDE_EG, r.OUTLET_INSIDE_EG);
        std::swap(r.INLET_WS, r.OUTLET_WS);
        std::swap(r.INLET_V, r.OUTLET_V);
        negate(r.INLET_V);
        negate(r.OUTLET_V);
        std::swap(r.INLET_AREA, r.OUTLET_AREA);
        std::swap(r.US_INVERT, r.DS_INVERT);
        std::swap(r.INLET_SUBMERGED, r.OUTLET_SUBMERGED);
        // Point k trades places with its mirror point. Station, surface and energy move together,
        // so a station keeps its own values and only the order of the points changes.
        for (int k = 1; k <= BARREL_POINTS / 2; ++k) {
            const int j = BARREL_POINTS + 1 - k;
            std::swap(r.STA(k), r.STA(j));
            std::swap(r.WS(k), r.WS(j));
            std::swap(r.EG(k), r.EG(j));
        }
    }
}

void C_END_S1(const JobControl& /*job*/, CulvertWork& work, const ClvRecord& G,
              CulvertGroupComp& comp, CulvertGroupComp& saved, CulvertGroupResult& gres,
              bool& SUPER_OUTLET, CulvertFlags& flags) {
    if (!work.SUB) {
        gres.US_EG = work.US_EG;
        gres.IC_EG = gres.OC_EG = UNSET;
    }
    const Real bd = CG::blocked(G) ? CG::blocked_depth(G) : Real(0);
    // The computed depth excludes the blocked part of the barrel, which is added for the result: 3
    // above a blockage of 1 is stored as 4. An unset depth stays unset.
    gres.NORMAL_DEPTH = below_unset(comp.NORMAL_DEPTH) ? comp.NORMAL_DEPTH + bd : UNSET;
    gres.LENGTH_FULL = comp.LENGTH_FULL;
    gres.FULL = comp.FULL;
    const int state = saved.OUTLET_STATE;
    // The saved computation with a supercritical outlet replaces the current one, so C_END must
    // not read the group's flow, depths or losses from comp before this call.
    if (state > OUTLET_JUMP) {
        SUPER_OUTLET = true;
        comp = saved;
    }
    MSG_FLAGS merged = flags.G1;
    F_ADD(flags.G3, merged);
    // The second flag set is added only outside a subcritical pass and when the saved computation
    // did not take over.
    if (!work.SUB && state <= OUTLET_JUMP) F_ADD(flags.G2, merged);
    pack_flag_words(merged, gres.FLAGS);
}

void C_END_S2(JobControl& job, NodeRecord& /*node*/, CulvertCase& c, int answered,
              bool SUPER_OUTLET, RegimeRecords& regime) {
    // Decides whether the supercritical outlet answer carries on downstream. The comparison needs
    // an open culvert and exactly one answered group; otherwise a warning explains why it was not
    // made.
    if (!SUPER_OUTLET || !c.work.MIXED) return;
    MSG_FLAGS& f = c.flags.NODE;
    if (!c.work.OPEN) {
        f.warning(77) = FLAG_ON;
        return;
    }
    if (answered != 1) {
        f.warning(76) = FLAG_ON;
        return;
    }
    // The downstream section's supercritical answer against its subcritical one.
    const bool sub = job.l(JC::SUBCRITICAL);
    // The profile and check routines must see a supercritical pass, so the shared job switch is
    // turned off around them and put back before the result is used.
    job.set_l(JC::SUBCRITICAL, false);
    const int section = c.ds.xs.XS_NUMBER;
    XS_COMP comp{};
    U_XS_C(comp);
    XS_RESULT& res = MOD_CULVERT::store().res;
    U_XS_O(res);
    HYDPAR(c.work.DS_WS, c.work.Q_TOTAL, c.ds.xs, comp, res);
    MIX_PROF(section, c.work.DS_WS, job, res, c.ds.crit, regime);
    MIX_CHCK(job, section, res, regime);
    job.set_l(JC::SUBCRITICAL, sub);
    const WsProfRecord* r = regime_of(regime, section);
    // A missing regime record counts like a controlling subcritical answer and raises the note.
    if (r && !regime_flag(*r, WSP::SUB_CONTROLS))
        c.result.SUPERCRITICAL = true;
    else
        f.note(28) = FLAG_ON;
}

// Stores the node's answer once the culvert computation is over. Several steps change work or comp
// for later ones, so their order has to be kept; skip_groups leaves the group results as they are
// where a stored answer is retained.
void C_END(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime) {
    CulvertWork& work = c.work;
    CulvertResult& result = c.result;
    CulvertNode& nd = c.node;
    CulvertFlags& flags = c.flags;
    // Keeps the group loops inside the fixed arrays even if the node's count is out of range.
    const int n = std::clamp(static_cast<int>(nd.N_GROUPS), 0, CLV_GROUPS);
    const bool closed_or_dry = work.CLOSED || work.NO_FLOW;
    int answered = 0;
    int highest = 0;
    Real highest_ws = -UNSET;
    bool super_outlet = false;

    // 1. The culvert against the upstream bounding section.
    const XS_WORK& us = c.us.xs;
    for (int g = 1; g <= n; ++g) {
        const ClvRecord& G = c.group(g);
        const Real crown = G.F.inv_us + CG::D(G);
        const Real station = CG::cl_us(G, 1);
        CulvertGroupComp& comp = c.comp(g);
        // The upstream section's ground lies at or above the crown, so the section does not reach
        // down to this culvert.
        if (us.ELEV.LOWEST(1) >= crown)
            add_to_group(comp, [](MSG_FLAGS& f) { f.warning(106) = FLAG_ON; });
        // Looks for ineffective areas that cover the station of the group's first barrel and reach
        // its crown.
        for (int a = 1; a <= std::min(us.INEFF.COUNT, static_cast<std::int32_t>(INEFF_MAX)); ++a)
            if (us.INEFF.ELEV(a) >= crown && us.INEFF.LEFT(a) <= station &&
                station <= us.INEFF.RIGHT(a))
                add_to_group(comp, [](MSG_FLAGS& f) { f.warning(107) = FLAG_ON; });
        if (closed_or_dry) {
            // Checked only when the culvert carries nothing. A left levee to the right of the
            // culvert's station, or a right levee to its left, stands between culvert and channel.
            const LeveeRecord& lv = us.LEVEE;
            if ((lv.L_DEFINED && lv.L_STA > station && lv.L_ELEV > crown) ||
                (lv.R_DEFINED && lv.R_STA < station && lv.R_ELEV > crown))
                add_to_group(comp, [](MSG_FLAGS& f) { f.note(57) = FLAG_ON; });
        }
    }

    const bool read_back_governs =
        work.READ_BACK && n >= 1 && c.saved(1).OUTLET_STATE == OUTLET_SUBCRITICAL;
    MSG_FLAGS common{}; // notes for the first set of every group
    bool skip_groups = false;
    // The stored subcritical answer stands: only the upstream values, differences and flags are
    // refreshed. The node's flags are packed here because the packing after the group loop is
    // skipped.
    if (read_back_governs) {
        result.STORED_ANSWER = 1;
        result.US_EG = work.US_EG;
        result.US_WS = work.US_WS;
        result.WS_DIFF =
            below_unset(work.US_WS) && below_unset(work.DS_WS) ? work.US_WS - work.DS_WS : UNSET;
        result.EG_DIFF = work.EG_DIFF;
        pack_flag_words(flags.NODE, result.FLAGS);
        MSG_FLAGS merged{}, third{};
        unpack_flag_words(c.comp(1).FLAGS(1), merged);
        unpack_flag_words(c.comp(1).FLAGS(3), third);
        F_ADD(third, merged);
        pack_flag_words(merged, c.gres(1).FLAGS);
        skip_groups = true;
    } else {
        result.WEIR_CREST = nd.WEIR_CREST;
        result.NODE_REALS = nd.NODE_REALS;
        result.NODE_REALS_2 = nd.NODE_REALS_2;
        result.N_GROUPS = n;
        result.NO_FLOW = work.NO_FLOW;
        result.CLOSED = work.CLOSED;
        if (work.PROFILE_STRUCT) flags.NODE.warning(91) = FLAG_ON;
        auto four = [&] {
            result.US_EG = work.US_EG;
            result.DS_EG = work.DS_EG;
            result.US_WS = work.US_WS;
            result.DS_WS = work.DS_WS;
        };
        // A closed culvert leaves the whole flow to the road, so the flow comes from the weir
        // result and the culvert's share is UNSET.
        if (work.CLOSED) {
            result.Q = c.road.result.R(WR::Q);
            result.Q_CULVERT = UNSET;
            result.ANSWER_EG = UNSET;
            result.RESULT_US_EG = work.RESULT_US_EG;
            result.EG_DIFF = work.EG_DIFF;
            result.WEIR_FLOW = true;
            result.SUPERCRITICAL = work.SUPER_STORED;
            four();
            common.note(52) = FLAG_ON;
        } else if (work.NO_FLOW) {
            result.Q = result.Q_CULVERT = UNSET;
            result.RESULT_US_EG = result.ANSWER_EG = result.EG_DIFF = UNSET;
            // A special node keeps the levels on both sides even without flow; for other nodes
            // they are cleared.
            if (nd.SPECIAL) {
                four();
                result.SUPERCRITICAL = true;
            } else {
                result.US_EG = result.DS_EG = result.US_WS = result.DS_WS = UNSET;
            }
            common.note(44) = FLAG_ON;
            // Group results read back from an earlier pass are kept unless that pass was
            // supercritical.
            if (work.READ_BACK && n >= 1 && !c.saved(1).SUPER_PASS) skip_groups = true;
        } else {
            result.Q = work.Q_TOTAL;
            result.Q_CULVERT = work.Q_CULVERT;
            result.RESULT_US_EG = work.RESULT_US_EG;
            result.EG_DIFF = work.EG_DIFF;
            result.WEIR_FLOW = work.OUTLET_SKIP_OK;
            result.SUPERCRITICAL = work.SUPER_STORED;
            // Must come before four(), which copies work.US_EG into the result: a subcritical pass
            // takes the answer's energy into work, the other pass takes work's energy as the
            // answer.
            if (work.SUB) {
                work.US_EG = work.RESULT_US_EG;
            } else {
                result.RESULT_US_EG = work.US_EG;
                result.ANSWER_EG = work.US_EG;
            }
            four();
            if (!result.WEIR_FLOW) U_WEIR_O(c.road.result);
        }
        if (nd.SPECIAL) {
            // The connection's flow leaves the first connected storage area and enters the
            // second; a reversed computation runs the other way.
            Real q = below_unset(work.Q_TOTAL) ? work.Q_TOTAL : Real(0);
            // A flow of 500 is stored as -500 for the first area and 500 for the second; a
            // reversed computation swaps the signs. An unset flow counts as zero, so UNSET cannot
            // enter a storage balance.
            if (work.REVERSED) q = -q;
            for (int k = 1; k <= 2; ++k) {
                const int rec = nd.RECORD(k), slot = nd.SLOT(k);
                if (rec >= 1 && rec <= MOD_DATA.STO_DATA.size() && slot >= 1 &&
                    slot <= NCON_STORE_MAX)
                    MOD_DATA.STO_DATA(rec).R(STO_OUT::CONN_FLOW + slot - 1) = k == 1 ? -q : q;
            }
        }
    }

    if (!skip_groups) {
        // 4. The groups.
        for (int g = 1; g <= n; ++g) {
            ClvRecord& G = c.group(g);
            CulvertGroupComp& comp = c.comp(g);
            CulvertGroupResult& gres = c.gres(g);
            gres.RISE = CG::rise(G);
            gres.BARRELS = G.F.n_barrel_use;
            gres.LENGTH = CG::length(G);
            gres.US_INPUT_INVERT = CG::inv_us_input(G);
            gres.DS_INPUT_INVERT = CG::inv_ds_input(G);
            gres.US_INVERT = G.F.inv_us;
            gres.DS_INVERT = G.F.inv_ds;
            gres.BLOCKED_DEPTH =
                CG::blocked(G) && CG::blocked_depth(G) != 0 ? CG::blocked_depth(G) : UNSET;
            gres.NAME = G.F.name;
            if (closed_or_dry) {
                // The unset energy sends the group into the branch without an answer below.
                gres.US_EG = UNSET;
                MSG_FLAGS f{};
                unpack_flag_words(comp.FLAGS(1), f);
                if (!work.SUB && n > 1) {
                    F_RESET(f);
                    f.warning(23) = FLAG_ON;
                }
                F_ADD(common, f);
                pack_flag_words(f, gres.FLAGS);
            }
            // A group without an upstream energy has its results cleared, so that values of an
            // earlier computation do not look current, but its flags are still stored to explain
            // the missing answer.
            if (!below_unset(gres.US_EG)) {
                MSG_FLAGS f{};
                unpack_flag_words(gres.FLAGS, f);
                F_ADD(common, f);
                if (work.SUB && nd.OPTION_CODE >= 2 && !job.l(JC::REVERSE_FLOW))
                    f.note(46) = FLAG_ON;
                pack_flag_words(f, gres.FLAGS);
                unset_culvert_group_results(gres);
                gres.FULL = false;
                gres.HAS_ANSWER = false;
                continue;
            }
            ++answered;
            unpack_group(comp, flags);
            F_ADD(common, flags.G1);
            // An ordinary subcritical answer needs only the first two flag sets merged; the other
            // cases go through C_END_S1, which may exchange comp.
            if (work.SUB && !work.MIXED && c.saved(g).OUTLET_STATE <= OUTLET_JUMP) {
                MSG_FLAGS merged = flags.G1;
                F_ADD(flags.G2, merged);
                pack_flag_words(merged, gres.FLAGS);
            } else {
                C_END_S1(job, work, G, comp, c.saved(g), gres, super_outlet, flags);
            }
            const Real bd = CG::blocked(G) ? CG::blocked_depth(G) : Real(0);
            gres.Q_BARREL = comp.Q_BARREL;
            gres.SLOPE = comp.SLOPE;
            if (work.SUB) {
                gres.IC_EG = comp.IC_EG;
                gres.OC_EG = comp.OC_EG;
            }
            gres.NORMAL_DEPTH = below_unset(comp.NORMAL_DEPTH) ? comp.NORMAL_DEPTH + bd : UNSET;
            gres.FRICTION_LOSS = comp.FRICTION_LOSS;
            gres.ENTRANCE_LOSS = comp.ENTRANCE_LOSS;
            gres.EXIT_LOSS = comp.EXIT_LOSS;
            gres.LENGTH_FULL = comp.LENGTH_FULL;
            gres.FULL = comp.FULL;
            gres.HAS_ANSWER = true;
            // C_END_HP has to run first, because C_PUT_WS draws the energy line between the inside
            // energies it computes.
            C_END_HP(work, G, comp, gres);
            C_PUT_WS(G, comp, gres);
            // Remembers the group with the highest inlet surface; of equal ones the first is kept.
            if (gres.INLET_WS > highest_ws) {
                highest_ws = gres.INLET_WS;
                highest = g;
            }
            // A full barrel reports its whole length as full, whatever length the computation
            // carried.
            if (comp.FULL) gres.LENGTH_FULL = CG::length(G);
        }

        // 5. The node.
        const bool weir_exceeded = c.road.result.R(WR::SUBMERGENCE) > WEIR_SUBMERGENCE_WARNING;
        // The road's submergence is reported only where weir flow belongs to the answer; in the
        // normal case without it the road's result was already reset.
        if (closed_or_dry) {
            if (work.CLOSED && weir_exceeded) flags.NODE.warning(52) = FLAG_ON;
            if (!work.SUB && n > 1) flags.NODE.warning(23) = FLAG_ON;
        } else {
            C_END_S2(job, node, c, answered, super_outlet, regime);
            result.MAX_INLET_GROUP = highest;
            if (result.WEIR_FLOW) {
                if (weir_exceeded) flags.NODE.warning(52) = FLAG_ON;
            } else if (work.SUB && highest >= 1) {
                // Without weir flow a subcritical pass reports the highest inlet surface as the
                // upstream water surface.
                result.US_WS = c.gres(highest).INLET_WS;
            }
        }
        // Packed last, since C_END_S2 and the submergence tests can still raise node flags.
        pack_flag_words(flags.NODE, result.FLAGS);
    }

    // 6. A reversed computation is turned back.
    if (work.REVERSED) culvert_undo_reversal(c);

    // 7. The breach of the road weir.
    if (nd.BREACH_ENABLED && nd.BREACH_ACTIVE) {
        result.BREACH = nd.BREACH;
        result.BREACH_INT(1) = nd.BREACH_ACTIVE.word;
        result.BREACH_INT(2) = nd.BREACH_INT;
    } else {
        // Without an active breach the fields are cleared, so that no earlier breach stays in the
        // stored result.
        result.BREACH.fill(UNSET);
        result.BREACH_INT.fill(0);
    }
}
