/*
 * Places encroachment stations at a cross section and reports how much overbank conveyance they
 * take away. ENCROACH runs before the step: it measures the open section at the first profile's
 * water surface, lets one of five methods choose the stations and leaves them in both the section
 * and the output record; with another pass code it hands over to E_END, which completes the
 * output. Methods 3, 4 and 5 turn their input into a conveyance to remove and meet in E_M3_STA,
 * while method 5 also solves the step for trial after trial. Counters, link and previous top width
 * persist in one store between sections, so the computing order matters.
 */
#include "profile/encroachment.hpp"

#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "results/read_back.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/table_search.hpp"
#include "xsection/conveyance_station.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace MOD_ENCR {
namespace {
// The working output record is large: the store is built on the heap when a run first
// encroaches.
rt::LazyModuleStore<Store> current;
} // namespace
// ENCROACH and EXT_ENCR work on references into this one store. Its record carries the method-5
// counters and the previous top width from section to section, while its output record is scratch
// that the next HYDPAR call overwrites.
Store& store() {
    return current();
}
} // namespace MOD_ENCR

namespace {

// Asked of values that start at UNSET and also of k_lower, which E_M5_BEG starts at -UNSET, so
// both markers have to fail this test.
bool is_set(Real v) {
    return within_markers(v);
}
// A target rise the section gives: positive and not the unset marker.
bool rise_given(Real v) {
    return v > 0 && below_unset(v);
}
// A conveyance that is missing counts as none.
Real k_or_zero(Real k) {
    // A negative value gives 0 too, and so does a NaN, for which k >= 0 is false. The sums and
    // differences built on this stay finite.
    return (k >= 0 && below_unset(k)) ? k : Real(0);
}
// A target of method 5 exists when below 3.0e38.
bool target_exists(Real t) {
    // A missing target stays in its field as UNSET and still takes part in plain comparisons: a
    // test such as EG <= target then passes for ordinary values. Code that must tell a met target
    // from a missing one has to ask here first.
    return t <= Real(3.0e38);
}

// The stations in force in the section work record. A side without a station is open: the
// left side at the open lower bound, the right at the unset marker.
void put_in_force(XS_WORK& xs, Real left, Real right) {
    // IN_EFFECT goes up even when both sides are open. For properties of the section without any
    // stations, call clear_in_force instead.
    BlockRecord& b = xs.BLOCK;
    b.LEFT_SET = is_set(left);
    b.RIGHT_SET = is_set(right);
    b.STA_L = bool(b.LEFT_SET) ? left : -UNSET;
    b.STA_R = bool(b.RIGHT_SET) ? right : UNSET;
    b.IN_EFFECT = true;
}
// STA_L and STA_R keep their old values, so they mean something only while the flags are up. Code
// that measures the open section calls this before HYDPAR, or stations left by an earlier trial
// would still be in force.
void clear_in_force(XS_WORK& xs) {
    xs.BLOCK.IN_EFFECT = false;
    xs.BLOCK.LEFT_SET = false;
    xs.BLOCK.RIGHT_SET = false;
}

// The ground line the stations are placed on, and its end stations (with a third line the
// range reaches out to that line's ends as well).
void section_ends(const XS_WORK& xs, Real& first, Real& last) {
    const SE_LINE& ps = xs.PS(1);
    first = ps.N >= 1 ? ps.STA(1) : Real(0);
    last = ps.N >= 1 ? ps.STA(ps.N) : Real(0);
    if (xs.N_POINT_SETS == 3 && xs.PS(3).N >= 1) {
        first = std::min(first, xs.PS(3).STA(1));
        last = std::max(last, xs.PS(3).STA(xs.PS(3).N));
    }
}

// The limits of the stations: the bank stations moved out by positive offsets.
Real left_limit(const XS_WORK& xs, const EncrRecord& e) {
    // An offset that is zero or negative leaves the limit at the bank station. With banks at 100
    // and 200 and offsets of 20, the limits are 80 and 220, and the searches keep the strips
    // between limit and bank open.
    return e.offset_l > 0 ? xs.LEFT_BANK - e.offset_l : xs.LEFT_BANK;
}
Real right_limit(const XS_WORK& xs, const EncrRecord& e) {
    return e.offset_r > 0 ? xs.RIGHT_BANK + e.offset_r : xs.RIGHT_BANK;
}

// Properties at WS with the given stations in force; the remaining overbank conveyances.
void overbank_k(Real WS, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& work, Real left, Real right,
                Real& kl, Real& kr) {
    // Part 1 of K is the whole section, part 2 the left overbank and part 4 the right one. The
    // call leaves its stations in force and its properties in the work record, and several callers
    // go on to read the total from there.
    put_in_force(xs, left, right);
    HYDPAR(WS, Q, xs, comp, work);
    kl = k_or_zero(work.S.K(2));
    kr = k_or_zero(work.S.K(4));
}

// One side of the station search of E_M3_STA.
struct SideSearch {
    bool search = false; // the side is searched (else fixed at its end or its limit)
    bool finished = false;
    Real x = 0, k = 0;                   // station and remaining overbank conveyance
    Real target = 0;                     // remaining conveyance wanted
    Real lo = 0, hi = 0;                 // search range
    // +1 for the left side and -1 for the right one, because moving toward the channel means
    // rising stations on the left and falling stations on the right.
    int toward = 0;                      // direction toward the channel
    // Two stations with the overbank conveyance that remained at each. After a crossing they lie
    // on opposite sides of the target; after a walk that ended without one they are simply the
    // last two stations visited.
    Real xa = 0, ka = 0, xb = 0, kb = 0; // bracket
    bool bracketed = false;

