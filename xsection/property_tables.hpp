// Property tables of the sections of a bridge crossing: the properties at fixed elevations,
// built once by the geometry preprocessor and interpolated instead of computed afterwards.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/model/xs_work.hpp"

inline constexpr int XTABLE_SECTIONS = 4; // sections of a crossing
inline constexpr int XTABLE_ROWS = 100;   // elevations of one section's table

// One section's table: per elevation the water edges, the first moment of the effective area,
// and by subsection (1 whole, 2 left overbank, 3 channel, 4 right overbank) the effective
// area, conveyance and top width (0 where the subsection holds no water).
struct XSectionTable {
    I4 count = 0;
    Fix1<Real, XTABLE_ROWS> ELEV{}, X_LEFT{}, X_RIGHT{}, MOMENT{};
    Fix2<Real, XTABLE_ROWS, 4> A{}, K{}, TW{};
    Real MEAN_BED_REF = 0;
};

namespace MOD_XTABLE {
// The crossing tables, shared with the geometry preprocessor's bridge routines; a section
// whose TABLE_NO is j looks its properties up in table j.
Fix1<XSectionTable, XTABLE_SECTIONS>& tables(); // a registered module store
} // namespace MOD_XTABLE

// Fills the crossing tables: for section j (of the four in XS, with their results in RES) the
// properties at ELEVS(i, j), i = 1..COUNTS(j), and its mean bed reference (for a section with
// several ground lines). A count outside 0..XTABLE_ROWS stops the run.
void T_X_MAKE(Span1<XS_WORK> xs, const Fix2<Real, XTABLE_ROWS, XTABLE_SECTIONS>& ELEVS,
              const Fix1<I4, XTABLE_SECTIONS>& COUNTS, Span1<XS_RESULT> res);
// The properties interpolated in the section's property table (FAILED at or below its first
// elevation). Wetted perimeters are not in the table and stay UNSET. Above the last row the
// table is extrapolated from its last two rows; where that gives a subsection a negative area
// or conveyance (the rows close under a deck) the table has no answer and false is returned:
// the section is then computed.
bool HYD_TAB(Real WSEL, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);
