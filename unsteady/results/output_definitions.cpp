/*
 * Writes the definitions that tell which output curve belongs to which place: titles, pathnames,
 * units and running curve numbers. HPLOTD defines a flow and stage pair per hydrograph location,
 * has SPPLOTD define the internal boundaries and storage areas in a second scratch file, and then
 * writes the binary header with the counts of both. The counters live in UN_PLOT_DEFS::store and
 * advance in the order the definitions are written, so numbering and writing must stay in step.
 * Gate counts, pump groups and storage names come through replaceable hooks, whose starting
 * functions read the model data.
 */
#include "unsteady/results/output_definitions.hpp"

#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "tablefile/ibc_records.hpp"
#include "tovlib/text_utils.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/connection_flows.hpp"

#include <algorithm>
#include <cmath>

rt::ModuleStore<UN_PLOT_DEFS::Store> UN_PLOT_DEFS::store;

namespace {
// A structure number outside the model data gives 0, which callers take as having no gates.
int model_inline_gates(int structure) {
    const auto& iw = MOD_DATA.IW_DATA;
    if (structure < 1 || structure > static_cast<int>(iw.size())) return 0;
    return iw(structure).F.n_gate;
}
int model_lateral_gates(int structure) {
    const auto& lw = MOD_DATA.LW_DATA;
    if (structure < 1 || structure > static_cast<int>(lw.size())) return 0;
    return lw(structure).F.n_gate;
}
// Both results are cleared first, so nothing of an earlier station survives in reused arguments.
// The name depends on the node and the groups on the structure: a bad structure number leaves the
// groups empty but keeps the name.
void model_pump_station(int structure, int node, std::string& name,
                        std::vector<std::string>& groups) {
    name.clear();
    groups.clear();
    if (node >= 1 && node <= static_cast<int>(MOD_DATA.NODE.size()))
        name = MOD_DATA.NODE(node).node_name.str();
    const auto& ps = MOD_DATA.PUMP_DATA;
    if (structure < 1 || structure > static_cast<int>(ps.size())) return;
    const PumpFields& f = ps(structure).F;
    for (int g = 1; g <= std::min<int>(f.n_group, PUMP_GROUPS_MAX); ++g)
        groups.push_back(f.group(g).name.str());
}
// Tries the model's record first, then the solver's own name cut to 16 characters, and last gives
// 16 blanks, so the caller gets a text for any number.
std::string model_storage_name(int s) {
    const auto& sto = MOD_DATA.STO_DATA;
    if (s >= 1 && s <= static_cast<int>(sto.size())) return sto(s).name.str();
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    if (s >= 1 && s <= static_cast<int>(st.SA_NAME.size()))
        return std::string(st.SA_NAME(s).view().substr(0, 16));
    return std::string(16, ' ');
}
} // namespace

namespace UN_PLOT_COUNTS {
// The functions are matched to the hooks by position, so this order must follow the order of the
// fields in Hooks.
Hooks Hooks::start() {
    return Hooks{model_inline_gates, model_lateral_gates, model_pump_station, model_storage_name};
}
rt::ModuleStore<Hooks> hooks;
} // namespace UN_PLOT_COUNTS

