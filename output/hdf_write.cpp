/*
 * Appends output times to the block datasets of an HDF5 results file whose datasets and dataspaces
 * already exist. HDF_OUTPUT2_MAX_TIME has to run before HDF_WRITE, as it makes room for one more
 * row or clears write_now when there is none. HDF_WRITE then counts the row in the time writer and
 * passes the block to the section, sediment and unsteady writers, which find their row from that
 * count and send ready buffers through one slab writer. Structure and rule writers first pack
 * their records into the shared scratch arrays of MOD_TOV, so what one leaves there is lost to the
 * next. HDF_UN_FINISH writes postponed extremes and cuts spare rows at the end of a run, while
 * HDF_RESTART moves the row count back so that later rows overwrite the dropped ones.
 */
#include "output/hdf_file.hpp"
#include "output/hdf_tree.hpp"
#include "output/mod_hdf.hpp"
#include "output/tov_export.hpp"

#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Pairs of a station-elevation row: a section's points and the end marker.
constexpr int SE_PAIRS = 751;
constexpr float END_MARKER = UNSET_4;

// Row of this output time, counting from 0 (the time writer has already counted it).
hsize_t row_of(const HdfBlock& k) {
    // With rows_written at 5 the current row is 4. The lower bound keeps a block that has counted
    // nothing at row 0, since a negative value would wrap to a huge hsize_t.
    return hsize_t(std::max(k.rows_written - 1, 0));
}

// The value buffer must hold every element the memory dataspace reaches.
void check_buffer(hid_t mem_space, long elements, std::string_view routine) {
    // Counts the whole extent of the memory dataspace, not its selected part: a buffer of which
    // only a corner is written must still be there in full. A negative count means the HDF5 call
    // itself failed.
    const hssize_t n = H5Sget_simple_extent_npoints(mem_space);
    if (n < 0 || n > elements)
        mwr_fatal({std::string(HDFIO::USE_ERROR), "Subroutine " + std::string(routine),
                   "The value buffer holds " + std::to_string(elements) +
                       " values; the row needs " + std::to_string(n)});
}

// Writes a slab of one row through the series' memory dataspace.
void write_row(const HdfSeries& s, const std::vector<hsize_t>& start,
               const std::vector<hsize_t>& count, const void* buffer, long elements,
               std::string_view routine) {
    // HDF5 receives a bare pointer and cannot know its length, so the size has to be tested before
    // the write.
    check_buffer(s.mem_space, elements, routine);
    const std::string where = HDFIO::path_of(s.dataset);
    // The selection is set on the series' kept file dataspace and stays there until the next one
    // replaces it, so each write must select its own row first.
    HDFIO::select(s.space, start, count, routine, where);
    HDFIO::write(s.dataset, H5T_NATIVE_FLOAT, s.mem_space, s.space, buffer, routine);
}

float file_real(Real v) {
    return rt::to_file_real(double(v));
}

} // namespace

// Scheduling and the time row.

namespace {
// Every dataset of rows of a block given `rows` rows: twice its rows when a block that grows
// runs out of them, the rows written at the end of the run.
void set_block_rows(HdfBlock& k, HdfBlockIds& ids, hsize_t n, std::string_view R) {
    // Also used to shrink: HDF_UN_FINISH passes the number of rows written. The extremes table is
    // left out because its first dimension is locations, not output times.
    HDFIO::set_rows(ids.time, n, R);
    // The stamps are written through the time dataset's dataspace, so the two datasets are sized
    // together.
    if (ids.stamp > 0) HDFIO::check(H5Dset_extent(ids.stamp, &n), R, HDFIO::path_of(ids.stamp));
    for (HdfSeries* s : {&ids.sn, &ids.seg, &ids.un, &ids.type}) HDFIO::set_rows(*s, n, R);
    for (HdfBridgeIds& x : ids.br) {
        HDFIO::set_rows(x.xs, n, R);
        HDFIO::set_rows(x.vars, n, R);
    }
    for (HdfStoreIds& x : ids.store) {
        HDFIO::set_rows(x.vars, n, R);
        HDFIO::set_rows(x.conn, n, R);
    }
    for (HdfLateralIds& x : ids.lat) {
        for (HdfSeries* s : {&x.vars, &x.per_xs, &x.breach}) HDFIO::set_rows(*s, n, R);
        for (HdfSeries& s : x.gate) HDFIO::set_rows(s, n, R);
        for (HdfSeries& s : x.culvert) HDFIO::set_rows(s, n, R);
    }
    for (HdfInlineIds& x : ids.inl) {
        HDFIO::set_rows(x.vars, n, R);
        HDFIO::set_rows(x.breach, n, R);
        for (HdfSeries& s : x.gate) HDFIO::set_rows(s, n, R);
    }
    for (HdfRuleSetIds& x : ids.rule) HDFIO::set_rows(x.ops, n, R);
    // HDF_RESTART sizes its buffer of stored times from this, and HDF_OUTPUT2_MAX_TIME falls back
    // on it, so it has to follow the datasets.
    k.row_capacity = int(n);
}
} // namespace

