// The rating-curve family of an internal boundary (a free-flow curve and submerged curves, one
// per tailwater) as the preprocessor reads and writes it in the model data's family record,
// and the curve-line routines that keep a family consistent: every curve's upstream elevation
// never falls as the flow grows, a curve for a higher tailwater lies above the next lower one,
// a submerged curve ends where it meets the free-flow curve, and a lower curve keeps a
// clearance below an upper curve's high-flow stretches.
//
// A curve is worked on as a line record (SE_LINE: abscissa the flow, ordinate the upstream
// elevation, up to 750 points) and stored back with at most 250 points.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/station_lines.hpp"
#include "tablefile/family_fields.hpp"

#include <cstdint>

// Method codes of a point that mark high flow (pressure flow, weir flow without pressure flow).
inline constexpr int CODE_PRESSURE = 4;
inline constexpr int CODE_WEIR_ONLY = 7;
inline bool high_flow_code(int code) {
    return code == CODE_PRESSURE || code == CODE_WEIR_ONLY;
}

// A line record with a code per point (the high-flow pass).
struct CodedLine {
    SE_LINE line{};
    Fix1<std::int32_t, SE_MAX_POINTS> code{};
};

// Loading and storing curves of a family into line records.
void load_free_curve(RcFamilyRecord& f, SE_LINE& L);
void load_curve(RcFamilyRecord& f, int c, SE_LINE& L);
void load_curve(RcFamilyRecord& f, int c, CodedLine& L);
// Curve c takes the first 250 points of L (and of its codes).
void store_curve(RcFamilyRecord& f, int c, const SE_LINE& L);
void store_curve(RcFamilyRecord& f, int c, const CodedLine& L);

// Makes the elevations Y(1..N) non-decreasing in place (a dip is flattened at the level where
// it began; a curve that ends inside a dip becomes its running maximum).
void H_LINE(Span1<const Real> X, Span1<Real> Y, int N);
void H_LINE(SE_LINE& L);
// The first flow at which line B reaches line A within 0.05 (B + 0.05 >= A); FOUND false when
// it never does.
void H_L_INT_CH(const SE_LINE& A, const SE_LINE& B, Real& FLOW, bool& FOUND);
// Cuts L where it meets the free-flow line LF (not before flow XMIN when they only approach
// within 0.05), never above TOP.
void H_L_INT(Real TOP, Real XMIN, SE_LINE& L, const SE_LINE& LF);
// Raises point I of L to the tolerance T above LP, inserting a crossing point first where L's
// segment before it crosses LP (not below flow XMIN); I may advance. ZLP: LP's elevation there.
void LINE_ADJ_RAISE(Real XMIN, SE_LINE& L, int& I, const SE_LINE& LP, Real& ZLP, Real T);
// Adjusts one submerged curve L against the next lower curve LP and the free-flow curve LF.
void LINE_ADJ(Real TOP, Real XMIN, SE_LINE& L, const SE_LINE& LP, const SE_LINE& LF, bool FIRST);
// Adjusts submerged curves 1..NCURVES of a family in order.
void H_L_ADJ(Real TOP, Real XMIN, RcFamilyRecord& f, int NCURVES);
// Lowers the lower line 0.03 below the upper one where the upper one is in high flow.
void LINE_PR(const CodedLine& U, CodedLine& D);
void H_L_A_PR(RcFamilyRecord& f, int NCURVES);

// Work areas of the curve-line routines: the line records and the persisting search indices.
namespace MOD_CURVE_LINES {
struct Store {
    SE_LINE free{}, previous{}, current{}, copy{};
    CodedLine upper{}, lower{};
    std::int32_t raise_index = 1; // search index of LINE_ADJ_RAISE on LP
    std::int32_t pr_index = 1;    // search index of LINE_PR on the upper line
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_CURVE_LINES
