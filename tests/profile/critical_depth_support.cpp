// A critical-depth search for the tests of the profile computation, used until the program's
// own search is built: the least energy of the section by a scan of the wetted range and a
// golden-section refinement. It keeps the contract the computation relies on: with the known
// switch set the stored answer is only re-evaluated; the result record ends holding the state
// at the critical water surface.
#include "shell/model/result_records.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <cmath>

void CRITWS(JobControl&, Real Q, CritOptions& opt, XS_WORK& xs, CritResult& crit, XS_RESULT& res,
            MSG_FLAGS&) {
    if (opt.TABLE_INIT) return; // the priming call only sets up the table
    XS_COMP comp;
    U_XS_C(comp);
    if (crit.KNOWN) {
        HYDPAR(crit.WS, Q, xs, comp, res);
        return;
    }
    auto eg = [&](double z) {
        HYDPAR(Real(z), Q, xs, comp, res);
        return res.FAILED ? 1e30 : double(res.S.EG);
    };
    const double lo = double(xs.ELEV.WET_LOW_A(1)) + 1e-3;
    const double hi = double(xs.ELEV.HIGHEST_ALL);
    const int n = 400;
    double best_z = lo, best_e = 1e30;
    for (int i = 0; i <= n; ++i) {
        const double z = lo + (hi - lo) * i / n;
        const double e = eg(z);
        if (e < best_e) {
            best_e = e;
            best_z = z;
        }
    }
    double a = std::max(lo, best_z - (hi - lo) / n), b = std::min(hi, best_z + (hi - lo) / n);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 80; ++it) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (eg(c) < eg(d))
            b = d;
        else
            a = c;
    }
    const double z = (a + b) / 2;
    HYDPAR(Real(z), Q, xs, comp, res);
    crit.WS = Real(z);
    crit.EG = res.S.EG;
    crit.DEPTH = crit.WS - xs.ELEV.LOWEST(1);
    crit.LOW_WS = crit.WS;
    crit.LOW_EG = crit.EG;
    crit.MIN_COUNT = 1;
    crit.WS_LIST(1) = crit.WS;
    crit.EG_LIST(1) = crit.EG;
    crit.KNOWN = true;
    crit.CONVERGED = true;
}
