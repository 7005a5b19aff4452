/*
 * Builds the group and dataset tree of the output blocks in an HDF5 file that is already open,
 * before any result rows are written. HDF_OPEN walks the blocks and hands each to openers for
 * geometry, steady, sediment, unsteady, raw record and time output, as the block's switches ask.
 * An opener makes its group first and its datasets below it, and leaves the ids in the block's
 * entry of MOD_HDF, which is how nested openers find their parents. What is known beforehand is
 * written at once: node lists, profile names, rule descriptions and the labels held as attributes.
 */
#include "output/hdf_tree.hpp"

#include "output/hdf_file.hpp"
#include "runtime/format_io.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/xs_work.hpp"

#include <algorithm>
#include <charconv>
#include <type_traits>

namespace {

// Sizes of the fixed-length texts. The same constant must go to the string type and to the packed
// buffer, because HDF5 steps through the buffer by the size of the type.
constexpr std::size_t NAME_TEXT = 32;
constexpr std::size_t LOCATION_TEXT = 48;
constexpr std::size_t PROFILE_TEXT = 16;
constexpr const char* DIMENSION = "Dimension";
constexpr const char* VARIABLES = "Variables";
constexpr const char* VARIABLE_UNIT = "Variable_Unit";
constexpr const char* SECTION_VARIABLES = "Cross Section Variables";

// The file's types are asked of the library when a dataset is made: constants initialised with
// them would start the library before `main`, in every run, whether it writes HDF5 or not.
hid_t real4() {
    return H5T_IEEE_F32LE;
}
hid_t real8() {
    return H5T_IEEE_F64LE;
}
hid_t int4() {
    return H5T_STD_I32LE;
}

// A negative capacity counts as zero rows. Cast straight to the unsigned hsize_t, -1 would turn
// into an enormous extent.
hsize_t rows_of(const HdfBlock& k) {
    return hsize_t(std::max(k.row_capacity, 0));
}

// (name, unit) texts of the given entries of a name list.
std::vector<std::string> pairs(const Mat2<Text<32>>& names, const std::vector<int>& entries) {
    std::vector<std::string> out;
    for (int e : entries) {
        // An entry outside the list yields two empty texts instead of being left out, so there are
        // always two texts per entry and the callers' attribute shape {V, 2} still fits. Entries
        // {3, 0} give name 3, unit 3, "", "".
        const bool in = e >= 1 && e <= names.extent2();
        out.push_back(in ? names(1, e).str() : std::string());
        out.push_back(in ? names(2, e).str() : std::string());
    }
    return out;
}

// A fixed-size real4 dataset of shape [T, columns...] with its memory dataspace of shape
// `memory` fully selected, and its "Variable_Unit" attribute of the given pairs.
void series(HdfSeries& s, hid_t parent, std::string_view name, const std::vector<hsize_t>& shape,
            const std::vector<hsize_t>& memory, const std::vector<std::string>& unit_pairs,
            std::string_view routine) {
    const std::string where = HDFIO::child_path(parent, name);
    s.rank = int(shape.size());
    // The callers pass two or three dimensions with time first. The extents are kept beside the
    // ids so that the shape is known without asking the library again.
    for (int i = 0; i < s.rank; ++i) s.dims[i] = shape[i];
    s.space = HDFIO::make_row_space(shape, routine, where);
    s.dataset = HDFIO::make_dataset(parent, name, real4(), s.space, routine);
    s.mem_space = HDFIO::make_space(memory, routine, where);
    // One attribute row per column, so half as many rows as texts: the six texts of a bridge make
    // a {3, 2} attribute. The ids of the attribute end up in `s`.
    HDFIO::string_attribute(s.dataset, VARIABLE_UNIT, {hsize_t(unit_pairs.size() / 2), 2},
                            NAME_TEXT, unit_pairs, routine, &s);
}

// Seven pairs, in column order. Both users, lateral and inline structures, open the dataset with
// seven columns, so a pair added here needs the same change in their shapes.
std::vector<std::string> breach_pairs() {
    return {"Bottom Width",
            "Feet",
            "Top Elevation",
            "Feet",
            "Bottom Elevation",
            "Feet",
            "Left Side Slope",
            "Feet/Feet",
            "Right Side Slope",
            "Feet/Feet",
            "Flow Piping",
            "CFS",
            "Is Pipe Flow (=1 for TRUE)",
            "Logical Real"};
}

// Two pairs for the two columns of every gate group dataset, flow first and opening second.
std::vector<std::string> gate_pairs() {
    return {"Gate Flow", "CFS", "Gate Opening", "Feet"};
}

// A number as "(I5)" writes it: right-justified in five columns, stars when it does not fit.
void append_i5(std::string& s, int i) {
    char digits[16];
    const std::size_t n =
        std::size_t(std::to_chars(digits, digits + sizeof digits, i).ptr - digits);
    // The test comes before the padding because 5 - n is unsigned and would wrap. 7 becomes four
    // blanks and "7", 12345 fills the field, and 123456 becomes "*****". A minus sign takes a
    // column too, so -1234 still fits.
    if (n > 5) {
        s.append(5, '*');
        return;
    }
    s.append(5 - n, ' ');
    s.append(digits, n);
}

} // namespace

