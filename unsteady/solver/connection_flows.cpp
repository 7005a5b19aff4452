/*
 * Turns the current best set of connection results into little-endian byte records for the
 * connection hydrograph file and into printed tables for the message file. It also keeps one state
 * record per internal boundary, which goes to and comes back from the restart image as 36 bytes.
 * The state array has to be dimensioned before any boundary is stored in it; reading a restart
 * does this itself when nothing has been set up yet. Results are found through the summary table:
 * a boundary's node type picks the result table and its ordinal picks the record there. Record
 * counts or ordinals that do not fit the model stop the run.
 */
#include "unsteady/solver/connection_flows.hpp"

#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/logical.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/restart_file.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

rt::ModuleStore<CONNECTION_UPDATE::Module> CONNECTION_UPDATE::data;

namespace {

// Node type codes of the internal boundaries whose results go to the connection hydrographs.
namespace NODE_KIND {
// INLINE and INLINE_AS_CONNECTION share the inline result table. SA_CONNECTION and CONNECTION_11
// have no detail record in a group, only their summary.
inline constexpr int INLINE = 5, LATERAL = 6, SA_CONNECTION = 9, INLINE_AS_CONNECTION = 10,
                     CONNECTION_11 = 11, PUMP = 12;
}

// Words of one result record as the files hold them: 4-byte little-endian reals, integers and
// logicals, whatever the build's real type.
class WordBytes {
public:
    // Calls are chained in file order, so the order of the calls is the record layout. The value
    // is narrowed to a 4-byte real here.
    WordBytes& r(double v) {
        rt::put_f32le(grow(), static_cast<float>(v));
        return *this;
    }
    WordBytes& i(std::int32_t v) {
        rt::put_i32le(grow(), v);
        return *this;
    }
    // Writes the stored word of the logical unchanged. The bool overload goes through L4 too, so
    // both give the same bit pattern for true.
    WordBytes& l(L4 v) { return i(v.word); }
    WordBytes& l(bool v) { return l(L4(v)); }
    // Moves the buffer out, so it must be the last call on a builder.
    std::vector<unsigned char> take() { return std::move(b_); }

private:
    // Adds four bytes and returns where they start. The pointer holds only until the next call,
    // because the resize may move the buffer; each writer therefore fills its word at once.
    unsigned char* grow() {
        b_.resize(b_.size() + 4);
        return &b_[b_.size() - 4];
    }
    std::vector<unsigned char> b_;
};

// A boundary outside the flag array counts as not extrapolated, so the array may be shorter than
// the summary table.
bool extrapolated(int i) {
    const auto& ex = MOD_MISC::store().IB_EXTRAP;
    return i >= 1 && i <= ex.size() && bool(ex(i));
}

// Nine words, 36 bytes, which is CON004::CONNECTION. Adding or moving a word changes the file
// layout.
std::vector<unsigned char> summary_bytes(const TovSummary& s, int i) {
    return WordBytes{}
        .r(s.hw_stage)
        .r(s.tw_stage)
        .r(s.total_flow)
        .r(s.value_4)
        .i(s.node_type)
        .i(s.node)
        .i(s.kind_ordinal)
        .l(bool(s.observed))
        .l(extrapolated(i))
        .take();
}

// Words 41..47 of an inline or lateral record.
template <class R> std::vector<unsigned char> breach_bytes(const R& t) {
    // Seven words, 28 bytes (CON004::BREACH): five shape values, the piping flow and the state.
    // The field called piping holds the crest elevation at the breach here, as BREACH_BLOCK fills
    // it.
    WordBytes w;
    w.r(t.breach_1).r(t.piping);
    for (int k = 1; k <= 3; ++k) w.r(t.breach_2_4(k));
    return w.r(t.piping_flow).i(t.breach_state).take();
}

// One 8-byte record per gate group, flow first and opening second. Group g occupies words 2g-1 and
// 2g, so group 3 is read from words 5 and 6.
template <class R>
void gate_records(const R& t, int groups, std::vector<std::vector<unsigned char>>& out) {
    for (int g = 1; g <= groups; ++g)
        out.push_back(WordBytes{}.r(t.gate(2 * g - 1)).r(t.gate(2 * g)).take());
}

// Gate groups a record claims, within what its 40 words hold.
int gate_count(std::int32_t n) {
    // 40 words at two per group make 20 groups. A count of 25 becomes 20 and a negative one
    // becomes 0, which keeps the gate loops inside the record.
    return std::clamp<std::int32_t>(n, 0, 20);
}

// 28 words, 112 bytes (CON004::LATERAL): 20 flows, five stages, two counts and the breach flag.
// The gate count and the flag tell a reader which records follow this one.
std::vector<unsigned char> lateral_bytes(const TovLateral& t) {
    WordBytes w;
    w.r(t.total_flow);
    for (int k = 1; k <= 4; ++k) w.r(t.flow_hw_tw(k));
    w.r(t.weir_flow).r(t.gate_flow).r(t.culvert_flow);
    for (int k = 1; k <= 10; ++k) w.r(t.culvert(k));
    w.r(t.rating_flow).r(t.routing_flow);
    for (int k = 1; k <= 4; ++k) w.r(t.stage_hw_tw(k));
    return w.r(t.tw_stage_copy).i(t.n_gate).i(t.n_culvert).l(t.breach_active).take();
}

// 26 words, 104 bytes (CON004::PUMP). All ten group slots are written whatever n_group says, so
// the record length is fixed.
std::vector<unsigned char> pump_bytes(const TovPump& p) {
    WordBytes w;
    w.r(p.total_flow).r(p.us_stage).r(p.ds_stage).r(p.ds_stage_used);
    for (int k = 1; k <= 10; ++k) w.r(p.group_flow(k));
    w.i(p.int_15).i(p.n_group);
    for (int k = 1; k <= 10; ++k) w.i(p.on(k));
    return w.take();
}

// 246 words, 984 bytes (CON004::STORAGE). The stage word has to be refreshed before this is
// called, as connection_group_records does.
std::vector<unsigned char> storage_bytes(const TovStore& s) {
    WordBytes w;
    for (int k = 1; k <= 246; ++k) w.r(s.v(k));
    return w.take();
}

// Callers index the result table straight after their range check, so this must not return.
[[noreturn]] void missing_record(int i, const char* what, int index) {
    mwr_fatal({"Internal boundary " + std::to_string(i) + " reports " + what + " " +
                   std::to_string(index),
               "which has no result record; the connection hydrographs cannot be written"});
}

} // namespace

