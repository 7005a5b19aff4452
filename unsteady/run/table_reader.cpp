/*
 * Loads the property-table file into the model's stores. RTABLE_READ takes the blocks strictly in
 * file order through one TableReader, whose offset is the only position kept, so an item skipped
 * or read twice shifts everything after it. Counts are checked before they size or index a store,
 * and several blocks rely on earlier ones: the matrix needs the reaches and storage areas, and the
 * section kinds need the reaches and internal boundaries. RTABLE adds the sizing of the solver,
 * and install_unsteady_data_hooks makes it and the other entry points reachable from the program's
 * hooks.
 */
#include "unsteady/run/table_reader.hpp"

#include "structures/rule_variables.hpp"
#include "unsteady/run/rule_values.hpp"

#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/program_hooks.hpp"
#include "tablefile/family_fields.hpp"
#include "tablefile/ibc_records.hpp"
#include "tablefile/storage_curve.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/run_output.hpp"
#include "unsteady/run/un_input.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_sizes.hpp"
#include "unsteady/solver/storage_areas.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The file read from its start, in blocks of 64 KiB that the items are taken from (a file of
// 5,000 sections holds some 85,000 items); a read that fails (a short or damaged file) stops
// the run naming the file, the block being read and the item's place. When the file's length
// cannot be had, the items are read one by one.
class TableReader {
public:
    // Asking for the length does not throw; a failure leaves -1, which makes get read each item
    // straight from the unit and makes peek_i4 decline.
    TableReader(int unit) : unit_(unit), file_(rt::unit_file_name(unit)) {
        std::error_code error;
        const auto length = std::filesystem::file_size(file_, error);
        length_ = error ? -1 : static_cast<std::int64_t>(length);
    }
    // Keeps the pointer and not a copy of the text, so the name must live as long as the reader
    // uses it; the callers pass string literals.
    void block(const char* what) { block_ = what; }
    std::int64_t offset() const { return offset_; }
    void seek(std::int64_t to) { offset_ = to; }
    // The i4 at byte `at` when the file holds it; false (nothing read) when its length is not
    // known or it ends before.
    bool peek_i4(std::int64_t at, std::int32_t& v) {
        if (length_ < 0 || at < 0 || at + 4 > length_) return false;
        // Only the offset is put back. The buffer may now hold another part of the file, which is
        // harmless because get checks that it covers the item and fills it again if not.
        const std::int64_t here = offset_;
        offset_ = at;
        v = i4();
        offset_ = here;
        return true;
    }
    // Serves N bytes from the buffer, refilling it when the item is not wholly inside. An item
    // that passes the known end, or any item when the length is unknown, is read directly, so that
    // the unit itself decides whether the bytes exist.
    void get(void* p, std::size_t n) {
        const std::int64_t end = offset_ + static_cast<std::int64_t>(n);
        if (offset_ < buffer_start_ || end > buffer_start_ + std::int64_t(buffer_.size())) {
            if (length_ < 0 || end > length_) {
                if (rt::read_stream(unit_, offset_, p, n) != 0)
                    fail("the file ends early or cannot be read");
                offset_ = end;
                return;
            }
            // The new buffer starts at the item and holds 64 KiB, or the item's size if larger,
            // but never more than the file has left. The item lies within the file here, so the
            // buffer always covers it.
            buffer_.resize(static_cast<std::size_t>(
                std::min(length_ - offset_, std::max<std::int64_t>(BUFFER_BYTES, n))));
            buffer_start_ = offset_;
            if (rt::read_stream(unit_, offset_, buffer_.data(), buffer_.size()) != 0) {
                // The size was set before the read; clearing it keeps unread bytes from passing
                // for file content.
                buffer_.clear();
                fail("the file ends early or cannot be read");
            }
        }
        if (n > 0) std::memcpy(p, buffer_.data() + (offset_ - buffer_start_), n);
        // The offset moves only once the bytes are in, so a failed read reports the item's first
        // byte.
        offset_ = end;
    }
    std::int32_t i4() {
        unsigned char b[4];
        get(b, 4);
        return rt::get_i32le(b);
    }
    R4 r4() {
        unsigned char b[4];
        get(b, 4);
        return rt::get_f32le(b);
    }
    R8 r8() {
        unsigned char b[8];
        get(b, 8);
        return rt::get_f64le(b);
    }
    template <std::size_t N> void text(Text<N>& t) { get(t.data(), N); }
    // A count that must lie in lo..hi before it sizes or indexes a store.
    int count(const char* what, int lo, int hi) { return check(what, i4(), lo, hi); }
    // Both bounds are allowed values. The value is returned unchanged, so a check can wrap the
    // read that it guards.
    int check(const char* what, std::int32_t v, int lo, int hi) {
        if (v < lo || v > hi)
            fail(std::string(what) + " = " + std::to_string(v) + " lies outside " +
                 std::to_string(lo) + ".." + std::to_string(hi));
        return v;
    }
    [[noreturn]] void fail(const std::string& why) {
        mwr_fatal({"Error reading the property-table file " + file_,
                   std::string("Block: ") + block_, why, "At byte " + std::to_string(offset_)});
    }

private:
    static constexpr std::int64_t BUFFER_BYTES = 65536;
    int unit_;
    std::string file_;
    std::int64_t length_ = -1; // bytes of the file (-1: not known)
    std::int64_t offset_ = 0;
    std::vector<unsigned char> buffer_; // the file's bytes from buffer_start_
    std::int64_t buffer_start_ = 0;
    const char* block_ = "";
};

