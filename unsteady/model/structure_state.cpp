#include "unsteady/model/structure_state.hpp"

rt::ModuleStore<MOD_UN_STRUCT::Store> MOD_UN_STRUCT::store;
