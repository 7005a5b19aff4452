#include "xsection/ice_jam.hpp"

#include "runtime/format_io.hpp"
#include "runtime/logical.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/program_hooks.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

rt::ModuleStore<MOD_ICE::Store> MOD_ICE::store;

namespace {

// Degrees to radians as the jam equations use it.
constexpr Real DEG_TO_RAD = Real(0.017453292222222222);
constexpr Real UNIT_WEIGHT_WATER = Real(62.4);
// 62.4 x 32.2: turns the ice radius times the friction slope into the shear under the ice.
constexpr Real SHEAR_FACTOR = Real(2009.28);
// The friction slope of a jam section without a stored one (the section at a downstream
// boundary, which has no step) comes from Manning's relation in the form the conveyance uses:
// the unit factor of customary units and the exponent 2/3 on the hydraulic radius. Without the
// factor the slope was 2.2 times the section's own, and the jam at the boundary grew thick and
// held the water up for miles above it.
constexpr Real JAM_SF_RADIUS_EXPONENT = Real(2) / Real(3);
// Local iteration at one section.
constexpr int LOCAL_ITERATIONS = 25;
constexpr Real LOCAL_STEP = Real(0.3333);
// Share of the change from the previous pass that a pass takes.
constexpr Real RELAXATION = Real(0.25);
// The pass limit is this many times the standard step's number of trials.
constexpr Real PASS_LIMIT_FACTOR = Real(2.5);
// Reach lengths up to this give no water-surface slope.
constexpr Real SHORT_REACH = Real(0.01);
// A thickness at or below 0 in the shear term would divide by zero: the floor when the given
// thickness is 0.
constexpr Real THICKNESS_FLOOR = Real(0.01);

// The records a fetch of the model data fills beside the section.
MOD_ICE::FetchRecords& fetch_records() {
    return MOD_ICE::store().fetch;
}

bool flag(const WsProfRecord& p, int k) {
    return (p.i(k) & 1) != 0;
}
void set_flag(WsProfRecord& p, int k, bool v) {
    p.i(k) = v ? -1 : 0;
}
void clear_jam_flags(WsProfRecord& p) {
    for (int k : {WSP::JAM_COMPUTED, WSP::CONVERGED, WSP::NOT_CONVERGED, WSP::VELOCITY_LIMITED,
                  WSP::MIN_THICKNESS, WSP::LOCAL_FAILED})
        set_flag(p, k, false);
}

std::string station_text(const NodeRecord& node) {
    std::string s(node.station.view());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::string r(node.reach_name.view());
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return "river station " + s + " of reach " + r;
}

// The jam parameters of a section and the quantities that follow from them.
struct JamData {
    Real s = 0, phi = 0, p = 0, k1 = 0, vmax = 0;
    bool n_given = false, whole = false;
    int i = 3; // 1 whole section, 3 channel
    Real tanphi = 0, kp = 0, rho = 0, gamma = 0;
};

// The jam parameters of XS; parameters for which the force balance has no meaning stop the
// run with a message naming the section.
JamData jam_data(const XS_WORK& xs, const NodeRecord& node) {
    const IceRecord& ice = xs.ICE;
    JamData d;
    d.s = ice.ICE_SG;
    d.phi = ice.JAM(ICE_JAM_DATA::PHI);
    d.p = ice.JAM(ICE_JAM_DATA::POROSITY);
    d.k1 = ice.JAM(ICE_JAM_DATA::K1);
    d.vmax = ice.JAM(ICE_JAM_DATA::VMAX);
    d.n_given = bool(ice.*ICE_JAM_DATA::N_GIVEN);
    d.whole = bool(ice.*ICE_JAM_DATA::WHOLE_SECTION);
    d.i = d.whole ? 1 : 3;
    auto refuse = [&](const char* what, Real v, const char* rule) {
        mwr_fatal({"The ice jam cannot be computed at " + station_text(node) + ":",
                   std::string(" ") + what + " is" + rt::list_text(v) + rule});
    };
    if (!(d.s > 0 && d.s < 1))
        refuse("the specific gravity of the ice", d.s, "; it must lie between 0 and 1");
    if (!(d.p >= 0 && d.p < 1))
        refuse("the porosity of the jam", d.p, "; it must lie from 0 to below 1");
    if (!(d.phi >= 0 && d.phi < 90))
        refuse("the friction angle of the jam", d.phi, "; it must lie from 0 to below 90 degrees");
    if (!(d.vmax > 0)) refuse("the largest velocity under the jam", d.vmax, "; it must be above 0");
    d.tanphi = std::tan(d.phi * DEG_TO_RAD);
    const Real t = std::tan((d.phi * Real(0.5) + 45) * DEG_TO_RAD);
    d.kp = t * t;
    d.rho = UNIT_WEIGHT_WATER * d.s;
    d.gamma = (1 - d.p) * (1 - d.s) * d.rho * Real(0.5) * GRAVITY;
    return d;
}

// The thickness the jam equations work with is the channel's; under the whole-section switch
// every subsection takes it.
constexpr int CH = 3;
Real thickness(const XS_WORK& xs) {
    return xs.ICE.ICE_THICK(CH);
}
void set_thickness(XS_WORK& xs, const JamData& d, Real t) {
    if (d.whole)
        xs.ICE.ICE_THICK.fill(t);
    else
        xs.ICE.ICE_THICK(3) = t;
}
void set_ice_n(XS_WORK& xs, const JamData& d, Real n) {
    if (d.whole)
        xs.ICE.ICE_N.fill(n);
    else
        xs.ICE.ICE_N(3) = n;
}

// One section of a march: its records and where it stands.
struct Sec {
    XS_WORK* xs = nullptr;
    XS_RESULT* res = nullptr;
    NodeRecord node{};
    I4 number = 0; // node number
    I4 xsn = 0;    // cross-section number
    Real ws = 0;
    JamData d;
};

struct Context {
    JobControl& job;
    Vec1<WsProfRecord>& records;
    XS_COMP comp{};
    Context(JobControl& j, Vec1<WsProfRecord>& r) : job(j), records(r) { U_XS_C(comp); }