constexpr int INT_MAX_COUNT = 100000000; // a count no model reaches; guards the reads of lists

// The most rows any of the NXS section tables from here holds: the tables are sized by it
// (a model of 100 levels kept 120 a section). A count the sections' read would refuse, or a
// file that ends before the last count, leaves the full size, and the read then says what it
// always said.
int table_levels(TableReader& in, int nxs) {
    // Walks from count to count by the length each one implies, without moving the reader: counts
    // of 40, 100 and 60 give 100. With no sections the result is 0.
    std::int64_t at = in.offset();
    int most = 0;
    for (int k = 1; k <= nxs; ++k) {
        std::int32_t n = 0;
        if (!in.peek_i4(at, n) || n < 0 || n > UN_TABLE_POINTS) return UN_TABLE_POINTS;
        most = std::max(most, int(n));
        at += TBL::section_bytes(n);
    }
    return most;
}

// Each record is its point count followed by a body whose length depends on that count. The count
// is held to x.NT, which RTABLE_READ took from these same counts, so the rows stored below fit the
// tables.
void read_sections(TableReader& in) {
    MOD_CXS::Store& x = MOD_CXS::store();
    in.block("cross-section property tables");
    static_assert(UN_TABLE_POINTS == TBL::POINTS_MAX);
    std::vector<unsigned char> body;
    SectionRecord r;
    for (int k = 1; k <= x.NXS; ++k) {
        const int npts = in.count("number of table points", 0, x.NT);
        // section_bytes covers the whole record; the 4 bytes of the count have already been read.
        body.resize(static_cast<std::size_t>(TBL::section_bytes(npts) - 4));
        in.get(body.data(), body.size());
        decode_section_body(body.data(), npts, r);
        // The roughness-table lists are sized by the node count, which is never below the
        // number of sections of a file made from the same model.
        if (k > x.XS_FLOW_TABLE.size())
            in.fail("section " + std::to_string(k) + " beyond the model's " +
                    std::to_string(x.XS_FLOW_TABLE.size()) + " nodes");
        x.XS_NPTS(k) = npts;
        x.XS_MARKER(k) = r.marker;
        x.XS_INVERT(k) = r.header(TBL::MIN_ELEVATION);
        x.XS_Z_FIRST(k) = r.header(TBL::START_ELEVATION);
        x.XS_Z_LOWER(k) = r.header(TBL::PILOT_TOP);
        x.XS_SLOT_WIDTH(k) = r.header(TBL::SLOT_WIDTH);
        x.XS_Z_LID(k) = r.header(TBL::LAST_USEFUL);
        x.XS_DZ(k) = r.header(TBL::INCREMENT);
        x.XS_LEN_CH(k) = r.header(TBL::CHANNEL_LENGTH);
        x.XS_LEN_OB(k) = r.header(TBL::OVERBANK_LENGTH);
        for (int i = 1; i <= npts; ++i) {
            x.TAB(i, k).ACH = r.value(i, TBL::CHANNEL_AREA);
            x.TAB(i, k).AOB = r.value(i, TBL::OVERBANK_AREA);
            x.TAB(i, k).AST = r.value(i, TBL::STORAGE_AREA);
            x.TAB(i, k).KCH = r.value(i, TBL::CHANNEL_CONVEYANCE);
            x.TAB(i, k).KOB = r.value(i, TBL::OVERBANK_CONVEYANCE);
            x.TAB(i, k).TOP = r.value(i, TBL::TOP_WIDTH);
            x.TAB_ALPHA(i, k) = r.value(i, TBL::ALPHA);
        }
        x.XS_Z_OB(k) = r.min_ob_elev;
        x.XS_FLOW_TABLE(k) = r.flow_table;
        x.XS_SEAS_TABLE(k) = r.season_table;
        x.XS_LOSS_POS(k) = r.loss_positive;
        x.XS_LOSS_NEG(k) = r.loss_negative;
        x.XS_STATION(k) = static_cast<R4>(station_number(r.station.view()));
    }
    // Called after the last section, when every table row has its new value.
    CXS_TABLES_CHANGED();
}

