// Sizing and filling of the network solver's storage from the property-table file's matrix
// index, checked first.
#pragma once

// Sizes and fills the network solver's storage (MOD_CCOMP) from MOD_TABLE_INDEX and the module
// counts; an index that would lead the elimination outside its arrays stops the run.
void RTABLE_SIZE_SOLVER();