// Call this before the row is written: it compares the rows already used with the rows there are.
// A full block either grows or has write_now cleared, which tells the caller to leave this output
// time out.
void HDF_OUTPUT2_MAX_TIME(HdfBlock& k, int b) {
    HdfBlockIds& ids = MOD_HDF.ob(b);
    // The time dataset's own size counts where there is one; a block without it goes by
    // row_capacity.
    const int rows = ids.time.dataset > 0 ? int(ids.time.dims[0]) : k.row_capacity;
    // Row numbers start at 0, so with 100 rows and 99 written the last row, 99, is still free.
    if (k.rows_written < rows) return;
    // The rows of an unsteady block grow: time slicing adds output times nobody can count ahead.
    if (bool(k.write_now) && ids.grows) {
        // Doubling keeps the number of extensions small on a long run: 100 rows become 200, then
        // 400. The second term matters only for a block of 0 rows, which doubling would leave at
        // 0.
        set_block_rows(k, ids, hsize_t(std::max(2 * rows, rows + 1)), "HDF_OUTPUT2_MAX_TIME");
        return;
    }
    if (bool(k.write_now) && !ids.full_reported) {
        // The datasets have a fixed number of rows: later output times are dropped, once said.
        ids.full_reported = true;
        mwr_show({"HDF5 output block " + std::string(k.name.trimmed()) + " is full after " +
                  std::to_string(rows) + " rows; later output times are not written"});
    }
    // Cleared on each call while the block is full, though the message above appears once.
    k.write_now = false;
}

void HDF_WRITE(const HdfHeader& header, HdfBlock& k, int b, const HdfEngineValues& values) {
    // Must come first: it raises rows_written, and row_of in the writers below subtracts that one
    // again. Run later, it would leave them writing over the previous output time.
    HDF_WRITE_TIME(header, k, b);
    if (bool(k.type_on)) HDF_TYPE_WRITE(b);
    if (bool(k.sn_on)) HDF_SN_WRITE(k, b, values.segments);
    if (bool(k.sed_on)) HDF_SED_WRITE(k, b);
    if (bool(k.un_on)) HDF_UN_WRITE(k, b, values.extremes);
}

void HDF_WRITE_TIME(const HdfHeader& header, HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_TIME";
    // The old count is the zero-based row to write, the new count its number starting from 1.
    const int r = k.rows_written;
    k.rows_written = r + 1;
    const int n = r + 1;
    // A steady or sediment block keeps only the row count: its time axis is the profile names.
    if (!MOD_HDF.run.unsteady_run) return;
    HdfBlockIds& ids = MOD_HDF.ob(b);
    const hid_t one = MOD_HDF.shared_mem_space;
    const std::string where = HDFIO::path_of(ids.time.dataset);
    // One selection serves both the time value here and the date stamp below, which lie in the
    // same row of their datasets.
    HDFIO::select(ids.time.space, {hsize_t(r)}, {1}, R, where);
    const R8 t = header.cur_time;
    HDFIO::check(
        H5Dwrite(ids.time.dataset, H5T_NATIVE_DOUBLE, one, ids.time.space, H5P_DEFAULT, &t), R,
        where);
    if (bool(header.date_stamp) && ids.stamp > 0) {
        std::string text;
        const std::string date_time = header.date_time.str();
        if (!bool(header.date_stamp_num)) {
            text = date_time + " ";
        } else {
            // The number is right-justified in 10 characters. Below 1000000 it has at most 6
            // digits, so the first two characters are blank and can go: 8 characters, 6 blanks and
            // 16 of the date make 30. A longer number keeps the full field and the whole date.
            const std::string field = rt::format("(I10)", n);
            if (n < 1000000)
                text = field.substr(2) + "  " + "    " + date_time.substr(0, 16);
            else
                text = field + " " + date_time + " ";
        }
        // HDF5 copies a fixed number of bytes for each stamp, so the text is padded with blanks or
        // cut to exactly that length; a shorter one would be read past its end.
        text.resize(std::size_t(ids.stamp_length), ' ');
        HDFIO::check(
            H5Dwrite(ids.stamp, ids.stamp_type, one, ids.time.space, H5P_DEFAULT, text.data()), R,
            HDFIO::path_of(ids.stamp));
    }
    const std::int32_t steps = n;
    // The datasets are usually longer than the rows filled so far, so the attribute is brought up
    // to date with each row to tell a reader where the valid ones end.
    HDFIO::check(H5Awrite(ids.steps_attr, H5T_NATIVE_INT32, &steps), R,
                 where + " attribute Number of actual Time Steps");
    // Holds the row number, counted from 1, of the first output time that is not negative; 0 means
    // none has come yet. With times -2, -1, 0 it becomes 3 and then stays.
    if (k.first_row_t0 == 0 && t >= 0) k.first_row_t0 = n;
}

