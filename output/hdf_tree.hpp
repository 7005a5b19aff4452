// The output-block tree of the HDF5 results file: under "Output Blocks" one group per output
// block, with every group, dataset and attribute that an output time will write into, created
// once at job start at its final size (one row per possible output time).
#pragma once

#include "output/mod_hdf.hpp"
#include "output/mod_hdf_output.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/model/structure_records.hpp"

#include <string>
#include <string_view>

// Builds the tree of every block, then the file's "Header" group.
void HDF_OPEN(HdfHeader& header);
void HDF_OPEN_NODE(HdfBlock& block, int b);
void HDF_OPEN_SN(HdfHeader& header, HdfBlock& block, int b, const Mat2<Text<32>>& sn_names,
                 const Mat2<Text<32>>& seg_names);
// One section-values dataset "Cross Section Variables" [T, nl, nv] in `parent`, with its
// "Dimension" and "Variables" attributes and the memory dataspace of the value buffer
// [buffer_locations, buffer_variables] with its first [nl, nv] selected.
void HDF_OPEN_SN_REAL(HdfBlock& block, hid_t parent, int nv,
                      const Fix1<std::int32_t, 40>& variables, int nl, HdfSeries& set,
                      const Mat2<Text<32>>& names, std::string_view first_dimension,
                      int buffer_locations, int buffer_variables, std::string_view routine);
void HDF_OPEN_SN_REAL_NODE_SEG(HdfHeader& header, HdfBlock& block, int b,
                               const Mat2<Text<32>>& seg_names);
void HDF_OPEN_UN(HdfHeader& header, HdfBlock& block, int b, const Mat2<Text<32>>& un_names);
void HDF_OPEN_UN_REAL(HdfHeader& header, HdfBlock& block, int b, const Mat2<Text<32>>& un_names);
void HDF_OPEN_UN_NON_TIME(HdfBlock& block, int b);
void HDF_OPEN_UN_NT_MAX_MIN(HdfBlock& block, int b);
void HDF_OPEN_TIME(HdfHeader& header, HdfBlock& block, int b);
void HDF_OPEN_TYPE(HdfBlock& block, int b);

// Structures and rule sets.
void HDF_OPEN_IB(HdfHeader& header, HdfBlock& block, int b);
void HDF_OPEN_BR_A(HdfHeader& header, HdfBlock& block, int b);
void HDF_OPEN_BR(HdfHeader& header, HdfBlock& block, int b, int node, int k);
void HDF_OPEN_STORE(HdfBlock& block, int b);
void HDF_OPEN_LAT_A(HdfBlock& block, int b);
void HDF_OPEN_LAT(HdfBlock& block, int b, int node, const LwRecord& lateral, int k);
void HDF_OPEN_I_WEIR_A(HdfBlock& block, int b);
void HDF_OPEN_I_WEIR(HdfBlock& block, int b, int node, const IwRecord& structure, int k);
void HDF_OPEN_RULES(HdfBlock& block, int b);
void HDF_OPEN_RULE_SET(HdfBlock& block, int b, int node, int rows, const Vec1<RuleRow>& rule_rows,
                       int k);

// Sediment.
void HDF_OPEN_SED(HdfHeader& header, HdfBlock& block, int b, const Mat2<Text<32>>& sed_names,
                  const Mat2<Text<32>>& gr_names);
void HDF_OPEN_SED_REAL(HdfHeader& header, HdfBlock& block, int b, const Mat2<Text<32>>& sed_names);
void HDF_OPEN_SED_GR(HdfHeader& header, HdfBlock& block, int b, const Mat2<Text<32>>& gr_names);
void HDF_OPEN_SED_SE(HdfBlock& block, int b);

// What the structure records say of the parts a structure has, as the tree, the row writers
// and the export read them.
namespace HDF_STRUCT {
bool inline_gates(const IwRecord& w);
bool lateral_gates(const LwRecord& w);
bool lateral_culverts(const LwRecord& w);
int lateral_culvert_count(const LwRecord& w);
bool lateral_rating_curve(const LwRecord& w);
bool lateral_linear_routing(const LwRecord& w);
int lateral_hw_count(const LwRecord& w);
int lateral_tw_count(const LwRecord& w);
int lateral_hw_node(const LwRecord& w, int i);
int lateral_tw_node(const LwRecord& w, int i);
// The tailwater is a reach taken section by section.
bool lateral_tw_tracked(const LwRecord& w);
// Variable names and units of a lateral structure's "Lateral Structure Variables".
std::vector<std::string> lateral_variables(const LwRecord& w, bool hw_tw, bool with_units);
} // namespace HDF_STRUCT

// Size of the opaque element of "Derived Type": the section work record as it is stored.
std::size_t hdf_derived_type_size();
