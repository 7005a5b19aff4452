/*
 * Holds the identifiers of the open HDF5 results file and wraps the HDF5 calls that build, fill
 * and resize its objects. An identifier made here for the file passes through `check_id`, which
 * stops the run on a negative value, and then `keep`, which lists it in `MOD_HDF.kept` for a later
 * release. Datasets of rows take three steps: `make_row_space` decides from the run kind whether
 * the rows may grow, `make_dataset` reads that decision back from the dataspace and adds the
 * chunking, and `set_rows` changes the row count later. `MOD_HDF.run` must therefore be set before
 * the first of these dataspaces is made.
 */
#include "output/mod_hdf.hpp"

#include "output/hdf_file.hpp"

#include "runtime/module_store.hpp"
#include "shell/mod_writ.hpp"

#include <algorithm>

ModHdf MOD_HDF;

namespace {

// The innermost description of the library's error stack: the reason of the last failure.
herr_t innermost(unsigned, const H5E_error2_t* e, void* out) {
    if (e != nullptr && e->desc != nullptr && e->desc[0] != '\0')
        *static_cast<std::string*>(out) = e->desc;
    return 0;
}

// Reads the library's error stack and then empties it; the result is an empty string when no entry
// carries a description, and `fail` then leaves its "HDF5:" line out.
std::string library_reason() {
    std::string reason;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, innermost, &reason);
    H5Eclear2(H5E_DEFAULT);
    return reason;
}

template <class T> void fill_default(Vec1<T>& v, int n) {
    v.assign(std::max(n, 0), T{});
}

} // namespace

// Identifiers are released in reverse order of creation, and the list is emptied so that none is
// released from it twice. The record is replaced last, which also clears the file name and the run
// switches.
void mod_hdf_reset() {
    ModHdf& m = MOD_HDF;
    for (auto it = m.kept.rbegin(); it != m.kept.rend(); ++it) HDFIO::release(*it);
    m.kept.clear();
    give_up_hdf_output();
    m = ModHdf{};
}
namespace {
rt::ModuleReset registered{mod_hdf_reset};
}

// Records are allocated from the outside in: the blocks here, then the structures of a block, then
// the gates or culverts of a structure. Calling one of these again replaces its records by zeroed
// ones and loses whatever was allocated inside them; the identifiers they held stay in `kept`. A
// negative count gives an empty array.
void MOD_HDF_OB_HDF_INIT(int n) {
    fill_default(MOD_HDF.ob, n);
}
void MOD_HDF_OB_SED_SE_HDF_INIT(int b, int n) {
    fill_default(MOD_HDF.ob(b).se, n);
}
void MOD_HDF_OB_BR_HDF_INIT(int b, int n) {
    fill_default(MOD_HDF.ob(b).br, n);
}
void MOD_HDF_OB_STORE_HDF_INIT(int b, int n) {
    fill_default(MOD_HDF.ob(b).store, n);
}
void MOD_HDF_OB_LAT_HDF_INIT(int b, int n) {
    fill_default(MOD_HDF.ob(b).lat, n);
}
void MOD_HDF_OB_LAT_GATE_HDF_INIT(int b, int k, int n) {
    fill_default(MOD_HDF.ob(b).lat(k).gate, n);
}
void MOD_HDF_OB_LAT_CUV_HDF_INIT(int b, int k, int n) {
    fill_default(MOD_HDF.ob(b).lat(k).culvert, n);
}
void MOD_HDF_OB_I_WEIR_HDF_INIT(int b, int n) {
    fill_default(MOD_HDF.ob(b).inl, n);
}
void MOD_HDF_OB_I_WEIR_GATE_HDF_INIT(int b, int k, int n) {
    fill_default(MOD_HDF.ob(b).inl(k).gate, n);
}
void MOD_HDF_OB_RULE_SET_HDF_INIT(int b, int n) {
    fill_default(MOD_HDF.ob(b).rule, n);
}

void MOD_HDF_INIT() {
    ModHdf& m = MOD_HDF;
    const hsize_t one = 1, start = 0;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    if (space < 0 || H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &one, nullptr) < 0)
        mwr_fatal({"Error trying to use HDF output file: ", "File: " + m.file_name});
    m.shared_mem_space = HDFIO::keep(space);
}