void DIM_CON_UPDATE(int n1, int n2) {
    auto& m = CONNECTION_UPDATE::data();
    // Only the first call sets the sizes. Later calls change nothing, even with other counts, so
    // states already stored survive; a caller that needs a certain size has to check it
    // afterwards.
    if (m.allocated) return;
    m.n1 = std::max(n1, 0);
    m.n2 = n2;
    m.state.assign(m.n1, ConnectionState{});
    m.allocated = true;
}

void CONNECTION_AT_TIMEN(int i, int type_code, std::string_view kind_code, int /*kind*/, int first,
                         Real first_stage, int second, Real second_stage, Real a, Real b, Real c) {
    auto& m = CONNECTION_UPDATE::data();
    // Records are numbered from 1. Without a previous DIM_CON_UPDATE the array has no records and
    // the first store stops the run here.
    if (i < 1 || i > m.state.size())
        mwr_fatal({"The connection state of internal boundary " + std::to_string(i) +
                   " was not set up (" + std::to_string(m.state.size()) + " records)"});
    ConnectionState& s = m.state(i);
    s.type_code = type_code;
    // Only two characters are kept; a longer code is cut.
    s.kind = std::string(kind_code.substr(0, 2));
    s.first = first;
    // Stages and values are held as 4-byte reals because the restart record has that precision, so
    // a state read back equals the one that was written.
    s.first_stage = static_cast<float>(first_stage);
    s.second = second;
    s.second_stage = static_cast<float>(second_stage);
    // Any negative value becomes the marker, so -5 is stored as -901, while 0 is kept as a real
    // value.
    s.c = c < 0 ? CONNECTION_NO_VALUE : static_cast<float>(c);
    s.a = static_cast<float>(a);
    s.b = static_cast<float>(b);
}