namespace HDF_STRUCT {
bool inline_gates(const IwRecord& w) {
    return w.l(IW::W_GATE_SWITCH);
}
bool lateral_gates(const LwRecord& w) {
    return w.l(LW::W_GATE_SWITCH);
}
bool lateral_culverts(const LwRecord& w) {
    return w.l(LW::W_CULVERT_SWITCH);
}
// The stored count is held within 0 and the number of groups there is room for, so loops over the
// culverts stay inside the record whatever the model contains. The headwater and tailwater counts
// below are limited the same way.
int lateral_culvert_count(const LwRecord& w) {
    return std::clamp<int>(w.W(LW::W_CULVERT_N), 0, LW_CULVERT_GROUPS_MAX);
}
bool lateral_rating_curve(const LwRecord& w) {
    return w.l(LW::W_RC_WEIR);
}
bool lateral_linear_routing(const LwRecord& w) {
    return bool(w.F.linear_routing);
}
int lateral_hw_count(const LwRecord& w) {
    return std::clamp<int>(w.W(LW::W_HW_N), 0, LW::SECTIONS_MAX);
}
int lateral_tw_count(const LwRecord& w) {
    return std::clamp<int>(w.W(LW::W_TW_N), 0, LW::SECTIONS_MAX);
}
// The nodes lie one after another in the integer record and i counts from 1: i = 1 reads W_HW_NODE
// itself, i = 3 the second place after it.
int lateral_hw_node(const LwRecord& w, int i) {
    return w.W(LW::W_HW_NODE + i - 1);
}
int lateral_tw_node(const LwRecord& w, int i) {
    return w.W(LW::W_TW_NODE + i - 1);
}
// Both flags matter: with W_TW_SINGLE set the tailwater sections are not listed one by one, even
// if W_TW_REACH is set.
bool lateral_tw_tracked(const LwRecord& w) {
    return w.l(LW::W_TW_REACH) && !w.l(LW::W_TW_SINGLE);
}
// The single definition of which columns a lateral structure has and in what order; code that
// fills a row has to follow it. There are 2 columns at least and 14 at most. With units, names and
// units alternate, so a structure with only gates and no `hw_tw` gives 3 columns and 6 texts;
// without units it gives the 3 names.
std::vector<std::string> lateral_variables(const LwRecord& w, bool hw_tw, bool with_units) {
    std::vector<std::string> out;
    auto add = [&](const char* name, const char* unit) {
        out.push_back(name);
        if (with_units) out.push_back(unit);
    };
    add("Total Flow", "CFS");
    add("Weir Flow", "CFS");
    if (lateral_gates(w)) add("Total Gate Flow", "CFS");
    if (lateral_culverts(w)) add("Total Culvert Flow", "CFS");
    if (lateral_rating_curve(w)) add("Lateral Rating Curve Flow", "CFS");
    if (lateral_linear_routing(w)) add("Linear Routing Flow", "CFS");
    if (hw_tw) {
        for (const char* n : {"Flow HW US", "Flow HW DS", "Flow TW US", "Flow TW DS"})
            add(n, "CFS");
        for (const char* n : {"Stage HW US", "Stage HW DS", "Stage TW US", "Stage TW DS"})
            add(n, "Feet");
    }
    return out;
}
} // namespace HDF_STRUCT

std::size_t hdf_derived_type_size() {
    // The record goes to the file as raw bytes, which makes sense only for a type that can be
    // copied that way. A string or vector member would put pointers into the file, and this stops
    // the build instead.
    static_assert(std::is_trivially_copyable_v<XS_WORK>,
                  "the section work record is stored as its bytes");
    // This size becomes the element size of the opaque type in HDF_OPEN_TYPE, so any change to
    // XS_WORK changes the stored layout as well.
    return sizeof(XS_WORK);
}

void HDF_OPEN(HdfHeader& header) {
    constexpr std::string_view R = "HDF_OPEN";
    ModHdf& m = MOD_HDF;
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    // The id records are set up for all blocks before the loop takes references to them through
    // m.ob(b).
    MOD_HDF_OB_HDF_INIT(header.n_block);
    m.output_blocks = HDFIO::make_group(m.file, "Output Blocks", R);
    for (int b = 1; b <= header.n_block; ++b) {
        HdfBlock& k = h.block(b);
        HdfBlockIds& ids = m.ob(b);
        ids.block_group = HDFIO::make_group(m.output_blocks, k.name.view(), R);
        ids.geometry_group = HDFIO::make_group(ids.block_group, "Geometry", R);
        // Runs for every block, whatever its switches, and needs the geometry group made just
        // above.
        HDF_OPEN_NODE(k, b);
        if (bool(k.sn_on)) HDF_OPEN_SN(header, k, b, h.sn_names, h.seg_names);
        if (bool(k.sed_on)) HDF_OPEN_SED(header, k, b, h.sed_names, h.gr_names);
        if (bool(k.un_on)) HDF_OPEN_UN(header, k, b, h.un_names);
        if (bool(k.type_on)) HDF_OPEN_TYPE(k, b);
        // Comes after the steady and unsteady openers because it looks at profiles_group and
        // series_group to decide where the time axis belongs. Called earlier it would find neither
        // and put the axis directly in the block's group.
        HDF_OPEN_TIME(header, k, b);
    }
    MOD_HDF_INIT();
    HDF_HEADER(header);
}

// Writes the block's locations twice in the same order, as node numbers and as readable labels, so
// that position i of a result dataset over all the block's locations can be traced to its section.
void HDF_OPEN_NODE(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_NODE";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.nodes_group = HDFIO::make_group(ids.geometry_group, "Nodes", R);
    ids.nodes_xs_group = HDFIO::make_group(ids.nodes_group, "Cross Sections", R);
    const hsize_t L = hsize_t(std::max(k.n_loc, 0));
    HdfSeries& ni = ids.node_indices;
    ni.rank = 1;
    ni.dims[0] = L;
    ni.space = HDFIO::make_space({L}, R, "Node Indices");
    ni.dataset = HDFIO::make_dataset(ids.nodes_xs_group, "Node Indices", int4(), ni.space, R);
    // A block without locations still gets its empty dataset, but there is nothing to write and
    // the memory dataspace is not made.
    if (L > 0) {
        ni.mem_space = HDFIO::make_space({L}, R, "Node Indices");
        HDFIO::write(ni.dataset, H5T_NATIVE_INT32, ni.mem_space, ni.space, k.loc.data(), R);
    }
    const hid_t type = HDFIO::make_string_type(LOCATION_TEXT, R);
    const hid_t space = HDFIO::make_space({L}, R, "Number River Reach Station");
    const hid_t set =
        HDFIO::make_dataset(ids.nodes_xs_group, "Number River Reach Station", type, space, R);
    HDFIO::TextPack texts(LOCATION_TEXT, L);
    std::string line;
    for (int i = 1; i <= k.n_loc; ++i) {
        const NodeRecord& n = MOD_DATA.NODE(k.loc(i));
        line.clear();
        // The label starts with the position i in the block, not with the node number k.loc(i).
        // Position 7 gives "    7", followed by river, reach and station with one blank between
        // them.
        append_i5(line, i);
        line += ' ';
        line += n.river.view();
        line += ' ';
        line += n.reach_name.view();
        line += ' ';
        line += n.station.view();
        texts.add(line);
    }
    // H5S_ALL on both sides means the whole dataset, so the buffer has to hold exactly L texts of
    // LOCATION_TEXT bytes.
    if (L > 0) HDFIO::write(set, type, H5S_ALL, H5S_ALL, texts.buffer().data(), R);
}