// Row writers of sections.

void HDF_SN_WRITE(const HdfBlock& k, int b, const SectionTable& segments) {
    const ModHdfOutput& h = MOD_HDF_OUTPUT;
    if (bool(k.sn_values_on)) {
        HDF_SN_WRITE_REAL(h.sn_values, k, b);
        // Segment values depend on the section values switch as well: with sn_values_on off they
        // are not written even if seg_on is set.
        if (bool(k.seg_on)) HDF_SN_WRITE_REAL_SEG(segments, k, b);
    }
    if (bool(k.sn_struct_on)) HDF_WRITE_IB(k, b);
}

void HDF_SN_WRITE_REAL(const Mat2<R4>& values, const HdfBlock& k, int b) {
    const HdfSeries& s = MOD_HDF.ob(b).sn;
    // The slab takes the file's full location and variable dimensions. The buffer may be larger,
    // as the memory dataspace picks out the part that belongs to the row.
    write_row(s, {row_of(k), 0, 0}, {1, s.dims[1], s.dims[2]}, values.data(), values.size(),
              "HDF_SN_WRITE_REAL");
}

void HDF_SN_WRITE_REAL_SEG(const SectionTable& segments, const HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_SN_WRITE_REAL_SEG";
    const HdfSeries& s = MOD_HDF.ob(b).seg;
    const long n_seg = long(s.dims[1]), n_var = long(s.dims[2]);
    const std::vector<hsize_t> start{row_of(k), 0, 0}, count{1, s.dims[1], s.dims[2]};
    // The row holds every variable of every segment: the engine's rows are written as they
    // stand when it keeps them in the row's layout, else they are copied into it first.
    if (const R4* rows = segments.as_rows(n_var, n_seg)) {
        write_row(s, start, count, rows, n_var * n_seg, R);
        return;
    }
    Mat2<R4>& to = MOD_HDF_OUTPUT.seg_values;
    // The copy buffer is kept between output times and resized only when its shape differs, as
    // when blocks with different segment or variable counts take turns.
    if (to.extent1() != n_var || to.extent2() != n_seg) to.resize(n_var, n_seg);
    // The variable is the first, fastest index of the matrix, which matches the file's order of
    // segment, then variable.
    for (int g = 1; g <= n_seg; ++g)
        for (int v = 1; v <= n_var; ++v) to(v, g) = segments.value(v, g);
    write_row(s, start, count, to.data(), to.size(), R);
}

// Sediment.

void HDF_SED_WRITE(const HdfBlock& k, int b) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    if (bool(k.sed_values_on)) HDF_SED_WRITE_REAL(h.sed_values, k, b);
    if (bool(k.gr_on)) HDF_SED_WRITE_GR(h.gr_values, k, b);
    if (bool(k.se_on)) HDF_SED_WRITE_SE(MOD_HDF.se_buffer, k, b);
}

void HDF_SED_WRITE_REAL(const Mat2<R4>& values, const HdfBlock& k, int b) {
    const HdfSeries& s = MOD_HDF.ob(b).sed;
    write_row(s, {row_of(k), 0, 0}, {1, s.dims[1], s.dims[2]}, values.data(), values.size(),
              "HDF_SED_WRITE_REAL");
}

void HDF_SED_WRITE_GR(const Mat3<R4>& values, const HdfBlock& k, int b) {
    const HdfSeries& s = MOD_HDF.ob(b).gr;
    write_row(s, {row_of(k), 0, 0, 0}, {1, s.dims[1], s.dims[2], s.dims[3]}, values.data(),
              values.size(), "HDF_SED_WRITE_GR");
}

