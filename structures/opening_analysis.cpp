/*
 * Supplies the geometry that an opening node's solution rests on: the openings' station limits,
 * the cutting of ground lines, and the encroachment tests. The stations come first, because their
 * per-kind lists and indexes are what later lookups of an opening's results go by. Encroachments
 * pass through the block record of a section: one function writes the stations there, another
 * reads them back as limits, and the blocking tests compare such limits with openings or barrels.
 * Nothing is kept here between calls; results go to the caller's arguments.
 */
#include "structures/opening_analysis.hpp"

#include "shell/mod_writ.hpp"

#include <algorithm>
#include <cmath>
#include <string>

void I_BEG_STATIONS(const IbRecord& ib, Real a_first, Real a_last, Real b_first, Real b_last,
                    OpeningStations& out) {
    out = OpeningStations{};
    // A count of zero still yields one opening, and the upper bound keeps the loops inside the
    // fixed arrays.
    const int n = std::clamp(ib.F.n_open, 1, IB_OPENINGS);
    out.n_open = n;
    for (int k = 1; k <= n; ++k) {
        int kind = ib.W(IB::W_KIND + k - 1);
        // Without this folding, kind 9 would fall to the default case below and be listed as
        // conveyance.
        if (kind == IB::KIND_CULVERT_9) kind = IB::KIND_CULVERT;
        out.kind(k) = kind;
        for (int v = 1; v <= 4; ++v) out.sta(v, k) = ib.R(IB::stagnation(v, k));
    }
    if (n == 1) {
        out.sta(OPS::LEFT_A, 1) = a_first;
        out.sta(OPS::RIGHT_A, 1) = a_last;
        out.sta(OPS::LEFT_B, 1) = b_first;
        out.sta(OPS::RIGHT_B, 1) = b_last;
        out.adjoin = true;
    } else {
        out.sta(OPS::LEFT_A, 1) = std::clamp(out.sta(OPS::LEFT_A, 1), a_first, a_last);
        out.sta(OPS::LEFT_B, 1) = std::clamp(out.sta(OPS::LEFT_B, 1), b_first, b_last);
        out.sta(OPS::RIGHT_A, n) = std::clamp(out.sta(OPS::RIGHT_A, n), a_first, a_last);
        out.sta(OPS::RIGHT_B, n) = std::clamp(out.sta(OPS::RIGHT_B, n), b_first, b_last);
        // The comparison is exact, so a gap or overlap of any size at either face clears the flag.
        for (int k = 1; k < n; ++k)
            if (out.sta(OPS::RIGHT_A, k) != out.sta(OPS::LEFT_A, k + 1) ||
                out.sta(OPS::RIGHT_B, k) != out.sta(OPS::LEFT_B, k + 1))
                out.adjoin = false;
    }
    for (int k = 1; k <= n; ++k) {
        switch (out.kind(k)) {
        case IB::KIND_BRIDGE:
            // The raised count is also the position in the list: kinds 3, 2, 3 give bridges 1 and
            // 3, culvert 2, and indexes 1, 1, 2.
            out.bridges(++out.n_bridge) = k;
            out.index_in_kind(k) = out.n_bridge;
            break;
        case IB::KIND_CULVERT:
            out.culverts(++out.n_culvert) = k;
            out.index_in_kind(k) = out.n_culvert;
            break;
        default:
            out.conveyance(++out.n_conveyance) = k;
            out.index_in_kind(k) = out.n_conveyance;
            break;
        }
    }
}

void I_W_SE(const SE_LINE& line, Real LEFT, Real RIGHT, SE_LINE& cut, Real& HIGH, Real& LOW) {
    cut.N = 0;
    // Reversed extremes let the first point replace both; a line without points returns them
    // unchanged.
    HIGH = -UNSET;
    LOW = UNSET;
    const int n = line.N;
    if (n < 1) return;
    auto add = [&](Real x, Real z) {
        if (cut.N >= SE_MAX_POINTS) return;
        ++cut.N;
        cut.STA(cut.N) = x;
        cut.ELEV(cut.N) = z;
        HIGH = std::max(HIGH, z);
        LOW = std::min(LOW, z);
    };
    // Ground elevation at x; at a vertical step the higher elevation.
    auto ground = [&](Real x) {
        Real z = -UNSET;
        for (int i = 1; i < n; ++i) {
            const Real x1 = line.STA(i), x2 = line.STA(i + 1);
            // Both ends count, so a step's station is seen by the segments on either side: with
            // (0,10), (5,8), (5,12), the ground at 5 is 12.
            if (x < x1 || x > x2) continue;
            if (x1 == x2) {
                z = std::max({z, line.ELEV(i), line.ELEV(i + 1)});
            } else {
                const Real t = (x - x1) / (x2 - x1);
                z = std::max(z, line.ELEV(i) + t * (line.ELEV(i + 1) - line.ELEV(i)));
            }
        }
        return z;
    };
    const Real xs = line.STA(1), xe = line.STA(n);
    if (LEFT <= xs)
        add(xs, line.ELEV(1));
    else
        add(LEFT, ground(LEFT));
    // Strict limits keep the end points, added separately, from appearing twice.
    for (int i = 1; i <= n; ++i)
        if (line.STA(i) > std::max(LEFT, xs) && line.STA(i) < std::min(RIGHT, xe))
            add(line.STA(i), line.ELEV(i));
    if (RIGHT >= xe)
        add(xe, line.ELEV(n));
    else
        add(RIGHT, ground(RIGHT));
}

