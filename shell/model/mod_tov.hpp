// MOD_TOV: growable scratch arrays shared by the output writers and two readers, so that a
// writer allocates nothing on its hot path. D1, D1B and D2 hold 4-byte reals (the width of Tov
// records and HDF5 datasets), DD1 8-byte reals (times), R1 and R1B the build's reals.
//
// The vectors grow only: a request not above the capacity keeps the array and its contents; a
// larger request reallocates and the old contents are lost. D2 is made anew on every call.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstdint>

struct ModTov {
    Vec1<R4> D1, D1B;
    Mat2<R4> D2;
    Vec1<R8> DD1;
    Vec1<Real> R1, R1B;
    std::int32_t cap_D1 = 0, cap_D1B = 0, cap_DD1 = 0, cap_R1 = 0, cap_R1B = 0;
    bool alloc_D1 = false, alloc_D1B = false, alloc_DD1 = false, alloc_R1 = false,
         alloc_R1B = false;
};
extern rt::ModuleStore<ModTov> MOD_TOV;

void MTOV_INIT_D1(int n);
void MTOV_INIT_D1B(int n);
void MTOV_INIT_DD1(int n);
void MTOV_INIT_R1(int n);
void MTOV_INIT_R1B(int n);
void MTOV_INIT_D2(int n1, int n2);
