/*
 * Defines the one store that holds both step-save slots.
 */
#include "unsteady/run/step_save.hpp"

rt::ModuleStore<MOD_TSS::Module> MOD_TSS::data;