// Offsets are set by hand, in step with connection_state_from_bytes: both must change together,
// along with CONNECTION_STATE_BYTES. The value c comes before a and b in the record.
std::vector<unsigned char> connection_state_bytes(const ConnectionState& s) {
    std::vector<unsigned char> out(CONNECTION_STATE_BYTES, 0);
    rt::put_i32le(&out[0], s.type_code);
    // Three bytes are copied from the kind and the fourth is set to a blank, so that the unused
    // byte does not depend on what the text held.
    for (int k = 0; k < 3; ++k) out[4 + k] = static_cast<unsigned char>(s.kind.view()[k]);
    out[7] = ' ';
    rt::put_i32le(&out[8], s.first);
    rt::put_f32le(&out[12], s.first_stage);
    rt::put_i32le(&out[16], s.second);
    rt::put_f32le(&out[20], s.second_stage);
    rt::put_f32le(&out[24], s.c);
    rt::put_f32le(&out[28], s.a);
    rt::put_f32le(&out[32], s.b);
    return out;
}

// Reads fixed offsets up to byte 35 without a length check, so the caller must have made sure that
// 36 bytes are there.
ConnectionState connection_state_from_bytes(const unsigned char* p) {
    ConnectionState s;
    s.type_code = rt::get_i32le(p);
    s.kind = std::string(reinterpret_cast<const char*>(p + 4), 4);
    s.first = rt::get_i32le(p + 8);
    s.first_stage = rt::get_f32le(p + 12);
    s.second = rt::get_i32le(p + 16);
    s.second_stage = rt::get_f32le(p + 20);
    s.c = rt::get_f32le(p + 24);
    s.a = rt::get_f32le(p + 28);
    s.b = rt::get_f32le(p + 32);
    return s;
}

void WRITE_CON_UPDATE_FOR_IC(RestartImage& image) {
    const auto& m = CONNECTION_UPDATE::data();
    image.n_components = m.n2;
    // The image's old records are dropped first, so writing twice does not double them. The record
    // count is not stored separately here; it is the length of this list.
    image.connections.clear();
    for (int i = 1; i <= m.state.size(); ++i)
        image.connections.push_back(connection_state_bytes(m.state(i)));
}

void READ_CON_UPDATE_FOR_IC(const RestartImage& image, const std::string& file_name) {
    const int n1 = static_cast<int>(image.connections.size());
    const int nib = PAVO_IBC::store().NIB;
    // Records beyond the model's internal boundaries would have nowhere to go.
    if (n1 != nib)
        mwr_fatal({"The restart file " + file_name + " holds " + std::to_string(n1) +
                       " connection state records,",
                   "but the model has " + std::to_string(nib) + " internal boundaries"});
    // Does nothing when the state was dimensioned earlier in the run. That is why the size is
    // compared again below and n2 is assigned explicitly from the image.
    DIM_CON_UPDATE(n1, image.n_components);
    auto& m = CONNECTION_UPDATE::data();
    if (m.state.size() != n1)
        mwr_fatal({"The restart file " + file_name + " holds " + std::to_string(n1) +
                       " connection state records,",
                   "but " + std::to_string(m.state.size()) + " were set up for this run"});
    m.n2 = image.n_components;
    for (int i = 1; i <= n1; ++i) {
        const auto& rec = image.connections[static_cast<std::size_t>(i - 1)];
        // Guards the fixed-offset decoding. A longer record is accepted and its extra bytes are
        // ignored.
        if (rec.size() < CONNECTION_STATE_BYTES)
            mwr_fatal({"Connection state record " + std::to_string(i) + " of the restart file " +
                       file_name + " is short"});
        m.state(i) = connection_state_from_bytes(rec.data());
    }
}