void HDF_OPEN_SN(HdfHeader& header, HdfBlock& k, int b, const Mat2<Text<32>>& sn_names,
                 const Mat2<Text<32>>& seg_names) {
    constexpr std::string_view R = "HDF_OPEN_SN";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    const bool post = MOD_HDF.run.post_process;
    // A post-processing run differs only in the group names. The ids go to the same fields, so the
    // code that uses them need not tell the two cases apart.
    ids.steady_group = HDFIO::make_group(ids.block_group, post ? "Post Process" : "Steady", R);
    ids.profiles_group =
        HDFIO::make_group(ids.steady_group, post ? "Post Process Profiles" : "Steady Profiles", R);
    ids.profiles_xs_group = HDFIO::make_group(ids.profiles_group, "Cross Sections", R);
    // The segment dataset is tied to the section values: with sn_values_on off, seg_on opens
    // nothing.
    if (bool(k.sn_values_on)) {
        HDF_OPEN_SN_REAL(k, ids.profiles_xs_group, k.n_sn_var, k.sn_var, k.sn_n_loc, ids.sn,
                         sn_names, "Profiles", header.n_loc, header.n_sn_var, "HDF_OPEN_SN_REAL");
        if (bool(k.seg_on)) HDF_OPEN_SN_REAL_NODE_SEG(header, k, b, seg_names);
    }
    if (bool(k.sn_struct_on)) {
        // The structure openers take their parent from this field rather than from an argument, so
        // it has to be set before HDF_OPEN_IB. HDF_OPEN_UN points it at the time series group in
        // the same way.
        ids.struct_parent = ids.profiles_group;
        HDF_OPEN_IB(header, k, b);
    }
}

// Opens a "Cross Section Variables" dataset of shape [rows, locations, variables]. It serves the
// steady values, the unsteady values and the sections of each bridge, which differ in parent,
// variable list, label source and the name of the first axis.
void HDF_OPEN_SN_REAL(HdfBlock& k, hid_t parent, int nv, const Fix1<std::int32_t, 40>& variables,
                      int nl, HdfSeries& s, const Mat2<Text<32>>& names,
                      std::string_view first_dimension, int buffer_locations, int buffer_variables,
                      std::string_view R) {
    const hsize_t T = rows_of(k), L = hsize_t(std::max(nl, 0)), V = hsize_t(std::max(nv, 0));
    const std::string where = HDFIO::child_path(parent, SECTION_VARIABLES);
    s.rank = 3;
    // The dims array has four places; only the first `rank` of them count, and the last is zero
    // filler here.
    s.dims = {T, L, V, 0};
    s.space = HDFIO::make_row_space({T, L, V}, R, where);
    s.dataset = HDFIO::make_dataset(parent, SECTION_VARIABLES, real4(), s.space, R);
    // The value buffer holds a column of variables per location; the written part is its first
    // nl columns and nv rows.
    const hsize_t ML = hsize_t(std::max(buffer_locations, nl));
    // Taking the larger number keeps the selection below within the memory extent, as HDF5
    // requires.
    const hsize_t MV = hsize_t(std::max(buffer_variables, nv));
    // The memory space describes the whole buffer, not just the part written, because its second
    // extent is the step from one location to the next. With a buffer of 100 locations by 30
    // variables and a block of 10 by 4, the space is {100, 30} and the selection {10, 4}: 40
    // values, one file row. Location 2 starts at value 30, where a space of {10, 4} would look at
    // value 4.
    s.mem_space = HDFIO::make_space({ML, MV}, R, where);
    HDFIO::select(s.mem_space, {0, 0}, {L, V}, R, where);
    HDFIO::string_attribute(s.dataset, DIMENSION, {3}, NAME_TEXT,
                            {std::string(first_dimension), "Cross Sections", "Variables"}, R);
    std::vector<int> entries;
    for (int j = 1; j <= nv && j <= 40; ++j) entries.push_back(variables(j));
    HDFIO::string_attribute(s.dataset, VARIABLES, {V, 2}, NAME_TEXT, pairs(names, entries), R, &s);
}

void HDF_OPEN_SN_REAL_NODE_SEG(HdfHeader& header, HdfBlock& k, int b,
                               const Mat2<Text<32>>& seg_names) {
    constexpr std::string_view R = "HDF_OPEN_SN_REAL_NODE_SEG";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    HdfSeries& s = ids.seg;
    const hsize_t T = rows_of(k), S = hsize_t(std::max(k.n_seg, 0)),
                  V = hsize_t(std::max(header.n_seg_var, 0));
    const std::string where = HDFIO::child_path(ids.profiles_xs_group, "Segment Variables");
    s.rank = 3;
    s.dims = {T, S, V, 0};
    s.space = HDFIO::make_row_space({T, S, V}, R, where);
    s.dataset =
        HDFIO::make_dataset(ids.profiles_xs_group, "Segment Variables", real4(), s.space, R);
    // The memory space has no padding and no partial selection, unlike that of the section values,
    // so a row has to come from a buffer packed as exactly S segments by V variables.
    s.mem_space = HDFIO::make_space({S, V}, R, where);
    std::vector<int> all;
    // Segments have no variable list per block: every entry from 1 to V is labelled in table
    // order.
    for (int j = 1; j <= int(V); ++j) all.push_back(j);
    HDFIO::string_attribute(s.dataset, "Variable_Unit", {V, 2}, NAME_TEXT, pairs(seg_names, all), R,
                            &s);
}

void HDF_OPEN_UN(HdfHeader& header, HdfBlock& k, int b, const Mat2<Text<32>>& un_names) {
    constexpr std::string_view R = "HDF_OPEN_UN";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.unsteady_group = HDFIO::make_group(ids.block_group, "Unsteady", R);
    ids.series_group = HDFIO::make_group(ids.unsteady_group, "Unsteady Time Series", R);
    if (bool(k.un_values_on)) HDF_OPEN_UN_REAL(header, k, b, un_names);
    if (bool(k.non_time_on)) HDF_OPEN_UN_NON_TIME(k, b);
    if (bool(k.un_struct_on)) {
        // Sets the parent for the structure openers, as the steady opener does, so that structure
        // series lie beside the unsteady section series.
        ids.struct_parent = ids.series_group;
        HDF_OPEN_IB(header, k, b);
    }
    if (bool(k.rules_on)) {
        ids.rule_parent = ids.series_group;
        HDF_OPEN_RULES(k, b);
    }
}

