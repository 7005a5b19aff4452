/*
 * Writes the unsteady engine's binary table file in one pass from front to back. TableWriter turns
 * values into little-endian bytes, gathers them in a buffer and sends it to its unit at a running
 * offset. Section tables take a detour: SectionTables encodes each one when it is put and copies
 * the bytes out when WTABLE reaches them. Other blocks are read from the shared connection,
 * matrix, storage-area and boundary stores, which must be complete before WTABLE starts. The order
 * and number of the writes are the file's layout, so a change to either moves everything behind
 * it.
 */
#include "fendle/table_file.hpp"

#include "fendle/curve_lines.hpp"
#include "fendle/ibc_convert.hpp"
#include "fendle/reach_connections.hpp"
#include "fendle/skyline.hpp"
#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_ibc.hpp"
#include "tablefile/ibc_records.hpp"
#include "tovlib/text_utils.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr std::size_t FLUSH_BYTES = 1 << 20;

// The stores the file is written from never hold more than the file's limits allow, so the
// writer's clamps below never cut a record short.
static_assert(PROP_POINTS == TBL::POINTS_MAX);
static_assert(SA_ENTRIES == TBL::SA_CONNECTIONS_MAX);
static_assert(STO::CURVE_MAX == TBL::SA_CURVE_POINTS_MAX);
static_assert(RCF::FREE_MAX == TBL::FREE_POINTS_MAX && RCF::CURVES_MAX == TBL::CURVES_MAX &&
              RCF::CURVE_POINTS_MAX == TBL::CURVE_POINTS_MAX);
} // namespace

// With a negative unit the bytes stay in the buffer for take. An item larger than FLUSH_BYTES
// still goes in whole, after the flush.
void TableWriter::room(std::size_t n) {
    if (unit_ >= 0 && buf_.size() + n > FLUSH_BYTES) flush();
}

void TableWriter::i4(std::int32_t v) {
    room(4);
    unsigned char b[4];
    rt::put_i32le(b, v);
    buf_.insert(buf_.end(), b, b + 4);
}

void TableWriter::r4(Real v) {
    room(4);
    unsigned char b[4];
    rt::put_f32le(b, rt::to_file_real(v));
    buf_.insert(buf_.end(), b, b + 4);
}

// The value passes through the same rt::to_file_real as in r4 before it is widened, so the 8 bytes
// carry no more precision than that function returns.
void TableWriter::r8(Real v) {
    room(8);
    unsigned char b[8];
    rt::put_f64le(b, static_cast<double>(rt::to_file_real(v)));
    buf_.insert(buf_.end(), b, b + 8);
}

// True is stored as -1, with every bit set.
void TableWriter::l4(bool v) {
    i4(v ? -1 : 0);
}

// Fills exactly n bytes: a longer text is cut and a shorter one padded with blanks, which keeps
// the fields behind it in place.
void TableWriter::text(std::string_view t, std::size_t n) {
    room(n);
    const std::size_t k = std::min(n, t.size());
    buf_.insert(buf_.end(), t.begin(), t.begin() + static_cast<long>(k));
    buf_.insert(buf_.end(), n - k, static_cast<unsigned char>(' '));
}

void TableWriter::bytes(const unsigned char* p, std::size_t n) {
    room(n);
    buf_.insert(buf_.end(), p, p + n);
}

// Writes at offset_, which moves on only after a successful write; a failed write is fatal. An
// empty buffer or a negative unit makes this a no-op, and the negative unit keeps its bytes.
void TableWriter::flush() {
    if (buf_.empty() || unit_ < 0) return;
    if (rt::write_stream(unit_, offset_, buf_.data(), buf_.size()) != 0)
        mwr_fatal({"Error trying to write to file: " + file_, rt::last_error()});
    offset_ += static_cast<std::int64_t>(buf_.size());
    buf_.clear();
}

void UPCASE(std::string& text) {
    UPPER_CASE(TextRef(text));
}