namespace HDFIO {

// Three lines are always made, and the object and the library's reason add one each when they are
// not empty, so an object without a reason gives four. `MWR::line` counts from 1, hence the shift
// of the index.
void fail(std::string_view routine, std::string_view object) {
    const std::string reason = library_reason();
    std::vector<std::string> lines = {std::string(USE_ERROR), "Subroutine " + std::string(routine),
                                      "File: " + MOD_HDF.file_name};
    if (!object.empty()) lines.push_back("Object: " + std::string(object));
    if (!reason.empty()) lines.push_back("HDF5: " + reason);
    for (std::size_t i = 0; i < lines.size(); ++i) MWR::line(int(i) + 1) = lines[i];
    MWR_L_ALL(int(lines.size()));
}

// Cuts trailing characters up to and including the blank; "Flow  " becomes "Flow", and a text of
// blanks becomes empty. Leading blanks stay. The cast to unsigned keeps bytes above 127 from
// comparing as negative and being cut.
std::string name_of(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return std::string(text);
}

// The first call, without a buffer, only asks for the length. The buffer gets one character more
// for the terminating null, which the final resize drops. An identifier that is not positive, or
// has no name, gives an empty path.
std::string path_of(hid_t id) {
    if (id <= 0) return {};
    const ssize_t n = H5Iget_name(id, nullptr, 0);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    H5Iget_name(id, s.data(), s.size());
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// The slash is added only where the parent's path does not end in one: "/" and "Geometry" give
// "/Geometry", "/Header" and "Geometry" give "/Header/Geometry".
std::string child_path(hid_t parent, std::string_view name) {
    std::string p = path_of(parent);
    if (p.empty() || p.back() != '/') p += '/';
    return p + name_of(name);
}

// Returns the identifier unchanged, so that it can wrap a creating call; zero and negative values
// are not listed.
hid_t keep(hid_t id) {
    if (id > 0) MOD_HDF.kept.push_back(id);
    return id;
}

// H5Idec_ref works for every kind of identifier, so the caller need not know whether it holds a
// group, a dataspace or a type. The validity test passes over identifiers that were already
// released but are still listed in `kept`, as `set_rows` leaves them.
void release(hid_t id) {
    if (id > 0 && H5Iis_valid(id) > 0) H5Idec_ref(id);
}

hid_t check_id(hid_t id, std::string_view routine, std::string_view object) {
    if (id < 0) fail(routine, object);
    return id;
}

void check(herr_t status, std::string_view routine, std::string_view object) {
    if (status < 0) fail(routine, object);
}

hid_t make_group(hid_t parent, std::string_view name, std::string_view routine) {
    const std::string n = name_of(name);
    return keep(check_id(H5Gcreate2(parent, n.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                         routine, child_path(parent, n)));
}

// Without maximum dimensions the library takes the current ones as the maximum, so the shape
// cannot change later.
hid_t make_space(const std::vector<hsize_t>& dims, std::string_view routine,
                 std::string_view object) {
    return keep(
        check_id(H5Screate_simple(int(dims.size()), dims.data(), nullptr), routine, object));
}

hid_t make_row_space(const std::vector<hsize_t>& dims, std::string_view routine,
                     std::string_view object) {
    if (!MOD_HDF.run.unsteady_run || dims.empty()) return make_space(dims, routine, object);
    // A chunk cannot span a fixed dimension of size 0 (a rule set without rows, a block without
    // locations): such a dimension is left open too, so that the dataset's rows still follow
    // the rows written.
    std::vector<hsize_t> max_dims = dims;
    // In an unsteady run, {100, 50, 3} gets the maximum {unlimited, 50, 3}, and {100, 0, 3} gets
    // {unlimited, unlimited, 3}. The open first dimension is also the mark by which `growing`
    // recognizes such a dataspace.
    max_dims[0] = H5S_UNLIMITED;
    for (hsize_t& d : max_dims)
        if (d == 0) d = H5S_UNLIMITED;
    return keep(check_id(H5Screate_simple(int(dims.size()), dims.data(), max_dims.data()), routine,
                         object));
}

namespace {
// Rows per chunk of a growing dataset: about 256 KB of them, at least one.
constexpr hsize_t CHUNK_BYTES = 256 * 1024;

// Besides the answer it hands back the current dimensions, which `set_rows` and `make_dataset` go
// on to use. A scalar dataspace, or a failed rank query, returns false and leaves `dims` as it
// was.
bool growing(hid_t space, std::vector<hsize_t>& dims) {
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank < 1) return false;
    std::vector<hsize_t> max_dims(static_cast<std::size_t>(rank), 0);
    dims.resize(std::size_t(rank));
    H5Sget_simple_extent_dims(space, dims.data(), max_dims.data());
    return max_dims[0] == H5S_UNLIMITED;
}
} // namespace

// Does nothing for a dataset not created, one without dimensions, or one that already has this
// many rows. The last test trusts `s.dims[0]`, so that field must always agree with the extent in
// the file.
void set_rows(HdfSeries& s, hsize_t rows, std::string_view routine) {
    if (s.dataset <= 0 || s.rank < 1 || rows == s.dims[0]) return;
    std::vector<hsize_t> dims;
    if (!growing(s.space, dims)) return;
    const std::string where = path_of(s.dataset);
    dims[0] = rows;
    // Only the first dimension changes. Cutting rows discards their values; rows added read as the
    // fill value until they are written.
    check(H5Dset_extent(s.dataset, dims.data()), routine, where);
    // A dataspace taken earlier keeps the old extent, and selecting one of the new rows in it
    // would make the write fail, so it is fetched again. Code that uses the series must take
    // `s.space` afresh after this call.
    release(s.space);
    s.space = keep(check_id(H5Dget_space(s.dataset), routine, where));
    s.dims[0] = rows;
}

hid_t make_string_type(std::size_t n, std::string_view routine) {
    // The library's one-character blank-filled string type, made n characters long.
    const hid_t t = keep(check_id(H5Tcopy(H5T_FORTRAN_S1), routine, "string type"));
    // HDF5 refuses a string type of size 0, so the length is at least 1.
    check(H5Tset_size(t, std::max<std::size_t>(n, 1)), routine, "string type");
    return t;
}

hid_t make_dataset(hid_t parent, std::string_view name, hid_t type, hid_t space,
                   std::string_view routine, hid_t dcpl) {
    const std::string n = name_of(name);
    // A real value no writer wrote reads as the no-value, never as a zero nobody computed: rows
    // beyond the output times an unsteady block reached, and datasets of a structure whose
    // values no computation gives.
    const bool real = H5Tget_class(type) == H5T_FLOAT;
    std::vector<hsize_t> dims;
    // A caller's own creation properties keep their layout.
    const bool grows = dcpl == H5P_DEFAULT && MOD_HDF.run.unsteady_run && growing(space, dims);
    if (real || grows) {
        const std::string where = child_path(parent, n);
        // A property list passed in by the caller is not copied: the fill value below is set in
        // that list itself and also applies to later datasets made with it.
        if (dcpl == H5P_DEFAULT)
            dcpl = keep(check_id(H5Pcreate(H5P_DATASET_CREATE), routine, where));
        if (real) {
            // The same marker in both builds, in 4- and 8-byte datasets.
            check(H5Pset_fill_value(dcpl, H5T_NATIVE_DOUBLE, &UNSET_8), routine, where);
        }
        if (grows) {
            // Example: 4-byte values in dimensions {1000, 500, 4} make a row of 8000 bytes, and
            // 262144 / 8000 gives chunks of 32 rows, {32, 500, 4}. A row above 256 KB gives 0,
            // raised to 1, and a dataset of 10 such small rows gets 10. The lower limits of 1
            // avoid a division by zero for empty rows, chunk dimensions of 0, and a clamp whose
            // upper bound lies below its lower one.
            hsize_t row_bytes = H5Tget_size(type);
            for (std::size_t i = 1; i < dims.size(); ++i) row_bytes *= dims[i];
            std::vector<hsize_t> chunk = dims;
            for (hsize_t& d : chunk) d = std::max<hsize_t>(d, 1);
            chunk[0] = std::clamp<hsize_t>(CHUNK_BYTES / std::max<hsize_t>(row_bytes, 1), 1,
                                           std::max<hsize_t>(dims[0], 1));
            check(H5Pset_chunk(dcpl, int(chunk.size()), chunk.data()), routine, where);
        }
    }
    return keep(check_id(H5Dcreate2(parent, n.c_str(), type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT),
                         routine, child_path(parent, n)));
}

// Replaces any earlier selection of the dataspace. Positions count from 0, and `start` and `count`
// need one entry for each dimension; their lengths are not checked against the rank here.
void select(hid_t space, const std::vector<hsize_t>& start, const std::vector<hsize_t>& count,
            std::string_view routine, std::string_view object) {
    check(H5Sselect_hyperslab(space, H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr),
          routine, object);
}

// The selections of the two dataspaces must hold the same number of elements, so `select` is
// called on the file dataspace first. The library converts from `mem_type` to the type stored in
// the dataset.
void write(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, const void* buffer,
           std::string_view routine) {
    check(H5Dwrite(dataset, mem_type, mem_space, file_space, H5P_DEFAULT, buffer), routine,
          path_of(dataset));
}

void read(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, void* buffer,
          std::string_view routine) {
    check(H5Dread(dataset, mem_type, mem_space, file_space, H5P_DEFAULT, buffer), routine,
          path_of(dataset));
}

// With n = 5, "Flow" and "cfs" become "Flow cfs  "; there is no terminator between the texts.
std::string pack_texts(const std::vector<std::string>& texts, std::size_t n) {
    TextPack pack(n, texts.size());
    for (const std::string& t : texts) pack.add(t);
    return std::string(pack.buffer());
}

// The test on n keeps the loop from running forever with a step of 0. A remainder shorter than n
// is dropped: 11 characters with n = 5 give two texts.
std::vector<std::string> unpack_texts(const std::string& buffer, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; n > 0 && i + n <= buffer.size(); i += n)
        out.push_back(buffer.substr(i, n));
    return out;
}

hid_t string_attribute(hid_t object, std::string_view name, const std::vector<hsize_t>& dims,
                       std::size_t n, const std::vector<std::string>& texts,
                       std::string_view routine, HdfSeries* series) {
    const std::string nm = name_of(name);
    const std::string where = path_of(object) + " attribute " + nm;
    const hid_t space = make_space(dims, routine, where);
    const hid_t type = make_string_type(n, routine);
    const hid_t attr = keep(check_id(
        H5Acreate2(object, nm.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT), routine, where));
    hsize_t count = 1;
    for (hsize_t d : dims) count *= d;
    std::vector<std::string> all(texts);
    // The list is brought to exactly the number of elements in the attribute, blank texts filling
    // it up and surplus ones dropped, because H5Awrite reads the full count from the buffer.
    // Dimensions {2, 3} need 6 texts.
    all.resize(count);
    const std::string buffer = pack_texts(all, n);
    check(H5Awrite(attr, type, buffer.data()), routine, where);
    if (series != nullptr) {
        series->attr = attr;
        series->attr_space = space;
        series->attr_type = type;
        // The series has room for two attribute dimensions; further ones are not recorded.
        for (std::size_t i = 0; i < dims.size() && i < 2; ++i) series->attr_dims[i] = dims[i];
    }
    return attr;
}

// The dataspace goes back through `space`; it and the returned attribute are both in `kept`, so
// the caller does not release them.
hid_t int_attribute(hid_t object, std::string_view name, std::int32_t value, hid_t& space,
                    std::string_view routine) {
    const std::string nm = name_of(name);
    const std::string where = path_of(object) + " attribute " + nm;
    space = make_space({1}, routine, where);
    const hid_t attr = keep(
        check_id(H5Acreate2(object, nm.c_str(), H5T_NATIVE_INT32, space, H5P_DEFAULT, H5P_DEFAULT),
                 routine, where));
    check(H5Awrite(attr, H5T_NATIVE_INT32, &value), routine, where);
    return attr;
}

// The number of texts comes from the attribute's own dataspace, not from the caller. The dataspace
// and the type are released on return instead of being kept, while `attr` stays open for its
// owner. For an attribute, `path_of` gives the path of the object it is attached to, hence the
// wording of the message.
std::vector<std::string> read_string_attribute(hid_t attr, std::size_t n,
                                               std::string_view routine) {
    const std::string where = "attribute of " + path_of(attr);
    Scoped space(check_id(H5Aget_space(attr), routine, where));
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count < 0) fail(routine, where);
    Scoped type(check_id(H5Tcopy(H5T_FORTRAN_S1), routine, where));
    check(H5Tset_size(type.get(), n), routine, where);
    std::string buffer(static_cast<std::size_t>(count) * n, ' ');
    check(H5Aread(attr, type.get(), buffer.data()), routine, where);
    return unpack_texts(buffer, n);
}

// Not registered with `keep`: the caller must release it, for example by holding it in a `Scoped`.
hid_t memory_vector(hsize_t n, std::string_view routine) {
    return check_id(H5Screate_simple(1, &n, nullptr), routine, "memory dataspace");
}

} // namespace HDFIO