void HDF_OPEN_UN_REAL(HdfHeader& header, HdfBlock& k, int b, const Mat2<Text<32>>& un_names) {
    constexpr std::string_view R = "HDF_OPEN_UN_REAL";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.series_xs_group = HDFIO::make_group(ids.series_group, "Cross Sections", R);
    // The shared opener takes a list of 40 variables, but an unsteady block supplies two at most.
    // The places left at zero are not read, because the count passed on is limited to 2: n_un_var
    // = 5 still opens two columns.
    Fix1<std::int32_t, 40> variables{};
    for (int j = 1; j <= 2; ++j) variables(j) = k.un_var(j);
    HDF_OPEN_SN_REAL(k, ids.series_xs_group, std::min(k.n_un_var, 2), variables, k.n_loc, ids.un,
                     un_names, "Time", header.n_loc, header.n_un_var, R);
}

void HDF_OPEN_UN_NON_TIME(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_UN_NON_TIME";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.summary_group = HDFIO::make_group(ids.unsteady_group, "Summary Output", R);
    ids.summary_xs_group = HDFIO::make_group(ids.summary_group, "Cross Sections", R);
    if (bool(k.maxmin_on)) HDF_OPEN_UN_NT_MAX_MIN(k, b);
}

// A summary has no time axis, so its shape is fixed at opening: locations, then four kinds of
// extreme, then stage, flow and time.
void HDF_OPEN_UN_NT_MAX_MIN(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_UN_NT_MAX_MIN";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    HdfSeries& s = ids.max_min;
    const hsize_t L = hsize_t(std::max(k.n_loc, 0));
    const std::string where = HDFIO::child_path(ids.summary_xs_group, "Maximum and Minimum");
    s.rank = 3;
    s.dims = {L, 4, 3, 0};
    s.space = HDFIO::make_space({L, 4, 3}, R, where);
    s.dataset =
        HDFIO::make_dataset(ids.summary_xs_group, "Maximum and Minimum", real4(), s.space, R);
    // A write through this space moves one value per location, for example the maximum stage of
    // all of them. The whole table therefore takes several writes, each selecting its own kind and
    // variable in the file.
    s.mem_space = HDFIO::make_space({L}, R, where);
    HDFIO::string_attribute(s.dataset, DIMENSION, {3}, NAME_TEXT,
                            {"Cross Sections", "Type of Value", "Variables"}, R);
    HDFIO::string_attribute(s.dataset, "Type of Value", {4}, NAME_TEXT,
                            {"Maximum Stage", "Minimum Stage", "Maximum Flow", "Minimum Flow"}, R);
    HDFIO::string_attribute(s.dataset, VARIABLES, {3, 2}, NAME_TEXT,
                            {"Stage", "Feet", "Flow", "CFS", "Time", "Hours"}, R, &s);
}

void HDF_OPEN_TIME(HdfHeader& header, HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_TIME";
    ModHdf& m = MOD_HDF;
    HdfBlockIds& ids = m.ob(b);
    HdfSeries& s = ids.time;
    const hsize_t T = rows_of(k);
    s.rank = 1;
    s.dims[0] = T;
    if (!m.run.unsteady_run) {
        // The profile names are the time axis of a steady block; a block without a profiles
        // group keeps them in its own group.
        const hid_t parent = ids.profiles_group > 0 ? ids.profiles_group : ids.block_group;
        const char* name = m.run.post_process ? "Profile Dates" : "Profile Names";
        const hid_t type = HDFIO::make_string_type(PROFILE_TEXT, R);
        s.space = HDFIO::make_space({T}, R, HDFIO::child_path(parent, name));
        s.dataset = HDFIO::make_dataset(parent, name, type, s.space, R);
        std::vector<std::string> names;
        // Rows beyond the known profiles get empty names, so the packed buffer always has T texts
        // as the write expects. With T = 5 and 3 profiles, the last two are empty.
        for (hsize_t i = 1; i <= T; ++i)
            names.push_back(long(i) <= MOD_PROFILE.name.size() ? MOD_PROFILE.name(long(i)).str()
                                                               : std::string());
        if (T > 0) {
            const std::string buffer = HDFIO::pack_texts(names, PROFILE_TEXT);
            HDFIO::write(s.dataset, type, H5S_ALL, H5S_ALL, buffer.data(), R);
        }
        // A steady block is finished here: its axis is already complete, so it gets no step
        // counter, no date stamp and no reset of the row state below.
        return;
    }
    const hid_t parent = ids.series_group > 0 ? ids.series_group : ids.block_group;
    s.space = HDFIO::make_row_space({T}, R, HDFIO::child_path(parent, "Time"));
    s.dataset = HDFIO::make_dataset(parent, "Time", real8(), s.space, R);
    // The block's datasets of rows grow with the time rows (unsteady runs).
    ids.grows = H5Sget_simple_extent_ndims(s.space) == 1 && [&] {
        // The extent query stores one number per dimension. It is reached only after the rank has
        // been found to be 1, so single variables are enough to receive the answer.
        hsize_t d = 0, max_d = 0;
        H5Sget_simple_extent_dims(s.space, &d, &max_d);
        return max_d == H5S_UNLIMITED;
    }();
    if (bool(header.date_stamp)) {
        // The length is kept with the type because the text written later has to match the type's
        // size. The stamp shares the dataspace of "Time", so both start with the same number of
        // rows.
        ids.stamp_length = bool(header.date_stamp_num) ? 30 : 19;
        ids.stamp_type = HDFIO::make_string_type(std::size_t(ids.stamp_length), R);
        ids.stamp = HDFIO::make_dataset(parent, "Time Date Stamp", ids.stamp_type, s.space, R);
    }
    HDFIO::string_attribute(s.dataset, DIMENSION, {1}, NAME_TEXT, {"Variables"}, R);
    // The row state starts afresh together with the new dataset and agrees with the step
    // attribute, which is also created as 0.
    k.rows_written = 0;
    k.last_time = -UNSET_8;
    HDFIO::string_attribute(s.dataset, VARIABLES, {2}, NAME_TEXT, {"Time", "Hours"}, R, &s);
    // T is only the capacity, so the number of rows really filled has to be recorded separately.
    // The attribute id is kept so that the count can be updated as rows are added.
    ids.steps_attr =
        HDFIO::int_attribute(s.dataset, "Number of actual Time Steps", 0, ids.steps_space, R);
}

