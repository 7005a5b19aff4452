// Every module of the unsteady program and of the model data back to its start state, so that
// tests can load and run one unsteady model after another in one process.
#pragma once

void unsteady_program_reset();