namespace {

// The record of a section's property table.
void write_section(TableWriter& w, const PropTableRecord& t) {
    // The count goes first because the record's length depends on it: seven 4-byte reals per
    // point, so 280 bytes for 10 points.
    const int n = std::clamp(t.npts, 0, TBL::POINTS_MAX);
    w.i4(n);
    w.text(t.station.view(), TBL::STATION_LENGTH);
    w.text(t.text.view(), TBL::TEXT_LENGTH);
    w.r4(TBL::MARKER);
    for (Real v : {t.min_flow_elev, t.start, t.pilot_top, t.slot_width, t.last_useful,
                   t.increment, t.channel_length, t.overbank_length})
        w.r4(v);
    for (int i = 1; i <= n; ++i) {
        w.r4(t.area(i, PT::CHANNEL));
        w.r4(t.area(i, PT::OVERBANKS));
        w.r4(t.storage(i));
        w.r4(t.conveyance(i, PT::CHANNEL));
        w.r4(t.conveyance(i, PT::OVERBANKS));
        w.r4(t.top_width(i));
        w.r4(t.alpha(i));
    }
    w.r4(t.min_ob_elev);
    w.i4(t.flow_table);
    w.i4(t.season_table);
    w.r4(t.loss_positive);
    w.r4(t.loss_negative);
}

void write_sections(TableWriter& w, int nxs, const SectionTables& tables) {
    w.i4(nxs);
    for (int k = 1; k <= nxs; ++k) {
        // SectionTables::write looks the record up with a checked index, so a section beyond the
        // store would end in an exception instead of this message.
        if (k > tables.size())
            mwr_fatal({"Cross section " + std::to_string(k) + " has no property table"});
        tables.write(w, k);
    }
}

void write_connections(TableWriter& w, const Vec1<ReachRecord>& reaches) {
    const auto& c = PAVO_CONNECTIONS::store();
    for (int r = 1; r <= c.NREACH; ++r) {
        w.i4(c.ICSU(r));
        w.i4(c.ICSD(r));
        w.i4(c.ICSU(r));
        w.i4(c.ICSD(r));
        w.i4(c.IUSTYP(r));
        w.i4(c.NUCON(r));
        // Runs one past NUCON to include the reach's own entry, which the count leaves out: NUCON
        // = 2 writes three pairs. The downstream list and both weight lists do the same.
        for (int j = 1; j <= c.NUCON(r) + 1; ++j) {
            w.i4(c.IRCH_US(j, r));
            w.i4(c.ICS_US(j, r));
        }
        w.i4(c.IDSTYP(r));
        w.i4(c.NDCON(r));
        for (int j = 1; j <= c.NDCON(r) + 1; ++j) {
            w.i4(c.IRCH_DS(j, r));
            w.i4(c.ICS_DS(j, r));
        }
        for (int j = 1; j <= c.NUCON(r) + 1; ++j) w.r4(c.W_US(j, r));
        for (int j = 1; j <= c.NDCON(r) + 1; ++j) w.r4(c.W_DS(j, r));
    }
    for (int r = 1; r <= c.NREACH; ++r) {
        w.text(reaches(r).river.view(), TBL::NAME_LENGTH);
        w.text(reaches(r).reach_name.view(), TBL::NAME_LENGTH);
    }
}

void write_storage_areas(TableWriter& w) {
    const SA_TABLE::Store& sa = SA_TABLE::store();
    const int nsa = sa.NSA;
    w.i4(nsa);
    w.i4(nsa);
    for (int s = 1; s <= nsa; ++s) w.i4(s);
    StoRecord sto;
    for (int s = 1; s <= nsa; ++s) {
        // An area without a record in STO_DATA still gets its full entry, with zeros and no curve
        // points. Sto is reused and may hold an earlier area's data, so it is read only when known
        // is true.
        const bool known = s <= static_cast<int>(MOD_DATA.STO_DATA.size());
        if (known) MD_STORE(s, sto);
        const int ncon = std::clamp(sa.SA_NCON(s), 0, TBL::SA_CONNECTIONS_MAX);
        w.i4(ncon);
        w.text("S", 1);
        for (int j = 1; j <= ncon; ++j) w.i4(sa.SA_CONPT(j, s));
        w.i4(s);
        w.r4(known ? sto.R(STO::R_HEADER_1) * SQUARE_FEET_PER_ACRE : Real(0));
        w.r4(known ? sto.R(STO::R_HEADER_2) : Real(0));
        w.r4(0);
        w.r4(0);
        const int np = known ? std::clamp(sto.W(STO::W_NPT), 0, TBL::SA_CURVE_POINTS_MAX) : 0;
        w.i4(np);
        for (int i = 1; i <= np; ++i) {
            // The record holds the cube root of the volume in acre-feet. A root of 2 gives 8
            // acre-feet, times 43560 is 348480 cubic feet; the product is formed in double and
            // narrowed once.
            const double root = sto.R(STO::R_VOLUME + i - 1);
            w.r4(sto.R(STO::R_ELEV + i - 1));
            w.r4(static_cast<Real>(root * root * root * SQUARE_FEET_PER_ACRE));
        }
        w.text(sa.SA_NAME(s).view(), TBL::NAME_LENGTH);
    }
}

// Writes the numbering and profile that AMATRX left in the store. NROW is not written here: WTABLE
// puts it ahead of the connections, and a reader needs it to know how long the first loop is.
void write_matrix(TableWriter& w) {
    const auto& m = PAVO_A_MATRIX::store();
    const auto& c = PAVO_CONNECTIONS::store();
    for (int k = 1; k <= m.NROW; ++k) {
        w.i4(m.ILEFT(k));
        w.i4(m.IHIGH(k));
        w.i4(m.IDIA(k));
        w.i4(m.ROWGRP(k));
    }
    w.i4(m.NGRP);
    for (int g = 1; g <= m.NGRP; ++g) w.i4(m.PTR(g));
    w.i4(m.NLIST);
    // NLIST is one more than the number of list entries, so the last value is the unused place
    // behind the lists. It is 0 from the allocation, or the 0 given here when the lists fill ICSP.
    for (int q = 1; q <= m.NLIST; ++q) w.i4(q <= static_cast<int>(m.ICSP.size()) ? m.ICSP(q) : 0);
    for (int k = 1; k <= m.NROW; ++k) w.i4(m.IRIGHT(k));
    const int P = c.NREACH >= 1 ? c.ICSD(c.NREACH) : 0;
    for (int p = 1; p <= P; ++p) w.i4(m.ROWPT(p));
    for (int s = 1; s <= SA_TABLE::store().NSA; ++s) w.i4(m.SAROW(s));
}

void write_node_maps(TableWriter& w, int nnode) {
    const ModIbc& m = MOD_IBC;
    w.i4(nnode);
    // Each map takes exactly nnode values, with 0 past the end of a shorter array, so that a
    // reader can find the next map by count alone.
    for (const Vec1<std::int32_t>* map :
         {&m.node_to_xs, &m.xs_to_node, &m.node_to_ib, &m.node_to_table})
        for (int i = 1; i <= nnode; ++i) w.i4(i <= static_cast<int>(map->size()) ? (*map)(i) : 0);
}

void write_storage_outputs(TableWriter& w, bool metric) {
    const SA_TABLE::Store& sa = SA_TABLE::store();
    const auto& c = PAVO_CONNECTIONS::store();
    w.i4(sa.NSA);
    w.i4(0);
    for (int s = 1; s <= sa.NSA; ++s) {
        w.text("SA", 2);
        w.i4(s);
        w.r4(0);
        w.r4(1);
        // The reach text of the reach that holds the storage area's highest connected point.
        const int r = ICS_IN_REACH(sa.SA_MAXPT(s));
        // ICS_IN_REACH returns -901 when no reach holds the point; the field is then blank but
        // keeps its length.
        w.text(r >= 1 && r <= static_cast<int>(c.reach_text.size()) ? c.reach_text(r) : "",
               TBL::PATHNAME_LENGTH);
        std::string name(TBL::PATHNAME_LENGTH, ' ');
        if (sa.SA_NAME(s).blank()) {
            // Eight characters replace eight, so name keeps its length. For s = 7 the text is "SA#
            // 7" before the blanks are squeezed.
            name.replace(0, 8, "SA#" + rt::format("(I5)", s));
            SQUEEZE_BLANKS(TextRef(name));
        } else {
            name.replace(0, 16, sa.SA_NAME(s).view());
        }
        LEFT_JUSTIFY(TextRef(name));
        w.text(name, 64);
        w.i4(2);
        std::string trimmed = name;
        // Trailing blanks and NULs must go, or they would stand inside the path between the name
        // and the next slash.
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\0'))
            trimmed.pop_back();
        std::string path = "/STORAGE AREA/" + trimmed;
        const std::size_t prefix = path.size();
        path += "/STAGE////";
        path.resize(TBL::PATHNAME_LENGTH, ' ');
        UPCASE(path);
        w.text(path, TBL::PATHNAME_LENGTH);
        w.text(metric ? "METERS" : "FEET", 8);
        w.text("INST-VAL", 8);
        // Reuses the path up to the end of the name, already in upper case. A name "Pond" gives
        // /STORAGE AREA/POND/STAGE//// above and /STORAGE AREA/POND/WATER-FLUX//// here, each
        // padded to the full length.
        std::string flow = path.substr(0, prefix) + "/WATER-FLUX////";
        flow.resize(TBL::PATHNAME_LENGTH, ' ');
        w.text(flow, TBL::PATHNAME_LENGTH);
        w.text(metric ? "M3/S" : "CFS", 8);
        w.text("INST-VAL", 8);
        w.i4(0);
    }
}

} // namespace

