#include "unsteady/solver/storage_areas.hpp"

#include "unsteady/run/unsteady_modules.hpp"

#include <algorithm>

Real SAVOL_AREA(int s, Real Z, Real& area) {
    const auto& st = MOD_STORAGE::store();
    const Real P = st.SA_AREA(s);
    if (P > 0) {
        area = P;
        return std::max<Real>(P * (Z - st.SA_ZMIN(s)), 0);
    }
    const int n = st.SA_NP(s);
    if (n < 2) {
        area = 0;
        return n == 1 ? std::max<Real>(st.SA_VOL(1, s), 0) : 0;
    }
    int i = 2;
    while (i < n && Z > st.SA_ELEV(i, s)) ++i;
    const Real z1 = st.SA_ELEV(i - 1, s), z2 = st.SA_ELEV(i, s);
    area = z2 != z1 ? (st.SA_VOL(i, s) - st.SA_VOL(i - 1, s)) / (z2 - z1) : 0;
    return std::max<Real>(st.SA_VOL(i - 1, s) + area * (Z - z1), 0);
}