// Each section has a dataset of its own, so this loops over locations with one write each, unlike
// the other sediment writers. The buffer is reused for all of them, and the end marker separates a
// section's points from what a longer one left behind it.
void HDF_SED_WRITE_SE(Mat2<R4>& buffer, const HdfBlock& k, int b) {
    constexpr std::string_view R = "HDF_SED_WRITE_SE";
    if (buffer.extent2() < SE_PAIRS) buffer.resize(2, SE_PAIRS);
    buffer.fill(0.0f);
    HdfBlockIds& ids = MOD_HDF.ob(b);
    XS_WORK xs{};
    const hsize_t r = row_of(k);
    for (int i = 1; i <= k.n_loc; ++i) {
        MD_XS_I(k.loc(i), xs);
        const SE_LINE& line = xs.PS(0);
        // One pair is held back for the end marker, so at most 750 points are written and n + 1
        // stays within the buffer.
        const int n = std::clamp<int>(line.N, 0, SE_PAIRS - 1);
        for (int p = 1; p <= n; ++p) {
            buffer(1, p) = file_real(line.STA(p));
            buffer(2, p) = file_real(line.ELEV(p));
        }
        buffer(1, n + 1) = END_MARKER;
        buffer(2, n + 1) = END_MARKER;
        HdfStationElev& e = ids.se(i);
        const std::string where = HDFIO::path_of(e.dataset);
        // A section of 40 points takes 41 pairs, the last being the marker.
        const hsize_t pairs = hsize_t(n + 1);
        // A section whose point count has grown gets a longer dataset; its row is always the
        // section's points and the end marker.
        if (pairs > e.dims[1]) {
            // The width only ever grows here. A section that later loses points writes a shorter
            // slab, and its marker shows where the row stops.
            e.dims[1] = pairs;
            HDFIO::check(H5Dset_extent(e.dataset, e.dims.data()), R, where);
            // A dataspace obtained earlier keeps the old extent after the dataset is enlarged, so
            // the handle is replaced; selecting the wider slab on the old one would go out of
            // bounds.
            HDFIO::release(e.space);
            e.space = HDFIO::keep(HDFIO::check_id(H5Dget_space(e.dataset), R, where));
        }
        HDFIO::select(e.space, {r, 0, 0}, {1, pairs, 2}, R, where);
        const hsize_t mem_dims[2] = {pairs, 2};
        // The number of pairs differs between sections, so the memory dataspace is made for each
        // write and closed at the end of the loop pass.
        HDFIO::Scoped mem(HDFIO::check_id(H5Screate_simple(2, mem_dims, nullptr), R, where));
        HDFIO::write(e.dataset, H5T_NATIVE_FLOAT, mem.get(), e.space, buffer.data(), R);
    }
}

// The raw section record.

void HDF_TYPE_WRITE(int b) {
    // Takes section 1 as the sample record; the second record receives what is read back.
    XS_WORK xs{}, xs_read{};
    MD_XS_I(1, xs);
    HDF_TYPE_WRITE2(b, xs, xs_read);
}

void HDF_TYPE_WRITE2(int b, const XS_WORK& xs, XS_WORK& xs_read) {
    constexpr std::string_view R = "HDF_TYPE_WRITE2";
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    const HdfSeries& s = ids.type;
    const std::string where = HDFIO::path_of(s.dataset);
    // The selection is fixed at the first element, so each output time replaces the record stored
    // by the one before.
    HDFIO::select(s.space, {0, 0}, {1, 1}, R, where);
    HDFIO::write(s.dataset, ids.type_type, s.mem_space, s.space, &xs, R);
    HDFIO::read(s.dataset, ids.type_type, s.mem_space, s.space, &xs_read, R);
}

// Unsteady values.

void HDF_UN_WRITE(const HdfBlock& k, int b, const SectionTable& extremes) {
    if (bool(k.un_values_on)) HDF_UN_WRITE_REAL(MOD_HDF_OUTPUT.un_values, k, b);
    if (bool(k.non_time_on)) HDF_UN_WRITE_NON_TIME(k, b, extremes);
    if (bool(k.un_struct_on)) HDF_WRITE_IB(k, b);
    if (bool(k.rules_on)) HDF_WRITE_RULES(k, b);
}

void HDF_UN_WRITE_REAL(const Mat2<R4>& values, const HdfBlock& k, int b) {
    const HdfSeries& s = MOD_HDF.ob(b).un;
    write_row(s, {row_of(k), 0, 0}, {1, s.dims[1], s.dims[2]}, values.data(), values.size(),
              "HDF_UN_WRITE_REAL");
}

// Either writes the extremes now or marks them as due. A marked table reaches the file only
// through HDF_UN_FINISH, so a run that writes at every step has to call that at its end.
void HDF_UN_WRITE_NON_TIME(const HdfBlock& k, int b, const SectionTable& extremes) {
    if (!k.maxmin_on) return;
    // The table holds the extremes as they stood at the block's last output time. A block that
    // writes at every step would rewrite it whole every step: its last step is the end of the
    // run, so it is written once then (HDF_UN_FINISH). A block of profile times writes it at
    // each of them, as the run's end may come after its last one.
    if (bool(k.every_time))
        MOD_HDF.ob(b).max_min_due = true;
    else
        HDF_UN_WRITE_NT_MAX_MIN(k, b, extremes);
}