void HDF_OPEN_TYPE(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_TYPE";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    HdfSeries& s = ids.type;
    const hsize_t T = rows_of(k), L = hsize_t(std::max(k.n_loc, 0));
    const std::string where = HDFIO::child_path(ids.block_group, "Derived Type");
    s.rank = 2;
    s.dims = {T, L, 0, 0};
    s.space = HDFIO::make_row_space({T, L}, R, where);
    // An opaque type makes HDF5 store the bytes as they are, with no conversion between machines
    // and no field names. A reader needs the same XS_WORK layout to make sense of them.
    ids.type_type =
        HDFIO::keep(HDFIO::check_id(H5Tcreate(H5T_OPAQUE, hdf_derived_type_size()), R, where));
    s.dataset = HDFIO::make_dataset(ids.block_group, "Derived Type", ids.type_type, s.space, R);
    // Memory holds one record, so a write covers one location at one time and a full row takes L
    // writes.
    s.mem_space = HDFIO::make_space({1}, R, where);
    HDFIO::select(s.mem_space, {0}, {1}, R, where);
}

// Structures.

void HDF_OPEN_IB(HdfHeader& header, HdfBlock& k, int b) {
    // Needs ids.struct_parent to be set, since all four openers hang their group on it. The kinds
    // do not depend on one another.
    if (bool(k.br_on)) HDF_OPEN_BR_A(header, k, b);
    if (bool(k.store_on)) HDF_OPEN_STORE(k, b);
    if (bool(k.lat_on)) HDF_OPEN_LAT_A(k, b);
    if (bool(k.inline_on)) HDF_OPEN_I_WEIR_A(k, b);
}

void HDF_OPEN_BR_A(HdfHeader& header, HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_BR_A";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.br_group = HDFIO::make_group(ids.struct_parent, "Bridges", R);
    // The id records are sized before HDF_OPEN_BR refers to them. They are indexed by the position
    // i in the block's list, while the model record is found through the number stored there; the
    // other structure kinds work alike.
    MOD_HDF_OB_BR_HDF_INIT(b, k.br_list.size());
    for (int i = 1; i <= k.br_list.size(); ++i) {
        const BrRecord& br = MOD_DATA.BR_DATA(k.br_list(i));
        HDF_OPEN_BR(header, k, b, br.W(BR::W_NODE), i);
    }
}

void HDF_OPEN_BR(HdfHeader& header, HdfBlock& k, int b, int node, int i) {
    constexpr std::string_view R = "HDF_OPEN_BR";
    HdfBridgeIds& ids = MOD_HDF.ob(b).br(i);
    ids.group = HDFIO::make_group(MOD_HDF.ob(b).br_group, hdf_structure_name(node), R);
    ids.n_var = 3;
    const hsize_t T = rows_of(k);
    series(ids.vars, ids.group, "Bridge Variables", {T, 3}, {3},
           {"Total Flow", "CFS", "Bridge Flow", "CFS", "Weir Flow", "CFS"}, R);
    // The sections and variables of this bridge come from its own output entry, which must be
    // filled before the tree is opened. The buffer sizes passed on are still those of the header,
    // because they set the step through memory.
    const HdfStructOut& o = k.br_out(i);
    HDF_OPEN_SN_REAL(k, ids.group, o.n_var, o.var, o.n_loc, ids.xs, MOD_HDF_OUTPUT.sn_names,
                     "Profiles", header.n_loc, header.n_sn_var, R);
    HDFIO::string_attribute(ids.xs.dataset, "Cross Section", {8}, NAME_TEXT,
                            {"Downstream Outside", "Downstream Inside", "Upstream Inside",
                             "Upstream Outside", "Downstream Bridge Opening",
                             "Upstream Bridge Opening", "Downstream Above Road",
                             "Upstream Above Road"},
                            R);
}

void HDF_OPEN_STORE(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_STORE";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.store_group = HDFIO::make_group(ids.struct_parent, "Storage Areas", R);
    MOD_HDF_OB_STORE_HDF_INIT(b, k.store_list.size());
    // The order matters: the short form uses the start of this list. With nsv = 2 the first four
    // texts are taken, stage and net inflow with their units; with nsv = 6 all twelve.
    const std::vector<std::string> all = {"Stage",        "feet", "Net Inflow",    "CFS",
                                          "Total Inflow", "CFS",  "Total Outflow", "CFS",
                                          "Surface Area", "acre", "Volume",        "acre-ft"};
    const hsize_t T = rows_of(k);
    for (int i = 1; i <= k.store_list.size(); ++i) {
        const StoRecord& sa = MOD_DATA.STO_DATA(k.store_list(i));
        HdfStoreIds& s = ids.store(i);
        s.group = HDFIO::make_group(ids.store_group, sa.name.view(), R);
        const int nsv = bool(k.store_opt(1)) ? 6 : 2;
        // One number for the whole block. It can be set on every pass because the option does not
        // vary between storage areas.
        ids.n_store_var = nsv;
        series(s.vars, s.group, "Storage Area Variables", {T, hsize_t(nsv)}, {hsize_t(nsv)},
               std::vector<std::string>(all.begin(), all.begin() + 2 * nsv), R);
        // Set to zero first, so that an area whose connectors are not asked for reports none.
        s.n_conn = 0;
        if (bool(k.store_opt(2))) {
            // Limited to the connectors the record can hold. The same number sets the loop, the
            // dataset's columns and the labels, so the three cannot drift apart.
            const int nc = std::clamp<int>(sa.NCON, 0, NCON_STORE_MAX);
            s.n_conn = nc;
            std::vector<std::string> conn;
            for (int c = 1; c <= nc; ++c) {
                conn.push_back("Flow from " + std::string(sa.CON(c).label.trimmed()));
                conn.push_back("CFS");
            }
            series(s.conn, s.group, "Connectors to Storage Area", {T, hsize_t(nc)}, {hsize_t(nc)},
                   conn, R);
        }
    }
}

