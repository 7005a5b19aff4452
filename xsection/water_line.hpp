// Where the water is in a section: the water line at a station (under an ice cover it differs
// by subsection), the next intersection of the water line with the ground in a direction, the
// two outer water edges, and the wetted stretches between them.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// The water line at station X of point set PS: NEAR_WS on the near side of X, FAR_WS on the
// far side (they differ only at a bank station under ice of unequal thickness). IDX: the ground
// point at X (for the wall check), SIDE: the search direction's opposite, BANK_POINT: X is a
// bank point reached from beyond that bank.
void ICE_WS(Real X, const SE_LINE& ps, const XS_COMP& comp, I4 IDX, int SIDE, bool BANK_POINT,
            bool WALL_CHECK, Real WS, Real& NEAR_WS, Real& FAR_WS);
// The next station from X0 in direction D (+1 right, -1 left) at which the ground goes under the
// water line. STRICT: the start itself counts only when water lies beyond it (used to find
// where water re-enters after a dry stretch). WALL: the start is a holding levee's, an
// encroachment's or a blocked range's station (a wall rising there is taken at its top). IDX:
// search index in/out. NOT_FOUND: the search ran off the ground line.
void WATINT(Real& WS, Real& WS_FOUND, const XS_COMP& comp, const SE_LINE& ps, Real X0, int D,
            bool SEVERAL, bool STRICT, bool WALL, I4& IDX, Real& XI, bool& NOT_FOUND);
// The two outer water edges, with levees, encroachments and blocked ranges; one stretch from
// edge to edge into the property slices of RES. LEFT_WET / RIGHT_WET: water stands against
// the section end, a holding levee or the encroachment there. ERROR: no wetted width.
void WSSEND(Real WS, const XS_COMP& comp, const SE_LINE& ps, XS_WORK& xs, XS_RESULT& res,
            bool& LEFT_WET, bool& RIGHT_WET, bool& ERROR);
// The wetted stretches between the outer edges, as the property slices of RES. PIER_FLAG: the
// first stretch had no width and the wall marks were set for it.
void WATBREAK(Real WS, const XS_COMP& comp, const SE_LINE& ps, XS_WORK& xs, XS_RESULT& res,
              bool& LEFT_WET, bool& RIGHT_WET, bool& ERROR, bool& PIER_FLAG);