bool PUT_ENCR(bool GIVEN, Real LEFT, Real RIGHT, XS_WORK& xs) {
    if (!GIVEN) return GIVEN;
    xs.VALUE(1) = LEFT;
    xs.VALUE(2) = RIGHT;
    xs.METHOD = 0;
    BlockRecord& b = xs.BLOCK;
    b.LEFT_SET = within_markers(LEFT);
    b.RIGHT_SET = below_unset(RIGHT);
    b.STA_L = bool(b.LEFT_SET) ? LEFT : -UNSET;
    b.STA_R = bool(b.RIGHT_SET) ? RIGHT : UNSET;
    b.IN_EFFECT = bool(b.LEFT_SET) || bool(b.RIGHT_SET);
    // The stations are fixed now: a standard step through the section must not run the
    // section's own encroachment again (without a method it would open the section).
    xs.ENCR_ACTIVE = false;
    return GIVEN;
}

void ENCR_IN_FORCE(const XS_WORK& xs, Real& left, Real& right) {
    const BlockRecord& b = xs.BLOCK;
    left = b.IN_EFFECT && b.LEFT_SET ? b.STA_L : -UNSET;
    right = b.IN_EFFECT && b.RIGHT_SET ? b.STA_R : UNSET;
}

bool CONVEYANCE_BLOCKED(Real AL, Real AR, Real BL, Real BR, Real left_a, Real right_a, Real left_b,
                        Real right_b) {
    // One closed face is enough, and a limit that just touches the opening's edge closes it.
    return BR <= left_b || BL >= right_b || AL >= right_a || AR <= left_a;
}

bool CULVERT_BLOCKED(Real AL, Real AR, Real BL, Real BR, const ClvBarrels& groups, int n_groups) {
    for (int g = 1; g <= std::clamp(n_groups, 0, CLV_GROUPS); ++g) {
        const ClvRecord& G = groups(g);
        for (int b = 1; b <= std::clamp<int>(G.F.n_barrel, 0, CLV_BARRELS); ++b) {
            const Real a = CG::cl_us(G, b), d = CG::cl_ds(G, b);
            // The same barrel must fit at both faces; a centre line on a limit still counts as
            // open.
            if (a >= AL && a <= AR && d >= BL && d <= BR) return false;
        }
    }
    return true;
}

void ENCR_TRANSFER(Real ds_left, Real ds_right, Real ds_bank_l, Real ds_bank_r, Real us_bank_l,
                   Real us_bank_r, Real& us_left, Real& us_right) {
    const Real ds_mid = (ds_bank_l + ds_bank_r) / 2;
    const Real us_mid = (us_bank_l + us_bank_r) / 2;
    us_left = -UNSET;
    us_right = UNSET;
    // With downstream banks 100 and 140, station 70 lies 50 left of the middle; upstream banks 200
    // and 260 then give 230 - 50 = 180. Station 95 would give 205, so the bank at 200 holds.
    if (within_markers(ds_left)) us_left = std::min(us_bank_l, us_mid - (ds_mid - ds_left));
    if (within_markers(ds_right)) us_right = std::max(us_bank_r, us_mid + (ds_right - ds_mid));
}

OpeningSolver opening_solver(int kind) {
    if (kind == IB::KIND_BRIDGE) return OpeningSolver::BRIDGE;
    if (kind == IB::KIND_CULVERT || kind == IB::KIND_CULVERT_9) return OpeningSolver::CULVERT;
    return OpeningSolver::CONVEYANCE;
}