void HDF_UN_WRITE_NT_MAX_MIN(const HdfBlock& k, int b, const SectionTable& extremes) {
    const int n = k.n_loc;
    if (n <= 0) return;
    if (!extremes.given())
        mwr_fatal({"This run computes no unsteady extremes for the HDF5 output",
                   "Output block " + std::string(k.name.trimmed()) + " asks for them"});
    // The table in the file's order, [location][event][quantity], for one write of it whole.
    rt::StoreVector<R4> table(std::size_t(n) * MAX_MIN_EVENTS * MAX_MIN_QUANTITIES);
    // The running index relies on the loop order: quantity fastest, then event, then location.
    // Changing the order of the loops would put values under the wrong location without any error.
    std::size_t at = 0;
    for (int c = 1; c <= n; ++c)
        for (int e = 1; e <= MAX_MIN_EVENTS; ++e)
            for (int q = 1; q <= MAX_MIN_QUANTITIES; ++q)
                table[at++] = extremes.value(max_min_variable(q, e), k.loc(c));
    // The table is indexed by position in the block's list, while the engine's values were fetched
    // by the section number from k.loc.
    HDF_UN_WRITE_NT_MAX_MIN_FILE(b, n, Span1<const R4>(table.data(), long(table.size())));
}

void HDF_UN_WRITE_NT_MAX_MIN_FILE(int b, int n, Span1<const R4> table) {
    const HdfSeries& s = MOD_HDF.ob(b).max_min;
    if (n <= 0) return;
    const hsize_t values = hsize_t(n) * MAX_MIN_EVENTS * MAX_MIN_QUANTITIES;
    // The write below takes the whole dataset and lets HDF5 work out the length from it, so the
    // location count must match exactly; the buffer may be longer but not shorter.
    if (s.dims[0] != hsize_t(n) || hsize_t(table.extent()) < values)
        mwr_fatal({std::string(HDFIO::USE_ERROR), "Subroutine HDF_UN_WRITE_NT_MAX_MIN_FILE",
                   "The table of " + std::to_string(table.extent()) + " values does not fit " +
                       std::to_string(s.dims[0]) + " locations"});
    HDFIO::write(s.dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, table.data(),
                 "HDF_UN_WRITE_NT_MAX_MIN_FILE");
}

void HDF_UN_FINISH(const HdfEngineValues& values) {
    constexpr std::string_view R = "HDF_UN_FINISH";
    ModHdf& m = MOD_HDF;
    // Nothing is left to finish when output is off, the run is not unsteady or no file is open.
    if (!MOD_HDF_OUTPUT.on || !m.run.unsteady_run || m.file <= 0) return;
    HdfHeader& header = MOD_HDF_OUTPUT.header;
    for (int b = 1; b <= header.n_block && b <= m.ob.size(); ++b) {
        HdfBlock& k = MOD_HDF_OUTPUT.block(b);
        HdfBlockIds& ids = m.ob(b);
        // Done before the rows are cut and for fixed-size blocks too, as postponed extremes do not
        // depend on whether the block grows.
        if (ids.max_min_due) {
            HDF_UN_WRITE_NT_MAX_MIN(k, b, values.extremes);
            ids.max_min_due = false;
        }
        if (!ids.grows) continue;
        // Rows beyond the last one written (the margin the rows were made with, rows a restart
        // took back) are cut, so every dataset of rows holds exactly the output times.
        const std::int32_t rows = std::max(k.rows_written, 0);
        set_block_rows(k, ids, hsize_t(rows), R);
        // A restart lowers rows_written without touching the attribute, so it is written again
        // here to agree with the final size.
        HDFIO::check(H5Awrite(ids.steps_attr, H5T_NATIVE_INT32, &rows), R,
                     HDFIO::path_of(ids.time.dataset) + " attribute Number of actual Time Steps");
    }
}

// Structures and rule sets.

void HDF_WRITE_IB(const HdfBlock& k, int b) {
    if (bool(k.store_on)) HDF_WRITE_STORE(k, b);
    if (bool(k.lat_on)) HDF_WRITE_LAT(k, b);
    if (bool(k.inline_on)) HDF_WRITE_I_WEIR(k, b);
}

