/*
 * Defines the store holding the simulation clock and per-section solver values.
 */
#include "structures/run_clock.hpp"

rt::ModuleStore<MOD_RUN_CLOCK::Store> MOD_RUN_CLOCK::store;