// Each end of a reach lists one connection more than its count says: a count of 2 is followed by
// three pairs of reach and section, and by three weights. The upper bound of UN_REACH_END_CONN - 1
// leaves room for that extra entry.
void read_reaches(TableReader& in) {
    MOD_CBND::Store& c = MOD_CBND::store();
    in.block("reach connections");
    for (int r = 1; r <= c.NREACH; ++r) {
        c.ICSU(r) = in.i4();
        c.ICSD(r) = in.i4();
        c.ICSU_Q(r) = in.i4();
        c.ICSD_Q(r) = in.i4();
        c.IUSTYP(r) = in.i4();
        c.NUCON(r) = in.count("upstream connections", 0, UN_REACH_END_CONN - 1);
        for (int j = 1; j <= c.NUCON(r) + 1; ++j) {
            c.IRCH_US(j, r) = in.i4();
            c.ICS_US(j, r) = in.i4();
        }
        c.IDSTYP(r) = in.i4();
        c.NDCON(r) = in.count("downstream connections", 0, UN_REACH_END_CONN - 1);
        for (int j = 1; j <= c.NDCON(r) + 1; ++j) {
            c.IRCH_DS(j, r) = in.i4();
            c.ICS_DS(j, r) = in.i4();
        }
        // The weights of both ends come after both lists, so they cannot be read along with the
        // pairs.
        for (int j = 1; j <= c.NUCON(r) + 1; ++j) c.W_US(j, r) = in.r4();
        for (int j = 1; j <= c.NDCON(r) + 1; ++j) c.W_DS(j, r) = in.r4();
    }
    // The names form a block of their own after the last reach, not part of each reach's record.
    in.block("river and reach names");
    for (int r = 1; r <= c.NREACH; ++r) {
        in.text(c.RIVER_NAME(r));
        in.text(c.REACH_NAME(r));
        const std::string label =
            std::string(c.RIVER_NAME(r).trimmed()) + " " + std::string(c.REACH_NAME(r).view());
        c.REACH_LABEL(r) = label;
    }
}

// A table that gives the area no surface through its water stops the run here: a file written
// before the preprocessor refused such tables.
void check_storage_curve(const MOD_STORAGE::Store& s, int k) {
    // The curve is copied from the store's 1-based columns into 0-based lists for the check.
    const int n = s.SA_NP(k);
    std::vector<double> elevation(n), volume(n);
    for (int i = 0; i < n; ++i) {
        elevation[i] = s.SA_ELEV(i + 1, k);
        volume[i] = s.SA_VOL(i + 1, k) / SQUARE_FEET_PER_ACRE; // as the model gave it
    }
    const std::vector<std::string> l =
        TBL::storage_curve_fault(s.SA_NAME(k).view(), elevation, volume);
    if (!l.empty()) mwr_fatal({l[0], l[1], l[2], l[3]});
}