void HDF_OPEN_LAT_A(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_LAT_A";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.lat_group = HDFIO::make_group(ids.struct_parent, "Lateral Structures", R);
    MOD_HDF_OB_LAT_HDF_INIT(b, k.lat_list.size());
    for (int i = 1; i <= k.lat_list.size(); ++i) {
        const LwRecord& w = MOD_DATA.LW_DATA(k.lat_list(i));
        HDF_OPEN_LAT(k, b, w.F.node, w, i);
    }
}

void HDF_OPEN_LAT(HdfBlock& k, int b, int node, const LwRecord& w, int i) {
    constexpr std::string_view R = "HDF_OPEN_LAT";
    HdfLateralIds& s = MOD_HDF.ob(b).lat(i);
    // Gate detail needs both gates in the structure and the block's option. Otherwise the count is
    // zero and no gate ids are set up; culverts follow the same pattern.
    s.gate_on = HDF_STRUCT::lateral_gates(w) && bool(k.lat_opt(2));
    s.n_gate = s.gate_on ? std::clamp<int>(w.F.n_gate, 0, GATE_GROUPS_MAX) : 0;
    MOD_HDF_OB_LAT_GATE_HDF_INIT(b, i, s.n_gate);
    s.culvert_on = HDF_STRUCT::lateral_culverts(w) && bool(k.lat_opt(3));
    s.n_culvert = s.culvert_on ? HDF_STRUCT::lateral_culvert_count(w) : 0;
    MOD_HDF_OB_LAT_CUV_HDF_INIT(b, i, s.n_culvert);
    s.group = HDFIO::make_group(MOD_HDF.ob(b).lat_group, hdf_structure_name(node), R);
    const hsize_t T = rows_of(k);
    // The total gate and culvert columns depend on the structure alone. With gates present but
    // their option off, "Total Gate Flow" is still a column although there is no "Gate Groups"
    // group.
    const std::vector<std::string> vars =
        HDF_STRUCT::lateral_variables(w, bool(k.lat_opt(1)), true);
    s.n_var = int(vars.size() / 2);
    series(s.vars, s.group, "Lateral Structure Variables", {T, hsize_t(s.n_var)},
           {hsize_t(s.n_var)}, vars, R);
    if (s.gate_on) {
        s.gate_group = HDFIO::make_group(s.group, "Gate Groups", R);
        for (int g = 1; g <= s.n_gate; ++g)
            series(s.gate(g), s.gate_group, w.F.gate(g).name.view(), {T, 2}, {2}, gate_pairs(), R);
    }
    if (s.culvert_on) {
        s.culvert_group = HDFIO::make_group(s.group, "Culvert Groups", R);
        for (int c = 1; c <= s.n_culvert; ++c)
            series(s.culvert(c), s.culvert_group, w.F.culvert(c).F.name.view(), {T, 1}, {1},
                   {"Culvert Flow", "CFS"}, R);
    }
    s.breach_on = false;
    // Breaching has no option in the block: a structure with its breach switched on always gets
    // the dataset.
    if (bool(w.F.breach.on)) {
        s.breach_on = true;
        series(s.breach, s.group, "Levee Breaching", {T, 7}, {7}, breach_pairs(), R);
    }
    if (bool(k.lat_opt(4))) {
        std::vector<std::string> names;
        for (int j = 1; j <= HDF_STRUCT::lateral_hw_count(w); ++j)
            names.push_back(
                "Flow from RS " +
                std::string(MOD_DATA.NODE(HDF_STRUCT::lateral_hw_node(w, j)).station.trimmed()));
        // Headwater sections come first and tailwater sections follow only if they are tracked, so
        // the position along this axis depends on the structure. Three headwater and two tracked
        // tailwater sections give positions 1 to 3 and 4 to 5.
        if (HDF_STRUCT::lateral_tw_tracked(w))
            for (int j = 1; j <= HDF_STRUCT::lateral_tw_count(w); ++j)
                names.push_back(
                    "Flow to RS " +
                    std::string(
                        MOD_DATA.NODE(HDF_STRUCT::lateral_tw_node(w, j)).station.trimmed()));
        // The count is taken from the labels themselves, so the dataset's second extent and the
        // length of the label attribute agree: five labels make a shape of {T, 5, 2}.
        s.n_xs = int(names.size());
        const hsize_t nx = hsize_t(s.n_xs);
        series(s.per_xs, s.group, "Hydraulics per Cross Section", {T, nx, 2}, {nx, 2},
               {"Flow", "CFS", "Stage", "Feet"}, R);
        // The dataset carries two attributes, but a series record has room for the ids of one. A
        // temporary record catches those of the second; passing s.per_xs again would overwrite the
        // ids of its "Variable_Unit" attribute.
        HdfSeries attr;
        HDFIO::string_attribute(s.per_xs.dataset, "Cross Sections", {nx}, NAME_TEXT, names, R,
                                &attr);
        s.xs_attr = attr.attr;
        s.xs_attr_space = attr.attr_space;
        s.xs_attr_type = attr.attr_type;
    }
}

void HDF_OPEN_I_WEIR_A(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_I_WEIR_A";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.inline_group = HDFIO::make_group(ids.struct_parent, "Inline Structures", R);
    MOD_HDF_OB_I_WEIR_HDF_INIT(b, k.inline_list.size());
    for (int i = 1; i <= k.inline_list.size(); ++i) {
        const IwRecord& w = MOD_DATA.IW_DATA(k.inline_list(i));
        HDF_OPEN_I_WEIR(k, b, w.F.node, w, i);
    }
}

