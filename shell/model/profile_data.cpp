/*
 * Sizes the per-profile tables, structure work records and node flow vectors, and presets the
 * fields that must start afresh. Sizes come from the argument n or from the counts in
 * MOD_DATA.size, which must be set before the two MD_PROF routines run. Work records are reused
 * between calls, so a field that an initialiser does not name carries over.
 */
#include "shell/model/profile_data.hpp"

#include "shell/model/mod_data.hpp"

#include <algorithm>

rt::ModuleStore<ModProfile> MOD_PROFILE;
rt::ModuleStore<ModIw> MOD_IW;
rt::ModuleStore<ModLw> MOD_LW;
rt::ModuleStore<ModPump> MOD_PUMP;
rt::ModuleStore<ModSpec> MOD_SPEC;
rt::ModuleStore<ModVQ> MOD_V_Q;

namespace {
int at_least_0(int n) {
    return std::max(n, 0);
}

// The work-record modules are initialised again with the same count at every profile. A count
// above the one the records were made with must not write past them: the array grows, keeping
// the records it holds.
template <class T> void ensure_records(Vec1<T>& v, int n) {
    if (n > v.size()) v.resize(n, T{});
}
} // namespace

void MD_PROF_INIT() {
    const SizeRecord& s = MOD_DATA.size;
    ModProfile& p = MOD_PROFILE;
    const int prof = at_least_0(s.PROF);
    // Widened to long before adding, so neither the sum nor the column product below is done in
    // int. With 2 inline and 1 lateral structures it is 3, giving 20 * 3 = 60 gate columns per
    // profile.
    const long structures = long{at_least_0(s.I_WEIR_I)} + at_least_0(s.L_WEIR_I);
    allocate_store("PROF", "MD_PROF_INIT", [&] {
        p.name.assign(prof, Text<16>());
        p.store.resize(prof, at_least_0(s.STORE_AREA));
        p.culvert.resize(prof, at_least_0(s.CLVRT_GRP));
        p.inline_a.resize(prof, at_least_0(s.I_WEIR_I));
        p.inline_b.resize(prof, at_least_0(s.I_WEIR_I));
        p.lateral_a.resize(prof, at_least_0(s.L_WEIR_I));
        p.lateral_b.resize(prof, at_least_0(s.L_WEIR_I));
        p.gate.resize(prof, GATE_COLUMNS_PER_STRUCTURE * structures);
        p.gate_int.resize(prof, GATE_COLUMNS_PER_STRUCTURE * structures);
        p.pump.resize(prof, at_least_0(s.PUMP_STN));
        p.pump_int.resize(prof, PUMP_COLUMNS_PER_STATION * long{at_least_0(s.PUMP_STN)});
    });
}

void MD_PROF_LEVEE_BREACH_INIT(int n) {
    ModProfile& p = MOD_PROFILE;
    // Existing records are kept, so the first call fixes both their number and their per-profile
    // length.
    if (!p.lb.empty()) return;
    const int prof = at_least_0(MOD_DATA.size.PROF);
    // Even n = 0 makes one record. Each starts as a copy of the module's initial record and keeps
    // its head; the per-profile arrays are then sized and zeroed.
    p.lb.assign(std::max(n, 1), p.lb_initial);
    for (LbProfRecord& r : p.lb) {
        for (Vec1<Real>& v : r.value) v.assign(prof, 0);
        for (Vec1<L4>& f : r.flag) f.assign(prof, L4{});
    }
}

void M_I_WEIR_INIT(int n) {
    MOD_IW.count = n;
    ensure_records(MOD_IW.rec, n);
    for (int k = 1; k <= n; ++k) MOD_IW.rec(k).I(3) = 0;
}

void MLW_INIT(int n) {
    MOD_LW.count = n;
    ensure_records(MOD_LW.rec, n);
    for (int k = 1; k <= n; ++k) MOD_LW.rec(k).assumed = UNSET;
}

void M_PUMP_INIT(int n) {
    MOD_PUMP.count = n;
    ensure_records(MOD_PUMP.rec, n);
    for (int k = 1; k <= n; ++k) {
        PumpWork& w = MOD_PUMP.rec(k);
        w.flow_prev_comp = UNSET;
        w.flow_prev_pass = UNSET;
        w.bracket_lo = UNSET;
        w.bracket_hi = 0;
        // Every pump entry of every group starts off, at full fraction, with no ramp times;
        // entries beyond a station's counts are never read.
        for (PumpGroupWork& g : w.group)
            for (PumpUnitWork& u : g.unit) {
                u.ramp.fill(UNSET);
                u.fraction = 1;
                u.on = false;
            }
    }
}

void MSP_INIT(int n) {
    MOD_SPEC.count = n;
    allocate_store("SPEC", "MSP_INIT", [&] { ensure_records(MOD_SPEC.rec, n); });
    for (int k = 1; k <= n; ++k) MOD_SPEC.rec(k).flow_used = UNSET;
}

void MVQ_INIT(int n) {
    ModVQ& v = MOD_V_Q;
    // Storage is renewed only on first use or growth; a smaller n keeps the longer vectors. The
    // length of q_node stands for all three because they are sized together.
    if (!bool(v.exists) || n > v.q_node.size()) {
        v.q_node.assign(at_least_0(n), 0);
        v.q_dist.assign(at_least_0(n), 0);
        v.q_lat.assign(at_least_0(n), 0);
        v.exists = true;
    }
    v.q_node.fill(0);
    v.q_dist.fill(0);
    v.q_lat.fill(0);
}
