// A reader of HDF5 files for the tests, written with the HDF5 C library directly: it opens a
// file read-only and gives the groups, the shapes, types and values of datasets and the texts
// and values of attributes, as the file holds them.
#pragma once

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace hdf_test {

// A default Shape, with both lists empty, is what a failed open gives. A scalar dataspace has rank
// 0 and gives empty dims as well, so the two can't be told apart from a Shape alone.
struct Shape {
    std::vector<hsize_t> dims, max_dims;
    // Compares the current extents only; max_dims takes no part, so a growable and a fixed dataset
    // of the same size are equal to the same list.
    bool operator==(const std::vector<hsize_t>& d) const { return dims == d; }
};

// A dataset's element type as the tests name it.
struct TypeInfo {
    // These defaults stay in place when the object can't be opened, so a wrong path shows up as
    // H5T_NO_CLASS with size 0.
    H5T_class_t cls = H5T_NO_CLASS;
    std::size_t size = 0;
    H5T_str_t pad = H5T_STR_ERROR; // strings only
};

// Owns one file handle for its lifetime. Each query opens the HDF5 handles it needs and closes
// them before it returns, so no state is carried from one query to the next.
class File {
public:
    explicit File(const std::string& path) {
        // Stops the library from printing its error stack, so a failed open is seen only through
        // its negative return value. The setting belongs to the library, not to this object, and
        // stays in force after the File is gone.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        id_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    }
    ~File() {
        if (id_ >= 0) H5Fclose(id_);
    }
    // A copy would hold the same id_ and both destructors would close it.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return id_ >= 0; }

    bool exists(const std::string& path) const {
        if (id_ < 0) return false;
        // Every step of the path must exist before the last one is looked up.
        std::size_t at = 1;
        // The search starts at index 1 to step over the leading slash. For "/a/b" it finds the
        // slash at 2 and tests "/a", then finds no more and tests the whole "/a/b". H5Lexists
        // reports an error, not a plain no, when a group in the middle is absent, which is why the
        // path is walked.
        while (true) {
            const std::size_t next = path.find('/', at);
            const std::string part = path.substr(0, next);
            // Zero means there is no such link and a negative value means the lookup failed; both
            // count as absent.
            if (H5Lexists(id_, part.c_str(), H5P_DEFAULT) <= 0) return false;
            if (next == std::string::npos) return true;
            at = next + 1;
        }
    }
    // An absent path has kind H5O_TYPE_UNKNOWN, so this and is_dataset answer false for it without
    // an error.
    bool is_group(const std::string& path) const { return kind(path) == H5O_TYPE_GROUP; }
    bool is_dataset(const std::string& path) const { return kind(path) == H5O_TYPE_DATASET; }

    // Names of the members of a group, in name order.
    std::vector<std::string> members(const std::string& path) const {
        std::vector<std::string> out;
        if (!exists(path)) return out;
        const hid_t g = H5Gopen2(id_, path.c_str(), H5P_DEFAULT);
        // Visits the direct links of the group only, not those of its subgroups. H5_INDEX_NAME
        // with H5_ITER_INC gives the name order that the tests compare against.
        H5Literate(g, H5_INDEX_NAME, H5_ITER_INC, nullptr, collect, &out);
        H5Gclose(g);
        return out;
    }

    Shape shape(const std::string& path) const {
        Shape s;
        const hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        if (d < 0) return s;
        const hid_t sp = H5Dget_space(d);
        const int r = H5Sget_simple_extent_ndims(sp);
        // The rank is negative on failure; std::max turns that into an empty shape instead of a
        // huge size. Both lists need their full length before the next call, which writes through
        // their raw pointers.
        s.dims.resize(std::size_t(std::max(r, 0)));
        s.max_dims.resize(s.dims.size());
        H5Sget_simple_extent_dims(sp, s.dims.data(), s.max_dims.data());
        H5Sclose(sp);
        H5Dclose(d);
        return s;
    }
    TypeInfo type(const std::string& path) const {
        TypeInfo t;
        const hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        if (d < 0) return t;
        const hid_t ty = H5Dget_type(d);
        t.cls = H5Tget_class(ty);
        t.size = H5Tget_size(ty);
        // Padding is defined for strings only; for other classes pad keeps H5T_STR_ERROR.
        if (t.cls == H5T_STRING) t.pad = H5Tget_strpad(ty);
        H5Tclose(ty);
        H5Dclose(d);
        return t;
    }
    // Chunk shape of a chunked dataset (empty when contiguous).
    std::vector<hsize_t> chunk(const std::string& path) const {
        std::vector<hsize_t> out;
        const hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        if (d < 0) return out;
        const hid_t p = H5Dget_create_plist(d);
        if (H5Pget_layout(p) == H5D_CHUNKED) {
            // Offers room for eight dimensions, then cuts the list to the rank that H5Pget_chunk
            // returns: a three-dimensional dataset leaves 3 of the 8 entries.
            out.resize(8);
            const int r = H5Pget_chunk(p, 8, out.data());
            out.resize(std::size_t(std::max(r, 0)));
        }
        H5Pclose(p);
        H5Dclose(d);
        return out;
    }

    // The paths ("/a/b") of every dataset of the file.
    std::vector<std::string> datasets() const {
        std::vector<std::string> out;
        // Unlike members, this goes down through all groups; collect_dataset keeps the datasets
        // and drops the other objects.
        if (id_ >= 0) H5Ovisit(id_, H5_INDEX_NAME, H5_ITER_INC, collect_dataset, &out);
        return out;
    }
    // A dataset's fill value, read as a double (NaN when it has none defined).
    double fill_value(const std::string& path) const {
        double value = std::numeric_limits<double>::quiet_NaN();
        const hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        if (d < 0) return value;
        const hid_t p = H5Dget_create_plist(d);
        H5D_fill_value_t defined = H5D_FILL_VALUE_UNDEFINED;
        H5Pfill_value_defined(p, &defined);
        // Only a fill value set explicitly when the dataset was created is read. The library's
        // default fill also leaves NaN here.
        if (defined == H5D_FILL_VALUE_USER_DEFINED) H5Pget_fill_value(p, H5T_NATIVE_DOUBLE, &value);
        H5Pclose(p);
        H5Dclose(d);
        return value;
    }

    std::vector<float> floats(const std::string& path) const {
        // The memory type must match the template argument, as values reads straight into a vector
        // of it. HDF5 converts from the type in the file, so the stored width has to be checked
        // through type.
        return values<float>(path, H5T_NATIVE_FLOAT);
    }
    std::vector<double> doubles(const std::string& path) const {
        return values<double>(path, H5T_NATIVE_DOUBLE);
    }
    std::vector<std::int32_t> ints(const std::string& path) const {
        return values<std::int32_t>(path, H5T_NATIVE_INT32);
    }
    // The texts of a string dataset, each of the dataset's own length (trailing blanks kept).
    std::vector<std::string> texts(const std::string& path) const {
        std::vector<std::string> out;
        const hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        if (d < 0) return out;
        const hid_t ty = H5Dget_type(d);
        const std::size_t n = H5Tget_size(ty);
        const hid_t sp = H5Dget_space(d);
        const hssize_t count = H5Sget_simple_extent_npoints(sp);
        // Fixed-length strings lie end to end without terminators: with n = 16, text 2 (counted
        // from 0) starts at byte 32. Reading with the file's own type keeps the padding bytes as
        // stored.
        std::string buffer(std::size_t(count) * n, '\0');
        if (count > 0) H5Dread(d, ty, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
        for (hssize_t i = 0; i < count; ++i) out.push_back(buffer.substr(std::size_t(i) * n, n));
        H5Sclose(sp);
        H5Tclose(ty);
        H5Dclose(d);
        return out;
    }

    // An attribute of an object: its shape, its texts (trailing blanks removed), its integers.
    Shape attribute_shape(const std::string& object, const std::string& name) const {
        Shape s;
        const hid_t a =
            H5Aopen_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
        if (a < 0) return s;
        const hid_t sp = H5Aget_space(a);
        const int r = H5Sget_simple_extent_ndims(sp);
        s.dims.resize(std::size_t(std::max(r, 0)));
        // The maximum extents aren't asked for, so max_dims stays empty in an attribute's Shape.
        H5Sget_simple_extent_dims(sp, s.dims.data(), nullptr);
        H5Sclose(sp);
        H5Aclose(a);
        return s;
    }
    TypeInfo attribute_type(const std::string& object, const std::string& name) const {
        TypeInfo t;
        const hid_t a =
            H5Aopen_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
        if (a < 0) return t;
        const hid_t ty = H5Aget_type(a);
        t.cls = H5Tget_class(ty);
        t.size = H5Tget_size(ty);
        if (t.cls == H5T_STRING) t.pad = H5Tget_strpad(ty);
        H5Tclose(ty);
        H5Aclose(a);
        return t;
    }
    // With trim, only blanks at the end are removed: a leading blank survives and an all-blank
    // text becomes empty. Pass false to see the stored width.
    std::vector<std::string> attribute_texts(const std::string& object, const std::string& name,
                                             bool trim = true) const {
        std::vector<std::string> out;
        const hid_t a =
            H5Aopen_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
        if (a < 0) return out;
        const hid_t ty = H5Aget_type(a);
        const std::size_t n = H5Tget_size(ty);
        const hid_t sp = H5Aget_space(a);
        const hssize_t count = H5Sget_simple_extent_npoints(sp);
        std::string buffer(std::size_t(count) * n, '\0');
        H5Aread(a, ty, buffer.data());
        for (hssize_t i = 0; i < count; ++i) {
            std::string s = buffer.substr(std::size_t(i) * n, n);
            if (trim)
                while (!s.empty() && s.back() == ' ') s.pop_back();
            out.push_back(s);
        }
        H5Sclose(sp);
        H5Tclose(ty);
        H5Aclose(a);
        return out;
    }
    std::vector<std::int32_t> attribute_ints(const std::string& object,
                                             const std::string& name) const {
        std::vector<std::int32_t> out;
        const hid_t a =
            H5Aopen_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
        if (a < 0) return out;
        const hid_t sp = H5Aget_space(a);
        // Rank doesn't matter here: a scalar attribute has one point and gives a list of one
        // value.
        out.resize(std::size_t(H5Sget_simple_extent_npoints(sp)));
        H5Aread(a, H5T_NATIVE_INT32, out.data());
        H5Sclose(sp);
        H5Aclose(a);
        return out;
    }

private:
    H5O_type_t kind(const std::string& path) const {
        // The link check comes first, so a file that isn't open or a path with a missing group
        // ends here.
        if (!exists(path)) return H5O_TYPE_UNKNOWN;
        H5O_info_t info;
        if (H5Oget_info_by_name2(id_, path.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0)
            return H5O_TYPE_UNKNOWN;
        return info.type;
    }
    // H5Ovisit names objects relative to where it started, as "a/b", so the slash is put in front
    // to make a path the other methods accept. The starting group itself arrives as "." and is
    // dropped because it is no dataset.
    static herr_t collect_dataset(hid_t, const char* name, const H5O_info_t* info, void* out) {
        if (info->type == H5O_TYPE_DATASET)
            static_cast<std::vector<std::string>*>(out)->push_back(std::string("/") + name);
        // Zero lets the iteration go on; a positive value would end it early and a negative one
        // would report failure.
        return 0;
    }
    static herr_t collect(hid_t, const char* name, const H5L_info_t*, void* out) {
        static_cast<std::vector<std::string>*>(out)->push_back(name);
        return 0;
    }
    // Reads the whole dataset into one flat list in row-major order, the last dimension running
    // fastest. For dims {T, L, 5}, element (t, l, v) is at (t * L + l) * 5 + v. An empty list
    // means either no elements or a path that didn't open.
    template <class T> std::vector<T> values(const std::string& path, hid_t type) const {
        std::vector<T> out;
        const hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        if (d < 0) return out;
        const hid_t sp = H5Dget_space(d);
        out.resize(std::size_t(H5Sget_simple_extent_npoints(sp)));
        if (!out.empty()) H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data());
        H5Sclose(sp);
        H5Dclose(d);
        return out;
    }
    // Stays negative when H5Fopen fails, which is what ok, exists and the destructor test.
    hid_t id_ = -1;
};

// A text blank-padded (or cut) to n characters.
inline std::string padded(std::string s, std::size_t n) {
    // One resize does both jobs: "RED" with n = 16 gets 13 blanks, and a text longer than n loses
    // its end.
    s.resize(n, ' ');
    return s;
}

} // namespace hdf_test
