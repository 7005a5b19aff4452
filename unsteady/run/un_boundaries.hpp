// The boundary-condition records of the unsteady flow data: reach-end hydrographs, rating curves
// and normal depth, internal-boundary hydrographs, groundwater boundaries, the flow split and the
// lateral inflows. Every series is read point by point (pairs ten reals to a line, triplets nine
// to a line, one ignored line for an empty series) and starts with its cursor at 2, its first
// point as its current value and the switches of what it applies.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"

#include <cstdint>

void READ_HYDRO(int unit, JobControl& job);
// The computation point of a model node (for a structure node the point of the last cross
// section before it), from the property tables' node map; 0 for a node without one.
int node_point(int node);
// The node of the ORDINAL-th cross-section node of the model (the way the flow data names the
// sections of a groundwater boundary); 0 when there is none.
int cross_section_node(int ordinal);
// Marks every cross-section node of each groundwater boundary's range with the boundary's
// number; SPAN receives the largest range (in nodes).
void HYDRO_GROUND_INIT(int& span);
// A series of N points of WIDTH values each (2: pairs, 3: triplets) into the columns given.
void read_series(int unit, int n, int width, Vec1<R8>& c1, Vec1<R8>& c2, Vec1<R8>* c3);