void HDF_OPEN_I_WEIR(HdfBlock& k, int b, int node, const IwRecord& w, int i) {
    constexpr std::string_view R = "HDF_OPEN_I_WEIR";
    HdfInlineIds& s = MOD_HDF.ob(b).inl(i);
    const bool gates = HDF_STRUCT::inline_gates(w);
    s.gate_on = gates && bool(k.inline_opt);
    s.n_gate = s.gate_on ? std::clamp<int>(w.F.n_gate, 0, GATE_GROUPS_MAX) : 0;
    MOD_HDF_OB_I_WEIR_GATE_HDF_INIT(b, i, s.n_gate);
    // Hydraulic connections solved as inline structures go by their node's name.
    const NodeRecord& n = MOD_DATA.NODE(node);
    const std::string name =
        n.type == NT::INLINE ? hdf_structure_name(node) : std::string(n.node_name.view());
    s.group = HDFIO::make_group(MOD_HDF.ob(b).inline_group, name, R);
    const hsize_t T = rows_of(k);
    // The fifth column depends on the structure having gates, not on gate_on, and the label list
    // below is extended under the same condition. The two must stay in step, because n_var sets
    // the width of the dataset and of a row in memory.
    s.n_var = gates ? 5 : 4;
    std::vector<std::string> vars = {"Total Flow", "CFS",  "Stage-HW",  "Feet",
                                     "Stage-TW",   "Feet", "Weir Flow", "CFS"};
    if (gates) {
        vars.push_back("Total Gate Flow");
        vars.push_back("CFS");
    }
    series(s.vars, s.group, "Inline Structure Variables", {T, hsize_t(s.n_var)}, {hsize_t(s.n_var)},
           vars, R);
    // Only the detail per gate group depends on the block's option; gate_on and n_gate were
    // settled before the group was made.
    if (s.gate_on) {
        s.gate_group = HDFIO::make_group(s.group, "Gate Groups", R);
        for (int g = 1; g <= s.n_gate; ++g)
            series(s.gate(g), s.gate_group, w.F.gate(g).name.view(), {T, 2}, {2}, gate_pairs(), R);
    }
    s.breach_on = false;
    if (bool(w.F.breach.on)) {
        s.breach_on = true;
        series(s.breach, s.group, "Levee Breaching", {T, 7}, {7}, breach_pairs(), R);
    }
}

void HDF_OPEN_RULES(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_RULES";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.rule_group = HDFIO::make_group(ids.rule_parent, "Rule Sets", R);
    MOD_HDF_OB_RULE_SET_HDF_INIT(b, k.n_rule_set);
    for (int i = 1; i <= k.n_rule_set; ++i) {
        // The block stores the number of a rule set in the model. That set supplies the node that
        // names the group and the rule rows, while the row count comes from the block.
        const RuleSet& set = MOD_DATA.RULE_SET(k.rule_sets(i).number);
        HDF_OPEN_RULE_SET(k, b, set.set_int, k.rule_sets(i).rows, set.rows, i);
    }
}

void HDF_OPEN_RULE_SET(HdfBlock& k, int b, int node, int rows, const Vec1<RuleRow>& rule_rows,
                       int i) {
    constexpr std::string_view R = "HDF_OPEN_RULE_SET";
    // Longer than NAME_TEXT because of the sentences used as labels: the longest one below has
    // exactly 64 characters.
    constexpr std::size_t RULE_TEXT = 64;
    HdfRuleSetIds& s = MOD_HDF.ob(b).rule(i);
    s.group = HDFIO::make_group(MOD_HDF.ob(b).rule_group, hdf_structure_name(node), R);
    // The block's row count is limited to the rows the model has, so that every r in the loop
    // below is a valid index.
    const int nr = std::clamp<int>(rows, 0, rule_rows.size());
    s.n_row = nr;
    const hsize_t T = rows_of(k);
    HdfSeries& o = s.ops;
    const std::string where = HDFIO::child_path(s.group, "Rule Operations");
    o.rank = 3;
    o.dims = {T, hsize_t(nr), 7, 0};
    o.space = HDFIO::make_row_space({T, hsize_t(nr), 7}, R, where);
    o.dataset = HDFIO::make_dataset(s.group, "Rule Operations", real4(), o.space, R);
    // One write covers all rules of the set at one time, seven values for each, in the order of
    // the labels below.
    o.mem_space = HDFIO::make_space({hsize_t(nr), 7}, R, where);
    HDFIO::string_attribute(o.dataset, DIMENSION, {3}, NAME_TEXT,
                            {"Time", "Rule Operations", "Rule Output Variables"}, R);
    HDFIO::string_attribute(
        o.dataset, "Rule Output Variables", {7, 2}, RULE_TEXT,
        {"Rule Operation Value", "Real Value of Rule, or for Logical Rules, 1 = True, -1 = False",
         "Did Rule execute this time step?", "1 = Yes, -1 = No",
         "Was this Rule Operation Value changed by another Rule Operation?",
         "Positive = Yes (= Row pointer of rule causing change), -1 = No",
         "Value, if any, of Expression 1", "", "Value, if any, of Expression 2", "",
         "Value, if any, of Expression 3", "", "Value, if any, of Expression 4", ""},
        R, &o);
    std::vector<std::string> texts;
    for (int r = 1; r <= nr; ++r) {
        const RuleRow& row = rule_rows(r);
        std::string d = "Row# " + std::string(row.label.trimmed());
        // The first case that fits decides the text: a comparison is a test, copy_to = 0 shows the
        // row's own name, and a valid copy_to names the row it points at. With label 4, copy_to =
        // 2 and "Gate" as the name of row 2, the text is "Row# 4 Set Gate". A copy_to outside the
        // rows leaves just the row label.
        if (bool(row.kind_comparison))
            d += " If/Then Test";
        else if (row.copy_to == 0)
            d += " " + std::string(row.name.trimmed());
        else if (row.copy_to >= 1 && row.copy_to <= rule_rows.size())
            d += " Set " + std::string(rule_rows(row.copy_to).name.trimmed());
        texts.push_back(d);
    }
    const hid_t type = HDFIO::make_string_type(RULE_TEXT, R);
    const hid_t space = HDFIO::make_space({hsize_t(nr)}, R, "Rule Descriptions");
    const hid_t set = HDFIO::make_dataset(s.group, "Rule Descriptions", type, space, R);
    if (nr > 0) {
        const std::string buffer = HDFIO::pack_texts(texts, RULE_TEXT);
        HDFIO::write(set, type, H5S_ALL, H5S_ALL, buffer.data(), R);
    }
}

// Sediment.

void HDF_OPEN_SED(HdfHeader& header, HdfBlock& k, int b, const Mat2<Text<32>>& sed_names,
                  const Mat2<Text<32>>& gr_names) {
    HdfBlockIds& ids = MOD_HDF.ob(b);
    // The sediment group is made even if none of the three parts below is switched on; each of
    // them needs it as parent.
    ids.sed_group = HDFIO::make_group(ids.block_group, "Sediment", "HDF_OPEN_SED");
    if (bool(k.sed_values_on)) HDF_OPEN_SED_REAL(header, k, b, sed_names);
    if (bool(k.gr_on)) HDF_OPEN_SED_GR(header, k, b, gr_names);
    if (bool(k.se_on)) HDF_OPEN_SED_SE(k, b);
}