namespace {

constexpr std::string_view INST_VAL = "INST-VAL";

// Length of a text up to its last character that is neither blank nor NUL (0 when none).
int used_length(std::string_view t) {
    int n = static_cast<int>(t.size());
    while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\0')) --n;
    return n;
}
std::string trimmed(std::string_view t) {
    return std::string(t.substr(0, used_length(t)));
}
// The F part: the first 64 characters of the identifier without trailing blanks or NULs.
std::string f_part(std::string_view id) {
    return trimmed(id.substr(0, std::min<std::size_t>(64, id.size())));
}
// Joins the parts as /A/B/C/D/E/F/ with D and E left empty: "CO", "WEIR 1", "FLOW-TOTAL" and
// "PLAN" give "/CO/WEIR 1/FLOW-TOTAL///PLAN/". Only the first two parts are trimmed here, so c and
// f must come without trailing blanks.
std::string pathname(std::string_view a, std::string_view b, std::string_view c,
                     std::string_view f) {
    return "/" + trimmed(a) + "/" + trimmed(b) + "/" + std::string(c) + "///" + std::string(f) +
           "/";
}
std::string stage_units(bool metric) {
    return metric ? "METERS" : "FEET";
}
std::string flow_units(bool metric) {
    return metric ? "M3/S" : "CFS";
}

void write_text_record(int unit, std::string_view code, std::string_view text) {
    rt::write(unit, "(A2,1X,A)", code, trimmed(text));
}
// The NP count comes from the vector but the IX numbers from first and last, so the caller must
// keep last - first + 1 equal to the number of curves: three curves from 5 need last = 7. The
// format holds eight numbers in a record, and the largest definition made here has six.
void write_curves(int unit, int first, int last, const std::vector<PlotCurve>& curves) {
    rt::write(unit, "(A2,I10)", "NP", static_cast<int>(curves.size()));
    rt::OutList ix;
    ix.add("IX");
    for (int c = first; c <= last; ++c) ix.add(c);
    rt::write_formatted(unit, "(A2,8I10)", ix);
    for (const PlotCurve& c : curves) {
        write_text_record(unit, "PA", c.pathname);
        write_text_record(unit, "PU", c.units);
        write_text_record(unit, "PT", c.type);
    }
}

} // namespace

// Starts the pathname file with the Tov file's name, followed by one list that gives the number of
// hydrograph locations and then the section of each.
void WR_HY() {
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    const HY_KIRO::Store& hy = HY_KIRO::store();
    rt::write(UN_SCRATCH::PATHNAMES, "(A511)", set.tov_file_name);
    rt::OutList l;
    l.add(hy.NHY);
    for (int i = 1; i <= hy.NHY; ++i) l.add(hydrograph_section(i));
    rt::write_list_directed(UN_SCRATCH::PATHNAMES, l);
}

// Each record opens with a two-letter code, and the order of the records is fixed. The NO count is
// written even when it is 0, and exactly that many OH records follow it.
void GRAPH_DEFINITION(std::string_view code, int location, int section,
                      const std::string (&titles)[3], float stage_offset, float flow_factor,
                      int first, int last, const std::vector<PlotCurve>& curves,
                      const std::vector<std::string>& extra) {
    const int u = UN_SCRATCH::PATHNAMES;
    rt::write(u, "(A2,2I10)", code, location, section);
    write_text_record(u, "T1", titles[0]);
    write_text_record(u, "T2", titles[1]);
    write_text_record(u, "T3", titles[2]);
    rt::write(u, "(A2,F10.2,F10.4)", "AJ", stage_offset, flow_factor);
    write_curves(u, first, last, curves);
    rt::write(u, "(A2,I10)", "NO", static_cast<int>(extra.size()));
    for (const std::string& e : extra) write_text_record(u, "OH", e);
}

// For a width of 80 and a text of 20, n is 30 and 29 blanks go in front, so the text starts in
// column 30. A text wider than the line gets no blanks and is not cut.
void WRCENT(int unit, std::string_view text, int width) {
    const std::string t = trimmed(text);
    const int n = (width - static_cast<int>(t.size())) / 2;
    rt::write(unit, "(A)", std::string(std::max(n - 1, 0), ' ') + t);
}