void WRITE_IBC(TableWriter& w) {
    const PAVO_IBC::Store& ib = PAVO_IBC::store();
    w.i4(ib.NIB);
    w.i4(ib.NCRV);
    // One buffer, large enough for either kind of record, serves both loops; each loop writes only
    // the byte length of its own kind.
    std::vector<unsigned char> image(std::max(IBC_REC_BYTES, IBC_WEIR_BYTES));
    for (int k = 1; k <= ib.NIB; ++k) {
        ibc_encode(ib.IBC_REC(k), image.data());
        w.bytes(image.data(), IBC_REC_BYTES);
    }
    for (int k = 1; k <= ib.NCRV; ++k) {
        ibc_encode(ib.IBC_WEIR(k), image.data());
        w.bytes(image.data(), IBC_WEIR_BYTES);
    }
}

void WRITE_RC(TableWriter& w, int NFAM, Vec1<RcFamilyRecord>& families) {
    const int nfam = std::max(NFAM, 0);
    if (nfam > static_cast<int>(families.size()))
        mwr_fatal({"The model has " + std::to_string(nfam) +
                   " rating-curve families but room for " + std::to_string(families.size())});
    // NFAM is written as given, here and before the curve counts, while the loops use nfam. A
    // negative value thus reaches the file with no family behind it.
    w.i4(NFAM);
    for (int f = 1; f <= nfam; ++f) w.i4(f);
    for (int f = 1; f <= nfam; ++f) {
        RcFamilyRecord& fam = families(f);
        for (int k = 1; k <= 6; ++k) w.r4(FAM::ENCR(fam, k));
        const int nfree = std::clamp(FAM::NFREE(fam), 0, TBL::FREE_POINTS_MAX);
        w.i4(nfree);
        for (int i = 1; i <= nfree; ++i) {
            w.r8(FAM::FELEV(fam, i));
            w.r8(FAM::FFLOW(fam, i));
            w.i4(FAM::FCODE(fam, i));
        }
        w.r8(FAM::FEXTRA(fam));
        // OPT_B wins when both flags are set: 1 for B, -1 for A alone, 0 for neither.
        const std::int32_t option = FAM::OPT_B(fam) ? 1 : (FAM::OPT_A(fam) ? -1 : 0);
        w.i4(option);
        w.i4(option);
        w.r8(FAM::FAMVAL(fam));
        for (int g = 0; g < TBL::FAMILY_TAIL_GROUPS; ++g) {
            for (int k = 0; k < TBL::FAMILY_TAIL_ZEROS; ++k) w.r4(0);
            w.r4(TBL::MARKER);
        }
    }
    w.i4(NFAM);
    for (int f = 1; f <= nfam; ++f) w.i4(std::clamp(FAM::NCURVES(families(f)), 0, TBL::CURVES_MAX));
    for (int f = 1; f <= nfam; ++f) w.i4(f);
    for (int f = 1; f <= nfam; ++f) {
        RcFamilyRecord& fam = families(f);
        // Clamped in the same way as the count written above, so that the file holds as many
        // curves as it announces.
        for (int c = 1; c <= std::clamp(FAM::NCURVES(fam), 0, TBL::CURVES_MAX); ++c) {
            const int n = std::clamp(FAM::N(fam, c), 0, TBL::CURVE_POINTS_MAX);
            w.i4(n);
            w.r8(FAM::TW(fam, c));
            for (int i = 1; i <= n; ++i) {
                w.r8(FAM::ELEV(fam, c, i));
                w.r8(FAM::FLOW(fam, c, i));
                w.i4(FAM::CODE(fam, c, i));
            }
        }
    }
}