// Reads the areas into a store already allocated, so their number may not exceed NSA_ALLOC. The
// list ahead of them is read only to pass over it.
void read_storage_areas(TableReader& in) {
    MOD_STORAGE::Store& s = MOD_STORAGE::store();
    in.block("storage-area list");
    s.NSA = in.count("number of storage areas", 0, s.NSA_ALLOC);
    const int listed = in.count("storage-area list length", 0, INT_MAX_COUNT);
    for (int k = 1; k <= listed; ++k) in.i4();
    in.block("storage areas");
    for (int k = 1; k <= s.NSA; ++k) {
        s.SA_NCON(k) = in.count("storage-area connections", 0, UN_SA_CONNECTIONS);
        in.text(s.SA_KIND(k));
        for (int j = 1; j <= s.SA_NCON(k); ++j) s.SA_CONPT(j, k) = in.i4();
        s.SA_NUMBER(k) = in.i4();
        s.SA_AREA(k) = in.r4();
        s.SA_ZMIN(k) = in.r4();
        s.SA_DRAIN_RATE(k) = in.r4();
        s.SA_DRAIN_Z(k) = in.r4();
        s.SA_NP(k) = in.count("elevation-volume points", 0, UN_SA_TABLE_POINTS);
        for (int i = 1; i <= s.SA_NP(k); ++i) {
            s.SA_ELEV(i, k) = in.r4();
            s.SA_VOL(i, k) = in.r4();
        }
        // The name titles the area's rows in the message file and its output definitions.
        Text<16> name;
        in.text(name);
        s.SA_NAME(k) = name.view();
        // An area with a positive surface does not depend on its curve for one, so the curve is
        // checked only when SA_AREA is 0 or less.
        if (s.SA_AREA(k) <= 0) check_storage_curve(s, k);
        // The area holds no water below where its curve runs out of it, whatever minimum
        // elevation the input gives (a blank field reads as 0): the pumps' dry test, the
        // connections' bottoms and the below-bottom warning all take the higher of the two, or a
        // pump would draw the area down past its curve and take water it never held.
        const double bottom = SA_CURVE_BOTTOM(k);
        if (bottom > s.SA_ZMIN(k)) s.SA_ZMIN(k) = static_cast<R4>(bottom);
        // Both stages, the 8-byte one and the working one, start at the minimum as just raised.
        // With an input minimum of 0 and a curve that runs out at 512.5, the area starts at 512.5.
        s.SA_Z_N8(k) = s.SA_ZMIN(k);
        s.SA_Z_N(k) = s.SA_ZMIN(k);
    }
}

// The two counts come first and the two lists follow, so both stores are sized before any record
// is decoded. The counts are bounded only loosely, which is why an allocation that fails is caught
// and reported.
void READ_IBC(TableReader& in) {
    PAVO_IBC::Store& ib = PAVO_IBC::store();
    in.block("internal boundary conditions");
    ib.NIB = in.count("number of internal boundary conditions", 0, INT_MAX_COUNT);
    ib.NCRV = in.count("number of weir records", 0, INT_MAX_COUNT);
    try {
        ib.IBC_REC.assign(ib.NIB, IbcRec{});
        ib.IBC_WEIR.assign(ib.NCRV, IbcWeir{});
    } catch (const std::bad_alloc&) {
        mwr_fatal({"Error!  Unable to allocate the IBC arrays.  Status =    1.",
                   "Error!  Unable to allocate IBC arrays."});
    }
    // One buffer serves both record kinds, so it takes the larger of their sizes.
    std::vector<unsigned char> image(std::max(IBC_REC_BYTES, IBC_WEIR_BYTES));
    for (int k = 1; k <= ib.NIB; ++k) {
        in.get(image.data(), IBC_REC_BYTES);
        ibc_decode(image.data(), ib.IBC_REC(k));
    }
    for (int k = 1; k <= ib.NCRV; ++k) {
        in.get(image.data(), IBC_WEIR_BYTES);
        ibc_decode(image.data(), ib.IBC_WEIR(k));
        // The store holds the file's value times GATE_VAL_FACTOR, applied once as the record is
        // read.
        ib.IBC_WEIR(k).GATE_VAL(1) *= GATE_VAL_FACTOR;
    }
}

