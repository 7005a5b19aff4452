/*
 * Owns the shared scratch arrays and sizes them on request; the one-dimensional initialisers all
 * pass their array, capacity and flag to one common routine.
 */
#include "shell/model/mod_tov.hpp"

#include <algorithm>

rt::ModuleStore<ModTov> MOD_TOV;

namespace {
template <class T> void grow(Vec1<T>& v, std::int32_t& cap, bool& allocated, int n) {
    // With a capacity of 10, a request for 8 leaves all 10 elements untouched, while 12 drops them
    // and continues below to 12 zeros.
    if (allocated && cap < n) {
        v.clear();
        v.raw().shrink_to_fit();
        allocated = false;
    }
    if (!allocated) {
        cap = n;
        v.assign(std::max(n, 0), T{});
        allocated = true;
    }
}
} // namespace

void MTOV_INIT_D1(int n) {
    grow(MOD_TOV.D1, MOD_TOV.cap_D1, MOD_TOV.alloc_D1, n);
}
void MTOV_INIT_D1B(int n) {
    grow(MOD_TOV.D1B, MOD_TOV.cap_D1B, MOD_TOV.alloc_D1B, n);
}
void MTOV_INIT_DD1(int n) {
    grow(MOD_TOV.DD1, MOD_TOV.cap_DD1, MOD_TOV.alloc_DD1, n);
}
void MTOV_INIT_R1(int n) {
    grow(MOD_TOV.R1, MOD_TOV.cap_R1, MOD_TOV.alloc_R1, n);
}
void MTOV_INIT_R1B(int n) {
    grow(MOD_TOV.R1B, MOD_TOV.cap_R1B, MOD_TOV.alloc_R1B, n);
}

void MTOV_INIT_D2(int n1, int n2) {
    MOD_TOV.D2.resize(std::max(n1, 0), std::max(n2, 0));
}
