/*
 * Allocates the three result sets and copies between them. Both allocators give the sets equal
 * lengths and record these as shared counts, which bound every copy. Data moves one way, from
 * current to best and from best to previous, so allocation must come before any copy.
 */
#include "shell/model/mod_tov_best.hpp"

#include <algorithm>

rt::ModuleStore<ModTovBest> MOD_TOV_BEST;

namespace {
int at_least_0(int n) {
    return std::max(n, 0);
}

// Indices run from 1 to the shared counts, so both sets must still have the lengths the allocators
// gave them. The ground count stays 0 until the groundwater allocation has run, and that loop then
// does nothing.
void copy_set(TovSet& to, const TovSet& from) {
    const ModTovBest& m = MOD_TOV_BEST;
    for (int k = 1; k <= m.n_summary; ++k) to.summary(k) = from.summary(k);
    for (int k = 1; k <= m.n_inline; ++k) to.inl(k) = from.inl(k);
    for (int k = 1; k <= m.n_lateral; ++k) to.lat(k) = from.lat(k);
    for (int k = 1; k <= m.n_store; ++k) to.store(k) = from.store(k);
    for (int k = 1; k <= m.n_pump; ++k) to.pump(k) = from.pump(k);
    // The target's vector takes the source's length and values.
    for (int k = 1; k <= m.n_ground; ++k) to.ground(k) = from.ground(k);
}
} // namespace

void MOD_TOV_ALLOC(int n_summary, int n_inline, int n_lateral, int n_store, int n_pump) {
    ModTovBest& m = MOD_TOV_BEST;
    for (TovSet* set : {&m.cur, &m.best, &m.prev}) {
        set->summary.assign(at_least_0(n_summary), TovSummary{});
        set->inl.assign(at_least_0(n_inline), TovInline{});
        set->lat.assign(at_least_0(n_lateral), TovLateral{});
        set->store.assign(at_least_0(n_store), TovStore{});
        set->pump.assign(at_least_0(n_pump), TovPump{});
    }
    m.n_summary = at_least_0(n_summary);
    m.n_inline = at_least_0(n_inline);
    m.n_lateral = at_least_0(n_lateral);
    m.n_store = at_least_0(n_store);
    m.n_pump = at_least_0(n_pump);
    for (TovSummary& s : m.cur.summary) s.int_7 = 0;
    for (TovInline& i : m.cur.inl) i.n_gate = 0;
}

void MOD_GW_TOV_ALLOC(int n_ground, int length) {
    ModTovBest& m = MOD_TOV_BEST;
    m.n_ground = at_least_0(n_ground);
    for (TovSet* set : {&m.cur, &m.best, &m.prev}) {
        set->ground.assign(m.n_ground, TovGround{});
        for (TovGround& g : set->ground) g.series.assign(at_least_0(length), 0);
    }
}

void MOD_TOV_COPY_BEST() {
    copy_set(MOD_TOV_BEST.best, MOD_TOV_BEST.cur);
}
// Takes the best set, not the current one, so it must run before the new step's first accepted
// solution overwrites best.
void MOD_TOV_COPY_PREV() {
    copy_set(MOD_TOV_BEST.prev, MOD_TOV_BEST.best);
}
