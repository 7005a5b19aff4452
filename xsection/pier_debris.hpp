// Bridge piers in the section properties: the area the piers take out of the flow below a
// water surface (and its first moment about it), from two property computations of a face
// with and without its piers or from the face's pier table; and debris caught on the piers,
// modelled as rafts hanging around each pier whose lid line is cut out of the section.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/model/xs_work.hpp"

inline constexpr int PIER_TABLES = 4;      // pier tables, numbered as the section tables
inline constexpr int PIER_TABLE_ROWS = 20; // entries of one pier table

// One face's pier table: pier area and its first moment below each water surface (ascending;
// the first entry is the face's lowest wetted elevation, with nothing below it).
struct PierTable {
    I4 count = 0;
    Fix1<Real, PIER_TABLE_ROWS> E{}, AREA{}, MOMENT{};
};

namespace MOD_PIER {
struct Store {
    Fix1<PierTable, PIER_TABLES> tables{};
    SE_LINE lid{}; // the debris lid line of the last computation
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_PIER

// Builds the debris rafts into XS when WS_CALC reaches the lowest debris elevation (COPY holds
// the record as it came; HYD puts it back afterwards).
void P_DEBRIS(Real WS_CALC, const XS_WORK& COPY, XS_WORK& xs);
// The lid line of the debris rafts for water surface WS, up to elevation TOP, over the
// stations of GROUND. Overlapping rafts make one ceiling block; rafts are cut at the ends.
void P_D_LID(Real WS, Real TOP, const DebrisRecord& debris, const SE_LINE& GROUND, SE_LINE& LID);
// Pier area and its first moment below WS (counted up to the top of the second ground line):
// the section without piers less the section with them, or the face's pier table. RES is left
// holding the section without piers.
void P_AREA(Real WS, XS_WORK& WITH, XS_WORK& WITHOUT, XS_RESULT& res, Real& AREA, Real& MOMENT);
// Pier area and moment below WS from pier table TABLE (interpolated; the last entry's values
// above it, nothing at or below the first).
void T_P_GET(Real WS, I4 TABLE, Real& AREA, Real& MOMENT);
// Pier tables 2 and 3 of a bridge's two faces: entry 1 at each face's lowest wetted elevation,
// entries 2..N at ELEVS(2..N).
void T_P_MAKE(Span1<const Real> ELEVS, I4 N, Span1<XS_WORK> WITH, Span1<XS_WORK> WITHOUT,
              Span1<XS_RESULT> res);