// Needs the reaches and storage areas read before it: the lengths of the point and storage-area
// row lists are not in this block but come from those stores. The lists come in a fixed order,
// some with their own count and some sized by NROW.
void read_matrix(TableReader& in) {
    MOD_TABLE_INDEX::Store& m = MOD_TABLE_INDEX::store();
    const MOD_CBND::Store& c = MOD_CBND::store();
    in.block("matrix rows");
    m.ILEFT.assign(m.NROW, 0);
    m.IHIGH.assign(m.NROW, 0);
    m.IDIA.assign(m.NROW, 0);
    m.ROWGRP.assign(m.NROW, 0);
    for (int k = 1; k <= m.NROW; ++k) {
        m.ILEFT(k) = in.i4();
        m.IHIGH(k) = in.i4();
        m.IDIA(k) = in.i4();
        m.ROWGRP(k) = in.i4();
    }
    in.block("matrix lists");
    m.NGRP = in.count("number of list starts", 0, INT_MAX_COUNT);
    m.PTR.assign(m.NGRP, 0);
    for (int g = 1; g <= m.NGRP; ++g) m.PTR(g) = in.i4();
    m.NLIST = in.count("number of list columns", 0, INT_MAX_COUNT);
    m.ICSP.assign(m.NLIST, 0);
    for (int q = 1; q <= m.NLIST; ++q) m.ICSP(q) = in.i4();
    m.IRIGHT.assign(m.NROW, 0);
    for (int k = 1; k <= m.NROW; ++k) m.IRIGHT(k) = in.i4();
    // The last reach's downstream point gives the number of points, or 0 without reaches. It was
    // read unchecked in read_reaches, so its range is tested here before it sizes ROWPT.
    m.NPT = c.NREACH >= 1 ? c.ICSD_Q(c.NREACH) : 0;
    if (m.NPT < 0 || m.NPT > MOD_CXS::store().NXS)
        in.fail("last point of the last reach = " + std::to_string(m.NPT) + " lies outside 0.." +
                std::to_string(MOD_CXS::store().NXS));
    m.ROWPT.assign(m.NPT, 0);
    for (int p = 1; p <= m.NPT; ++p) m.ROWPT(p) = in.i4();
    const int nsa = MOD_STORAGE::store().NSA;
    m.SAROW.assign(nsa, 0);
    for (int s = 1; s <= nsa; ++s) m.SAROW(s) = in.i4();
    // The highest row of the network and the length of the skyline vector.
    m.NB = 0;
    // Takes the highest storage-area row and the row of the last point only, which relies on no
    // earlier point having a higher row.
    for (int s = 1; s <= nsa; ++s) m.NB = std::max(m.NB, m.SAROW(s));
    if (m.NPT >= 1) m.NB = std::max(m.NB, m.ROWPT(m.NPT));
    // The vector's length follows from the last row alone: a diagonal index of 120 with an ILEFT
    // of 5 gives 125. Without rows it is 0.
    m.NSKY = m.NROW >= 1 ? m.IDIA(m.NROW) + m.ILEFT(m.NROW) : 0;
}

