#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Tables up to this length are scanned; longer ones are searched from both ends, the hint and
// a window around it, then bisected.
constexpr I4 SCAN_LIMIT = 6;
// Width of the window probed beside the hint before bisecting.
constexpr I4 WINDOW = 5;

// The forward scan of short tables, shared by the real and the integer search.
template <class T> void scan_forward(Span1<const T> A, I4 N, T V, I4& K, bool& EXACT) {
    I4 s = (K >= 1 && K < N) ? K : 1;
    if (A(s) >= V) {
        // The answer lies at or below the hint: start two places lower when that is still
        // below V, else from the first entry.
        s = std::max(s - 2, 1);
        if (!(A(s) < V)) s = 1;
    }
    while (A(s) < V) {
        ++s;
        if (s > N) {
            K = N + 1;
            return;
        }
    }
    K = s;
    EXACT = (A(K) == V);
}

// K is an index with A(K) = V: walk back to the first equal entry.
void back_over_equal(Span1<const Real> A, Real V, I4& K) {
    while (K > 1 && A(K - 1) >= V) --K;
}

// K is an index with A(K) = V: walk forward to the last equal entry.
void forward_over_equal(Span1<const Real> A, I4 N, Real V, I4& K) {
    while (K < N && A(K + 1) <= V) ++K;
}

} // namespace

void FINDCT(Span1<const Real> A, I4 N, Real V, I4& K, bool& EXACT) {
    EXACT = false;
    if (N < 1) {
        K = 1;
        return;
    }
    // No entry compares with a value that is not a number; without this the scan and the
    // bisection would stop wherever the hint put them.
    if (std::isnan(V)) {
        K = N + 1;
        return;
    }
    if (N <= SCAN_LIMIT) {
        scan_forward<Real>(A, N, V, K, EXACT);
        return;
    }
    if (A(N) < V) {
        K = N + 1;
        return;
    }
    if (A(N) == V) {
        K = N;
        EXACT = true;
        back_over_equal(A, V, K);
        return;
    }
    if (A(1) >= V) {
        K = 1;
        EXACT = (A(1) == V);
        return;
    }
    // A(1) < V < A(N): the answer lies in 2..N. Bracket it as L < answer <= U.
    if (K < 1 || K > N) K = N / 2;
    I4 lo = 0, hi = 0;
    if (A(K) < V) {
        lo = K;
        hi = N;
        if (K + WINDOW < N) {
            if (A(K + WINDOW) > V)
                hi = K + WINDOW;
            else
                lo = K + WINDOW - 1;
        }
    } else if (A(K) == V) {
        EXACT = true;
        back_over_equal(A, V, K);
        return;
    } else {
        lo = 1;
        hi = K;
        if (K - WINDOW > 1) {
            if (A(K - WINDOW) < V)
                lo = K - WINDOW;
            else
                hi = K - WINDOW + 1;
        }
    }
    while (hi - lo > 1) {
        const I4 m = lo + (hi - lo) / 2;
        if (A(m) > V) {
            hi = m;
        } else if (A(m) < V) {
            lo = m;
        } else {
            K = m;
            EXACT = true;
            back_over_equal(A, V, K);
            return;
        }
    }
    K = hi;
}

void FINDCT_R(Span1<const Real> A, I4 N, Real V, I4& K, bool& EXACT) {
    EXACT = false;
    if (N < 1 || std::isnan(V)) {
        K = 0;
        return;
    }
    if (N <= SCAN_LIMIT) {
        I4 s = (K >= 1 && K < N) ? K : N;
        if (A(s) <= V) s = N;
        while (s >= 1 && A(s) > V) --s;
        K = s;
        EXACT = (K >= 1 && A(K) == V);
        return;
    }
    if (A(N) <= V) {
        K = N;
        EXACT = (A(N) == V);
        return;
    }
    if (A(1) > V) {
        K = 0;
        return;
    }
    if (A(1) == V) {
        K = 1;
        EXACT = true;
        forward_over_equal(A, N, V, K);
        return;
    }
    // A(1) < V < A(N): bracket the answer as L <= answer < U.
    if (K < 1 || K > N) K = N / 2;
    I4 lo = 0, hi = 0;
    if (A(K) < V) {
        lo = K;
        hi = N;
    } else if (A(K) > V) {
        lo = 1;
        hi = K;
    } else {
        EXACT = true;
        forward_over_equal(A, N, V, K);
        return;
    }
    while (hi - lo > 1) {
        const I4 m = lo + (hi - lo) / 2;
        if (A(m) > V) {
            hi = m;
        } else if (A(m) < V) {
            lo = m;
        } else {
            K = m;
            EXACT = true;
            forward_over_equal(A, N, V, K);
            return;
        }
    }
    K = lo;
}

void FINDCT_I(Span1<const I4> A, I4 N, I4 V, I4& K, bool& EXACT) {
    EXACT = false;
    if (N < 1) {
        K = 1;
        return;
    }
    scan_forward<I4>(A, N, V, K, EXACT);
}

bool NEAR(Real A, Real B, Real TOL) {
    return std::abs(A - B) <= std::abs(TOL);
}

void ADD_PT(Span1<Real> A, I4& N, Real V, I4& K) {
    for (I4 i = N; i >= K; --i) A(i + 1) = A(i);
    A(K) = V;
    N = N + 1;
    K = K + 1;
}

void ARAY_COPY(Span1<const Real> SRC, Span1<Real> DST, I4 N) {
    for (I4 i = 1; i <= N; ++i) DST(i) = SRC(i);
}