// The order of the steps matters: the location curves are counted first, SPPLOTD then returns its
// totals, and only after that can the header record be filled in.
void HPLOTD(std::string_view plan_short_id) {
    UN_PLOT_DEFS::Store& d = UN_PLOT_DEFS::store();
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    const HY_KIRO::Store& hy = HY_KIRO::store();
    const MOD_CBND::Store& cbnd = MOD_CBND::store();
    const bool metric = bool(MOD_DATA.metric);

    // The same identifier is cut to 64 characters for pathnames and to 78 for the title. SPPLOTD
    // receives the title and cuts it to 64 again, so both scratch files carry the same F part.
    const std::string f = f_part(plan_short_id);
    std::string titles[3];
    titles[2] =
        std::string(plan_short_id.substr(0, std::min<std::size_t>(78, plan_short_id.size())));
    // The counter is kept in a shared store, so it is reset here to make the numbering start at 1
    // on each call.
    d.xs_curves = 0;
    const int n_reach = static_cast<int>(MOD_DATA.REACH_S.size());
    for (int i = 1; i <= hy.NHY; ++i) {
        const int node = hy.HY_NODE(i);
        const int section = hydrograph_section(i);
        for (int r = 1; r <= n_reach; ++r) {
            const ReachRecord& rr = MOD_DATA.REACH_S(r);
            // A location belongs to the reach whose node range holds its node. One that lies in no
            // reach gets no definition and uses up no curve numbers.
            if (node < rr.first_node || node > rr.last_node) continue;
            const NodeRecord& nr = MOD_DATA.NODE(node);
            // Stage takes the first number and flow the second: after two definitions xs_curves is
            // 4 and the next pair is 5 and 6. The counter moves on only after the definition is
            // written.
            const int first = d.xs_curves + 1, last = d.xs_curves + 2;
            // The model may hold more reaches than the solver has labels for; those get an empty
            // label instead of a read past the array.
            const std::string label = r <= cbnd.NREACH ? cbnd.REACH_LABEL(r).str() : std::string();
            titles[0] = label;
            // Works on a copy, so that the shift to the left does not alter the model's node
            // record.
            Text<8> station = nr.station;
            LEFT_JUSTIFY(station);
            const std::string a =
                trimmed(std::string_view(label).substr(0, std::min<std::size_t>(33, label.size())));
            const std::string prefix = "/" + a + "/" + trimmed(station.view());
            titles[1] = prefix;
            Text<511> stage_path(prefix + "/STAGE///" + f + "/");
            UPPER_CASE(stage_path);
            std::vector<PlotCurve> curves{
                {trimmed(stage_path.view()), stage_units(metric), std::string(INST_VAL)},
                {prefix + "/FLOW///" + f + "/", flow_units(metric), std::string(INST_VAL)}};
            GRAPH_DEFINITION("HY", i, section, titles, 0.0f, 1.0f, first, last, curves, {});
            d.xs_curves += 2;
        }
    }

    std::int32_t defs = 0, values = 0;
    SPPLOTD(std::string(titles[2]), defs, values, bool(MOD_CXS::store().METRIC));

    // Header record of scratch.001.
    const double interval = set.hydro_interval;
    // The record is fifteen words of four bytes: nine integers at offsets 0 to 32, then switches
    // and one real from 36 to 56. The bytes are put in little-endian order explicitly, so the
    // layout does not depend on the machine.
    unsigned char h[15 * 4];
    // Times are stored as whole minutes: an interval of 0.25 hours becomes 15, and its sign is
    // dropped here. The last item is the total of location curves and structure values, so 8 and 9
    // give 17.
    const std::int32_t items[9] = {
        static_cast<std::int32_t>(std::lround(60.0 * std::fabs(interval))),
        static_cast<std::int32_t>(std::lround(60.0 * double(set.end_of_run))),
        hy.NHY,
        0,
        0,
        defs,
        d.xs_curves,
        values,
        d.xs_curves + values};
    for (int k = 0; k < 9; ++k) rt::put_i32le(h + 4 * k, items[k]);
    // Keeps what the absolute value above lost: whether the hydrograph interval was positive.
    rt::put_i32le(h + 36, L4(interval > 0).word);
    rt::put_i32le(h + 40, set.velocity_output.word);
    rt::put_f32le(h + 44, 1.0f);
    rt::put_i32le(h + 48, L4(false).word);
    rt::put_i32le(h + 52, L4(false).word);
    rt::put_i32le(h + 56, MOD_CXS::store().METRIC.word);
    rt::write_unformatted(UN_SCRATCH::HYDROGRAPHS, h, sizeof h);
}

// A name that reaches the 14th character is replaced as a whole by its number, because cutting
// could make two long names look alike: number 12 gives "SA#" and the 12 right-justified in seven
// places. A name of 13 characters stays. The second test keeps a text of only blanks and NULs from
// counting as long.
Text<14> SA_CON(std::string_view name, int number) {
    if (LAST_NONBLANK(name) >= 14 && used_length(name) > 0)
        return Text<14>(rt::format("(A,I7)", "SA#", number));
    return Text<14>(name.substr(0, std::min<std::size_t>(14, name.size())));
}