    WsProfRecord& record(const Sec& s) { return records(s.xsn); }
    MOD_ICE::SectionState& state(const Sec& s) { return MOD_ICE::store().sections(s.xsn); }

    // Fetches node N of the chain into S with its stored jam data.
    bool fetch(I4 n, Sec& s) {
        I4 node = n, next = 0;
        if (!ICE_GET_NEXT_XS(node, n, s.node, *s.xs, next)) return false;
        s.number = node;
        s.xsn = s.xs->XS_NUMBER;
        if (s.xsn < records.lbound() || s.xsn > records.ubound() || s.xsn < 1 ||
            s.xsn > MOD_ICE::store().sections.ubound())
            return false;
        ICE_GET(records, *s.xs);
        s.ws = records(s.xsn).r(WSP::CONTROL_WS);
        s.d = jam_data(*s.xs, s.node);
        return true;
    }
    void evaluate(Sec& s) {
        bool f = false;
        SE_ELMIN(*s.xs, -UNSET_LIMIT, UNSET_LIMIT, s.xs->ELEV, f);
        HYDPAR(s.ws, s.node.flow, *s.xs, comp, *s.res);
    }
    Real tolerance() const { return fetch_records().step.WS_TOL; }
};

// The reach length from section A to section B for index i: the discharge-weighted length of
// the two sections' flows for the whole section, A's channel length for the channel.
Real reach_length(const Sec& a, const Sec& b, int i) {
    if (i == 3) return a.node.reach_len(2);
    EnergyLossRecord loss;
    U_SS_O(loss);
    loss.len = a.node.reach_len;
    LENGWQ(a.res->S.Q, b.res->S.Q, loss);
    return loss.len_weighted;
}

Real surface_slope(Real ws_before, Real ws, Real L) {
    if (L <= SHORT_REACH || is_unset(L)) return 0;
    return (ws_before - ws) / L;
}

// The friction slope of the section: the one the results file holds for its step, else
// Manning's relation in the jam's own form.
Real friction_slope(const JobControl& job, const Sec& s) {
    Real sf = UNSET;
    PROGRAM_HOOKS::services().o_ice(job, s.node, sf);
    if (below_unset(sf)) return sf;
    const int i = s.d.i;
    const Real q = s.res->S.Q(i), n = s.res->S.N(i), a = s.res->S.A(i), p = s.res->S.WP(i);
    if (!(a > 0 && p > 0) || is_unset(a) || is_unset(p) || is_unset(q) || is_unset(n)) return 0;
    const Real v = q * n / (MANNING_FACTOR_FINE * a * std::pow(a / p, JAM_SF_RADIUS_EXPONENT));
    return v * v;
}

// The thickness gradient G(t) of the jam at section S (properties at its current thickness),
// with water-surface slope SW and top width T.
Real gradient(const JobControl& job, const Sec& s, Real t, Real sw, Real T, Real& sf) {
    const JamData& d = s.d;
    const int i = d.i;
    const Real a = s.res->S.A(i), p = s.res->S.WP(i), n = s.res->S.N(i);
    Real ri = 0;
    if (a > 0 && p > 0 && n > 0 && below_unset(a) && below_unset(p) && below_unset(n))
        ri = std::pow(s.xs->ICE.ICE_N(3) / n, Real(1.5)) * a / p;
    sf = friction_slope(job, s);
    const Real tau = SHEAR_FACTOR * ri * sf;
    // The shear term divides by the thickness: it is taken no thinner than the given one.
    Real floor = MOD_ICE::store().sections(s.xsn).initial(CH);
    if (!(floor > 0)) floor = THICKNESS_FLOOR;
    const Real tf = std::max(t, floor);
    Real g = (tau / tf + d.rho * GRAVITY * sw) / (2 * d.kp * d.gamma);
    if (T > Real(0.1) && below_unset(T)) g -= d.tanphi * d.k1 * t / T;
    return g;
}

// The nodes of the chain that starts at run R, in march order.
std::vector<I4> chain_nodes(const Mat2<I4>& runs, I4 R) {
    std::vector<I4> out;
    I4 r = R;
    for (long guard = 0; r >= 1 && r <= runs.ubound1() && guard <= runs.ubound1(); ++guard) {
        const I4 first = runs(r, ICE_RUN::FIRST), last = runs(r, ICE_RUN::LAST);
        if (first < 1) break;
        for (I4 n = first; n <= last; ++n) out.push_back(n);
        r = runs(r, ICE_RUN::NEXT);
    }
    return out;
}

// The depth limit on a thickness.
Real depth_limited(Real t, Real d) {
    if (d < t) {
        t = d - 1;
        if (t < 1) t = Real(0.5) * d;
    }
    return t;
}

// The thickness that brings the channel velocity down to Vmax (0 without a channel width).
Real velocity_cut(const Sec& s, Real T) {
    if (!(T > Real(0.1) && below_unset(T))) return 0;
    const Real q = s.res->S.Q(3), a = s.res->S.A(3);
    if (is_unset(q) || is_unset(a)) return 0;
    return (q / s.d.vmax - a) / T;
}

bool too_fast(const Sec& s) {
    const Real v = s.res->S.V(3);
    return below_unset(v) && v > s.d.vmax;
}

void ICE_J1(Context& c, const std::vector<I4>& nodes, Sec& s, I4 pass) {
    for (I4 n : nodes) {
        if (!c.fetch(n, s)) continue;
        MOD_ICE::SectionState& st = c.state(s);
        st.depth_limit = s.ws - s.xs->ELEV.EFFECTIVE(3) + s.xs->ICE.ICE_THICK(3);
        if (pass == 1) {
            // The thicknesses as given with the section (subsections without ice at 0).
            IceRecord given = MOD_DATA.XS_ICE(s.xsn);
            for (int sub = 2; sub <= 4; ++sub)
                if (!given.ICE_IN(sub - 1)) given.ICE_THICK(sub) = 0;
            st.initial = given.ICE_THICK;
        }
    }
}

void log_march(Context& c, const Sec& s, Real sf, Real t, Real n) {
    if (c.job.i(JC::LOG_LEVEL) > 3)
        rt::write(c.job.i(JC::LOG_UNIT), "(1X,A,I6,A,F12.8,A,F10.4,A,F9.5)", "ICE JAM NODE",
                  s.number, "  SLOPE", sf, "  THICKNESS", t, "  N", n);
}

void node_log_level(JobControl& job, const NodeRecord& node) {
    job.i(JC::LOG_LEVEL) = job.i(JC::LOG_LEVEL_READ);
    if (node.header_int > 0) LOG_SET(node.header_int, job);
}

// Solves section B from section A's thickness TS and gradient GS.
void ICE_J2B(Context& c, Sec& a, Real ts, Real gs, Sec& b, Real& t_prev) {
    const JamData& d = b.d;
    WsProfRecord& rec = c.record(b);
    clear_jam_flags(rec);
    t_prev = thickness(*b.xs);
    Real t = t_prev;
    const Real tol = c.tolerance();
    int k = 1;
    for (;; ++k) {
        t = depth_limited(t, c.state(b).depth_limit);
        set_thickness(*b.xs, d, t);
        c.evaluate(b);
        const Real L = reach_length(a, b, d.i);
        Fix1<Real, 4> widths{};
        ICE_TW(*b.xs, *b.res, widths);
        Real sf = 0;
        const Real g = gradient(c.job, b, t, surface_slope(a.ws, b.ws, L), widths(d.i), sf);
        const Real r = Real(0.5) * (g + gs) * (below_unset(L) ? L : Real(0)) + ts - t;
        if (k > LOCAL_ITERATIONS || std::abs(r) < 10 * tol) break;
        t += LOCAL_STEP * r;
        if (t < 0) t = c.state(b).initial(CH);
    }
    set_thickness(*b.xs, d, t);
    if (k > LOCAL_ITERATIONS) set_flag(rec, WSP::LOCAL_FAILED, true);
}

void ICE_J2(Context& c, const std::vector<I4>& nodes, Sec& a, Sec& b) {
    if (nodes.empty()) return;
    // The section before the chain: the water-surface slope of the first section.
    Sec before;
    before.xs = b.xs;
    before.res = b.res;
    bool have_before = false;
    const I4 first = nodes.front();
    if (first > 1) {
        I4 n = first - 1;
        MOD_ICE::FetchRecords& f = fetch_records();
        MD_XS_SS(n, before.node, *before.xs, f.step, f.crit, f.crit_result);
        const I4 xsn = before.xs->XS_NUMBER;
        if (before.node.type == NT::CROSS_SECTION && xsn >= c.records.lbound() &&
            xsn <= c.records.ubound()) {
            before.number = n;
            before.xsn = xsn;
            before.ws = c.records(xsn).r(WSP::CONTROL_WS);
            HYDPAR(before.ws, before.node.flow, *before.xs, c.comp, *before.res);
            have_before = true;
        }
    }

    // The first section keeps its thickness.
    std::size_t k = 0;
    while (k < nodes.size() && !c.fetch(nodes[k], a)) ++k;
    if (k >= nodes.size()) return;
    clear_jam_flags(c.record(a));
    node_log_level(c.job, a.node);
    c.evaluate(a);
    Real ts = thickness(*a.xs);
    Real gs = 0, sf = 0;
    {
        Fix1<Real, 4> widths{};
        ICE_TW(*a.xs, *a.res, widths);
        const Real sw =
            have_before ? surface_slope(before.ws, a.ws, reach_length(before, a, a.d.i)) : 0;
        gs = gradient(c.job, a, ts, sw, widths(a.d.i), sf);
    }
    Sec* s = &a;
    Sec* next = &b;
    for (++k; k < nodes.size(); ++k) {
        if (!c.fetch(nodes[k], *next)) continue;
        Sec& B = *next;
        const JamData& d = B.d;
        MOD_ICE::SectionState& st = c.state(B);
        WsProfRecord& rec = c.record(B);
        Real t_prev = 0;
        ICE_J2B(c, *s, ts, gs, B, t_prev);
        Real t = thickness(*B.xs);
        st.status = 'n';
        st.velocity_limited = 0;
        t = depth_limited(t, st.depth_limit);
        // Velocity limit.
        set_thickness(*B.xs, d, t);
        c.evaluate(B);
        Fix1<Real, 4> widths{};
        ICE_TW(*B.xs, *B.res, widths);
        if (too_fast(B)) {
            t -= velocity_cut(B, widths(3));
            if (t <= 0) t = st.initial(CH);
        }
        // Relaxation against the pass before.
        const Real t_new = t;
        if (d.whole)
            st.previous.fill(t_new);
        else
            st.previous(3) = t_new;
        if (t < t_prev)
            t = t_prev - RELAXATION * std::abs(t - t_prev);
        else if (t > t_prev)
            t = t_prev + RELAXATION * std::abs(t - t_prev);
        set_thickness(*B.xs, d, t);
        c.evaluate(B);
        ICE_TW(*B.xs, *B.res, widths);
        if (too_fast(B)) {
            set_flag(rec, WSP::VELOCITY_LIMITED, true);
            st.velocity_limited = 1;
            t -= velocity_cut(B, widths(3));
            if (t <= 0) t = st.initial(CH);
        }
        if (t < st.initial(CH)) {
            t = st.initial(CH);
            set_flag(rec, WSP::MIN_THICKNESS, true);
        }
        set_thickness(*B.xs, d, t);
        // Roughness of the jam from its thickness and the hydraulic depth.
        if (!d.n_given) {
            c.evaluate(B);
            ICE_TW(*B.xs, *B.res, widths);
            const Real a_i = B.res->S.A(d.i), T = widths(d.i);
            const Real H = below_unset(a_i) && T > 0 && below_unset(T) ? a_i / T : Real(0);
            if (H > 0 && t > 0) {
                const Real n =
                    t > Real(1.5)
                        ? Real(0.069) * std::pow(H, Real(-0.23)) * std::pow(t, Real(0.40))
                        : Real(0.0593) * std::pow(H, Real(-0.23)) * std::pow(t, Real(0.77));
                set_ice_n(*B.xs, d, n);
            }
        }
        for (int j = 1; j <= 4; ++j) {
            rec.r(WSP::ICE_THICK + j - 1) = B.xs->ICE.ICE_THICK(j);
            rec.r(WSP::ICE_N + j - 1) = B.xs->ICE.ICE_N(j);
        }
        set_flag(rec, WSP::JAM_COMPUTED, true);

        // B becomes the section the next one is solved from.
        node_log_level(c.job, B.node);
        c.evaluate(B);
        ICE_TW(*B.xs, *B.res, widths);
        ts = t;
        gs = gradient(c.job, B, t, surface_slope(s->ws, B.ws, reach_length(*s, B, d.i)),
                      widths(d.i), sf);
        log_march(c, B, sf, t, B.xs->ICE.ICE_N(3));
        std::swap(s, next);
    }
}

void ICE_J3(Context& c, const std::vector<I4>& nodes, Sec& s, I4 pass, L4& converged) {
    if (converged) return;
    bool ok = true;
    Real sum = 0;
    const Real tol = c.tolerance();
    const bool logging = c.job.i(JC::LOG_LEVEL) >= 4;
    for (I4 n : nodes) {
        if (!c.fetch(n, s)) continue;
        HYDPAR(s.ws, s.node.flow, *s.xs, c.comp, *s.res);
        MOD_ICE::SectionState& st = c.state(s);
        WsProfRecord& rec = c.record(s);
        const Real t = thickness(*s.xs);
        const Real dws = st.ws_previous - s.ws;
        Real dt = st.previous(CH) - t;
        if (st.previous(CH) < st.initial(CH) || st.velocity_limited) dt = 0;
        rec.r(WSP::WS_CHANGE) = std::abs(dws);
        rec.r(WSP::THICK_CHANGE) = std::abs(dt);
        sum += std::abs(dt);
        if (std::abs(dt) > 10 * tol || std::abs(dws) > 6 * tol) {
            set_flag(rec, WSP::NOT_CONVERGED, true);
            ok = false;
        }
        if (logging) {
            const Real bottom = (s.ws - s.d.s * t) - (s.xs->ELEV.WET_LOW_B(1) - st.depth_limit);
            rt::write(c.job.i(JC::LOG_UNIT), "(A3,1X,I3,1X,I3,1X,9(F10.5,1X),L1)",
                      st.velocity_limited ? "MAX" : "---", pass, s.number, st.depth_limit, t,
                      bottom, s.ws, st.ws_previous, s.xs->ICE.ICE_N(3), s.res->S.V(3), dws, dt,
                      s.d.n_given);
        }
    }
    if (logging) rt::write(c.job.i(JC::LOG_UNIT), "(1X,A,F12.5)", "ICE DIFF: ", sum);
    converged = ok;
}

// The pass after which a chain counts as converged: 2.5 times the standard step's number of
// trials, truncated.
I4 pass_limit() {
    const double limit = double(PASS_LIMIT_FACTOR) * double(fetch_records().step.TRIAL_LIMIT);
    return static_cast<I4>(std::clamp(limit, 0.0, double(std::numeric_limits<I4>::max() - 1)));
}

void ICE_J4(Context& c, const std::vector<I4>& nodes, Sec& s, I4 pass, L4& converged) {
    if (pass > pass_limit()) {
        // A chain still changing is taken as it stands: its sections that met the test of the
        // last pass count as converged, the others keep their not-converged flag, and the user
        // is told which jam did not settle.
        bool told = bool(converged);
        converged = true;
        for (I4 n : nodes) {
            if (!c.fetch(n, s)) continue;
            if (!told) {
                mwr_show({"      Ice jam calculations did not settle in " + std::to_string(pass) +
                              " passes, profile " + std::to_string(c.job.i(JC::CURRENT_PROFILE)),
                          "      jam from " + station_text(s.node) +
                              ": the last ice thicknesses are used"});
                told = true;
            }
            WsProfRecord& rec = c.record(s);
            if (!flag(rec, WSP::NOT_CONVERGED)) set_flag(rec, WSP::CONVERGED, true);
        }
    }
    Vec1<MOD_ICE::SectionState>& all = MOD_ICE::store().sections;
    const long n = std::min(all.ubound(), c.records.ubound());
    for (long k = 1; k <= n; ++k) all(k).ws_previous = c.records(k).r(WSP::CONTROL_WS);
}

} // namespace

