/*
 * Defines the store object through which the network matrix index is reached.
 */
#include "unsteady/model/table_index.hpp"

rt::ModuleStore<MOD_TABLE_INDEX::Store> MOD_TABLE_INDEX::store;
