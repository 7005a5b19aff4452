// The build of the computational cross section XS_WORK from the model data (GE_XS_I and its
// steps) and its wrapper for the standard step (GE_XS_SS). A section is rebuilt on every
// request; only the day numbers of the seasonal tables are written back into the store.
#pragma once

#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// Values the build keeps between calls (not reentrant).
struct XsBuildState {
    I4 debris_index = 0; // search index of the debris-edge interpolation
    int ss_pier = 0;     // the pier-section number GE_XS_SS passes
    I4 coef_index = 0;   // search index of the coefficient lookup
};
extern rt::ModuleStore<XsBuildState> XS_BUILD_STATE;

// Encroachment tolerances and trial limit of a section build.
inline constexpr Real ENCR_TOLERANCE_1 = static_cast<Real>(0.01);
inline constexpr Real ENCR_TOLERANCE_2 = static_cast<Real>(0.001);
inline constexpr int ENCR_TRIAL_LIMIT = 20;
// Lowest debris floor before any pier is seen (below the no-value marker on purpose).
inline constexpr Real DEBRIS_FLOOR_START = static_cast<Real>(3e38);

void GE_XS_I(const SizeRecord& size, int node, int xs_number, int prof, int nprof, ModData& md,
             int& pier, bool pier_flag, XS_WORK& xs, Vec1<WsProfRecord>& profile_records);
void GE_XS_I_SE_CLIP(const SizeRecord& size, int node, int xs_number, ModData& md, int pier,
                     bool pier_flag, bool movable_bed, XS_WORK& xs);
void GE_XS_I_SE_PIER(const PierLineRecord& pier_line, XS_WORK& xs);
void GE_XS_MANN_ADJ_SEAS(const JobControl& job, int node, int count, Vec1<SeasonTable>& list,
                         XS_WORK& xs);
void GE_XS_SS(const SizeRecord& size, const JobControl& job, int node, int prof, ModData& md,
              XS_WORK& xs, StepControl& step, CritOptions& crit, CritResult& crit_result,
              Vec1<WsProfRecord>& profile_records);