void ICE_GET(Vec1<WsProfRecord>& profile_records, XS_WORK& xs) {
    IceRecord& ice = xs.ICE;
    const long k = xs.XS_NUMBER;
    // A section without a profile slot (a work record not fetched from the model) has no
    // computed jam to restore.
    if (k >= profile_records.lbound() && k <= profile_records.ubound()) {
        const WsProfRecord& p = profile_records(k);
        if (flag(p, WSP::JAM_COMPUTED)) {
            for (int j = 1; j <= 4; ++j) {
                ice.ICE_THICK(j) = p.r(WSP::ICE_THICK + j - 1);
                ice.ICE_N(j) = p.r(WSP::ICE_N + j - 1);
            }
        }
    }
    for (int sub = 2; sub <= 4; ++sub)
        if (!ice.ICE_IN(sub - 1)) ice.ICE_THICK(sub) = 0;
}

bool ICE_GET_NEXT_XS(I4& NODE, I4 LAST, NodeRecord& NODE_REC, XS_WORK& xs, I4& NEXT) {
    MOD_ICE::FetchRecords& f = fetch_records();
    const I4 last = std::min(LAST, I4(MOD_DATA.NODE.ubound()));
    for (; NODE >= 1 && NODE <= last; ++NODE) {
        MD_XS_SS(NODE, NODE_REC, xs, f.step, f.crit, f.crit_result);
        const bool usable =
            NODE_REC.type == NT::CROSS_SECTION && !NODE_REC.ice_skip && !xs.ICE.SKIP_JAM;
        if (usable) return true;
        NEXT = NODE + 2;
    }
    return false;
}

