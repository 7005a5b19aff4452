// Editing of the slice lists of a section result: the property slices (where area, wetted
// perimeter and moments are summed) and the conveyance slices (between which conveyance is
// computed). Splits at a station, the channel as one conveyance slice, splits at Manning n
// changes, vertical walls as zero-width slices, slices under a lid, and the joining and
// accumulation of the lists of several ground lines.
//
// Every list holds at most SLICE_MAX slices. A split that would pass that bound is refused and
// noted in MOD_SLICES; the property computation then reports the section as failed rather than
// writing past its tables.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

namespace MOD_SLICES {
// Set when a split was refused for want of room; cleared by the caller before a subdivision.
bool& overflow();
} // namespace MOD_SLICES

// Splits property slice I at X: slices I+1.. move up one place (with all their columns), slice
// I ends at X and slice I+1 starts at X with the columns of slice I. False when refused.
bool NEW_SL(XS_RESULT& res, I4 I, Real X);
// The same for conveyance slice I.
bool NEWKSL(XS_RESULT& res, I4 I, Real X);
// Makes the channel [B1, B2] one conveyance slice: slices straddling a bank are cut at it and
// the boundaries strictly inside the channel disappear.
void K_CH_BR(XS_RESULT& res, Real B1, Real B2);
// Splits the conveyance slices at the n-change stations of XS inside (X1, X2) when INSIDE, or
// outside [X1, X2] otherwise. Nothing with fewer than two n pairs.
void K_MAN_BR(const XS_WORK& xs, XS_RESULT& res, Real X1, Real X2, bool INSIDE);
// Splits the property slices at the n-change stations strictly between X1 and X2.
void P_MAN_BR(const XS_WORK& xs, XS_RESULT& res, Real X1, Real X2);
// Isolates the vertical walls of the ground line that the water reaches as zero-width property
// slices (MARK set; MARK2 set where the wall faces down into a lid).
void PS_VRT(Real WS, const SE_LINE& ps, XS_RESULT& res);
// Tests the left (LEFT_END) or right end of property slice A for a vertical wall that the water
// reaches; marks the slice and returns true when it is one.
bool PS_VRT_C(Real WS, const SE_LINE& ps, XS_RESULT& res, I4 A, bool LEFT_END);
// For a section whose first property slice has no width (water standing against a wall under a
// lid): marks slice 1 as a wall and the lid column of every slice where the lid has a vertical
// segment at that station.
void PS_LID(const SE_LINE& lid, XS_RESULT& res, bool& NOT_AT_WALL, bool& AT_WALL);
// Joins the conveyance slices of A and B into JOINED (a boundary at every boundary of either
// list when they overlap, one after the other otherwise).
void K_BOT_RD(const XS_RESULT& A, const XS_RESULT& B, XS_RESULT& JOINED);
// Joins the property slices of A (the first ground line) and B into JOINED.
void P_BOT_RD(const XS_RESULT& A, const XS_RESULT& B, XS_RESULT& JOINED);
// Accumulates the conveyance-slice areas and perimeters of the lines in use into the joined
// conveyance slices (the second line's area is taken away).
void K_ADD(const XS_RESULT& L1, const XS_RESULT& L2, const XS_RESULT& L3, const bool USE[3],
           XS_RESULT& JOINED);
// Accumulates the property-slice areas, perimeters, moments and ineffective marks likewise.
void P_ADD(const XS_RESULT& L1, const XS_RESULT& L2, const XS_RESULT& L3, const bool USE[3],
           XS_RESULT& JOINED);