    bool above() const { return k > target; }
    // Takes (x, k) into the bracket on the side of the target where it lies.
    void narrow() {
        // With a target of 100, ka = 140 and kb = 60, a new k of 120 lies above the target like ka
        // and replaces that end, so the crossing stays inside. A k equal to the target counts as
        // not above it.
        if ((ka > target) == (k > target))
            xa = x, ka = k;
        else
            xb = x, kb = k;
    }
    Real midpoint() const { return (xa + xb) / 2; }
    // Straight line through the two ends: xa = 100 with ka = 500, xb = 140 with kb = 300 and a
    // target of 400 give 100 + (-100)(40)/(-200) = 120. Equal conveyances would divide by zero,
    // and a result outside the bracket would send the station away from the crossing, so both take
    // the midpoint.
    Real interpolated() const {
        if (kb == ka) return midpoint();
        const Real s = xa + (target - ka) * (xb - xa) / (kb - ka);
        if (!(s >= std::min(xa, xb) && s <= std::max(xa, xb))) return midpoint();
        return s;
    }
    // The tolerance is a share of the target: 0.01 with a target of 5000 accepts 4950 to 5050. A
    // target of 0 accepts an exact match and nothing else, and the search then ends by bracket
    // width or trial count.
    bool within(Real rel_tol) const { return std::abs(target - k) <= rel_tol * std::abs(target); }
};

// The next ground station from X in direction D within [LO, HI]; X itself when none.
Real next_station(const SE_LINE& ps, Real x, int d, Real lo, Real hi) {
    // A returned X tells the walk in E_M3_STA that it is over, so a step must really move on. The
    // inner loop passes repeated stations for that reason, and the range end serves as a last stop
    // even without a ground point: from 50 over stations 0, 50, 50, 80 with HI = 70 the answer is
    // 70, and from 70 it is 70 again.
    if (d > 0) {
        if (x >= hi) return x;
        I4 k = 1;
        bool exact = false;
        FINDCT(ps.STA, ps.N, x, k, exact);
        while (k <= ps.N && ps.STA(k) <= x) ++k;
        return k <= ps.N ? std::min(ps.STA(k), hi) : hi;
    }
    if (x <= lo) return x;
    I4 k = 0;
    bool exact = false;
    FINDCT_R(ps.STA, ps.N, x, k, exact);
    while (k >= 1 && ps.STA(k) >= x) --k;
    return k >= 1 ? std::max(ps.STA(k), lo) : lo;
}

void m3_log_heading(const JobControl& job) {
    debug_line(job, 3, "TRIAL   STA_L     K_L   K_L_TARGET      STA_R         K_R     K_R_TARGET");
}
void m3_log_line(const JobControl& job, int trial, const SideSearch& l, const SideSearch& r) {
    // Checked before the line is formatted, so that a run without this log level skips the work in
    // the middle of the search.
    if (!debug_at(job, 3)) return;
    debug_line(job, 3,
               rt::format("(I5,F10.1,2F12.0,F10.1,2F12.0)", trial, l.x, l.k, l.target, r.x, r.k,
                          r.target));
}

// The signed contraction-or-expansion loss of a step: negative when the step contracted.
Real signed_ce(const SectionSummary& ss) {
    // A loss of 0.12 in a contracting step becomes -0.12. E_M5 prefers the smallest value, and
    // E_M5_CHOICE reads the sign as contraction or expansion, so the sign matters as much as the
    // size.
    return bool(ss.contraction) ? -ss.ce_loss : ss.ce_loss;
}

// The two input values of a method as the output reports them.
void method_inputs(const XS_WORK& xs, Real& a, Real& b) {
    // Both start unset, so a method with a single input reports its second as unset, and an
    // unknown method reports neither.
    a = b = UNSET;
    switch (xs.METHOD) {
    case 1:
        a = xs.VALUE(ENCR_IN::STA_L);
        b = xs.VALUE(ENCR_IN::STA_R);
        break;
    case 2:
        a = xs.VALUE(ENCR_IN::TOP_WIDTH);
        break;
    case 3:
        a = xs.VALUE(ENCR_IN::PERCENT);
        break;
    case 4:
        a = xs.VALUE(ENCR_IN::RISE_WS);
        break;
    case 5:
        a = xs.VALUE(ENCR_IN::RISE_WS);
        b = xs.VALUE(ENCR_IN::RISE_EG);
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Driver

void ENCROACH(JobControl& job, NodeRecord& node, int pass_code, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& res, XS_HYD_STATE& cur, CritResult& crit, StepResult& result,
              MultiSolution& multi, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_ENCR::Store& s = MOD_ENCR::store();
    EncrRecord& e = s.rec;
    XS_RESULT& work = s.work;
    const Real q = node.flow;
    // The later call finds the solved step in res together with the stations the first call stored
    // there, and E_END adds the figures that depend on both.
    if (pass_code != ENCR_BEFORE_STEP) {
        E_END(job, q, xs, comp, res, work, e, regime, flags);
        return;
    }
    debug_enter(job, 4, "ENCROACH", "PERFORM FLOODPLAIN ENCROACHMENT");

    // 1.
    U_CRIT_O(crit);
    // Raised again at the end, because method 5 copies its whole work record over res on the way.
    res.ENCR_STA_IN_EFFECT = true;

    // 2: the method-5 counters survive only along a chain of method-5 sections, each the
    // previous section of the one computed before it.
    if (e.exceed_count < 0 || e.exceed_count > 9 || e.below_count < 0 || e.below_count > 9 ||
        xs.METHOD != 5 || e.link != node.result_offset) {
        // E_METH5 caps both counters at 7, so a value outside 0 to 9 cannot be one it left behind,
        // and it is dropped like a count from another chain.
        e.exceed_count = 0;
        e.below_count = 0;
    }
    // Has to follow the test above, which needs the link left by the previous call. It is written
    // for all methods, so a section with another method in between also breaks the chain through
    // the METHOD test.
    e.link = node.prev_result_offset;
    e.exceeded = e.below = e.narrow = false;

    // 3: the reference of the first profile and the open section's conveyances there.
    const int sec = xs.XS_NUMBER;
    // A section number outside the records gives unset references. Methods 3, 4 and 5 then leave
    // the section open instead of measuring against a meaningless surface.
    if (sec >= 1 && sec <= regime.size()) {
        e.ref_ws = regime(sec).r(WSP::FIRST_WS);
        e.ref_eg = regime(sec).r(WSP::FIRST_EG);
    } else {
        e.ref_ws = e.ref_eg = UNSET;
    }
    // The reference conveyances must describe the open section. Stations still in force from
    // earlier work would shrink them, and with them the share that methods 3 and 5 hand out.
    clear_in_force(xs);
    if (is_set(e.ref_ws)) {
        HYDPAR(e.ref_ws, q, xs, comp, work);
        for (int i = 1; i <= 4; ++i) e.k_ref(i) = work.S.K(i);
    } else {
        e.k_ref.fill(UNSET);
    }

    // 4.
    e.offset_l = xs.ENCR_R(ENCR_IN::OFFSET_L);
    e.offset_r = xs.ENCR_R(ENCR_IN::OFFSET_R);
    e.tol = xs.ENCR_TOL1;
    e.rel_tol = xs.ENCR_TOL2;
    e.iter_limit = xs.ENCR_TRIALS;
    e.equal_split = (xs.ENCR_INT & 1) != 0;
    e.sta_tol = ENCR_STATION_TOL;
    // One twentieth of the permitted rise, so a rise of 1.0 gives 0.05. Method 5 uses it as its
    // unit for near enough when it compares trials.
    e.rise_tol = xs.VALUE(ENCR_IN::RISE_WS) / 20;
    e.reversed = false;
    e.converged = false;
    // Lowered by one while the method runs and put back just before the exit line. A return added
    // in between would leave the rest of the run with the lowered level.
    const int level = job.i(JC::LOG_LEVEL);
    job.i(JC::LOG_LEVEL) = level - 1;

    // 5.
    Real first = 0, last = 0;
    section_ends(xs, first, last);
    const bool reference = is_set(e.ref_ws);
    switch (xs.METHOD) {
    case 1:
        E_METH1(job, node, xs, e, flags);
        break;
    case 2:
        E_METH2(job, xs, e, flags);
        break;
    case 3:
    case 4:
    case 5:
        if (!reference) {
            // Without a first-profile answer at the section there is nothing to encroach
            // against: the section stays open.
            e.sta_l = first;
            e.sta_r = last;
            // Method 5 owes its caller a solved step as well as stations, and cur.WSEL is copied
            // into the result below the switch. The open section is therefore solved once here,
            // with no stations in force.
            if (xs.METHOD == 5) {
                U_CRIT_O(crit);
                STD_BREK(job, node, step, xs, comp, prev, crit_opt, ss, res, cur, crit, result,
                         multi, flags);
            }
        } else if (xs.METHOD == 3) {
            E_METH3(job, e.ref_ws, q, xs, comp, res, work, e, flags);
        } else if (xs.METHOD == 4) {
            E_METH4(job, e.ref_ws, q, xs, comp, res, work, e, flags);
        } else {
            E_METH5(job, node, e.ref_ws, q, step, xs, comp, prev, crit_opt, ss, res, work, cur,
                    crit, e, result, multi, flags, s.m5_flags);
        }
        // Method 5 has already solved the step through STD_BREK, so its water surface is handed
        // on. The other methods place stations without solving the step.
        if (xs.METHOD == 5) result.WSEL = result.FINAL = cur.WSEL;
        break;
    default:
        e.sta_l = first;
        e.sta_r = last;
        break;
    }

    // 6: several coordinate blocks make critical depth worth knowing after the change.
    if (xs.N_POINT_SETS > 1) CRITWS(job, q, crit_opt, xs, crit, work, flags);

    // 7.
    res.ENCR_STA(1) = e.sta_l;
    res.ENCR_STA(2) = e.sta_r;
    res.ENCR_STA_IN_EFFECT = true;
    // The paths without a reference or with an unknown method have merely filled in e.sta_l and
    // e.sta_r. This brings the section record into line with the output record whatever path was
    // taken.
    put_in_force(xs, e.sta_l, e.sta_r);
    job.i(JC::LOG_LEVEL) = level;
    debug_exit(job, 4, "ENCROACH");
}

// ---------------------------------------------------------------------------------------------
// Methods 1 to 4

void E_METH1(JobControl&, NodeRecord& node, XS_WORK& xs, EncrRecord& e, MSG_FLAGS&) {
    // The input stations are used as they stand, without the bank limits of methods 2 to 5. The
    // run stops when no flow width is left: on ground from 0 to 500 a right station of 0, a left
    // station of 500, or 300 on the left with 250 on the right. Touching the end or each other is
    // enough.
    e.sta_l = xs.VALUE(ENCR_IN::STA_L);
    e.sta_r = xs.VALUE(ENCR_IN::STA_R);
    const SE_LINE& ps = xs.PS(1);
    if (ps.N < 1) return;
    // A side without a station blocks nothing.
    const bool blocked = (is_set(e.sta_r) && e.sta_r <= ps.STA(1)) ||
                         (is_set(e.sta_l) && e.sta_l >= ps.STA(ps.N)) ||
                         (is_set(e.sta_l) && is_set(e.sta_r) && e.sta_l >= e.sta_r);
    if (blocked)
        mwr_fatal({" The encroachment at river station " + node.station.str() + " in reach " +
                       node.reach_name.str(),
                   " blocks out the cross section", " check your data at this location carefully",
                   " Subroutine E_METH1"});
    put_in_force(xs, e.sta_l, e.sta_r);
}

void E_METH2(JobControl&, XS_WORK& xs, EncrRecord& e, MSG_FLAGS&) {
    // The width is centred between the banks and then pushed out to the limits, so the opening can
    // be wider than asked. With banks at 100 and 200 and no offsets, a width of 300 gives 0 and
    // 300, while a width of 60 would give 120 and 180 and ends up at 100 and 200.
    const Real centre = (xs.LEFT_BANK + xs.RIGHT_BANK) / 2;
    const Real half = xs.VALUE(ENCR_IN::TOP_WIDTH) / 2;
    e.sta_l = std::min(centre - half, left_limit(xs, e));
    e.sta_r = std::max(centre + half, right_limit(xs, e));
    put_in_force(xs, e.sta_l, e.sta_r);
}

void E_K_RED(const Fix1<Real, 4>& K, Real VALUE, bool RELATIVE, bool EQUAL_SPLIT, Real& RED_L,
             Real& RED_R) {
    // Turns one amount into a share for each overbank. With total 1000, left 200, right 300 and a
    // relative VALUE of 0.1 there are 100 to remove: 40 left and 60 right in proportion, or 50
    // each with an equal split. K(1) is read only for a relative VALUE.
    const Real total = RELATIVE ? VALUE * k_or_zero(K(1)) : VALUE;
    if (EQUAL_SPLIT) {
        RED_L = RED_R = total / 2;
        return;
    }
    const Real kl = is_unset(K(2)) ? Real(0) : K(2);
    const Real kr = is_unset(K(4)) ? Real(0) : K(4);
    // With practically no overbank conveyance there is nothing to take away, and the division
    // below would have a divisor at or near zero. The zero shares make E_M3_STA leave both
    // stations at the section's ends.
    if (kl + kr <= Real(0.1)) {
        RED_L = RED_R = 0;
        return;
    }
    RED_L = total * kl / (kl + kr);
    RED_R = total * kr / (kl + kr);
}

void E_METH3(JobControl& job, Real WS_REF, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
             XS_RESULT& work, EncrRecord& e, MSG_FLAGS& flags) {
    // The fraction applies to e.k_ref, which ENCROACH measured at this same WS_REF. Both must
    // belong to one surface, or the removed share would not be the percentage asked for.
    const Real fraction = xs.VALUE(ENCR_IN::PERCENT) / 100;
    E_K_RED(e.k_ref, fraction, true, e.equal_split, e.k_remove_l, e.k_remove_r);
    e.k_remove = e.k_remove_l + e.k_remove_r;
    E_M3_STA(job, WS_REF, Q, xs, comp, res, work, e, flags);
}

void E_METH4(JobControl& job, Real WS_REF, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
             XS_RESULT& work, EncrRecord& e, MSG_FLAGS& flags) {
    E_M4_STA(job, WS_REF, Q, xs, comp, res, work, xs.VALUE(ENCR_IN::RISE_WS), e, flags);
}

void E_M4_STA(JobControl& job, Real WS_REF, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
              XS_RESULT& work, Real RISE, EncrRecord& e, MSG_FLAGS& flags) {
    // At the raised surface the section carries more, and that surplus is what may be blocked. If
    // the open section has 1000 at the reference surface and 1150 after the rise, 150 is removed
    // and about 1000 remains. The split and the station search both use the raised surface. k1 is
    // taken before the second HYDPAR call, which overwrites the work record.
    debug_enter(job, 4, "E_M4_STA", "PERFORM ENCROACHMENT METHOD 4");
    const Real rise = is_set(RISE) ? RISE : Real(0);
    clear_in_force(xs);
    HYDPAR(WS_REF, Q, xs, comp, work);
    const Real k1 = k_or_zero(work.S.K(1));
    const Real ws = WS_REF + rise;
    HYDPAR(ws, Q, xs, comp, work);
    const Real k2 = k_or_zero(work.S.K(1));
    Fix1<Real, 4> raised{};
    for (int i = 1; i <= 4; ++i) raised(i) = work.S.K(i);
    E_K_RED(raised, k2 - k1, false, e.equal_split, e.k_remove_l, e.k_remove_r);
    e.k_remove = e.k_remove_l + e.k_remove_r;
    E_M3_STA(job, ws, Q, xs, comp, res, work, e, flags);
    debug_exit(job, 4, "E_M4_STA");
}

void E_M3_STA(JobControl& job, Real WS, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT&,
              XS_RESULT& work, EncrRecord& e, MSG_FLAGS&) {
    // Finds the stations that leave kl - dl and kr - dr in the overbanks at WS. A side either
    // needs no search or goes through a guess, a walk along the ground points to a bracket, and a
    // refinement inside it. The stations end up in e and in force, but the work record is not
    // recomputed for the final pair, so a caller needing properties there must ask HYDPAR again.
    debug_enter(job, 4, "E_M3_STA", "PERFORM ENCROACHMENT METHOD 3");
    const SE_LINE& ps = xs.PS(1);
    Real first = 0, last = 0;
    section_ends(xs, first, last);
    const Real lim_l = left_limit(xs, e), lim_r = right_limit(xs, e);
    Real dl = e.k_remove_l, dr = e.k_remove_r;

    // 2: the open section and what stays with the stations at the limits.
    Real kl = 0, kr = 0;
    clear_in_force(xs);
    HYDPAR(WS, Q, xs, comp, work);
    kl = k_or_zero(work.S.K(2));
    kr = k_or_zero(work.S.K(4));
    Real kl0 = 0, kr0 = 0;
    bool open_slices = true; // the work record holds the open section's slices
    // With an offset, the strip between limit and bank keeps some conveyance that no permitted
    // station can remove. kl0 and kr0 hold that part, and without an offset they stay 0. An
    // overbank with 300, of which 80 stays at the limit, can give up 220.
    if (e.offset_l > 0 || e.offset_r > 0) {
        Real a = 0, b = 0;
        overbank_k(WS, Q, xs, comp, work, lim_l, lim_r, a, b);
        open_slices = false;
        if (e.offset_l > 0) kl0 = a;
        if (e.offset_r > 0) kr0 = b;
    }

    // 3: sides that cannot give their share go to their limits; one side's unmet remainder
    // goes to the other side.
    enum Place { END, LIMIT, SEARCH };
    // A side that can give 200 is searched for a share of 150 and goes to its limit for 200 or
    // more. A share of zero or less leaves the station at the section's end.
    auto place = [](Real red, Real removable) {
        if (red <= 0) return END;
        return removable <= red ? LIMIT : SEARCH;
    };
    Place pl = place(dl, kl - kl0), pr = place(dr, kr - kr0);
    // Left share 300 with 200 removable and right share 100: the missing 100 moves over, the right
    // share becomes 200 and its place is decided anew. Just one transfer is made, so what the
    // second side cannot give either is dropped.
    if (pl == LIMIT && pr != LIMIT) {
        dr += dl - (kl - kl0);
        pr = place(dr, kr - kr0);
    } else if (pr == LIMIT && pl != LIMIT) {
        dl += dr - (kr - kr0);
        pl = place(dl, kl - kl0);
    }

    SideSearch L, R;
    L.x = pl == END ? first : lim_l;
    R.x = pr == END ? last : lim_r;
    L.search = pl == SEARCH;
    R.search = pr == SEARCH;
    // The search aims at the conveyance that remains, not at the amount removed, because that is
    // what HYDPAR reports for a pair of stations.
    L.target = kl - dl;
    R.target = kr - dr;
    L.lo = first;
    L.hi = lim_l;
    R.lo = lim_r;
    R.hi = last;
    L.toward = +1;
    R.toward = -1;

    if (L.search || R.search) {
        // 4: first guess from the open section's slices, then a walk over the ground points
        // to a bracket of the target on each searched side.
        if (!open_slices) {
            // K_FIND reads the slices of the open section, and the measurement at the limits above
            // has overwritten them. Skipping this would base the guess on a section that is
            // already cut.
            clear_in_force(xs);
            HYDPAR(WS, Q, xs, comp, work);
        }
        if (L.search) {
            K_FIND(work, first, dl, +1, L.x);
            // The walk expects a start between the section's end and the limit, so a guess beyond
            // either is pulled back.
            L.x = std::clamp(L.x, L.lo, L.hi);
        }
        if (R.search) {
            K_FIND(work, last, dr, -1, R.x);
            R.x = std::clamp(R.x, R.lo, R.hi);
        }
        Real a = 0, b = 0;
        // Both sides are measured in one call here and in the loops below, so the conveyances of
        // left and right belong to the same pair of stations.
        overbank_k(WS, Q, xs, comp, work, L.x, R.x, a, b);
        L.k = a;
        R.k = b;
        int dirs[2] = {0, 0};
        SideSearch* sides[2] = {&L, &R};
        for (int i = 0; i < 2; ++i) {
            SideSearch& S = *sides[i];
            if (!S.search) continue;
            S.xa = S.xb = S.x;
            S.ka = S.kb = S.k;
            if (S.k == S.target) {
                S.bracketed = true;
                S.finished = true;
            } else {
                // Too much conveyance left: move toward the channel.
                dirs[i] = S.above() ? S.toward : -S.toward;
            }
        }
        // Each step moves a side to its next ground point; there are finitely many.
        for (int guard = 0; guard <= 2 * ps.N + 4; ++guard) {
            bool moved = false;
            Real old_x[2], old_k[2];
            for (int i = 0; i < 2; ++i) {
                SideSearch& S = *sides[i];
                old_x[i] = S.x;
                old_k[i] = S.k;
                if (!S.search || S.bracketed) continue;
                const Real nx = next_station(ps, S.x, dirs[i], S.lo, S.hi);
                // Bracketed here means just that the walk is over: both ends may lie on the same
                // side of the target. The refinement then works within the last pair walked, and a
                // side that could not move at all has a bracket of zero width and finishes at
                // once.
                if (nx == S.x) {
                    // The walk reached its limit or the section's end without crossing.
                    S.bracketed = true;
                    continue;
                }
                S.x = nx;
                moved = true;
            }
            if (!moved) break;
            overbank_k(WS, Q, xs, comp, work, L.x, R.x, a, b);
            L.k = a;
            R.k = b;
            for (int i = 0; i < 2; ++i) {
                SideSearch& S = *sides[i];
                if (!S.search || S.bracketed || S.x == old_x[i]) continue;
                // The pair is the previous and the present ground point. Going from k = 140 at
                // station 220 to k = 80 at station 250 with a target of 100 gives the bracket 220
                // to 250; without a crossing the pair slides on with the next step. Meeting the
                // target exactly also ends the walk.
                S.xa = old_x[i];
                S.ka = old_k[i];
                S.xb = S.x;
                S.kb = S.k;
                if ((old_k[i] > S.target) != (S.k > S.target) || S.k == S.target)
                    S.bracketed = true;
            }
        }

        // 5: refinement inside the brackets.
        const int limit = e.iter_limit;
        // The first trial measures again where the walk stopped. With a limit of zero or less the
        // loop is skipped and those stations stand.
        for (int it = 1; it <= limit; ++it) {
            overbank_k(WS, Q, xs, comp, work, L.x, R.x, a, b);
            L.k = a;
            R.k = b;
            m3_log_heading(job);
            m3_log_line(job, it, L, R);
            bool open = false;
            for (SideSearch* S : sides) {
                if (!S->search || S->finished) continue;
                // A finished side keeps its station, even though its conveyance is still measured
                // along with the other side's. The width tested is that of the bracket before this
                // trial narrows it.
                if (S->within(e.rel_tol) || std::abs(S->xb - S->xa) < e.sta_tol) {
                    S->finished = true;
                    continue;
                }
                S->narrow();
                // Halving comes first because it shrinks the bracket whatever the shape of the
                // curve, and interpolation follows once the bracket is short. With a limit of 20,
                // trials 1 to 3 halve; with a limit of 3 just the first does, so that the last
                // trials can interpolate.
                S->x = (it <= 3 && limit - it >= 2) ? S->midpoint() : S->interpolated();
                open = true;
            }
            if (!open) break;
        }
    }

    // 6.
    e.sta_l = L.x;
    e.sta_r = R.x;
    put_in_force(xs, e.sta_l, e.sta_r);
    debug_exit(job, 4, "E_M3_STA");
}

void E_END(JobControl&, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res, XS_RESULT& work,
           EncrRecord& e, RegimeRecords&, MSG_FLAGS&) {
    res.BANK_L = xs.LEFT_BANK;
    res.BANK_R = xs.RIGHT_BANK;
    const Real off_l = xs.ENCR_R(ENCR_IN::OFFSET_L), off_r = xs.ENCR_R(ENCR_IN::OFFSET_R);
    // An unset offset leaves what the output record already holds.
    if (is_set(off_l)) res.ENCR_OFFSET(1) = off_l;
    if (is_set(off_r)) res.ENCR_OFFSET(2) = off_r;
    res.ENCR_METHOD = xs.METHOD;
    method_inputs(xs, res.ENCR_INPUT(1), res.ENCR_INPUT(2));
    const Real centre = (xs.LEFT_BANK + xs.RIGHT_BANK) / 2;
    const Real sl = res.ENCR_STA(1), sr = res.ENCR_STA(2);
    // Measured from the middle of the channel outward on either side. With the middle at 150,
    // stations 90 and 230 give 60 and 80.
    res.ENCR_DIST(1) = is_set(sl) ? centre - sl : UNSET;
    res.ENCR_DIST(2) = is_set(sr) ? sr - centre : UNSET;

    // The reductions are reported at the surface the stations were placed on: the reference for
    // method 3, the raised reference for method 4, and the computed water surface otherwise.
    Real z = res.S.WSEL;
    if (xs.METHOD == 3)
        z = e.ref_ws;
    else if (xs.METHOD == 4)
        z = e.ref_ws + xs.VALUE(ENCR_IN::RISE_WS);
    if (is_set(z)) {
        // The open section, then the section with the stations of the output record.
        const BlockRecord in_force = xs.BLOCK;
        clear_in_force(xs);
        HYDPAR(z, Q, xs, comp, work);
        for (int i = 1; i <= 4; ++i) e.k_ref(i) = work.S.K(i);
        put_in_force(xs, sl, sr);
        HYDPAR(z, Q, xs, comp, work);
        const Real total = e.k_ref(1);
        // Given as a percentage of the whole open section, not of the overbank: left overbank 200
        // open and 120 with the stations, total 1000, makes 8. An overbank without a conveyance
        // once the stations are in counts as removed completely, here 20.
        auto percent = [&](int part) -> Real {
            const Real open = e.k_ref(part);
            if (!is_set(open) || !is_set(total) || total == 0) return UNSET;
            const Real enc = work.S.K(part);
            return (is_set(enc) ? open - enc : open) * 100 / total;
        };
        res.ENCR_K_RED(1) = percent(2);
        res.ENCR_K_RED(2) = percent(4);
        xs.BLOCK = in_force;
    }
    // The next section's method 5 compares its trial widths with this one, so this call has to
    // come after the step of one section and before the trials of the next.
    e.tw_prev = res.S.TW(1);
}

// ---------------------------------------------------------------------------------------------
// Read-back and external boundaries

void ENCR_XS(JobControl& job, NodeRecord& node, XS_WORK& xs) {
    if (!(job.l(JC::SUBCRITICAL) || job.l(JC::MIXED))) return;
    // When both sides come back unset the section record stays untouched. One station is enough to
    // put the pair in force, with the other side open.
    Real left = UNSET, right = UNSET;
    O_ENCR(job, node, left, right);
    const bool l = below_unset(left), r = below_unset(right);
    if (!l && !r) return;
    put_in_force(xs, l ? left : UNSET, r ? right : UNSET);
}

void EXT_ENCR(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
              RegimeRecords& regime, MSG_FLAGS& flags, EndBoundary& boundary) {
    U_XS_C(comp);
    const int method = xs.METHOD;
    if (method == 5) {
        // The boundary takes method 4 with the smaller of the two rises.
        const Real a = xs.VALUE(ENCR_IN::RISE_WS), b = xs.VALUE(ENCR_IN::RISE_EG);
        // Rises of 1.0 and 0.8 give 0.8, and with the energy rise alone that one is used. RISE_WS
        // keeps the value chosen here, and the target surface further down is built on it, while
        // METHOD gets its old value back after the call.
        if (rise_given(a) && rise_given(b))
            xs.VALUE(ENCR_IN::RISE_WS) = std::min(a, b);
        else if (rise_given(b))
            xs.VALUE(ENCR_IN::RISE_WS) = b;
        // As method 4, ENCROACH places the stations without solving a step. At a boundary the
        // water surface is still to be set, which happens below.
        xs.METHOD = 4;
    }
    ENCROACH(job, node, ENCR_BEFORE_STEP, step, xs, comp, prev, crit_opt, ss, res, cur, crit,
             result, multi, regime, flags);
    xs.METHOD = method;
    if (method != 4 && method != 5) return;

    const int p = job.i(JC::CURRENT_PROFILE);
    if (p < 1 || p > boundary.type.size()) return;
    // A water surface given by the user stays as it is, and the stations placed above remain in
    // force with it.
    if (boundary.type(p) == BC::KNOWN_WS) return;
    const int sec = xs.XS_NUMBER;
    if (sec < 1 || sec > regime.size()) return;
    const Real ws1 = regime(sec).r(WSP::FIRST_WS), eg1 = regime(sec).r(WSP::FIRST_EG);
    if (!is_set(ws1)) return;
    const Real rise_ws = xs.VALUE(ENCR_IN::RISE_WS), rise_eg = xs.VALUE(ENCR_IN::RISE_EG);
    // Starts from the water-surface target. The energy rise has a say only if it is given and the
    // first profile's energy is known.
    Real z = ws1 + (rise_given(rise_ws) ? rise_ws : Real(0));
    const Real eg_target = (rise_given(rise_eg) && is_set(eg1)) ? eg1 + rise_eg : UNSET;
    XS_RESULT& work = MOD_ENCR::store().work;
    // ENCROACH has left the new stations in force, so this is the energy of the encroached section
    // at z. If it exceeds the energy target, the energy rise is the stricter limit and WSAFIB
    // supplies a surface for that target instead.
    HYDPAR(z, node.flow, xs, comp, work);
    if (is_set(eg_target) && is_set(work.S.EG) && eg_target < work.S.EG) {
        XS_HYD_STATE ref = work.S;
        WSAFIB(job, job.l(JC::SUBCRITICAL), node.flow, eg_target, xs, ref, crit_opt, false, 0,
               multi, work, cur, crit, flags);
        z = cur.WSEL;
    }
    // A normal-depth boundary keeps its type and goes on to find its own surface. The other types
    // become a known water surface at z.
    if (boundary.type(p) != BC::NORMAL_DEPTH) {
        boundary.type(p) = BC::KNOWN_WS;
        if (p <= boundary.known_ws.size()) boundary.known_ws(p) = z;
    }
}

// ---------------------------------------------------------------------------------------------
// Method 5

namespace {

// Gathers one trial from four records, so it must be called right after E_M5_STD, before any of
// them is used for the next trial.
EncrTrial trial_of(const EncrRecord& e, const XS_HYD_STATE& cur, const SectionSummary& ss,
                   const XS_RESULT& work) {
    return EncrTrial{e.dk, cur.WSEL, cur.EG, signed_ce(ss), work.S.TW(1)};
}

void m5_heading(const JobControl& job) {
    debug_line(job, 2,
               "TRIAL      STA_L     STA_R     WSEL       EG    WSEL_TAR      EG_TAR "
               "       K_R     K_R_MAX       K_R_MIN");
}
void m5_line(const JobControl& job, const EncrRecord& e, const XS_HYD_STATE& cur) {
    if (!debug_at(job, 2)) return;
    debug_line(job, 2,
               rt::format("(I5,2F10.1,2F9.2,2F12.2,3F12.0)", e.trials, e.sta_l, e.sta_r, cur.WSEL,
                          cur.EG, e.ws_target, e.eg_target, e.dk, e.k_upper, e.k_lower));
}
void m5_history(const JobControl& job, const EncrRecord& e) {
    if (!debug_at(job, 2)) return;
    debug_line(job, 2,
               "TRIAL       WSEL  WSEL_TAR   WSEL_D         EG    EG_TAR     EG_D   "
               "      TW       K_R");
    for (int k = 1; k <= e.n_hist; ++k) {
        const EncrTrial& h = e.hist(k);
        const bool ws = target_exists(e.ws_target), eg = target_exists(e.eg_target);
        debug_line(job, 2,
                   rt::format("(I5,3F10.2,3F10.2,2F10.0)", k, h.ws, e.ws_target,
                              ws ? h.ws - e.ws_target : UNSET, h.eg, e.eg_target,
                              eg ? h.eg - e.eg_target : UNSET, h.tw, h.dk));
    }
}

} // namespace

void E_M5_DEL(Real WS, Real EG, EncrRecord& e) {
    const bool has_ws = target_exists(e.ws_target), has_eg = target_exists(e.eg_target);
    // Missing targets give unset deviations, which BST and the choice of the governing target
    // below have to tell from real ones.
    e.d_ws = has_ws ? WS - e.ws_target : UNSET;
    e.d_eg = has_eg ? EG - e.eg_target : UNSET;
    const bool over = (has_eg && EG > e.eg_target) || (has_ws && WS > e.ws_target + Real(0.005));
    if (over) {
        // Exceeding either target makes a trial too high, with 0.005 of grace for the water
        // surface: with a target of 101.00, 101.004 passes and 101.006 does not. The reduction
        // becomes the upper bound, or the lower one when the surface falls as more is removed.
        e.over_ws = WS;
        e.over_eg = EG;
        (e.reversed ? e.k_lower : e.k_upper) = e.dk;
    } else if ((has_ws && std::abs(e.d_ws) <= e.tol) || (has_eg && std::abs(e.d_eg) <= e.tol)) {
        // One target within the tolerance is enough, as long as neither is exceeded. No bound
        // moves in this case. The flag is not cleared here, so callers that go on must clear it
        // themselves.
        e.converged = true;
    } else {
        e.under_ws = WS;
        e.under_eg = EG;
        (e.reversed ? e.k_upper : e.k_lower) = e.dk;
    }
    // The target with the larger deviation governs, since it is the first to be exceeded: with
    // -0.3 for the water surface and -0.1 for the energy it is the energy. E_M5_ITR interpolates
    // on the g values chosen here.
    e.gov_is_ws = has_ws && (!has_eg || e.d_eg < e.d_ws);
    e.d_g = e.gov_is_ws ? e.d_ws : e.d_eg;
    e.g_target = e.gov_is_ws ? e.ws_target : e.eg_target;
    e.g_over = e.gov_is_ws ? e.over_ws : e.over_eg;
    e.g_under = e.gov_is_ws ? e.under_ws : e.under_eg;
}

void E_M5_BST(EncrRecord& e) {
    // The best values start at UNSET in E_M5_BEG, so the first trial with a usable deviation is
    // taken. The comparisons are strict, so a tie keeps the earlier trial.
    bool best;
    if (!is_set(e.d_ws) || !is_set(e.d_eg))
        best = std::abs(e.d_g) < e.best_dg;
    else if (e.d_eg <= 0 || e.d_eg < e.d_ws)
        best = std::abs(e.d_ws) < e.best_dws;
    else
        best = std::abs(e.d_eg) < e.best_dg;
    if (!best) return;
    e.best_dws = std::abs(e.d_ws);
    e.best_deg = std::abs(e.d_eg);
    e.best_dg = std::abs(e.d_g);
    e.best_dk = e.dk;
}

void E_M5_STD(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, StepResult& result,
              MultiSolution& multi, EncrRecord& e, MSG_FLAGS& m5_flags, Real DK) {
    // One complete trial: the reduction is split between the overbanks, stations are searched at
    // the reference surface, the step is solved with them, and the outcome is compared with the
    // targets. e.k_ref must still describe the open section at e.ref_ws. DK may carry a sign, but
    // the amount removed is its size.
    e.sta_tol = ENCR_STATION_TOL;
    e.dk = DK;
    E_K_RED(e.k_ref, std::abs(DK), false, e.equal_split, e.k_remove_l, e.k_remove_r);
    e.k_remove = e.k_remove_l + e.k_remove_r;
    E_M3_STA(job, e.ref_ws, Q, xs, comp, work, work, e, m5_flags);
    U_CRIT_O(crit);
    work.S.Q(1) = Q;
    STD_BREK(job, node, step, xs, comp, prev, crit_opt, ss, work, cur, crit, result, multi,
             m5_flags);
    E_M5_DEL(cur.WSEL, cur.EG, e);
}

void E_M5_B_S(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e,
              StepResult& result, MultiSolution& multi, MSG_FLAGS& m5_flags, Real LOWER, Real UPPER,
              int STEPS, bool STOP_SIDE, bool STOP_ON_BOUND, bool STOP_ON_CONV, bool RECORD, int& N,
              bool& DONE, bool& STOPPED) {
    DONE = false;
    STOPPED = false;
    // The trials sit at positions 0, 0.5, 1, 2 up to m, denser at the start of the range. STEPS =
    // 23 gives m = 20 and 22 trials: over 0 to 1000 the reductions are 0, 25, 50, 100 and so on up
    // to 1000. The lower bound of 1 keeps the division valid.
    const int m = std::max(STEPS - 3, 1);
    bool have_prev = false;
    Real prev_dk = 0;
    // One trial at scan position i; false ends the scan.
    auto trial = [&](Real i) {
        const Real dk = LOWER + (i / Real(m)) * (UPPER - LOWER);
        ++e.trials;
        F_RESET(m5_flags);
        E_M5_STD(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, result, multi,
                 e, m5_flags, dk);
        m5_line(job, e, cur);
        if (RECORD) {
            // The first trial joins the history where its reduction falls, so that the history
            // stays ordered by reduction.
            const Real d0 = e.hist(0).dk;
            // If the first trial had 60 and the scan goes from 50 to 100, it is slipped in
            // between. E_M5 looks for a crossing between neighbours, which needs this order. A
            // first trial equal to a scanned reduction is left out, and a full history takes no
            // more entries.
            if (have_prev && std::min(prev_dk, dk) < d0 && d0 < std::max(prev_dk, dk) &&
                N < ENCR_HISTORY_MAX)
                e.hist(++N) = e.hist(0);
            if (N < ENCR_HISTORY_MAX) e.hist(++N) = trial_of(e, cur, ss, work);
        }
        if (STOP_ON_CONV && e.converged) {
            DONE = true;
            return false;
        }
        // The scan has to cover its range even if a trial meets a target on the way, and a flag
        // left up would end the later iteration after its first trial whatever that gave.
        e.converged = false;
        E_M5_BST(e);
        // STOP_SIDE chooses the bound being waited for: true for the lower, false for the upper.
        // The scan of E_M5_BEG switches this off and runs to the end.
        if (STOP_ON_BOUND && (STOP_SIDE ? is_set(e.k_lower) : is_set(e.k_upper))) {
            STOPPED = true;
            return false;
        }
        have_prev = true;
        prev_dk = dk;
        return true;
    };
    if (!trial(0) || !trial(Real(0.5))) return;
    for (int i = 1; i <= m; ++i)
        if (!trial(Real(i))) return;
}

void E_M5_BEG(JobControl& job, NodeRecord& node, Real WS_REF, Real Q, StepControl& step,
              XS_WORK& xs, XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt,
              SectionSummary& ss, XS_RESULT& res, XS_RESULT& work, XS_HYD_STATE& cur,
              CritResult& crit, EncrRecord& e, StepResult& result, MultiSolution& multi,
              MSG_FLAGS& flags, MSG_FLAGS& m5_flags, bool& DONE) {
    // 1.
    DONE = false;
    e.best_dws = e.best_deg = e.best_dg = UNSET;
    e.best_dk = 0;
    e.trials = 0;
    e.n_hist = 0;
    e.tol = xs.ENCR_TOL1;
    e.rel_tol = xs.ENCR_TOL2;
    e.iter_limit = xs.ENCR_TRIALS;
    e.offset_l = xs.ENCR_R(ENCR_IN::OFFSET_L);
    e.offset_r = xs.ENCR_R(ENCR_IN::OFFSET_R);
    e.equal_split = (xs.ENCR_INT & 1) != 0;
    clear_in_force(xs);
    const Real lim_l = left_limit(xs, e), lim_r = right_limit(xs, e);

    // 2: the open section at the reference water surface and the targets.
    HYDPAR(WS_REF, Q, xs, comp, work);
    const Real k0 = k_or_zero(work.S.K(1));
    const Real e0 = work.S.EG;
    const Real rise_ws = xs.VALUE(ENCR_IN::RISE_WS), rise_eg = xs.VALUE(ENCR_IN::RISE_EG);
    // A reference surface of 100.0 with a rise of 1.0 gives the target 101.0, and an open-section
    // energy of 100.4 with a rise of 0.8 gives 101.2. r becomes the smaller of the given rises, or
    // 0 when none is given.
    e.ws_target = rise_given(rise_ws) ? WS_REF + rise_ws : UNSET;
    e.eg_target = rise_given(rise_eg) && is_set(e0) ? e0 + rise_eg : UNSET;
    Real r = 0;
    if (rise_given(rise_ws) && rise_given(rise_eg))
        r = std::min(rise_ws, rise_eg);
    else if (rise_given(rise_ws))
        r = rise_ws;
    else if (rise_given(rise_eg))
        r = rise_eg;
    e.over_ws = e.over_eg = e.under_ws = e.under_eg = UNSET;
    e.g_over = e.g_under = e.g_target = UNSET;
    e.d_ws = e.d_eg = e.d_g = UNSET;

    // 3: the first trial is method 4 at the smaller rise.
    Real dk = 0;
    // Method 4 places the stations at the raised surface, but the trials count their reductions at
    // the reference surface. The section is therefore measured again at WS_REF with these
    // stations, and the loss against k0 is the reduction to start from.
    if (r > 0) {
        E_M4_STA(job, WS_REF, Q, xs, comp, res, work, r, e, m5_flags);
        const Real sl = e.sta_l, sr = e.sta_r;
        CRITWS(job, Q, crit_opt, xs, crit, work, m5_flags);
        Real kl = 0, kr = 0;
        overbank_k(WS_REF, Q, xs, comp, work, sl, sr, kl, kr);
        dk = k0 - k_or_zero(work.S.K(1));
    }
    // Must precede the first trial, which already writes one of the two bounds.
    e.k_upper = UNSET;
    e.k_lower = -UNSET;

    // 4, 5.
    F_RESET(m5_flags);
    ++e.trials;
    E_M5_STD(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, result, multi, e,
             m5_flags, dk);
    // Slot 0 lies outside the history counted by n_hist. The scan moves a copy to its proper place
    // among its own trials.
    e.hist(0) = trial_of(e, cur, ss, work);
    m5_heading(job);
    m5_line(job, e, cur);

    // 6: unless the first trial settles it, a scan of the reductions up to both stations at
    // their limits.
    if (e.converged || r == 0) {
        DONE = true;
    } else {
        E_M5_BST(e);
        // Without an offset the limit is the bank itself, and the station is set 0.01 outside it.
        // The conveyance lost with both sides there is the largest reduction the scan tries.
        const Real xl = e.offset_l > 0 ? lim_l : lim_l - Real(0.01);
        const Real xr = e.offset_r > 0 ? lim_r : lim_r + Real(0.01);
        Real kl = 0, kr = 0;
        overbank_k(WS_REF, Q, xs, comp, work, xl, xr, kl, kr);
        e.dk_max = k0 - k_or_zero(work.S.K(1));
        int n = 0;
        bool done = false, stopped = false;
        E_M5_B_S(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, e, result,
                 multi, m5_flags, 0, e.dk_max, ENCR_SCAN_STEPS, false, false, false, true, n, done,
                 stopped);
        e.n_hist = n;
        m5_history(job, e);
    }
    // 7.
    res = work;
    (void)flags;
}

void E_M5_ITR(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e,
              StepResult& result, MultiSolution& multi, MSG_FLAGS& m5_flags) {
    // A section whose limit is not positive still makes one iteration.
    const int limit = std::max(e.iter_limit, 1);
    for (int it = 1;; ++it) {
        ++e.trials;
        const Real lo = std::min(e.k_lower, e.k_upper), hi = std::max(e.k_lower, e.k_upper);
        Real dk = (e.k_upper + e.k_lower) / 2;
        if (it > 3) {
            // Each bound is paired with the value of the trial it came from; a bracket whose
            // two values coincide, or an answer outside it, takes the midpoint.
            const Real x_under = e.reversed ? e.k_upper : e.k_lower;
            const Real x_over = e.reversed ? e.k_lower : e.k_upper;
            const Real div = e.g_over - e.g_under;
            if (is_set(e.g_over) && is_set(e.g_under) && is_set(e.g_target) && div != 0) {
                // With 100.6 at a reduction of 100, 101.2 at 200 and a target of 101.0, the next
                // reduction is 100 + 0.4 * 100 / 0.6, about 167.
                const Real t = x_under + (e.g_target - e.g_under) * (x_over - x_under) / div;
                if (t >= lo && t <= hi) dk = t;
            }
        }
        F_RESET(m5_flags);
        E_M5_STD(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, result, multi,
                 e, m5_flags, dk);
        E_M5_BST(e);
        m5_line(job, e, cur);
        // Tested after the trial, so at least one is made. When the limit is reached the last
        // trial stands as it is.
        if (e.converged || it >= limit) break;
    }
}

void E_M5(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs, XS_COMP& comp,
          XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& work,
          XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e, StepResult& result,
          MultiSolution& multi, MSG_FLAGS& m5_flags) {
    const int n = e.n_hist;
    const Real WSt = e.ws_target;
    const bool has_ws = target_exists(WSt), has_eg = target_exists(e.eg_target);
    auto encloses = [](Real a, Real b, Real t) { return (a <= t && t <= b) || (b <= t && t <= a); };

    // 1, 2: a pair of consecutive trials that brackets the target; the smallest interpolated
    // loss wins (the first on ties).
    bool found = false;
    Real best = 0;
    // The history is ordered by reduction, so the first of the pair gives the lower bound. If the
    // surface or energy falls from the first to the second, the direction is reversed, and
    // E_M5_DEL must then know which bound a trial that is too high belongs to.
    auto take = [&](int k, Real v) {
        found = true;
        best = v;
        const EncrTrial &A = e.hist(k), &B = e.hist(k + 1);
        e.k_lower = A.dk;
        e.k_upper = B.dk;
        e.reversed = has_ws ? B.ws < A.ws : B.eg < A.eg;
    };
    for (int k = 1; k <= n - 1; ++k) {
        const EncrTrial &A = e.hist(k), &B = e.hist(k + 1);
        Real v = 0;
        // With an energy target alone the signed loss is compared, so a contraction at -0.10 wins
        // over an expansion at 0.02. With a water-surface target the size of the loss decides, and
        // that contraction would lose.
        if (!has_ws) {
            if (!(has_eg && encloses(A.eg, B.eg, e.eg_target))) continue;
            INTRPT(A.eg, B.eg, e.eg_target, A.ce, B.ce, v);
        } else {
            // Both trials must respect the energy target while the water surface crosses its own.
            // Without an energy target its field is UNSET and these two tests pass.
            if (!(A.eg <= e.eg_target && B.eg <= e.eg_target && encloses(A.ws, B.ws, WSt)))
                continue;
            INTRPT(A.ws, B.ws, WSt, A.ce, B.ce, v);
            v = std::abs(v);
        }
        if (!found || v < best) take(k, v);
    }
    bool energy_met = false, both_met = false;
    for (int k = 1; k <= n; ++k) {
        // The same holds here: a missing target counts as met. E_M5_CHOICE receives both flags and
        // picks its case by them.
        if (e.hist(k).eg <= e.eg_target) {
            energy_met = true;
            if (e.hist(k).ws <= WSt) both_met = true;
        }
    }
    // 3: the relaxed scan lets the lower energy of a pair meet the energy target; the energy
    // target is then dropped.
    if (!found && has_ws && has_eg) {
        for (int k = 1; k <= n - 1; ++k) {
            const EncrTrial &A = e.hist(k), &B = e.hist(k + 1);
            if (!(encloses(A.ws, B.ws, WSt) && std::min(A.eg, B.eg) <= e.eg_target)) continue;
            Real v = 0;
            INTRPT(A.ws, B.ws, WSt, A.ce, B.ce, v);
            if (!found || v < best) take(k, v);
        }
        if (found) e.eg_target = UNSET;
    }
    // 4.
    if (found) {
        E_M5_ITR(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, e, result,
                 multi, m5_flags);
        // A pair that was iterated is still given up when earlier sections exceeded their targets,
        // this step does not contract, the energy rise is above the permitted water-surface rise,
        // and the width has dropped below 0.9 of the previous section, say under 450 after 500.
        // After the relaxed scan there is no energy target and this cannot apply.
        const bool narrow = target_exists(e.ws_target) && target_exists(e.eg_target) &&
                            !ss.contraction && e.exceed_count >= 1 &&
                            cur.EG - e.ref_eg > xs.VALUE(ENCR_IN::RISE_WS) &&
                            work.S.TW(1) < Real(0.9) * e.tw_prev;
        if (!narrow) return;
        e.narrow = true;
    }
    // 5.
    E_M5_NXT(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, e, energy_met,
             both_met, result, multi, m5_flags);
}

void E_METH5(JobControl& job, NodeRecord& node, Real WS_REF, Real Q, StepControl& step, XS_WORK& xs,
             XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
             XS_RESULT& res, XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e,
             StepResult& result, MultiSolution& multi, MSG_FLAGS& flags, MSG_FLAGS& m5_flags) {
    debug_enter(job, 4, "E_METH5", "PERFORM ENCROACHMENT METHOD 5");
    // 1.
    bool done = false;
    E_M5_BEG(job, node, WS_REF, Q, step, xs, comp, prev, crit_opt, ss, res, work, cur, crit, e,
             result, multi, flags, m5_flags, done);
    if (!done) {
        E_M5(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, e, result, multi,
             m5_flags);
        // 2: a trial below critical depth gives way to critical depth.
        res = work;
        // res has taken the trial beforehand, because CRITWS uses the work record for itself. Only
        // if the trial lies below critical depth is that newer content copied over res.
        U_CRIT_O(crit);
        CRITWS(job, Q, crit_opt, xs, crit, work, flags);
        if (cur.WSEL < crit.WS) {
            flags.warning(4) = FLAG_ON;
            ss.converged_at_end = false;
            ss.outcome = 3;
            res = work;
        }
    }
    // 3.
    e.exceed_count = e.exceeded ? std::min(e.exceed_count + 1, 7) : 0;
    // The flags are set in E_M5_NXT alone, so a section settled earlier sets both counters to 0.
    // The cap of 7 is above the highest threshold the choice asks for, so counting further would
    // change nothing.
    e.below_count = e.below ? std::min(e.below_count + 1, 7) : 0;
    // 4.
    F_ADD(m5_flags, flags);
    debug_exit(job, 4, "E_METH5");
}

// ---------------------------------------------------------------------------------------------
// Method 5, the choice of the next trial

Real E_M5_CHOICE(const EncrRecord& e, const EncrTrial& last, bool ENERGY_MET, bool BOTH_MET) {
    constexpr Real BEST0 = Real(3.1e38);
    const int n = e.n_hist;
    const Real WSt = e.ws_target, EGt = e.eg_target, TWp = e.tw_prev, tol = e.rise_tol;
    const int C = e.exceed_count, D = e.below_count;
    auto H = [&](int k) -> const EncrTrial& { return e.hist(k); };
    // A choice at the end of the scanned range reaches beyond it.
    auto extended = [&](Real dk) { return n >= 1 && dk >= H(n).dk ? Real(1.1) * dk : dk; };

    // The choice so far: the last trial (its reduction the current one).
    EncrTrial ch = last;
    ch.dk = e.dk;

    // Stage 1.
    if (e.narrow) {
        // Case N: each choice wider than the one before, below 0.9 of the previous section.
        Real best = BEST0;
        // Goes from the largest reduction down, and ch changes on the way, so a later pick must be
        // wider than the one before it. The energy may pass its target by two tolerances at most.
        for (int k = n; k >= 1; --k) {
            const EncrTrial& h = H(k);
            if (h.tw <= Real(0.9) * TWp && h.tw > ch.tw && h.eg - EGt <= 2 * tol &&
                (std::abs(h.ws - WSt) < best || h.ws < last.ws + 4 * tol)) {
                ch = h;
                best = std::abs(h.ws - WSt);
            }
        }
    } else if (!target_exists(WSt)) {
        // Case E: energy target only.
        int pick = 0;
        // Among the trials that meet the target the highest energy wins, since it uses most of the
        // permitted rise: of 101.0, 101.1 and 101.3 with a target of 101.2 that is 101.1. If none
        // meets it, the lowest energy comes closest.
        if (ENERGY_MET) {
            for (int k = 1; k <= n; ++k)
                if (H(k).eg <= EGt && (pick == 0 || H(k).eg > H(pick).eg)) pick = k;
        } else {
            for (int k = 1; k <= n; ++k)
                if (pick == 0 || H(k).eg < H(pick).eg) pick = k;
        }
        if (pick) ch = H(pick);
    } else if (!BOTH_MET) {
        // Case W.
        Real best = BEST0;
        int pick = 0;
        for (int k = 1; k <= n; ++k) {
            const EncrTrial& h = H(k);
            // If no trial meets the energy target, the smallest energy excess decides. Otherwise
            // only those that meet it compete, and the smallest excess of the water surface wins.
            if (!ENERGY_MET) {
                if (h.eg - EGt < best) best = h.eg - EGt, pick = k;
            } else if (h.eg <= EGt && h.ws - WSt < best) {
                best = h.ws - WSt, pick = k;
            }
        }
        if (pick) ch = H(pick);
    } else {
        // Case B: some trials meet both targets; five passes, then straight to the trial.
        auto meets = [&](const EncrTrial& h) { return h.ws <= WSt && h.eg <= EGt; };
        Real best = BEST0;
        int k1 = 0;
        for (int k = 1; k <= n; ++k)
            if (meets(H(k)) && WSt - H(k).ws < best) best = WSt - H(k).ws, k1 = k;
        if (k1 == 0) return extended(ch.dk);
        ch = H(k1);
        // The trial whose water surface is closest below its target sets the standard. The next
        // two passes accept others only if their surface lies at most one or two tolerances
        // beneath it.
        const Real tw_ref = H(k1).tw, P = H(k1).ws;
        // Pass 2: close to the previous top width, capped by the below counter.
        const bool capped = D >= 2;
        // After two or three sections in a row below their targets the width must stay under 1.1
        // times that of the first pick, after four or more under that width itself. This excludes
        // the first pick too and pushes toward a narrower section.
        const Real cap = D >= 4 ? tw_ref : Real(1.1) * tw_ref;
        best = BEST0;
        int k2 = 0;
        for (int k = 1; k <= n; ++k) {
            const EncrTrial& h = H(k);
            if (!meets(h) || (capped && !(h.tw < cap))) continue;
            if (!(P - h.ws <= tol || (P - h.ws <= 2 * tol && h.tw >= TWp))) continue;
            if (std::abs(h.tw - TWp) < best) best = std::abs(h.tw - TWp), k2 = k;
        }
        Real e2 = BEST0;
        if (k2) {
            ch = H(k2);
            e2 = EGt - ch.eg;
        }
        // Pass 3: the most energy head room within a band of top widths.
        const Real a = D <= 1 ? Real(0.95) * TWp : D <= 3 ? Real(0.855) * TWp : Real(0.76) * TWp;
        best = std::min(BEST0, e2);
        for (int k = 1; k <= n; ++k) {
            const EncrTrial& h = H(k);
            if (!meets(h) || !(P - h.ws <= tol)) continue;
            const bool band = (a <= h.tw && h.tw <= Real(1.103) * TWp) ||
                              (Real(0.9) * TWp <= h.tw && h.tw <= Real(0.95) * TWp && h.ce <= 0);
            // A trial in the band takes over when its energy lies closer below the target than
            // that of pass 2, or than the best found here so far.
            if (band && EGt - h.eg < best) best = EGt - h.eg, ch = h;
        }
        // Pass 4.
        if (ch.tw > TWp && WSt - ch.ws > 2 * tol && EGt - ch.eg > 2 * tol) {
            // Entered when the choice is wider than the previous section although both targets
            // leave more than two tolerances. It looks for a width between 0.8 and 1.0 of the
            // previous one and prefers the energy closest to its target.
            best = BEST0;
            int k4 = 0;
            for (int k = 1; k <= n; ++k) {
                const EncrTrial& h = H(k);
                if (meets(h) && Real(0.8) * TWp <= h.tw && h.tw <= TWp && EGt - h.eg < best)
                    best = EGt - h.eg, k4 = k;
            }
            if (k4) ch = H(k4);
        }
        // Pass 5.
        if (n >= 1 && H(n).tw > TWp && WSt - ch.ws > 2 * tol && EGt - ch.eg > 2 * tol &&
            H(n).ws < WSt && H(n).eg < EGt)
            ch = H(n);
        return extended(ch.dk);
    }

    // Stage 2: thresholds by the exceed counter.
    Real O, L, Nw;
    if (C <= 1) {
        // The more sections in a row have exceeded, the less excess is tolerated and the wider the
        // section may become. With a tolerance of 0.05, O goes 0.10, 0.075, 0.05 and L goes 0.05,
        // 0.10, 0.20, while the width bound rises from 1.15 to 1.5 times the previous width.
        O = 2 * tol, L = tol, Nw = Real(1.15) * TWp;
    } else if (C <= 3) {
        O = Real(1.5) * tol, L = 2 * tol, Nw = Real(1.25) * TWp;
    } else {
        O = tol, L = 4 * tol, Nw = Real(1.5) * TWp;
    }
    const Real P = ch.ws - WSt;
    const Real WS0 = ch.ws, EG0 = ch.eg;
    if (C >= 6 && (ch.ws > WSt || ch.eg > EGt)) {
        // Sections keep exceeding: this one is left open.
        ch.dk = 0;
    } else if (e.narrow || (P < O && (ch.ws <= WSt || C == 0))) {
        // Top-width correction.
        if (ch.tw > Real(1.3) * TWp || ch.tw < Real(0.8) * TWp) {
            // The replacement is looked for on the same side of the previous width. After 400, a
            // choice of 300 looks among widths under 380 and a choice of 560 among those over 420,
            // and the one nearest 400 wins. If none qualifies, the choice stays.
            const bool upper_set = ch.tw < TWp;
            const Real upper = Real(0.95) * TWp;
            const Real lower = ch.tw > TWp ? Real(1.05) * TWp : Real(0);
            // If the choice already lies above a target, the candidates are measured against the
            // choice itself, or none could pass.
            const Real eg_ref = std::max(EGt, EG0), ws_ref = std::max(WSt, WS0);
            Real best = BEST0;
            EncrTrial pick = ch;
            for (int k = 1; k <= n; ++k) {
                const EncrTrial& h = H(k);
                const Real z = h.ws - ws_ref;
                if (!(h.eg - eg_ref <= tol && lower < h.tw && (!upper_set || h.tw < upper)))
                    continue;
                if (!(z <= tol ||
                      (z <= 2 * tol && (h.tw >= Real(1.3) * TWp || h.tw <= Real(0.8) * TWp))))
                    continue;
                if (std::abs(h.tw - TWp) < best) best = std::abs(h.tw - TWp), pick = h;
            }
            ch = pick;
        }
    } else {
        // Water-surface correction.
        if (P < O) Nw = TWp;
        // Runs from the largest reduction down and asks for more width with each pick. A trial
        // qualifies by coming closer to the target or by staying below the original surface plus
        // four times L, so an early pick can still give way to a wider one.
        Real best = std::abs(P);
        for (int k = n; k >= 1; --k) {
            const EncrTrial& h = H(k);
            if (h.tw > ch.tw && h.eg - EG0 <= 2 * L && (h.tw <= Nw || h.ce >= 0) &&
                (std::abs(h.ws - WSt) < best || h.ws < WS0 + 4 * L)) {
                ch = h;
                best = std::abs(h.ws - WSt);
            }
        }
    }
    return extended(ch.dk);
}

void E_M5_NXT(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e, bool ENERGY_MET,
              bool BOTH_MET, StepResult& result, MultiSolution& multi, MSG_FLAGS& m5_flags) {
    // Taken before the new trial, which overwrites cur, ss and work. The trial chosen here is
    // final: it is solved once and kept even if it misses its targets, and the two flags below
    // carry that to the next section.
    const EncrTrial last = trial_of(e, cur, ss, work);
    const Real dk = E_M5_CHOICE(e, last, ENERGY_MET, BOTH_MET);
    E_M5_STD(job, node, Q, step, xs, comp, prev, crit_opt, ss, work, cur, crit, result, multi, e,
             m5_flags, dk);
    if (cur.WSEL > e.ws_target || cur.EG > e.eg_target) e.exceeded = true;
    // Both targets must leave more than the tolerance: with a permitted rise of 1.0 and a target
    // of 101.00, a surface of 100.94 counts and 100.96 does not. A missing target passes, and in
    // the line above it cannot be exceeded.
    if (e.ws_target > cur.WSEL + e.rise_tol && e.eg_target > cur.EG + e.rise_tol) e.below = true;
}

// ---------------------------------------------------------------------------------------------
// Sediment blocks

namespace {

struct Pt {
    Real x, z;
};

// The first station of the stretch PTS (the ground cut to the block), searched from its left
// or its right end, where the ground lies below TOP; false when it nowhere does. CROSSING: the
// ground goes under TOP there (rather than lying below it at the stretch's end).
bool first_below(const std::vector<Pt>& pts, Real top, bool from_left, Real& x, bool& crossing) {
    // Walks from the chosen end until a point lies strictly below TOP, then interpolates on the
    // segment that crosses it: from (10, 105) to (20, 95) with TOP = 100 the edge is at 15. Ground
    // exactly at TOP does not count as below, and x is left alone when nothing is found.
    const int n = static_cast<int>(pts.size());
    for (int s = 0; s < n; ++s) {
        const int j = from_left ? s : n - 1 - s;
        if (!(pts[j].z < top)) continue;
        crossing = s > 0;
        if (!crossing) {
            x = pts[j].x;
            return true;
        }
        const Pt& p = pts[from_left ? j - 1 : j + 1];
        const Pt& q = pts[j];
        x = p.z == q.z ? q.x : p.x + (top - p.z) * (q.x - p.x) / (q.z - p.z);
        return true;
    }
    return false;
}

} // namespace

void ENCR_SE2(BlockRecord& one, XS_WORK& xs) {
    SE_LINE& ps = xs.PS(0);
    const int n = ps.N;
    if (n < 2) return;
    const Real from = one.FROM(1), to = one.TO(1), top = one.TOP(1);
    const Real first = ps.STA(1), last = ps.STA(n);
    // An empty or inverted block, or one beside the section, leaves the ground alone. A block
    // reaching past an end is cut to the ground's own range.
    if (!(from < to) || to < first || from > last) return;
    const Real a = std::max(from, first), b = std::min(to, last);

    // The ground over [a, b]: at a from its right side, at b from its left side.
    std::vector<Pt> cut;
    {
        I4 k = 1;
        Real xn, z, zn;
        bool exact = false;
        // At a station with a vertical step the ground has two elevations, and the block needs the
        // one on its inner side. Hence the two different lookups at its ends.
        SEINTR_R(ps, a, k, xn, z, zn, exact);
        cut.push_back({a, z});
        for (int i = 1; i <= n; ++i)
            if (ps.STA(i) > a && ps.STA(i) < b) cut.push_back({ps.STA(i), ps.ELEV(i)});
        k = 1;
        SEINTR(ps, b, k, xn, z, zn, exact);
        cut.push_back({b, z});
    }
    // The block's edges move inward to where the ground first lies below its top.
    Real xl = 0, xr = 0;
    bool cross_l = false, cross_r = false;
    if (!first_below(cut, top, true, xl, cross_l) || !first_below(cut, top, false, xr, cross_r) ||
        !(xl < xr))
        return;

    // The ground arriving at the left edge and leaving the right edge: the top itself where the
    // ground crosses it there.
    Real zl = top, zr = top, xn, zn;
    bool exact = false;
    I4 k = 1;
    // Here the ground is already below the top at the edge, so the block gets a vertical face from
    // the ground up to its top. These lookups read the outer side of the edge, unlike the two
    // above.
    if (!cross_l) SEINTR(ps, xl, k, xn, zl, zn, exact);
    k = 1;
    if (!cross_r) SEINTR_R(ps, xr, k, xn, zr, zn, exact);
    std::vector<Pt> out;
    out.reserve(static_cast<std::size_t>(n) + 4);
    for (int i = 1; i <= n; ++i)
        if (ps.STA(i) < xl) out.push_back({ps.STA(i), ps.ELEV(i)});
    out.push_back({xl, zl});
    out.push_back({xl, top});
    // Inside the block the higher of ground and top holds, so a ridge that sticks out remains.
    // Points exactly at an edge are left out, because the two points pushed for each edge replace
    // them.
    for (int i = 1; i <= n; ++i)
        if (ps.STA(i) > xl && ps.STA(i) < xr) out.push_back({ps.STA(i), std::max(ps.ELEV(i), top)});
    out.push_back({xr, top});
    out.push_back({xr, zr});
    for (int i = 1; i <= n; ++i)
        if (ps.STA(i) > xr) out.push_back({ps.STA(i), ps.ELEV(i)});

    // Of three points at one station, a middle one between its neighbours is no corner.
    std::vector<Pt> kept;
    kept.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Elevations 90, 100 and 110 at one station form a single vertical face, and the 100 goes.
        // A middle point above or below both neighbours is kept, since it changes the shape.
        if (i >= 1 && i + 1 < out.size() && out[i - 1].x == out[i].x && out[i + 1].x == out[i].x) {
            const Real lo = std::min(out[i - 1].z, out[i + 1].z);
            const Real hi = std::max(out[i - 1].z, out[i + 1].z);
            if (out[i].z >= lo && out[i].z <= hi) continue;
        }
        kept.push_back(out[i]);
    }
    // A line that would outgrow its room keeps its ground as it was.
    if (kept.size() > static_cast<std::size_t>(SE_MAX_POINTS)) return;
    ps.N = static_cast<I4>(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ps.STA(I4(i + 1)) = kept[i].x;
        ps.ELEV(I4(i + 1)) = kept[i].z;
    }
}

void ENCR_SE(BlockRecord& blocks, XS_WORK& xs) {
    // ENCR_SE2 reads element 1 alone, so each block is handed over in a copy of its own. The
    // blocks build on one another: where two overlap, the second meets ground already raised by
    // the first, and the higher top remains.
    const int count = std::clamp<int>(blocks.COUNT, 0, BLOCK_MAX);
    for (int j = 1; j <= count; ++j) {
        BlockRecord one = blocks;
        one.FROM(1) = blocks.FROM(j);
        one.TO(1) = blocks.TO(j);
        one.TOP(1) = blocks.TOP(j);
        one.COUNT = 1;
        ENCR_SE2(one, xs);
    }
    // Consecutive repeated points go.
    SE_LINE& ps = xs.PS(0);
    // Packs the line in place: m never runs ahead of i, so no point is overwritten before it is
    // read. An edge where the ground crosses the top has left the same point twice, and one of
    // them goes here. Points that share just the station stay, as they form vertical faces.
    I4 m = 0;
    for (I4 i = 1; i <= ps.N; ++i) {
        if (m >= 1 && ps.STA(i) == ps.STA(m) && ps.ELEV(i) == ps.ELEV(m)) continue;
        ++m;
        ps.STA(m) = ps.STA(i);
        ps.ELEV(m) = ps.ELEV(i);
    }
    ps.N = m;
}
