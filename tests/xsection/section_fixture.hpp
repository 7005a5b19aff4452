// Sections for the cross-section tests: a work record built from a list of points, bank
// stations and n segments, prepared as the section fetch prepares it (levees checked, channel
// n switches, elevation summary), and held in zeroed heap storage so that whole records can be
// compared byte by byte.
#pragma once

#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/section_setup.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace xs_test {

// Zeroed storage (padding included) for a large record.
template <class T> struct Zeroed {
    T* p;
    Zeroed() {
        void* raw = std::calloc(1, sizeof(T));
        if (!raw) throw std::bad_alloc();
        p = new (raw) T;
    }
    ~Zeroed() {
        p->~T();
        std::free(p);
    }
    Zeroed(const Zeroed&) = delete;
    Zeroed& operator=(const Zeroed&) = delete;
    T& operator*() { return *p; }
    T* operator->() { return p; }
};

struct Pt {
    double x, z;
};
struct NSeg {
    double x, n; // n from station x on
};

inline void set_line(SE_LINE& ps, const std::vector<Pt>& pts) {
    ps.N = static_cast<I4>(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        ps.STA(I4(i + 1)) = Real(pts[i].x);
        ps.ELEV(I4(i + 1)) = Real(pts[i].z);
    }
}

// A one-line section with bank stations and n segments (a single n when one segment).
inline void make_section(XS_WORK& xs, const std::vector<Pt>& pts, double lb, double rb,
                         const std::vector<NSeg>& n) {
    U_XS_I(xs);
    set_line(xs.PS(0), pts);
    xs.PS(1) = xs.PS(0);
    xs.N_POINT_SETS = 1;
    xs.LEFT_BANK = Real(lb);
    xs.RIGHT_BANK = Real(rb);
    xs.SEASON_FACTOR = 1;
    xs.NN = static_cast<I4>(n.size());
    for (std::size_t j = 0; j < n.size(); ++j) {
        xs.STA_N(I4(j + 1)) = Real(n[j].x);
        xs.N(I4(j + 1)) = xs.N_BASE(I4(j + 1)) = Real(n[j].n);
    }
    if (n.size() == 1) {
        // A single value is stored as two pairs, the second at the section's last station.
        xs.NN = 2;
        xs.STA_N(2) = Real(pts.back().x);
        xs.N(2) = xs.N_BASE(2) = Real(n[0].n);
    }
}

// What the job set-up and the section fetch derive: levee state, channel n switches, simple
// switch and the elevation summary.
inline void prepare(XS_WORK& xs, Real slope_limit = 5) {
    JobControl job;
    const SE_LINE& ps = xs.PS(0);
    L4 banks_moved, simple;
    Real lb = xs.LEFT_BANK, rb = xs.RIGHT_BANK;
    XSINIT(job, 1, ps.N, ps.STA, ps.ELEV, bool(xs.CLIP(1).PRESENT), 1, 1, 1, xs.NN, xs.STA_N,
           xs.N_HORIZONTAL, xs.N_COMPOSITE_CH, slope_limit, xs.LEVEE, xs.INEFF, xs.ICE, lb, rb,
           banks_moved, simple);
    xs.LEFT_BANK = lb;
    xs.RIGHT_BANK = rb;
    xs.SIMPLE = simple;
    bool flag = false;
    SE_ELMIN(xs, Real(-1e38), Real(1e38), xs.ELEV, flag);
    xs.ELEV.WET_LOW_COPY = xs.ELEV.WET_LOW_A(1);
}

// Tolerances of the two real widths.
inline double rel_tol() {
    return sizeof(Real) == 8 ? 1e-9 : 2e-5;
}

} // namespace xs_test