void HDF_OPEN_SED_REAL(HdfHeader& header, HdfBlock& k, int b, const Mat2<Text<32>>& sed_names) {
    constexpr std::string_view R = "HDF_OPEN_SED_REAL";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    HdfSeries& s = ids.sed;
    const hsize_t T = rows_of(k), NL = hsize_t(std::max(k.sed_n_loc, 0)),
                  NV = hsize_t(std::clamp(k.n_sed_var, 0, 40));
    const std::string where = HDFIO::child_path(ids.sed_group, "Sediment Real");
    s.rank = 3;
    s.dims = {T, NL, NV, 0};
    s.space = HDFIO::make_space({T, NL, NV}, R, where);
    s.dataset = HDFIO::make_dataset(ids.sed_group, "Sediment Real", real4(), s.space, R);
    // The second extent is the header's variable count, because that is the step between locations
    // in the buffer, even if the block writes fewer. With 12 variables in the buffer and 3 in the
    // block, each location gives 3 values and skips 9.
    s.mem_space =
        HDFIO::make_space({NL, hsize_t(std::max<int>(header.n_sed_var, int(NV)))}, R, where);
    HDFIO::select(s.mem_space, {0, 0}, {NL, NV}, R, where);
    std::vector<int> entries;
    for (hsize_t j = 1; j <= NV; ++j) entries.push_back(k.sed_var(long(j)));
    HDFIO::string_attribute(s.dataset, VARIABLE_UNIT, {NV, 2}, NAME_TEXT, pairs(sed_names, entries),
                            R, &s);
}

void HDF_OPEN_SED_GR(HdfHeader& header, HdfBlock& k, int b, const Mat2<Text<32>>& gr_names) {
    constexpr std::string_view R = "HDF_OPEN_SED_GR";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    HdfSeries& s = ids.gr;
    const hsize_t T = rows_of(k), NC = hsize_t(std::max(k.n_grain, 0)),
                  NGV = hsize_t(std::clamp(k.n_gr_var, 0, 5)),
                  NGL = hsize_t(std::max(k.n_gr_loc, 0));
    const std::string where = HDFIO::child_path(ids.sed_group, "Sediment Class");
    s.rank = 4;
    s.dims = {T, NGL, NGV, NC};
    s.space = HDFIO::make_space({T, NGL, NGV, NC}, R, where);
    s.dataset = HDFIO::make_dataset(ids.sed_group, "Sediment Class", real4(), s.space, R);
    // As with the sediment values, the inner extents follow the buffer and the selection cuts out
    // the block's part, now with grain class varying fastest. In a buffer of 5 variables by 20
    // classes, the second variable of the second location starts at value (1 * 5 + 1) * 20 = 120.
    s.mem_space = HDFIO::make_space({NGL, hsize_t(std::max<int>(header.n_gr_var, int(NGV))),
                                     hsize_t(std::max<int>(header.n_grain, int(NC)))},
                                    R, where);
    HDFIO::select(s.mem_space, {0, 0, 0}, {NGL, NGV, NC}, R, where);
    std::vector<std::string> texts;
    for (hsize_t j = 1; j <= NGV; ++j) {
        const int e = k.gr_var(long(j));
        // Entry 0 is valid here, unlike in `pairs`, where the entries start at 1.
        const bool in = e >= 0 && e <= gr_names.ubound2();
        texts.push_back(in ? gr_names(1, e).str() : std::string());
        texts.push_back(in ? gr_names(2, e).str() : std::string());
    }
    // The last pair describes the class axis instead of a variable, which is why the attribute has
    // NGV + 1 rows; its empty partner keeps the texts in pairs. Two variables give six texts in a
    // {3, 2} attribute. "(I2)" pads to two columns, so classes 1 to 20 read " 1 to 20".
    texts.push_back("Grain Class Size " + rt::format("(I2)", k.first_class) + " to " +
                    rt::format("(I2)", k.last_class));
    texts.push_back("");
    HDFIO::string_attribute(s.dataset, "Grain Class Variable_Unit", {NGV + 1, 2}, NAME_TEXT, texts,
                            R, &s);
}

void HDF_OPEN_SED_SE(HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_OPEN_SED_SE";
    HdfBlockIds& ids = MOD_HDF.ob(b);
    ids.se_group = HDFIO::make_group(ids.sed_group, "Station Elevation", R);
    MOD_HDF_OB_SED_SE_HDF_INIT(b, k.n_loc);
    const hsize_t T = rows_of(k);
    XS_WORK xs{};
    // Each section gets its own dataset because the number of points differs between sections,
    // which one common array could not show. The work record `xs` is loaded anew on each pass.
    for (int i = 1; i <= k.n_loc; ++i) {
        const NodeRecord& n = MOD_DATA.NODE(k.loc(i));
        const std::string name = n.river.str() + n.reach_name.str() + n.station.str();
        MD_XS_I(k.loc(i), xs);
        HdfStationElev& e = ids.se(i);
        // The points are capped at 750 and one more row is added: 40 points give 41 rows, 900 give
        // 751.
        e.n_point = std::min<int>(xs.PS(0).N, 750) + 1;
        const hsize_t np = hsize_t(e.n_point);
        e.dims = {T, np, 2};
        const std::string where = HDFIO::child_path(ids.se_group, name);
        // Rows and points may both grow later, and only the pair of values per point is fixed.
        // HDF5 allows unlimited extents only with chunked storage, hence the creation property
        // list.
        const hsize_t max_dims[3] = {H5S_UNLIMITED, H5S_UNLIMITED, 2};
        e.space =
            HDFIO::keep(HDFIO::check_id(H5Screate_simple(3, e.dims.data(), max_dims), R, where));
        const hid_t dcpl = HDFIO::keep(HDFIO::check_id(H5Pcreate(H5P_DATASET_CREATE), R, where));
        // The chunk is the whole starting shape, so the dataset begins as a single chunk. HDF5
        // refuses a chunk extent of zero, so this opener needs a row capacity of at least 1.
        HDFIO::check(H5Pset_chunk(dcpl, 3, e.dims.data()), R, where);
        e.dataset = HDFIO::make_dataset(ids.se_group, name, real4(), e.space, R, dcpl);
        HDFIO::check(H5Dset_extent(e.dataset, e.dims.data()), R, where);
        // A write moves the points of one section at one time.
        e.mem_space = HDFIO::make_space({np, 2}, R, where);
    }
}
