// What the HDF5 writer asks of an engine at an output time: the values of its sections.
//
// An engine keeps its values where it computes them. At each output time it hands the writer
// read-only views of them (HdfEngineValues) in the one call that schedules and writes
// (HDF_OUTPUT_TIME, output/hdf_output.hpp); the writer picks the locations and variables of
// every block that is due out of the views and writes them. The writer calls nothing of the
// engine and the engine never sees the blocks: the values go from the engine's stores to the
// file one way.
#pragma once

#include "runtime/array.hpp"
#include "runtime/endian.hpp"
#include "runtime/real.hpp"

#include <cstdint>
#include <vector>

// One quantity of an engine's sections, read in place: the value of section s (1 .. size()) is
// element (s - 1) * stride from the first.
class SectionSeries {
public:
    SectionSeries() = default;
    // Values the engine keeps as the file's 4-byte reals already: written as they are.
    static SectionSeries file_values(const R4* first, long n, long stride = 1) {
        return SectionSeries(first, nullptr, n, stride);
    }
    // The engine's own reals: written as the file's 4-byte reals, a marker as the no-value.
    static SectionSeries engine_values(const Real* first, long n, long stride = 1) {
        return SectionSeries(nullptr, first, n, stride);
    }
    long size() const { return n_; }
    long stride() const { return stride_; }
    // The first of values kept as the file's reals; nullptr for the engine's own reals.
    const R4* file_first() const { return file_; }
    // The file's value of section s, 1 <= s <= size().
    R4 at(long s) const {
        const long i = (s - 1) * stride_;
        return file_ != nullptr ? file_[i] : rt::to_file_real(static_cast<double>(real_[i]));
    }

private:
    SectionSeries(const R4* file, const Real* real, long n, long stride)
        : file_(file), real_(real), n_(file != nullptr || real != nullptr ? n : 0),
          stride_(stride) {}

    const R4* file_ = nullptr;
    const Real* real_ = nullptr;
    long n_ = 0;
    long stride_ = 1;
};

// The values of one kind (the steady section row, the sediment values, the unsteady stage and
// flow, ...): variable v of the kind is series[v - 1], and a model node's section is found
// through section_of_node.
struct SectionTable {
    std::vector<SectionSeries> series;
    // Model node -> the engine's number of the node's section (0: none); a node beyond the
    // map has none. No map when a node's number is its section's (and for tables of reach
    // segments, whose numbers are their own).
    const Vec1<std::int32_t>* section_of_node = nullptr;

    // The table of a matrix of the file's values with a column per section: variable v is
    // row v of the matrix.
    static SectionTable of_columns(const Mat2<R4>& rows,
                                   const Vec1<std::int32_t>* section_of_node = nullptr) {
        SectionTable t;
        const long n = rows.extent1();
        for (long v = 1; v <= n; ++v)
            t.series.push_back(SectionSeries::file_values(first(rows, v), rows.extent2(), n));
        t.section_of_node = section_of_node;
        return t;
    }
    // The same of a matrix (class, variable, section): class g of variable v is variable
    // (v - 1) * extent1 + g of the table.
    static SectionTable of_columns(const Mat3<R4>& rows,
                                   const Vec1<std::int32_t>* section_of_node = nullptr) {
        SectionTable t;
        const long n = rows.extent1() * rows.extent2();
        for (long v = 1; v <= n; ++v)
            t.series.push_back(SectionSeries::file_values(first(rows, v), rows.extent3(), n));
        t.section_of_node = section_of_node;
        return t;
    }

    // Whether the engine gives values of this kind at all.
    bool given() const { return !series.empty(); }
    // The engine's section of model node `node`, 0 for none.
    long section(int node) const {
        if (section_of_node == nullptr) return node;
        return node >= 1 && node <= section_of_node->size() ? (*section_of_node)(node) : 0;
    }
    // The series of variable v, nullptr for a variable the engine does not hold.
    const SectionSeries* variable(int v) const {
        return v >= 1 && v <= long(series.size()) ? &series[std::size_t(v - 1)] : nullptr;
    }
    // Variable v of the engine's section s: the no-value for a variable or section the engine
    // does not hold.
    static R4 at_section(const SectionSeries* q, long s) {
        return q != nullptr && s >= 1 && s <= q->size() ? q->at(s) : R4(UNSET);
    }
    R4 at_section(int v, long s) const { return at_section(variable(v), s); }
    // Variable v at model node `node`: the no-value for a node without a section and for a
    // variable or section the engine does not hold. One rule for every engine.
    R4 value(int v, int node) const { return at_section(v, section(node)); }

    // The whole table as the file lays a row of it out, n_var variables by n_sections
    // sections of the file's values, when the engine keeps it so and no map stands between
    // (the steady segment rows): a writer of every variable of every section takes it as it
    // is. nullptr otherwise.
    const R4* as_rows(long n_var, long n_sections) const {
        if (section_of_node != nullptr || n_var < 1 || long(series.size()) != n_var) return nullptr;
        const R4* base = series[0].file_first();
        for (long v = 1; v <= n_var; ++v) {
            const SectionSeries& q = series[std::size_t(v - 1)];
            if (base == nullptr || q.file_first() != base + (v - 1) || q.stride() != n_var ||
                q.size() != n_sections)
                return nullptr;
        }
        return base;
    }

private:
    template <class M> static const R4* first(const M& rows, long v) {
        return rows.size() > 0 ? rows.data() + (v - 1) : nullptr;
    }
};

// The maxima and minima table of an unsteady block: quantity q (1 stage, 2 flow, 3 time in
// hours) at event e (1 the highest stage, 2 the lowest stage, 3 the highest flow, 4 the lowest
// flow) is variable (q - 1) * MAX_MIN_EVENTS + e of the engine's extremes.
inline constexpr int MAX_MIN_EVENTS = 4;
inline constexpr int MAX_MIN_QUANTITIES = 3;
inline constexpr int max_min_variable(int quantity, int event) {
    return (quantity - 1) * MAX_MIN_EVENTS + event;
}

// Everything an engine gives at an output time; a kind it does not compute stays empty, and a
// block that asks for it stops the run naming the kind.
struct HdfEngineValues {
    SectionTable sections;  // the steady section row (variables 1-40), by cross section
    SectionTable segments;  // the steady segment row (variables 1-22), by reach segment
    SectionTable sediment;  // the sediment values, by node
    SectionTable gradation; // class g of gradation variable v is (v - 1) * grain_classes + g
    int grain_classes = 0;
    SectionTable unsteady; // stage (1) and flow (2) of the computation sections
    SectionTable extremes; // the running maxima and minima (max_min_variable)
};