namespace {
// Without an entry in SA_NUMBER the index itself serves as the number. An index out of range gives
// 14 blanks, the width of a normal label.
std::string storage_label(int s) {
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    if (s < 1 || s > st.NSA) return std::string(14, ' ');
    const int number = s <= static_cast<int>(st.SA_NUMBER.size()) ? st.SA_NUMBER(s) : s;
    return SA_CON(st.SA_NAME(s).view(), number).str();
}
std::string section_label(int k) {
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    if (k < 1 || k > static_cast<int>(c.label.size())) return std::string(42, ' ');
    return c.label(k).str();
}
} // namespace

// Builds the second title of a definition for part J of boundary k, and also leaves it in the
// shared title_2, so each call replaces the text stored by the one before. The sign of location
// tells its kind: negative is a storage area, positive a computation section, and 0 gives no place
// name.
std::string TITLE2(int k, int location, int J) {
    const IbcRec& r = PAVO_IBC::store().IBC_REC(k);
    Text<511> t;
    // This type is titled by its storage area alone, whichever sign the location has; part number
    // and flow labels play no role.
    if (r.IBTYPE == 22) {
        const MOD_STORAGE::Store& st = MOD_STORAGE::store();
        const int s = std::abs(location);
        if (s >= 1 && s <= st.NSA) t = Text<511>(st.SA_NAME(s).view());
    } else {
        const int u = location;
        std::string up;
        if (u < 0)
            up = storage_label(-u);
        else if (u > 0)
            up = section_label(u);
        // Description text 0 (the whole structure) is the first label; text j of part j the
        // j-th label, as the preprocessor numbers the parts.
        if (used_length(r.FLOW_LABEL(1).view()) > 0) {
            // Parts 0 and 1 both mean the whole structure and take label 1; part 3 takes label 3.
            // A part beyond IBC_LABELS leaves the title empty rather than reading outside the
            // labels.
            const int j = J <= 1 ? 1 : J;
            if (j <= IBC_LABELS) t = Text<511>(r.FLOW_LABEL(j).view());
        } else {
            // Without labels the title names both ends, and the receiver follows the same sign
            // rule as the location. For type 2 a positive receiver is replaced by the section
            // after the upstream one: from section 41 the text ends with the label of 42.
            const int d = r.RECEIVER;
            std::string line;
            if (d < 0)
                line = trimmed(up) + " TO " + storage_label(-d);
            else if (d > 0)
                line = trimmed(up) + " TO " + section_label(r.IBTYPE == 2 ? u + 1 : d);
            else
                line = up;
            t = Text<511>(std::string_view(line).substr(0, std::min<std::size_t>(78, line.size())));
        }
    }
    SQUEEZE_BLANKS(t);
    UN_PLOT_DEFS::store().title_2 = t;
    return trimmed(t.view());
}

// The counterpart of GRAPH_DEFINITION for structures and storage areas. The part count and breach
// flag are repeated in each definition of a structure, the AJ record carries no values, and no NO
// or OH records follow.
void GRAPH_DEFINITION3(std::string_view code, int sequence, int number, int parts, bool breach,
                       const std::string (&titles)[3], int first, int last,
                       const std::vector<PlotCurve>& curves) {
    const int u = UN_SCRATCH::PLOT_DEFS;
    rt::write(u, "(A2,3I10,L4)", code, sequence, number, parts, breach);
    write_text_record(u, "T1", titles[0]);
    write_text_record(u, "T2", titles[1]);
    write_text_record(u, "T3", titles[2]);
    rt::write(u, "(A2)", "AJ");
    write_curves(u, first, last, curves);
}

