#include "unsteady/model/time_state.hpp"

rt::ModuleStore<MOD_US_TIME::Module> MOD_US_TIME::data;
