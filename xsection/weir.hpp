// Weir flow: the flow over the crest of a section for an upstream energy elevation, the weir
// equation Q = C L H^1.5 integrated over the wetted stretches of the crest line, with the
// submergence reduction and the coefficient corrections of the crest types (broad-crested,
// spillway with a design head, sharp-crested after Kindsvater-Carter or Rehbock).
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

// The weir record's fields as the weir computation reads them (the record holds them in the
// order the weir reader fills it).
namespace WEIR_FIELD {
inline constexpr Real WeirRecord::*COEF = &WeirRecord::a1;               // weir coefficient C
inline constexpr Real WeirRecord::*DESIGN_HEAD = &WeirRecord::b2;        // of a spillway crest
inline constexpr Real WeirRecord::*EXPONENT = &WeirRecord::coef;         // submergence integration
inline constexpr Real WeirRecord::*CONTRACTION_CLASS = &WeirRecord::r11; // sharp crest, 1-11
inline constexpr Real WeirRecord::*CREST_HEIGHT = &WeirRecord::r12;      // above the approach bed
inline constexpr L4 WeirRecord::*SPILLWAY = &WeirRecord::L1; // the spillway submergence relation
inline constexpr std::int32_t WeirRecord::*STATE = &WeirRecord::zeroed; // bit 0: sharp-crested
inline constexpr int KINDSVATER_CARTER = 1; // words of the record: the two sharp-crest relations
inline constexpr int REHBOCK = 2;
} // namespace WEIR_FIELD

// The tailwater of a weir computation.
struct TailwaterRecord {
    Real WS = 0;          // downstream water surface
    Real EG = 0;          // downstream energy elevation
    Real SUBMERGENCE = 0; // submergence ratio of the last stretch (written by W_C_SUB)
    Real SUB_SUM = 0;     // flow-weighted sum of the ratios (written by W_XS_I_Q)
};

// The flow over the crest of XS at energy elevation E into WRES. A weir coefficient below 0.001
// or unset stops the run.
void WEIR(JobControl& job, Real E, XS_WORK& xs, WeirRecord& weir, TailwaterRecord& tail,
          WeirResult& wres);
// The weir equation over the wetted stretches of the crest line at E (RES: the evaluation).
void W_XS_I_Q(const JobControl& job, Real E, XS_WORK& xs, WeirRecord& weir, TailwaterRecord& tail,
              WeirResult& wres, XS_RESULT& res);
// Submergence factor CS and coefficient factor CX of a crest at Z under head H with energy E;
// a sharp-crested relation writes its coefficient into WEIR; TAIL.SUBMERGENCE gets the ratio.
void W_C_SUB(WeirRecord& weir, TailwaterRecord& tail, Real Z, Real H, Real E, Real& CS, Real& CX);

namespace MOD_WEIR {
struct Store {
    XS_RESULT res{};
    I4 sharp_index = 1; // search index of the sharp-crest table, kept between calls
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_WEIR
