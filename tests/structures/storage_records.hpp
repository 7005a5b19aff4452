// Storage-area records for the tests of simple connections: a storage area of constant surface,
// and one whose elevation-volume curve (kept as cube roots of the volumes) holds 0 acre-ft at
// 96 ft, 40 at 100 and 200 at 104.
#pragma once

#include "shell/model/structure_records.hpp"

#include <cmath>

inline StoRecord storage_of_area(Real acres) {
    StoRecord s{};
    s.R(STO::R_HEADER_1) = acres;
    return s;
}

inline StoRecord storage_with_curve() {
    StoRecord s{};
    s.W(STO::W_CURVE) = L4(true).word;
    s.W(STO::W_NPT) = 3;
    const double z[] = {96, 100, 104}, v[] = {0, 40, 200};
    for (int i = 0; i < 3; ++i) {
        s.R(STO::R_ELEV + i) = Real(z[i]);
        s.R(STO::R_VOLUME + i) = Real(std::cbrt(v[i]));
    }
    return s;
}