namespace {

// How one type of boundary is reported. The base is what it adds to the structure values, and also
// the number of curves in its main definition, except at node type 6, which has six.
struct Kind {
    const char* code;
    const char* fixed_title; // nullptr: the record's plot title
    int base;
};
// Kind codes by internal-boundary type code; nullptr code: no output.
Kind kind_of(int type) {
    switch (type) {
    case 2:
        return {"SP", nullptr, 3};
    case 3:
    case 8:
    case 9:
    case 11:
    case 15:
        return {"CO", nullptr, 3};
    case 7:
        return {"PD", "PUMP STATION", 3};
    case 12:
        return {"EF", "EMBANKMENT FAILURE", 3};
    case 22:
        return {"OV", "DROPSHAFT OVERFLOW", 1};
    default:
        return {nullptr, nullptr, 0};
    }
}
// These node types get a main definition with optional parts and breach curves. Type 12 is left
// out because SPPLOTD handles it in a branch of its own, with one definition per pump group.
bool structure_node(int nt) {
    return nt == 5 || nt == 6 || nt == 9 || nt == 10 || nt == 11;
}
bool reported_node(int nt) {
    return structure_node(nt) || nt == 12;
}
// The kind of an internal boundary's output. An inline structure held to observed data (a flow
// boundary at node type 5 or 10) reports into its own output record like a computed one.
Kind kind_of(const IbcRec& r) {
    if (r.IBTYPE == IBT::FLOW_BOUNDARY && (r.NODE_TYPE == 5 || r.NODE_TYPE == 10))
        return kind_of(IBT::INLINE);
    return kind_of(r.IBTYPE);
}
// The boundaries that get a definition. The count heads the definitions, and the results
// writer reads that many: a boundary counted without one made it read past the last.
bool defined(const IbcRec& r) {
    return reported_node(r.NODE_TYPE) && kind_of(r).code != nullptr;
}

struct CurveSpec {
    const char* c;
    char units; // 'f' flow, 's' stage, ' ' blank
};

// Makes one curve per entry and keeps their order, which decides the curve number each one gets.
// Units that are neither flow nor stage stay empty.
std::vector<PlotCurve> curves_of(std::string_view t1, std::string_view b,
                                 std::initializer_list<CurveSpec> specs, std::string_view f,
                                 bool metric) {
    std::vector<PlotCurve> out;
    for (const CurveSpec& s : specs) {
        std::string units = s.units == 'f'   ? flow_units(metric)
                            : s.units == 's' ? stage_units(metric)
                                             : std::string();
        out.push_back({pathname(t1, b, s.c, f), units, std::string(INST_VAL)});
    }
    return out;
}

// The curves of a structure's main definition (node type NT, NP curves).
std::vector<PlotCurve> PATHNAMES(int NT, int NP, std::string_view t1, std::string_view b,
                                 std::string_view f, bool metric) {
    // Node type 6 returns six curves whatever NP says, so the caller has to reserve six numbers
    // for it.
    if (NT == 6)
        return curves_of(t1, b,
                         {{"FLOW-TOTAL", 'f'},
                          {"STAGE-HW-US", 's'},
                          {"STAGE-HW-DS", 's'},
                          {"FLOW-HW-US", 'f'},
                          {"FLOW-HW-DS", 'f'},
                          {"STAGE-TW", 's'}},
                         f, metric);
    if (NP == 1) return curves_of(t1, b, {{"FLOW-TOTAL", 'f'}}, f, metric);
    return curves_of(t1, b, {{"FLOW-TOTAL", 'f'}, {"STAGE-HW", 's'}, {"STAGE-TW", 's'}}, f, metric);
}

// The hook is asked only for node types 5 and 10, because STRUCT is taken as an inline structure
// number there.
bool gates_operated(const IbcRec& r) {
    return (r.NODE_TYPE == 5 || r.NODE_TYPE == 10) &&
           UN_PLOT_COUNTS::hooks().inline_gate_groups(r.STRUCT) > 0;
}

} // namespace