// Fills the family records in two passes, as the file holds them: first every family's free-flow
// curve and options, then every family's submerged curves. The number of families may not exceed
// the records already allocated, and records beyond it are left as they are.
void read_families(TableReader& in) {
    Vec1<RcFamilyRecord>& families = MOD_DATA.RC_FAMILY_DATA;
    in.block("rating-curve families");
    const int nfam =
        in.count("number of rating-curve families", 0, static_cast<int>(families.size()));
    for (int f = 1; f <= nfam; ++f) in.i4();
    for (int f = 1; f <= nfam; ++f) {
        RcFamilyRecord& fam = families(f);
        fam.W(RCF::W_FAMILY_MODE) = 2;
        fam.W(RCF::W_FAMILY_MODE_2) = 2;
        for (int k = 1; k <= 6; ++k) FAM::ENCR(fam, k) = in.r4();
        const int nfree = in.count("free-flow points", 0, TABLE_FREE_POINTS);
        FAM::NFREE(fam) = nfree;
        for (int i = 1; i <= nfree; ++i) {
            // The file holds 8-byte values, but each is narrowed to 4 bytes before it is stored,
            // so any digits beyond single precision are dropped on purpose of the cast and not by
            // the read.
            FAM::FELEV(fam, i) = static_cast<Real>(static_cast<R4>(in.r8()));
            FAM::FFLOW(fam, i) = static_cast<Real>(static_cast<R4>(in.r8()));
            in.i4(); // the free-flow codes are not kept
        }
        FAM::FEXTRA(fam) = static_cast<Real>(static_cast<R4>(in.r8()));
        const std::int32_t mode = in.i4();
        fam.W(RCF::W_MODE) = mode;
        fam.W(RCF::W_MODE_2) = in.i4();
        FAM::FAMVAL(fam) = static_cast<Real>(static_cast<R4>(in.r8()));
        // Fifteen values are passed over to reach the next family.
        for (int k = 1; k <= 15; ++k) in.r4();
        // The mode becomes two logical words: -1 sets the first, 1 sets the second, and any other
        // value clears both.
        fam.W(RCF::W_OPT_A) = L4(mode == -1).word;
        fam.W(RCF::W_OPT_B) = L4(mode == 1).word;
    }
    // The submerged curves.
    in.block("submerged rating curves");
    // The file repeats the number of families; with both bounds at nfam, a different number stops
    // the run before the curves are misread.
    const int again = in.count("number of rating-curve families", nfam, nfam);
    (void)again;
    // All the curve counts come before the first curve, so they are stored first and drive the
    // loops below.
    for (int f = 1; f <= nfam; ++f)
        FAM::NCURVES(families(f)) = in.count("submerged curves", 0, TABLE_CURVES);
    for (int f = 1; f <= nfam; ++f) in.i4();
    for (int f = 1; f <= nfam; ++f) {
        RcFamilyRecord& fam = families(f);
        for (int cv = 1; cv <= FAM::NCURVES(fam); ++cv) {
            fam.W(RCF::curve_word(cv) + RCF::W_CURVE_MODE) = 2;
            const int n = in.count("points of a submerged curve", 0, TABLE_CURVE_POINTS);
            FAM::N(fam, cv) = n;
            FAM::TW(fam, cv) = static_cast<Real>(static_cast<R4>(in.r8()));
            for (int i = 1; i <= n; ++i) {
                FAM::ELEV(fam, cv, i) = static_cast<Real>(static_cast<R4>(in.r8()));
                FAM::FLOW(fam, cv, i) = static_cast<Real>(static_cast<R4>(in.r8()));
                FAM::CODE(fam, cv, i) = in.i4();
            }
        }
    }
}

// The four maps share one length and follow each other whole, so the order of the pointers in the
// loop is the order of the file. They are sized by ALLOC_NODE2ICS before they are filled.
void read_node_maps(TableReader& in) {
    in.block("node maps");
    const int nnode = in.count("number of nodes", 0, INT_MAX_COUNT);
    ALLOC_NODE2ICS(nnode);
    MOD_KIRO::Store& k = MOD_KIRO::store();
    for (Vec1<std::int32_t>* map : {&k.NODE_XS, &k.XS_NODE, &k.NODE_IB, &k.NODE_FAM})
        for (int i = 1; i <= nnode; ++i) (*map)(i) = in.i4();
}

} // namespace

// Reads at most the first 8 characters as a number. A blank station, or one that does not read as
// a number, gives 0, so 0 does not tell a station at zero from a name. "1234.5" gives 1234.5 and
// "-5" gives -5, while "5-" gives 0.
Real station_number(std::string_view text8) {
    const std::string t(text8.substr(0, std::min<std::size_t>(text8.size(), 8)));
    const std::size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return 0;
    // A sign may only lead the number: "12+3" is a station name, not 12000.
    for (std::size_t i = first + 1; i < t.size(); ++i)
        if (t[i] == '+' || t[i] == '-') return 0;
    double v = 0;
    if (rt::read_text(t, "(F8.0)", v) != 0) return 0;
    return static_cast<Real>(v);
}

