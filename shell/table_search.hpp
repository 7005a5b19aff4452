// Search of ascending tables from a caller-kept starting index, the tolerance test and two
// small array utilities. Every table is passed as a 1-based array and a count; the array may be
// a record field, a store, a slice of either (rt::slice) or a plain pointer.
//
// The search index K is a hint on entry (where the previous search on the same table ended);
// it only makes the search cheaper and never changes the result. On return it holds the index
// found.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"

// Smallest K with A(K) >= V, or N+1 when every element is below V. EXACT is true when K <= N
// and A(K) = V. A(1..N) must be non-decreasing. An empty table (N < 1) gives K = 1, and a V
// that is not a number K = N+1.
void FINDCT(Span1<const Real> A, I4 N, Real V, I4& K, bool& EXACT);
// Largest K with A(K) <= V, or 0 when every element exceeds V. EXACT is true when K >= 1 and
// A(K) = V. An empty table, or a V that is not a number, gives K = 0.
void FINDCT_R(Span1<const Real> A, I4 N, Real V, I4& K, bool& EXACT);
// FINDCT on 4-byte integers (a forward scan from the hint for every N).
void FINDCT_I(Span1<const I4> A, I4 N, I4 V, I4& K, bool& EXACT);

// True when abs(A - B) <= abs(TOL); false when either is not a number.
bool NEAR(Real A, Real B, Real TOL);

// Inserts V at position K of A(1..N): A(K..N) move up one place, A(K) = V, then N = N+1 and
// K = K+1 (so repeated calls insert a run of values in order). A must have room for N+1 values.
void ADD_PT(Span1<Real> A, I4& N, Real V, I4& K);
// DST(i) = SRC(i) for i = 1..N; nothing when N <= 0.
void ARAY_COPY(Span1<const Real> SRC, Span1<Real> DST, I4 N);
