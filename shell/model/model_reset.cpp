/*
 * Returns the model state to its start by calling each module's own reset in turn.
 */
#include "shell/model/model_reset.hpp"

#include "shell/model/accessors.hpp"
#include "shell/model/getters.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_hdf_output.hpp"
#include "shell/model/mod_ibc.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/mod_tov.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/xs_build.hpp"

// A module that gains lasting state needs its reset called here, or values from one model carry
// over into the next.
void reset_model_data() {
    mod_data_reset();
    profile_data_reset();
    mod_sed_reset();
    mod_un_data_reset();
    mod_tov_reset();
    mod_tov_best_reset();
    mod_ibc_reset();
    mod_hdf_output_reset();
    getter_state_reset();
    accessor_state_reset();
    xs_build_state_reset();
}
