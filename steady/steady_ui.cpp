#include "steady/steady_ui.hpp"

#include "shell/kaj_app.hpp"
#include "shell/steady_program.hpp"
#include "steady/steady_run.hpp"

ProgramVariant steady_variant() {
    ProgramVariant v;
    v.class_name = "KIROPROC";
    v.height_factor = 2.0;
    v.fraction_bytes = 0; // the build's real type
    v.app_initialize = KAJAPPINITIALIZE;
    v.app_launch = KAJAPPLAUNCHPROCESS;
    v.worker = KIRO;
    v.finish_text = "KIRO finished normally";
    v.trap_argument_count = 2;
    v.required_arguments = 1;
    v.usage = "<input file> [key=handle ...]";
    v.message_unit = KIRO_UNIT::LOG; // the log, when the model asks for one
    v.version =
        sizeof(Real) == 8 ? "Version 4.0 Beta (8-byte reals)" : "Version 4.0 Beta (4-byte reals)";
    v.summary = "Computes the steady water-surface profiles of the model in <input file> (a run\n"
                "input file such as model.g01) and writes the results beside it: model.O01,\n"
                "model.P01.SN.HDF5 and, with a log level in the model, model.LOG.";
    return v;
}
