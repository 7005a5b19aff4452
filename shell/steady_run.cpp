#include "shell/steady_run.hpp"

#include "shell/mod_writ.hpp"

// The run sequence (opening the input, reading and preparing the model, the computation and the
// closing steps) is not part of this build yet: say so and end with a fatal stop, never as if a
// run had taken place.
void KIRO() {
    mwr_fatal({"The steady run sequence is not built yet:",
               "this build cannot read or compute a model."});
}