void HDF_WRITE_STORE(const HdfBlock& k, int b) {
    MTOV_INIT_D1(NCON_STORE_MAX);
    // s is the position in the block's list and picks the dataset; k.store_list(s) is the number
    // in the model and picks the record. The lateral and inline loops keep the same distinction.
    for (int s = 1; s <= k.store_list.size(); ++s)
        HDF_WRITE_STORE_FILE(k, b, MOD_TOV_BEST.best.store(k.store_list(s)), s,
                             Span1<R4>(MOD_TOV.D1));
}

void HDF_WRITE_STORE_FILE(const HdfBlock& k, int b, const TovStore& rec, int s, Span1<R4> values) {
    constexpr std::string_view R = "HDF_WRITE_STORE_FILE";
    const HdfStoreIds& ids = MOD_HDF.ob(b).store(s);
    const hsize_t r = row_of(k);
    // The count ends as the width of the slab: 2 values, or 6 with the first option. It has to
    // agree with the columns the dataset was made with, so a new value needs the same change in
    // the tree.
    int count = 0;
    values(++count) = file_real(rec.v(TOV_STO::STAGE));
    values(++count) = file_real(rec.v(TOV_STO::NET_INFLOW));
    if (bool(k.store_opt(1)))
        for (int f : {TOV_STO::INFLOW, TOV_STO::OUTFLOW, TOV_STO::SURFACE_AREA, TOV_STO::VOLUME})
            values(++count) = file_real(rec.v(f));
    write_row(ids.vars, {r, 0}, {1, hsize_t(count)}, values.data(), values.extent(), R);
    if (bool(k.store_opt(2)) && ids.n_conn > 0) {
        // The scratch array is filled again from its start, which is possible because the storage
        // values have already been written.
        for (int c = 1; c <= ids.n_conn; ++c)
            values(c) = file_real(rec.v(TOV_STO::CONN_FLOW + c - 1));
        write_row(ids.conn, {r, 0}, {1, hsize_t(ids.n_conn)}, values.data(), values.extent(), R);
    }
}

void HDF_WRITE_LAT(const HdfBlock& k, int b) {
    constexpr int SECTIONS = 2 * LW::SECTIONS_MAX;
    MTOV_INIT_D1(LW::SECTIONS_MAX);
    MTOV_INIT_D2(2, SECTIONS);
    for (int i = 1; i <= k.lat_list.size(); ++i) {
        const int L = k.lat_list(i);
        HDF_WRITE_LAT_FILE(k, b, MOD_TOV_BEST.best.lat(L), i, MOD_DATA.LW_DATA(L),
                           Span1<R4>(MOD_TOV.D1), MOD_TOV.D2);
    }
}

void HDF_WRITE_LAT_FILE(const HdfBlock& k, int b, const TovLateral& rec, int i, const LwRecord& w,
                        Span1<R4> values, Mat2<R4>& pairs) {
    constexpr std::string_view R = "HDF_WRITE_LAT_FILE";
    const HdfLateralIds& ids = MOD_HDF.ob(b).lat(i);
    const hsize_t r = row_of(k);
    // The columns close up when a part is missing. A structure with gates but no culverts, rating
    // curve or routing has gate flow third; with the first option 8 more values follow, 11 in all.
    // The conditions and their order must stay in step with the columns the tree creates.
    int count = 0;
    values(++count) = file_real(rec.total_flow);
    values(++count) = file_real(rec.weir_flow);
    if (HDF_STRUCT::lateral_gates(w)) values(++count) = file_real(rec.gate_flow);
    if (HDF_STRUCT::lateral_culverts(w)) values(++count) = file_real(rec.culvert_flow);
    if (HDF_STRUCT::lateral_rating_curve(w)) values(++count) = file_real(rec.rating_flow);
    if (HDF_STRUCT::lateral_linear_routing(w)) values(++count) = file_real(rec.routing_flow);
    if (bool(k.lat_opt(1))) {
        for (int j = 1; j <= 4; ++j) values(++count) = file_real(rec.flow_hw_tw(j));
        for (int j = 1; j <= 4; ++j) values(++count) = file_real(rec.stage_hw_tw(j));
    }
    write_row(ids.vars, {r, 0}, {1, hsize_t(count)}, values.data(), values.extent(), R);
    for (int g = 1; g <= ids.n_gate; ++g) {
        // Gate values lie in one flat array, two for each gate: gate 3 has elements 5 and 6.
        const float pair[2] = {file_real(rec.gate(2 * g - 1)), file_real(rec.gate(2 * g))};
        write_row(ids.gate(g), {r, 0}, {1, 2}, pair, 2, R);
    }
    for (int c = 1; c <= ids.n_culvert; ++c) {
        const float flow = file_real(rec.culvert(c));
        write_row(ids.culvert(c), {r, 0}, {1, 1}, &flow, 1, R);
    }
    if (bool(k.lat_opt(4)) && ids.n_xs > 0) {
        int p = 0;
        // Headwater sections come first, and the limit keeps them within the rows of the dataset.
        const int hw = std::min(HDF_STRUCT::lateral_hw_count(w), ids.n_xs);
        for (int j = 1; j <= hw; ++j) {
            ++p;
            pairs(1, p) = file_real(rec.hw_flow(j));
            pairs(2, p) = file_real(rec.hw_stage(j));
        }
        // Tailwater sections fill what is left, so the loop ends on p and not on j. With 7 rows
        // and 4 headwater sections, j runs from 1 to 3; with no rows left it does not run.
        for (int j = 1; p < ids.n_xs; ++j) {
            ++p;
            pairs(1, p) = file_real(rec.tw_flow(j));
            pairs(2, p) = file_real(rec.tw_stage(j));
        }
        write_row(ids.per_xs, {r, 0, 0}, {1, hsize_t(ids.n_xs), 2}, pairs.data(), pairs.size(), R);
    }
}