std::vector<std::vector<unsigned char>> connection_group_records() {
    std::vector<std::vector<unsigned char>> out;
    // Not const, because the storage-area stages are updated in this set further down.
    TovSet& best = MOD_TOV_BEST.best;
    for (int i = 1; i <= best.summary.size(); ++i) {
        const TovSummary& s = best.summary(i);
        const int T = s.node_type;
        // Boundaries of other types leave no trace in the group, not even a summary. A reader
        // therefore cannot take a record's position as the boundary number.
        if (T != NODE_KIND::INLINE && T != NODE_KIND::LATERAL && T != NODE_KIND::SA_CONNECTION &&
            T != NODE_KIND::INLINE_AS_CONNECTION && T != NODE_KIND::CONNECTION_11 &&
            T != NODE_KIND::PUMP)
            continue;
        out.push_back(summary_bytes(s, i));
        // The ordinal counts within the table of the boundary's own type, from 1, and is checked
        // against that table before use.
        const int k = s.kind_ordinal;
        if (T == NODE_KIND::INLINE || T == NODE_KIND::INLINE_AS_CONNECTION) {
            if (k < 1 || k > best.inl.size()) missing_record(i, "inline structure", k);
            const TovInline& t = best.inl(k);
            out.push_back(WordBytes{}
                              .r(t.total_flow)
                              .r(t.weir_flow)
                              .r(t.hw_stage)
                              .r(t.tw_stage)
                              .i(t.n_gate)
                              .l(t.breach_active)
                              .take());
            // Gate records follow the structure's record, then the breach record. An inline
            // structure with three gate groups and an active breach gives six records with its
            // summary: 36, 24, three of 8, and 28 bytes.
            gate_records(t, gate_count(t.n_gate), out);
            // Present only when the flag written in the structure's record is true, so the flag
            // tells a reader whether to expect it.
            if (bool(t.breach_active)) out.push_back(breach_bytes(t));
        } else if (T == NODE_KIND::LATERAL) {
            if (k < 1 || k > best.lat.size()) missing_record(i, "lateral structure", k);
            const TovLateral& t = best.lat(k);
            out.push_back(lateral_bytes(t));
            gate_records(t, gate_count(t.n_gate), out);
            if (bool(t.breach_active)) out.push_back(breach_bytes(t));
        } else if (T == NODE_KIND::PUMP) {
            if (k < 1 || k > best.pump.size()) missing_record(i, "pump station", k);
            out.push_back(pump_bytes(best.pump(k)));
        }
    }
    const auto& st = MOD_STORAGE::store();
    for (int s = 1; s <= best.store.size(); ++s) {
        // Puts the stage from SA_Z_N into the shared result set itself, not into a copy, so
        // building the group changes that set. An area beyond the end of SA_Z_N keeps the stage it
        // had.
        if (s <= st.SA_Z_N.size()) best.store(s).v(TOV_STO::STAGE) = st.SA_Z_N(s);
        out.push_back(storage_bytes(best.store(s)));
    }
    return out;
}

void WRITE_CONNECTION_GROUP() {
    // Each element becomes a file record of its own, so record boundaries carry the structure of
    // the group. The first failed write stops the run.
    for (const auto& rec : connection_group_records())
        if (rt::write_unformatted(PAVO_UNIT::CONN_HYDRO, rec.data(), rec.size()) != 0)
            mwr_fatal(
                {"Unable to write the connection hydrograph file scratch.004:", rt::last_error()});
}

