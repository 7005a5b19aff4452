// Every module of the model data back to its start state, so that tests can load one model
// after another in one process.
#pragma once

void reset_model_data();
