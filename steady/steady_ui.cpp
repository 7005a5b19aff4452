#include "steady/steady_ui.hpp"

#include "output/hdf_file.hpp"
#include "shell/kaj_app.hpp"
#include "shell/steady_program.hpp"
#include "steady/steady_run.hpp"

namespace {
// Every steady run writes the HDF5 results file: this thread starts the library while the
// worker reads the model, which makes no call to the library before it creates the file.
void launch_worker() {
    KAJAPPLAUNCHPROCESS();
    start_hdf_library();
}
} // namespace

ProgramVariant steady_variant() {
    return {.class_name = "KIROPROC",
            .app_initialize = KAJAPPINITIALIZE,
            .app_launch = launch_worker,
            .worker = KIRO,
            .finish_text = "KIRO finished normally",
            .version = sizeof(Real) == 8 ? "Version 4.0 Beta (8-byte reals)"
                                         : "Version 4.0 Beta (4-byte reals)",
            .summary =
                "Computes the steady water-surface profiles of the model in <input file> (a run\n"
                "input file such as model.g01) and writes the results beside it: model.O01,\n"
                "model.P01.SN.HDF5 and, with a log level in the model, model.LOG.",
            .message_unit = KIRO_UNIT::LOG}; // the log, when the model asks for one
}