namespace {

// Gate-group names of the structure of internal boundary ib (blank when the model has no
// record of it).
std::vector<std::string> gate_names(int ib, int groups, bool lateral) {
    // Filled with blanks first, so each early return still gives the caller one name per group.
    std::vector<std::string> names(static_cast<std::size_t>(groups), std::string(12, ' '));
    const auto& ibc = PAVO_IBC::store();
    if (ib < 1 || ib > ibc.NIB || ibc.IBC_REC(ib).NODE < 1) return names;
    NodeRecord node;
    MD_NODE(ibc.IBC_REC(ib).NODE, node);
    if (node.kind_index < 1) return names;
    // Filled by the lookups below because they take it as an argument; only the gate names are
    // used.
    WeirRecord weir;
    if (lateral) {
        auto rec = std::make_unique<LwRecord>();
        MD_LAT_W(node.kind_index, *rec, weir);
        for (int g = 1; g <= groups; ++g) names[g - 1] = rec->F.gate(g).name.str();
    } else {
        auto rec = std::make_unique<IwRecord>();
        MD_IN_W(node.kind_index, *rec, weir);
        for (int g = 1; g <= groups; ++g) names[g - 1] = rec->F.gate(g).name.str();
    }
    return names;
}

template <class R> void gate_line(int unit, const R& t, int ib, int groups, bool lateral) {
    // Leaves before the structure record is looked up when there are no gates to print.
    if (groups < 1) return;
    const auto& f = UN_SOLVER::flags();
    const auto names = gate_names(ib, groups, lateral);
    rt::OutList list;
    for (int g = 1; g <= groups; ++g) {
        list.add(Text<12>(names[g - 1]));
        // The opening is word 2g and is scaled as a length; the flow is word 2g-1 and is scaled as
        // a flow. They are printed in the reverse of their stored order.
        list.add(static_cast<float>(f.length_factor * t.gate(2 * g)));
        list.add(static_cast<float>(f.flow_factor * t.gate(2 * g - 1)));
    }
    // The format takes 30 groups on a line, more than the 20 that gate_count allows, so a
    // structure's gates stay on one line.
    rt::write_formatted(unit, "(1X,30(A12,' GO=',F6.2,'   Q=',F9.2,3X))", list);
}

void section_title(int unit, const char* name) {
    rt::write(unit, "(/,T20,A,/)", std::string(name));
}

void report(int unit) {
    const auto& f = UN_SOLVER::flags();
    // Flows are multiplied by fq and stages by fz only as they are printed; the stored results
    // stay in solver units. Submergence is printed unscaled.
    const Real fq = f.flow_factor, fz = f.length_factor;
    const TovSet& best = MOD_TOV_BEST.best;
    const auto& ibc = PAVO_IBC::store();

    if (best.lat.size() > 0) {
        section_title(unit, "Lateral Weirs");
        rt::write(unit, "(A,12X,A7,6X,A6,6X,A5,4X,A5,5X,A,2X,A,6X,A)", std::string("RIVER"),
                  std::string("STATION"), std::string("QTOTAL"), std::string("QWEIR"),
                  std::string("QGATE"), std::string("QCULVERT"), std::string("SUBMERGENCE"),
                  std::string("Q PER CROSS SECTION"));
        for (int k = 1; k <= best.lat.size(); ++k) {
            const TovLateral& t = best.lat(k);
            const int ib = t.ib_number;
            // A result whose boundary number is out of range is still printed, with blank river
            // and station.
            const IbcRec* r = ib >= 1 && ib <= ibc.NIB ? &ibc.IBC_REC(ib) : nullptr;
            rt::write(unit, "(A,1X,A,F11.2,1X,F10.2,1X,F10.2,1X,F10.2,1X,F7.3,1X,100(F12.2))",
                      r ? r->RIVER : Text<16>(), r ? r->STATION : Text<8>(),
                      static_cast<float>(fq * t.total_flow), static_cast<float>(fq * t.weir_flow),
                      static_cast<float>(fq * t.gate_flow_rules),
                      static_cast<float>(fq * t.culvert_flow),
                      static_cast<float>(t.weir_submergence));
            gate_line(unit, t, ib, gate_count(t.n_gate), true);
        }
    }

    // Both kinds come from one table in its own order, so each heading is printed when the first
    // row of its kind turns up, and only once.
    bool sa_heading = false, inline_heading = false;
    for (int k = 1; k <= best.inl.size(); ++k) {
        const TovInline& t = best.inl(k);
        const int ib = t.ib_number;
        const IbcRec* r = ib >= 1 && ib <= ibc.NIB ? &ibc.IBC_REC(ib) : nullptr;
        // These are listed under the rating curves below instead.
        if (r && r->NODE_TYPE == NODE_KIND::CONNECTION_11) continue;
        // A structure held to observed data computed nothing of its own.
        if (ib >= 1 && ib <= best.summary.size() && bool(best.summary(ib).observed)) continue;
        // A structure without a boundary record counts as inline, since there is no type or river
        // to test.
        const bool sa = r && (r->NODE_TYPE == NODE_KIND::INLINE_AS_CONNECTION || r->RIVER.blank());
        if (sa && !sa_heading) {
            section_title(unit, "SA Connections");
            rt::write(unit, "(A,26X,A6,6X,A5,6X,A5,3X,A,4X,A)", std::string("NAME"),
                      std::string("QTOTAL"), std::string("QWEIR"), std::string("QGATE"),
                      std::string("SUBMERGENCE"), std::string("QPIPING"));
            sa_heading = true;
        } else if (!sa && !inline_heading) {
            section_title(unit, "Inline Weirs");
            rt::write(unit, "(A,12X,A7,6X,A6,6X,A5,6X,A5,3X,A,4X,A)", std::string("RIVER"),
                      std::string("STATION"), std::string("QTOTAL"), std::string("QWEIR"),
                      std::string("QGATE"), std::string("SUBMERGENCE"), std::string("QPIPING"));
            inline_heading = true;
        }
        std::string a, b;
        if (sa) {
            a = r ? r->NAME.str() : std::string(16, ' ');
            b = std::string(8, ' ');
        } else {
            a = r ? r->RIVER.str() : std::string(16, ' ');
            b = r ? r->STATION.str() : std::string(8, ' ');
        }
        rt::write(unit, "(A,1X,A,F11.2,1X,F10.2,1X,F10.2,1X,F8.3,3X,F10.2)", a, b,
                  static_cast<float>(fq * t.total_flow), static_cast<float>(fq * t.weir_flow),
                  static_cast<float>(fq * t.gate_flow), static_cast<float>(t.weir_submergence),
                  static_cast<float>(fq * t.piping_flow));
        gate_line(unit, t, ib, gate_count(t.n_gate), false);
    }

    if (best.pump.size() > 0) {
        section_title(unit, "Pumps");
        rt::write(unit, "(A8,12X,A8)", std::string("NAME"), std::string("QTOTAL"));
        for (int k = 1; k <= best.pump.size(); ++k) {
            const TovPump& p = best.pump(k);
            const int ib = p.ib_number;
            const Text<16> name = ib >= 1 && ib <= ibc.NIB ? ibc.IBC_REC(ib).NAME : Text<16>();
            rt::write(unit, "(A16,1X,F10.2)", name, static_cast<float>(fq * p.total_flow));
        }
    }

    // A first test only: pumps also push the boundary count above the two tables. The title
    // therefore waits for the first row that qualifies.
    if (ibc.NIB > best.lat.size() + best.inl.size()) {
        bool sa_rows = false, reach_rows = false, titled = false;
        // Bounded by both tables, because the row needs the summary and the boundary record with
        // the same number.
        for (int i = 1; i <= ibc.NIB && i <= best.summary.size(); ++i) {
            const TovSummary& s = best.summary(i);
            const int T = s.node_type;
            if (T != 2 && T != 3 && T != 4 && T != 9 && T != 11) continue;
            if (!titled) {
                section_title(unit, "Rating curves");
                titled = true;
            }
            const IbcRec& r = ibc.IBC_REC(i);
            // A stage change per unit of flow, so it takes the length factor and is divided by the
            // flow factor. With fz = 2 and fq = 4, a stored 10 prints as 5.
            const Real d = fz * s.value_4 / fq;
            // Keeps large values within 12 columns by giving up decimals: 12.5 prints as
            // 12.500000, but 1234.5 as 1234.5.
            const std::string dtext = std::fabs(d) >= 1000
                                          ? rt::format("(F12.1)", static_cast<float>(d))
                                          : rt::format("(F12.6)", static_cast<float>(d));
            std::string label;
            // Types 9 and 11 go to the storage-area layout even if a river name is set. Types 2 to
            // 4 do so only when the river is blank.
            if (r.RIVER.blank() || T > 8) {
                if (!sa_rows) {
                    rt::write(unit, "(A,34X,A,6X,A,6X,A,6X,A,6X,A)", std::string("SA CONNECTION"),
                              std::string("QTOTAL"), std::string("HEAD WATER"),
                              std::string("TAIL WATER"), std::string("HEAD DERIVATIVE"));
                    sa_rows = true;
                }
                // The blanks fill the space that the reach and station take in the other layout,
                // so the number columns stay in place.
                label = r.NAME.str() + std::string(26, ' ');
            } else {
                if (!reach_rows) {
                    rt::write_record_text(unit, "");
                    rt::write(unit, "(A,12X,A,12X,A,6X,A,6X,A,6X,A,6X,A)", std::string("RIVER"),
                              std::string("REACH"), std::string("STATION"), std::string("QTOTAL"),
                              std::string("HEAD WATER"), std::string("TAIL WATER"),
                              std::string("HEAD DERIVATIVE"));
                    reach_rows = true;
                }
                label = r.RIVER.str() + " " + r.REACH.str() + " " + r.STATION.str();
            }
            rt::write(unit, "(A,1X,F10.2,6X,F10.2,6X,F10.2,9X,A)", label,
                      static_cast<float>(fq * s.total_flow), static_cast<float>(fz * s.hw_stage),
                      static_cast<float>(fz * s.tw_stage), dtext);
        }
    }

    if (best.ground.size() > 0) {
        section_title(unit, "Groundwater Interflow");
        rt::write(unit, "(A,12X,A7,6X,A6,6X,A)", std::string("RIVER"), std::string("STATION"),
                  std::string("QTOTAL"), std::string("Q PER CROSS SECTION"));
        for (int k = 1; k <= best.ground.size(); ++k) {
            const TovGround& g = best.ground(k);
            // Made anew for each row, so a result without a node does not show the river and
            // station of the row before.
            NodeRecord node;
            if (g.node >= 1) MD_NODE(g.node, node);
            rt::OutList list;
            list.add(node.river);
            list.add(node.station);
            list.add(static_cast<float>(fq * g.v(5)));
            // Capped at 100 to match the repeat count of the format; further cross sections are
            // not printed.
            for (int j = 1; j <= std::min<int>(g.series.size(), 100); ++j)
                list.add(static_cast<float>(fq * g.series(j)));
            rt::write_formatted(unit, "(A,1X,A,F11.2,1X,100(F12.2))", list);
        }
    }
}

} // namespace

void REPORT_CONNECTIONS(std::int32_t iterations, float t, bool detailed_output) {
    // A time below -9000 suppresses the report even when detailed output is on.
    if (t < -9000) return;
    const int threshold = MOD_UN_SETTINGS::store().diag_iterations;
    // The threshold is inclusive: with 20 set, a step of 19 iterations prints nothing and one of
    // 20 prints the tables.
    if (detailed_output || iterations >= threshold) report(PAVO_UNIT::MESSAGE);
}