// The order is that of the file, with allocations placed between the blocks: each store is sized
// as soon as its count is known and before its block is read. The node and storage-area sizes come
// from the job control instead of the file.
void RTABLE_READ() {
    TableReader in(TABLE_UNIT);
    MOD_TABLE_INDEX::Store& m = MOD_TABLE_INDEX::store();
    MOD_CXS::Store& x = MOD_CXS::store();
    const JobControl& job = MOD_DATA.job;

    in.block("identification, metric switch and section count");
    unsigned char head[TBL::HEADER_BYTES];
    in.get(head, sizeof head);
    TableFileHeader h;
    decode_table_header(head, h);
    for (int i = 1; i <= 3; ++i) m.id[i - 1] = h.id(i);
    m.block2 = h.run_option;
    m.block3 = h.node_word_as_real();
    m.run_output_word = 0;
    x.METRIC = L4::from_word(h.metric_word);
    const int nxs = in.check("number of cross sections", h.sections, 0, INT_MAX_COUNT);

    const int nodes = job.i(JC::NODES);
    const int nsa_job = job.i(JC::STORAGE_READ);
    x.NXS = nxs;
    MOD_MISC_ALLOC(nxs);
    // Looks ahead while the reader stands at the first section, and must come before CXS_ALLOC,
    // because the tables are sized by NT.
    x.NT = table_levels(in, nxs);
    CXS_ALLOC(nodes);
    STORAGE_ALLOC(nsa_job);
    x.NXS_GW = nxs;

    read_sections(in);
    in.block("reach and row counts");
    const int nreach = in.count("number of reaches", 0, INT_MAX_COUNT);
    m.NROW = in.count("number of matrix rows", 0, INT_MAX_COUNT);
    ALLOC_CBND(nreach);
    read_reaches(in);
    read_storage_areas(in);
    READ_IBC(in);
    MOD_MISC_ALLOC_IB_EXTRAP(PAVO_IBC::store().NIB);
    in.block("internal-boundary list");
    // This list is not kept; its leading value and one value for each internal boundary are read
    // so that the matrix rows start at the right byte.
    in.i4();
    for (int k = 1; k <= PAVO_IBC::store().NIB; ++k) in.i4();
    read_matrix(in);
    read_families(in);
    read_node_maps(in);
    // Last, because it needs both the reach ends and the internal boundaries.
    XS_TYPES();
}

// The solver is sized after the read, when the counts taken from the file are in their stores.
void UNSTEADY_DATA::RTABLE() {
    RTABLE_READ();
    RTABLE_SIZE_SOLVER();
}

// Starts every section blank and then marks it, so a later mark replaces an earlier one: a reach
// of a single section ends as "D", and an internal boundary's "u" or "d" overrides a reach end.
void XS_TYPES() {
    MOD_CXS::Store& x = MOD_CXS::store();
    const MOD_CBND::Store& c = MOD_CBND::store();
    const PAVO_IBC::Store& ib = PAVO_IBC::store();
    for (int k = 1; k <= x.NXS; ++k) x.XS_KIND(k) = " ";
    // Points outside the sections of the file mark nothing.
    auto mark = [&](int k, const char* kind) {
        if (k >= 1 && k <= x.NXS) x.XS_KIND(k) = kind;
    };
    for (int r = 1; r <= c.NREACH; ++r) {
        mark(c.ICSU(r), "U");
        mark(c.ICSD(r), "D");
    }
    for (int i = 1; i <= ib.NIB; ++i) {
        // Other boundary types leave their sections' kinds alone.
        if (ib.IBC_REC(i).IBTYPE != IBT::MARKED_POINTS) continue;
        mark(ib.IBC_REC(i).UP_POINT, "u");
        // The downstream side is taken as the next point. If the upstream point is the last
        // section, this one lies outside and mark ignores it.
        mark(ib.IBC_REC(i).UP_POINT + 1, "d");
    }
}

// Connects the program's hooks to this reader, the input and initial-condition readers, the output
// estimates and the rule triggers. It must run before the program calls through any of these
// hooks.
void install_unsteady_data_hooks() {
    PROGRAM_HOOKS::data().rtable = UNSTEADY_DATA::RTABLE;
    PROGRAM_HOOKS::data().read_un = UNSTEADY_DATA::READ_UN;
    PROGRAM_HOOKS::data().icond_rtc = UNSTEADY_DATA::ICOND_RTC;
    PROGRAM_HOOKS::data().output_estimates = unsteady_output_estimates;
    PROGRAM_HOOKS::data().rp_date_trig = rp_date_trigger;
    PROGRAM_HOOKS::data().rp_q_wsel_trig = rp_flow_stage_trigger;
    RULE_HOOKS::un_solve = R_VAR_GET_UN_SOLVE_UNSTEADY;
    install_gate_operation_hooks();
}