void HDF_WRITE_I_WEIR(const HdfBlock& k, int b) {
    // Room for more than the 5 values a row can have, since the buffer must also cover the full
    // extent of the memory dataspace.
    constexpr int VALUES = 20;
    MTOV_INIT_D1(VALUES);
    for (int i = 1; i <= k.inline_list.size(); ++i) {
        const int W = k.inline_list(i);
        HDF_WRITE_I_WEIR_FILE(k, b, MOD_TOV_BEST.best.inl(W), i, MOD_DATA.IW_DATA(W),
                              Span1<R4>(MOD_TOV.D1));
    }
}

void HDF_WRITE_I_WEIR_FILE(const HdfBlock& k, int b, const TovInline& rec, int i, const IwRecord& w,
                           Span1<R4> values) {
    constexpr std::string_view R = "HDF_WRITE_I_WEIR_FILE";
    const HdfInlineIds& ids = MOD_HDF.ob(b).inl(i);
    const hsize_t r = row_of(k);
    int count = 0;
    values(++count) = file_real(rec.total_flow);
    values(++count) = file_real(rec.hw_stage);
    values(++count) = file_real(rec.tw_stage);
    values(++count) = file_real(rec.weir_flow);
    if (HDF_STRUCT::inline_gates(w)) values(++count) = file_real(rec.gate_flow);
    write_row(ids.vars, {r, 0}, {1, hsize_t(count)}, values.data(), values.extent(), R);
    for (int g = 1; g <= ids.n_gate; ++g) {
        const float pair[2] = {file_real(rec.gate(2 * g - 1)), file_real(rec.gate(2 * g))};
        write_row(ids.gate(g), {r, 0}, {1, 2}, pair, 2, R);
    }
}

void HDF_WRITE_RULES(const HdfBlock& k, int b) {
    for (int v = 1; v <= k.n_rule_set; ++v) {
        const HdfRuleSetIds& ids = MOD_HDF.ob(b).rule(v);
        // Rule sets differ in length, so the scratch array is set up for each one; an empty set
        // still gets one row to keep the array valid.
        MTOV_INIT_D2(7, std::max(ids.n_row, 1));
        const RuleSet& set = MOD_DATA.RULE_SET(k.rule_sets(v).number);
        HDF_WRITE_RULE_SET(k, b, v, ids.n_row, set.rows, MOD_TOV.D2);
    }
}

void HDF_WRITE_RULE_SET(const HdfBlock& k, int b, int v, int rows, const Vec1<RuleRow>& rule_rows,
                        Mat2<R4>& values) {
    const HdfRuleSetIds& ids = MOD_HDF.ob(b).rule(v);
    // Clears what the previous rule set or a lateral structure left in the shared array.
    values.fill(0.0f);
    for (int i = 1; i <= rows; ++i) {
        const RuleRow& row = rule_rows(i);
        values(1, i) = file_real(row.value);
        // Stored as a sign, 1 for a row that was evaluated and -1 for one that was not, which
        // keeps both apart from a 0 that was merely filled in.
        values(2, i) = bool(row.evaluated) ? 1.0f : -1.0f;
        values(3, i) = float(row.counter);
        // Operands follow the three fixed values, starting at the fourth of the row's 7 places.
        for (int e = 1; e <= RULE_OPERANDS; ++e) values(3 + e, i) = file_real(row.operand(e));
    }
    // A slab of no rows is not written.
    if (rows <= 0) return;
    write_row(ids.ops, {row_of(k), 0, 0}, {1, hsize_t(rows), 7}, values.data(), values.size(),
              "HDF_WRITE_RULE_SET");
}

