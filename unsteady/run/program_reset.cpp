/*
 * Returns the state of the unsteady program and of the model data to its start by calling the
 * reset of one module after another. The modules keep their state for the life of the process, so
 * a second model loaded without this call would meet values of the first. The routine takes no
 * arguments and tests no condition; it can be called whether or not a model was loaded before.
 */
#include "unsteady/run/program_reset.hpp"

#include "shell/model/model_reset.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/results/diagnostics.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/groundwater.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/pavo_ui.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/step_save.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/table_reader.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/run/un_structure_input.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/inline_structures.hpp"
#include "unsteady/solver/reach_boundaries.hpp"
#include "unsteady/solver/reach_equations.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

// A module that gains state of its own needs its reset in this list, or its values carry over into
// the next model.
void unsteady_program_reset() {
    reset_model_data();
    unsteady_modules_reset();
    CONNECTION_UPDATE::reset();
    MOD_DEBUG::reset();
    UN_SOLVER::reset();
    UN_ITER::reset();
    MOD_UN_BND::reset();
    UN_REACH::reset();
    MOD_UN_CRITWS::reset();
    UN_PROPS::reset();
    MOD_CCOMP::reset();
    UN_STEP_OUTPUT::reset();
    COMP_BINARY::reset();
    UN_DIAGNOSTICS::reset();
    VOLUME_ACCOUNTING::reset();
    UN_PLOT_DEFS::reset();
    UN_PLOT_COUNTS::reset();
    US_CLOCK::reset();
    US_ICOND::reset();
    MOD_TSS::reset();
    US_RESULTS::reset();
    PAVO_IBC::reset();
    // The run times are reset through their store directly, where the other modules have a reset
    // function of their own.
    MOD_US_TIME::data.reset();
    US_STEP::reset();
    US_GW::reset();
    US_STATE::reset();
    PAVO_RUN::reset();
    US_RUN::reset();
    KAJAPP_PAVO::reset();
    US_UNGAGED::reset();
    MOD_UN_STRUCT::reset();
    MOD_UN_FILES::reset();
    MOD_TABLE_INDEX::reset();
}
