// Initial conditions of an unsteady run: the location labels of the sections, the storage areas
// tied to a section, and the completion of the state before the first step (ICOND; declared
// with the time loop's other services in pending.hpp).
#pragma once

// The 42-character location labels (river, reach, station) of the sections of unsteady reach
// `reach`, from the records of the nodes they stand for.
void INTIAL(int reach);
// Storage areas joined directly to a section (internal boundaries of types 13 and 16) take the
// section's stage.
void INTIAL_INLINE_ZSA();
