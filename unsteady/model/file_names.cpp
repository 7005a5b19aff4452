/*
 * Defines the single store that holds the run's file names.
 */
#include "unsteady/model/file_names.hpp"

rt::ModuleStore<MOD_UN_FILES::Store> MOD_UN_FILES::store;