// Leaves n empty records, where empty means that no table has been put yet. The old tables are
// dropped before new space is requested, and a negative n counts as 0.
void SectionTables::assign(long n) {
    try {
        records_.clear();
        records_.resize(static_cast<std::size_t>(std::max(n, 0L)));
    } catch (const std::bad_alloc&) {
        mwr_fatal({"Unable to allocate the property tables of " + std::to_string(n) +
                   " cross sections"});
    }
}

// Encodes the table at once, so the store keeps only the bytes its points need and later changes
// to table have no effect. K counts from 1, and a second put for the same section replaces the
// first.
void SectionTables::put(long k, const PropTableRecord& table) {
    if (k < 1 || k > size())
        mwr_fatal({"Cross section " + std::to_string(k) + " lies beyond the " +
                   std::to_string(size()) + " property tables"});
    try {
        TableWriter w;
        write_section(w, table);
        std::vector<unsigned char> bytes = w.take();
        bytes.shrink_to_fit(); // kept for the run: no room for growth
        records_[static_cast<std::size_t>(k - 1)] = std::move(bytes);
    } catch (const std::bad_alloc&) {
        mwr_fatal({"Unable to allocate the property table of cross section " + std::to_string(k) +
                   " of " + std::to_string(size())});
    }
}

void SectionTables::write(TableWriter& w, long k) const {
    const std::vector<unsigned char>& r = records_.at(static_cast<std::size_t>(k - 1));
    // An encoded record is never empty, since write_section writes its fixed fields even with no
    // points. Empty therefore means that put was not called for k, and a default table keeps the
    // number of records right.
    if (r.empty()) {
        write_section(w, PropTableRecord{});
        return;
    }
    w.bytes(r.data(), r.size());
}

