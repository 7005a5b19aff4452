// The fields of a rating-curve family record (a free-flow curve and submerged curves, one per
// tailwater) by name: the geometry preprocessor builds families in these fields and writes them
// into the property-table file, the unsteady table reader reads them back into them.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/structure_records.hpp"

#include <cstdint>

// The fields of a family record by name.
namespace FAM {
inline std::int32_t& NFREE(RcFamilyRecord& f) {
    return f.W(RCF::W_NFREE);
}
inline Real& FELEV(RcFamilyRecord& f, int i) {
    return f.R(RCF::R_FELEV + i - 1);
}
inline Real& FFLOW(RcFamilyRecord& f, int i) {
    return f.R(RCF::R_FFLOW + i - 1);
}
inline Real& FTWLIM(RcFamilyRecord& f, int i) {
    return f.R(RCF::R_FTWLIM + i - 1);
}
inline std::int32_t& FCODE(RcFamilyRecord& f, int i) {
    return f.W(RCF::W_FCODE + i - 1);
}
inline Real& FEXTRA(RcFamilyRecord& f) {
    return f.R(RCF::R_FEXTRA);
}
inline Real& ENCR(RcFamilyRecord& f, int k) {
    return f.R(RCF::R_ENCR + k - 1);
}
inline Real& FAMVAL(RcFamilyRecord& f) {
    return f.R(RCF::R_FAMVAL);
}
inline std::int32_t& NCURVES(RcFamilyRecord& f) {
    return f.W(RCF::W_NCURVES);
}
inline std::int32_t& N(RcFamilyRecord& f, int c) {
    return f.W(RCF::curve_word(c) + RCF::W_CURVE_N);
}
inline std::int32_t& IMARK(RcFamilyRecord& f, int c) {
    return f.W(RCF::curve_word(c) + RCF::W_CURVE_IMARK);
}
inline std::int32_t& CODE(RcFamilyRecord& f, int c, int i) {
    return f.W(RCF::curve_word(c) + RCF::W_CURVE_CODE + i - 1);
}
inline Real& TW(RcFamilyRecord& f, int c) {
    return f.R(RCF::curve_real(c) + RCF::R_CURVE_TW);
}
inline Real& ELEV(RcFamilyRecord& f, int c, int i) {
    return f.R(RCF::curve_real(c) + RCF::R_CURVE_ELEV + i - 1);
}
inline Real& FLOW(RcFamilyRecord& f, int c, int i) {
    return f.R(RCF::curve_real(c) + RCF::R_CURVE_FLOW + i - 1);
}
inline bool CFLAG(const RcFamilyRecord& f, int c) {
    return f.l(RCF::curve_word(c) + RCF::W_CURVE_CFLAG);
}
inline void set_CFLAG(RcFamilyRecord& f, int c, bool v) {
    f.set_l(RCF::curve_word(c) + RCF::W_CURVE_CFLAG, v);
}
inline bool GIVEN(const RcFamilyRecord& f) {
    return f.l(RCF::W_GIVEN);
}
inline bool OPT_A(const RcFamilyRecord& f) {
    return f.l(RCF::W_OPT_A);
}
inline bool OPT_B(const RcFamilyRecord& f) {
    return f.l(RCF::W_OPT_B);
}
} // namespace FAM