void ICE_TW(const XS_WORK& xs, const XS_RESULT& res, Fix1<Real, 4>& WIDTHS) {
    WIDTHS = res.TW_EFF;
    if (xs.N_POINT_SETS >= 2 && res.PS_N >= 1) {
        const Real span = res.XR(res.PS_N) - res.XL(1);
        WIDTHS(1) = span;
        WIDTHS(3) = std::min(span, xs.RIGHT_BANK - xs.LEFT_BANK);
    }
}

void ICE_JAM(const Mat2<I4>& runs, I4 RUN, JobControl& job, XS_WORK& xs1, XS_WORK& xs2,
             XS_RESULT& res1, XS_RESULT& res2, Vec1<WsProfRecord>& profile_records, I4 PASS,
             L4& CONVERGED) {
    const std::int32_t level = job.i(JC::LOG_LEVEL);
    Context c(job, profile_records);
    const std::vector<I4> nodes = chain_nodes(runs, RUN);
    Sec a, b;
    a.xs = &xs1;
    a.res = &res1;
    b.xs = &xs2;
    b.res = &res2;
    ICE_J1(c, nodes, a, PASS);
    ICE_J2(c, nodes, a, b);
    ICE_J3(c, nodes, a, PASS, CONVERGED);
    ICE_J4(c, nodes, a, PASS, CONVERGED);
    job.i(JC::LOG_LEVEL) = level;
}