// Writes a leading count record, the definitions of the internal boundaries in record order, and
// then those of the storage areas. The totals go back through the two reference arguments.
void SPPLOTD(std::string_view title_3, std::int32_t& structure_defs, std::int32_t& structure_values,
             bool metric) {
    UN_PLOT_DEFS::Store& d = UN_PLOT_DEFS::store();
    const PAVO_IBC::Store& ibc = PAVO_IBC::store();
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    UN_PLOT_COUNTS::Hooks& hooks = UN_PLOT_COUNTS::hooks();
    const int u = UN_SCRATCH::PLOT_DEFS;

    const std::string f = f_part(title_3);
    std::string titles[3];
    // All counters start again from zero, so a repeated call numbers its definitions from 1
    // instead of adding to the last ones.
    d.sequence = 0;
    d.last_curve = 0;
    d.structure_defs = 0;
    d.structure_values = 0;
    d.unexplained_parts = 0;

    // The count stands ahead of the definitions in the file, so it needs a pass of its own before
    // the first one is written.
    int n1 = 0;
    for (int k = 1; k <= ibc.NIB; ++k)
        if (defined(ibc.IBC_REC(k))) ++n1;
    rt::write_list(u, n1, st.NSA);

    // Reserves the next numbers for one definition: with last_curve at 6 and np = 3 it gives 7 to
    // 9. It must be called once, directly for a definition that is written, and with the size of
    // its curve list, or the numbers drift away from the curves.
    auto next_def = [&](int np, int& first, int& last) {
        ++d.sequence;
        first = d.last_curve + 1;
        d.last_curve += np;
        last = d.last_curve;
    };

    for (int k = 1; k <= ibc.NIB; ++k) {
        const IbcRec& r = ibc.IBC_REC(k);
        const Kind kind = kind_of(r);
        if (!kind.code) continue;
        titles[0] = kind.fixed_title ? std::string(kind.fixed_title) : trimmed(r.TITLE.view());
        // These totals depend on the kind alone; whether a definition is written is decided
        // further down by the node type.
        d.structure_values += kind.base;
        d.structure_defs += 1;
        const int loc = r.UP_POINT2;
        titles[1] = TITLE2(k, loc, 1);
        titles[2] = std::string(title_3);
        const int NT = r.NODE_TYPE;
        // A lateral structure reserves six curve numbers here, although its kind adds only its
        // base to the value total.
        const int NP = NT == 6 ? 6 : kind.base;
        const int parts = r.NLABEL;
        const bool breach = bool(r.STRUCT_FLAG);
        int first = 0, last = 0;
        if (structure_node(NT)) {
            const std::vector<PlotCurve> main = PATHNAMES(NT, NP, titles[0], titles[1], f, metric);
            next_def(NP, first, last);
            // The loop over the parts overwrites titles[1], while the breach pathnames further
            // down need the text of the whole structure.
            const std::string saved_title_2 = titles[1];
            GRAPH_DEFINITION3(kind.code, d.sequence, k, parts, breach, titles, first, last, main);
            // Part 1 is the whole structure, which the main definition has just covered; only
            // further parts need their own.
            if (parts > 1) {
                int gates = 0, culverts = 0;
                if (NT == 6) {
                    gates = hooks.lateral_gate_groups(r.STRUCT);
                    // The preprocessor labels a lateral structure's parts: weir, then (with
                    // gates) their total and each group, then (with culverts) their total and
                    // each group; the parts beyond the gate parts are the culvert parts.
                    const int gate_parts = gates > 0 ? gates + 1 : 0;
                    // With nine parts and three gate groups, gate_parts is 4 and 9 - 2 - 4 leaves
                    // 3 culvert parts: their total and two groups. The 2 stands for the whole
                    // structure and the weir, and the lower limit of 0 covers records with fewer
                    // labels.
                    culverts = std::max(parts - 2 - gate_parts, 0);
                } else if (NT == 5 || NT == 10 || NT == 11) {
                    gates = hooks.inline_gate_groups(r.STRUCT);
                }
                const bool has_gates = gates > 0, has_culverts = culverts > 0;
                // The part number decides the curves. With three gate groups, part 2 is the weir,
                // 3 the gate total, 4 to 6 the groups with flow and opening, and from 7 on the
                // culverts. Without gates the culverts start at part 3.
                for (int j = 2; j <= parts; ++j) {
                    titles[1] = TITLE2(k, loc, j);
                    std::vector<PlotCurve> c;
                    if (j == 2)
                        c = curves_of(titles[0], titles[1], {{"FLOW-WEIR", 'f'}}, f, metric);
                    else if (j == 3 && has_gates)
                        c = curves_of(titles[0], titles[1], {{"FLOW-GATE", 'f'}}, f, metric);
                    else if (has_gates && j >= 4 && j <= gates + 3)
                        c = curves_of(titles[0], titles[1],
                                      {{"FLOW-GATE", 'f'}, {"GATE OPENING", 's'}}, f, metric);
                    else if (has_culverts)
                        c = curves_of(titles[0], titles[1], {{"FLOW-CULVERT", 'f'}}, f, metric);
                    // Skipping before next_def leaves the sequence and curve numbers without a
                    // gap, so the following definitions still match their curves.
                    if (c.empty()) {
                        // A part no weir, gate or culvert accounts for has no values of its
                        // own: writing it would store another part's values under its name.
                        ++d.unexplained_parts;
                        rt::write(PAVO_UNIT::MESSAGE, "(A,I4,A,I6,A)",
                                  "Warning: no output is defined for part", j,
                                  " of internal boundary", k,
                                  "; its structure has no weir, gate or culvert for it.");
                        continue;
                    }
                    next_def(static_cast<int>(c.size()), first, last);
                    GRAPH_DEFINITION3(kind.code, d.sequence, k, parts, breach, titles, first, last,
                                      c);
                }
            }
            if (breach) {
                // The six curves belong to the whole structure, so they use the saved title in
                // their pathnames. The count passed to next_def below has to change with this
                // list.
                const std::vector<PlotCurve> c = curves_of(titles[0], saved_title_2,
                                                           {{"BREACH BOTTOM-WIDTH", 's'},
                                                            {"BREACH BOTTOM-ELEVATION", 's'},
                                                            {"BREACH TOP-ELEVATION", 's'},
                                                            {"BREACH LEFT SIDE SLOPE", ' '},
                                                            {"BREACH RIGHT SIDE SLOPE", ' '},
                                                            {"BREACH FLOW-PIPING", 'f'}},
                                                           f, metric);
                next_def(6, first, last);
                GRAPH_DEFINITION3(kind.code, d.sequence, k, parts, breach, titles, first, last, c);
            }
        }
        // Operated gates add one definition and two values to the totals, without a record being
        // written here. The title is taken from part 4, the first gate group.
        if (gates_operated(r)) {
            titles[1] = TITLE2(k, loc, 4);
            d.structure_defs += 1;
            d.structure_values += 2;
        }
        // A pump station keeps its main definition and its groups together: with two groups the
        // part count is 3, three definitions follow one another, and they take 3 + 2 + 2 = 7 curve
        // numbers.
        if (NT == 12) {
            const std::vector<PlotCurve> main = PATHNAMES(NT, NP, titles[0], titles[1], f, metric);
            next_def(NP, first, last);
            std::string name;
            std::vector<std::string> groups;
            hooks.pump_station(r.STRUCT, r.NODE, name, groups);
            // The station's definition is followed by one per pump group, and its part count
            // tells the results writer how many follow. The record's label count is one per
            // pump: with more pumps than groups the writer read past the last definition and
            // stored none of the run's structure hydrographs.
            const int station_parts = 1 + static_cast<int>(groups.size());
            GRAPH_DEFINITION3(kind.code, d.sequence, k, station_parts, breach, titles, first, last,
                              main);
            for (int g = 1; g <= static_cast<int>(groups.size()); ++g) {
                // Label 1 describes the station itself, so group g takes label g + 1.
                titles[1] = TITLE2(k, loc, g + 1);
                // The pathname uses the station's and the group's names rather than the title,
                // which keeps the groups of different stations apart.
                const std::string b = trimmed(name) + " " + trimmed(groups[g - 1]);
                const std::vector<PlotCurve> c =
                    curves_of(titles[0], b, {{"FLOW-PUMP", 'f'}, {"PUMPS ON", ' '}}, f, metric);
                next_def(2, first, last);
                GRAPH_DEFINITION3(kind.code, d.sequence, k, station_parts, breach, titles, first,
                                  last, c);
            }
        }
    }

    // Storage areas come after all boundaries and go on with the same sequence and curve numbers.
    // They have no parts and no breach, and they are not included in the structure totals.
    for (int s = 1; s <= st.NSA; ++s) {
        titles[0] = "STORAGE AREA";
        titles[1] = trimmed(hooks.storage_name(s));
        titles[2] = std::string(title_3);
        const std::vector<PlotCurve> c =
            curves_of(titles[0], titles[1], {{"NET INFLOW", 'f'}, {"STAGE", 's'}}, f, metric);
        int first = 0, last = 0;
        next_def(2, first, last);
        GRAPH_DEFINITION3("ST", d.sequence, s, 0, false, titles, first, last, c);
    }

    // The totals are complete only after the boundary loop, so they are handed back, and the
    // dimension update is made, at the very end.
    structure_defs = d.structure_defs;
    structure_values = d.structure_values;
    DIM_CON_UPDATE(ibc.NIB, d.structure_values);
}
