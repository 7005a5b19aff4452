// The property driver on a 50-point natural section (overbanks of varying ground, a channel
// with sloping banks, three n values, an ineffective area and a levee), at water surfaces
// across the section's depth.
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/section_setup.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

XS_WORK* natural_section() {
    void* raw = std::calloc(1, sizeof(XS_WORK));
    XS_WORK* xs = new (raw) XS_WORK;
    U_XS_I(*xs);
    SE_LINE& ps = xs->PS(0);
    ps.N = 50;
    for (int i = 1; i <= 50; ++i) {
        const double x = (i - 1) * 20.0;
        // Overbanks rising away from a channel between stations 400 and 560.
        double z;
        if (x < 400)
            z = 12 + (400 - x) * 0.02 + 1.5 * std::sin(x * 0.05);
        else if (x <= 560)
            z = 2 + 0.0008 * (x - 480) * (x - 480) + 0.3 * std::sin(x * 0.3);
        else
            z = 12 + (x - 560) * 0.015 + 1.2 * std::cos(x * 0.04);
        ps.STA(i) = Real(x);
        ps.ELEV(i) = Real(z);
    }
    xs->PS(1) = ps;
    xs->N_POINT_SETS = 1;
    xs->LEFT_BANK = 400;
    xs->RIGHT_BANK = 560;
    xs->SEASON_FACTOR = 1;
    xs->NN = 3;
    const Real sta[] = {0, 400, 560}, n[] = {Real(0.08), Real(0.035), Real(0.06)};
    for (int j = 1; j <= 3; ++j) {
        xs->STA_N(j) = sta[j - 1];
        xs->N(j) = xs->N_BASE(j) = n[j - 1];
    }
    xs->INEFF.PRESENT = true;
    xs->INEFF.COUNT = 1;
    xs->INEFF.LEFT(1) = 700;
    xs->INEFF.RIGHT(1) = 980;
    xs->INEFF.ELEV(1) = 17;
    xs->LEVEE.L_DEFINED = true;
    xs->LEVEE.L_STA = 300;
    xs->LEVEE.L_ELEV_IN = 18;
    JobControl job;
    L4 moved, simple;
    Real lb = xs->LEFT_BANK, rb = xs->RIGHT_BANK;
    XSINIT(job, 1, ps.N, ps.STA, ps.ELEV, false, 1, 1, 1, xs->NN, xs->STA_N, xs->N_HORIZONTAL,
           xs->N_COMPOSITE_CH, 5, xs->LEVEE, xs->INEFF, xs->ICE, lb, rb, moved, simple);
    bool flag;
    SE_ELMIN(*xs, Real(-1e38), Real(1e38), xs->ELEV, flag);
    xs->ELEV.WET_LOW_COPY = xs->ELEV.WET_LOW_A(1);
    return xs;
}

void BM_HYDPAR_natural_50_points(benchmark::State& state) {
    XS_WORK* xs = natural_section();
    void* raw = std::calloc(1, sizeof(XS_RESULT));
    XS_RESULT* res = new (raw) XS_RESULT;
    XS_COMP comp;
    U_XS_C(comp);
    int k = 0;
    for (auto _ : state) {
        // Water surfaces from the channel bottom to above the overbanks.
        const Real ws = Real(3 + (k++ % 40) * 0.5);
        HYDPAR(ws, 20000, *xs, comp, *res);
        benchmark::DoNotOptimize(res->S.K(1));
    }
    std::free(raw);
    std::free(xs);
}
BENCHMARK(BM_HYDPAR_natural_50_points);

} // namespace