void WTABLE(int unit, const JobControl& job, const SectionTables& tables,
            const Vec1<ReachRecord>& reaches, Vec1<RcFamilyRecord>& families) {
    TableWriter w(unit, rt::unit_file_name(unit));
    const ModData& m = MOD_DATA;
    // The node data of the first node of reach 1.
    std::int32_t friction_method = 0;
    // The friction method is read from this one node and stands for the whole file; it stays 0
    // when there is no reach or no first node.
    if (job.i(JC::REACHES) >= 1 && reaches(1).first_node >= 1) {
        NodeRecord node;
        const auto xs = std::make_unique<XS_WORK>(); // large; kept off the stack
        StepControl step;
        CritOptions crit;
        CritResult crit_result;
        MD_XS_SS(reaches(1).first_node, node, *xs, step, crit, crit_result);
        friction_method = step.FRICTION_METHOD;
    }
    for (std::int32_t v : TBL::FILE_ID) w.i4(v);
    w.r4(m.SE_OPT.D);
    w.i4(friction_method);
    w.l4(bool(m.metric));
    // This count also fixes how many property tables must exist: write_sections stops the run at
    // the first section without one.
    const int nxs = PAVO_CONNECTIONS::store().NPT;
    write_sections(w, nxs, tables);
    w.i4(PAVO_CONNECTIONS::store().NREACH);
    w.i4(PAVO_A_MATRIX::store().NROW);
    write_connections(w, reaches);
    write_storage_areas(w);
    WRITE_IBC(w);
    w.i4(0);
    for (int k = 1; k <= PAVO_IBC::store().NIB; ++k) w.i4(0);
    write_matrix(w);
    WRITE_RC(w, MOD_IBC.n_table, families);
    write_node_maps(w, job.i(JC::NODES));
    write_storage_outputs(w, bool(m.metric));
    // The other flushes come from room, when the buffer would grow past FLUSH_BYTES, so this call
    // writes out the remaining tail.
    w.flush();
}
