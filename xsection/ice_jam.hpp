// Ice jams: the thickness and roughness of a wide-river ice jam along runs of consecutive
// ice-jam sections, found by a force balance on the jam marched from section to section, with
// a local iteration at each section and a global iteration with the water-surface profile.
// Also the bookkeeping around it: the runs of jam sections of the network, fetching the next
// section of a run, the computed jam data restored into a fetched section, and the pass driver
// that the network pass of a steady profile calls.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// Takes the computed jam thicknesses and n values kept in the section's profile record into its
// ice record (when the jam has been computed), and sets the thickness of every subsection
// without ice to 0.
void ICE_GET(Vec1<WsProfRecord>& profile_records, XS_WORK& xs);
