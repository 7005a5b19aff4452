// Cross-section properties of the unsteady engine from the property tables of MOD_CXS.
//
// A table has uniformly spaced rows from its first table stage (optionally preceded by one row
// at a lower table stage), so a stage's row is found by one division. Above the last row the
// last interval is extrapolated (and the section reported at the end of the step); above a
// lid the section is a slot of constant conveyance; below the first row the properties fall
// linearly to the invert, and below the invert they are tiny (and shrink with every warning
// written, so that repeated dips below the invert are damped).
#pragma once

#include <string>

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstdint>

// Properties of section t at one stage, in the order the reach equations name them.
struct CvarOut {
    Real Kc = 0, Kf = 0;         // channel and overbank conveyance
    Real dKc = 0, dKf = 0;       // their stage derivatives
    Real Ac = 0, Af = 0, As = 0; // channel, overbank (never below 0.001) and storage area
    Real Bc = 0, Bf = 0, Bs = 0; // their stage derivatives (top widths)
    Real one = 1, zero = 0;
    Real Tf = 0; // top width of flow, for the Froude number
};

// State of the property look-ups kept between calls.
namespace UN_PROPS {
struct Store {
    std::int32_t below_invert_warnings = 0; // W: below-invert warnings written so far
    Real largest_below_depth = 0;           // largest depth below an invert in the iteration
    std::int32_t largest_below_section = 0;
    std::int32_t flow_interval = 2; // remembered interval of the flow-roughness search
    std::int32_t seas_interval = 2; // remembered interval of the seasonal search
    // Date of the simulation the seasonal roughness applies to (set by the time loop).
    std::int32_t year = 0, month = 0, day = 0;
    Vec1<R4> above_table_saved; // above-table stages of the minimum-error iteration
    // The first stage of the run above its section's table: the section (0: none yet), the
    // stage and the date and time of the step.
    std::int32_t first_above_section = 0;
    R4 first_above_stage = 0;
    std::string first_above_when;
};
extern rt::ModuleStore<Store> store;
} // namespace UN_PROPS

void CVAR(Real station, Real Q, Real Z, int t, CvarOut& p);

// The properties of a block of consecutive sections at their stages and flows, lane c holding
// section first + c: the same values, in the same order of operations, as CVAR section by
// section. A section within its table's rows, below its lid and without roughness factors is
// interpolated in plain loops over the block; any other goes through CVAR, in the order of the
// sections.
struct PropertyBlock {
    static constexpr int SIZE = 64; // a multiple of the lanes a loop takes at once
    Real Kc[SIZE], Kf[SIZE], dKc[SIZE], dKf[SIZE];
    Real Ac[SIZE], Af[SIZE], As[SIZE], Bc[SIZE], Bf[SIZE], Bs[SIZE];
    Real Tf[SIZE];
};
// COUNT (1 .. SIZE) sections from FIRST, whose stores the caller has checked, at flows Q and
// stages Z (COUNT values each).
void CVAR_BLOCK(int first, int count, const Real* Q, const Real* Z, PropertyBlock& b);
void CVARSLOT(Real Z, Real lid, int t, int n, Real& Ac, Real& Bc, Real& Kc, Real& dKc);
void CVAR_K_ADJ(Real Q, int t, Real& Kc, Real& Kf, Real& dKc, Real& dKf);
// Factor of flow-roughness table `table` at flow Q (1 at zero flow).
Real CVAR_K_FLOW_FACTOR(Real Q, int set, int table);
// Factor of seasonal table `table` at the simulation's current date.
Real CVAR_K_SEAS_FACTOR(int set, int table);
void MANN_JUL_INIT(int year);
// The step's warnings about stages above the tables, below the inverts and beyond the rating
// curves of the NR rating-curve connections.
void WRITE_EXTENSION_WARNINGS(int nr);
// "First above its table: W.S. 112.28 at Mill Creek Main RS 2400, 01JAN2024 0003", or empty
// while no stage has been above its table.
std::string first_above_table_line();
void CSAREA(Real Z, int t, Real& Ac, Real& Af, Real& Bc, Real& Bf, Real& A, Real& B, Real& alpha);

void INTRPT_DZ(Real x1, Real x2, Real x, Real y1, Real y2, Real& y, Real& slope);
// Normal-depth stage of section t for flow Q on slope S, not below zmin.
Real ZMANG(int t, Real station, Real S, Real Q, Real zmin);
Real ARMIN(const Vec1<Real>& x, int n);
void ARAY_SUB(const Vec1<Real>& x, Vec1<Real>& y, int n);