// Restart.

void HDF_RESTART(R8 restart_time) {
    HdfHeader& header = MOD_HDF_OUTPUT.header;
    for (int b = 1; b <= header.n_block; ++b) {
        HdfBlock& k = MOD_HDF_OUTPUT.block(b);
        // The buffer has to hold the stored times of this block and is set up again for each one,
        // as capacities differ.
        MTOV_INIT_DD1(std::max(k.row_capacity, 1));
        HDF_RESTART_TIME(k, restart_time, b, MOD_TOV.DD1);
    }
}

void HDF_RESTART_TIME(HdfBlock& k, R8 restart_time, int b, Vec1<R8>& times) {
    TOV_WRITE_HYDRO_TIME_HDF_GET(b, k.stored_times, times);
    // The row found for the previous block is the first guess for this one, which is quick when
    // blocks share similar output times.
    int i = MOD_HDF.restart_hint;
    bool exact = false;
    FINDCT_D(Span1<const R8>(times), k.stored_times, restart_time, i, exact);
    // A row exactly at the restart time is kept. With times 0, 1, 2, 3, a restart at 2 gives
    // position 3 and keeps 3 rows; a restart at 1.5 also gives position 3, but not exact, and
    // keeps 2.
    const int kept = exact ? i : i - 1;
    k.stored_times = kept;
    // The next row written therefore goes directly after the last one kept.
    k.rows_written = kept;
    MOD_HDF.restart_hint = kept;
    k.last_time = kept > 0 ? times(kept) : 0.0;
    // Output resumes one interval after the last row kept, or one interval after 0 if none was.
    k.next_time = k.last_time + k.interval;
}

// Finds the first position, counted from 1, whose value is not below x in an ascending array, and
// reports whether it equals x. The result is 1 for an empty array and n + 1 when x lies beyond the
// last value. On entry i is a guess that affects only the speed; any value is accepted.
void FINDCT_D(Span1<const R8> X, int n, R8 x, int& i, bool& exact) {
    exact = false;
    if (n <= 0) {
        i = 1;
        return;
    }
    // Equal values can stand side by side, and the search may hit any of them, so it walks back to
    // the first.
    auto first_equal = [&](int at) {
        exact = true;
        while (at > 1 && X(at - 1) == x) --at;
        i = at;
    };
    // Short arrays are scanned forward. The guess may serve as the start only if its value is
    // below x; otherwise the scan begins at 1, so the first match is never skipped.
    if (n < 7) {
        int start = (i < 1 || i >= n) ? 1 : i;
        if (x <= X(start)) start -= 2;
        start = std::max(start, 1);
        if (!(X(start) < x)) start = 1;
        for (i = start; i <= n; ++i)
            if (x <= X(i)) {
                exact = X(i) == x;
                return;
            }
        i = n + 1;
        return;
    }
    // After this test and the next, x lies strictly between the first and last values, which the
    // bracketing below relies on.
    if (x >= X(n)) {
        if (X(n) == x)
            first_equal(n);
        else
            i = n + 1;
        return;
    }
    if (x <= X(1)) {
        i = 1;
        exact = X(1) == x;
        return;
    }
    // A guess outside the array is replaced by the middle.
    int start = (i >= 1 && i <= n) ? i : n / 2;
    if (X(start) == x) {
        first_equal(start);
        return;
    }
    // Tries a window of 5 positions beside the guess before taking the rest of the array. With n =
    // 20, a guess of 10 and x between values 11 and 12, the window is 10 to 15 and two halvings
    // give 12.
    int low = 1, high = n;
    if (x < X(start)) {
        if (start - 5 > 1) {
            if (X(start - 5) < x) {
                low = start - 5;
                high = start;
            } else {
                low = 1;
                // The value at start - 5 is already known not to be below x, so start - 4 is a
                // valid upper end.
                high = start - 4;
            }
        } else {
            low = 1;
            high = start;
        }
    } else {
        if (start + 5 < n) {
            if (X(start + 5) <= x) {
                low = start + 4;
                high = n;
            } else {
                low = start;
                high = start + 5;
            }
        } else {
            low = start;
            high = n;
        }
    }
    // Throughout, the value at low is not above x and the value at high is not below it; when they
    // are neighbours, high is the answer.
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (X(mid) == x) {
            first_equal(mid);
            return;
        }
        if (X(mid) < x)
            low = mid;
        else
            high = mid;
    }
    i = high;
    exact = X(high) == x;
    // The upper end itself is not tested in the loop, so a match there still has to be moved back
    // to the first of its equals.
    if (exact) first_equal(high);
}
