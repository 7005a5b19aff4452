/*
 * Turns a Model into the fixed-column text records of a geometry file and, when the model asks for
 * one, a separate flow-data file. sizes_of first counts what the model needs of each store, then
 * ModelWriter walks the model in one fixed order and appends each record to a list of lines,
 * building it from a Statement whose fields become a Fortran format. Flow records go to their own
 * list or, without a flow file, fall between the geometry records at the point where they arise,
 * so the order of the calls is the layout of the file. Along the way the writer notes under a name
 * where each block of geometry lines begins. write_text sends the finished text to disk record by
 * record through a Fortran unit, and the free functions at the end build common nodes, boundaries,
 * point lists and rule records for models.
 */
#include "tests/support/model_writer.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace fixture {

namespace {

// Opens the geometry file and, when there is one, the flow-data file too, blank-padded to 64
// columns.
constexpr std::string_view VERSION = "Version 4.0 Beta";
// write_text opens and closes this unit within one call, so two files are written one after the
// other and not side by side.
constexpr int WRITER_UNIT = 97;

// One field of a record.
struct Field {
    // The kind decides which of the value members below is read when the record is built; the
    // others keep their defaults.
    enum Kind { INT, REAL, LOGICAL, TEXT, SKIP } kind = INT;
    long i = 0;
    double r = 0;
    bool l = false;
    std::string s;
    // Columns the field takes; for a SKIP it is the number of columns passed over.
    int w = 8;
};

// The edit descriptor that writes v in w columns: the fewest decimals (at least one) that give v
// back exactly, else as many decimals as fit, else the E form.
std::string real_descriptor(double v, int w) {
    // The descriptor is chosen by trial: v is formatted with each candidate and read back. For
    // 0.035 in 8 columns F8.1 and F8.2 lose digits, F8.3 reads back as 0.035 and is returned.
    auto f = [w](int d) { return "F" + std::to_string(w) + "." + std::to_string(d); };
    for (int d = 1; d <= w - 2; ++d) {
        const std::string text = rt::format("(" + f(d) + ")", v);
        // Asterisks mean that the number no longer fits the width. One more decimal only makes it
        // longer, so there is no point in going on.
        if (text.find('*') != std::string::npos) break;
        // Exact equality is meant here: the text has to give back the very same double, so a test
        // comparing a value read from the file with the model's needs no tolerance.
        if (std::strtod(text.c_str(), nullptr) == v) return f(d);
    }
    // Nothing was exact, so this search runs from many decimals down to none. A third in 8 columns
    // becomes 0.333333 by F8.6; 1234567 does not fit with a decimal and ends at F8.0 as
    // "1234567.".
    for (int d = w - 2; d >= 0; --d)
        if (rt::format("(" + f(d) + ")", v).find('*') == std::string::npos) return f(d);
    // Reached when even F with no decimals overflows. The E form keeps w - 6 decimals, two in 8
    // columns, so 12345678 is written as 0.12E+08 and does not read back exactly.
    return "E" + std::to_string(w) + "." + std::to_string(w - 6);
}

// The fields of one read statement of the reader: written per_record fields to a record (all
// in one record when per_record is 0); a statement without fields still takes one record.
class Statement {
public:
    // per_record counts fields, not pairs or triples: a statement of triples has to pass a
    // multiple of three, or one triple would be split over two records.
    explicit Statement(int per_record = 0) : per_record_(per_record) {}
    Statement& i(long v, int w = 8) {
        Field f;
        f.kind = Field::INT;
        f.i = v;
        f.w = w;
        fields_.push_back(f);
        return *this;
    }
    // Only the value and the width are kept here; the number of decimals is settled when the
    // record is built.
    Statement& r(double v, int w = 8) {
        Field f;
        f.kind = Field::REAL;
        f.r = v;
        f.w = w;
        fields_.push_back(f);
        return *this;
    }
    Statement& l(bool v, int w = 8) {
        Field f;
        f.kind = Field::LOGICAL;
        f.l = v;
        f.w = w;
        fields_.push_back(f);
        return *this;
    }
    // A text field of exactly w columns, blank-padded on the right.
    Statement& a(std::string_view s, int w) {
        Field f;
        f.kind = Field::TEXT;
        // A text longer than w loses its tail, so the fields after it stay in their columns
        // whatever the length of the name.
        f.s = std::string(s.substr(0, std::size_t(w)));
        f.s.resize(std::size_t(w), ' ');
        f.w = w;
        fields_.push_back(f);
        return *this;
    }
    // Leaves n columns blank. The count travels in w, and the field adds no value to the output
    // list.
    Statement& x(int n) {
        Field f;
        f.kind = Field::SKIP;
        f.w = n;
        fields_.push_back(f);
        return *this;
    }
    // Cuts the fields into records in the order they were added: 23 fields at 10 to a record give
    // records of 10, 10 and 3. Without fields one blank line is added, which callers rely on when
    // they pass an empty list and still need its record.
    void append_to(std::vector<std::string>& lines) const {
        if (fields_.empty()) {
            lines.emplace_back();
            return;
        }
        const std::size_t per = per_record_ > 0 ? std::size_t(per_record_) : fields_.size();
        for (std::size_t start = 0; start < fields_.size(); start += per)
            lines.push_back(record(start, std::min(fields_.size(), start + per)));
    }

private:
    // Builds a format and a value list side by side and formats them in one go: an integer, 0.035
    // and a logical of width 8 become (I8,F8.3,L8) with three values. Each kind except SKIP has to
    // add one descriptor and one value, otherwise later values would meet the wrong descriptor.
    std::string record(std::size_t from, std::size_t to) const {
        std::string fmt = "(";
        rt::OutList list;
        for (std::size_t k = from; k < to; ++k) {
            const Field& f = fields_[k];
            if (k > from) fmt += ",";
            switch (f.kind) {
            case Field::INT:
                fmt += "I" + std::to_string(f.w);
                list.add(f.i);
                break;
            case Field::REAL:
                fmt += real_descriptor(f.r, f.w);
                list.add(f.r);
                break;
            case Field::LOGICAL:
                fmt += "L" + std::to_string(f.w);
                list.add(f.l);
                break;
            case Field::TEXT:
                fmt += "A" + std::to_string(f.w);
                list.add(f.s);
                break;
            case Field::SKIP:
                fmt += std::to_string(f.w) + "X";
                break;
            }
        }
        fmt += ")";
        std::string line = rt::format_text(fmt, list);
        // A skip at the start of a record writes nothing by itself: keep its columns.
        if (!fields_.empty() && fields_[from].kind == Field::SKIP &&
            line.size() < std::size_t(fields_[from].w))
            line.resize(std::size_t(fields_[from].w), ' ');
        return line;
    }
    int per_record_;
    std::vector<Field> fields_;
};

// Ten reals of 8 columns fill an 80-column record. An empty list still gives one blank record, so
// a caller that wants no record has to test for emptiness itself.
Statement reals(const std::vector<double>& v, int per_record = 10, int w = 8) {
    Statement s(per_record);
    for (double x : v) s.r(x, w);
    return s;
}
// per_record counts reals, so the default of 10 puts five pairs on a record. An odd number would
// break a pair across two records.
Statement pairs(const std::vector<Pair>& v, int per_record = 10, int w = 8) {
    Statement s(per_record);
    for (const Pair& p : v) s.r(p.a, w).r(p.b, w);
    return s;
}

// Counts the nodes outside the reaches together with those of the reaches; sizes_of counts the
// same nodes into XSEC.
int node_count(const Model& m) {
    int n = int(m.outside_nodes.size());
    for (const Reach& r : m.reaches) n += int(r.nodes.size());
    return n;
}

// A geometry-only model counts as having one profile, so that records with a value per profile
// keep one entry instead of becoming blank or vanishing.
int profile_count(const Model& m) {
    return m.geometry_only ? 1 : int(m.profiles.size());
}

// Lets a model give fewer values than there are profiles: the last one given stands for the rest.
// With {0.1, 0.2} and four profiles the values are 0.1, 0.2, 0.2, 0.2. The fallback is used only
// when the list is empty.
template <class T> T at_or(const std::vector<T>& v, std::size_t i, T fallback) {
    if (i < v.size()) return v[i];
    if (!v.empty()) return v.back();
    return fallback;
}

// Writes one model once. It keeps references to the model and the sizes, so both have to outlive
// it. The model decides which blocks appear and what they hold, while the sizes supply the
// capacity records and also the number of rows in a few blocks, such as encroachments and observed
// levels.
class ModelWriter {
public:
    ModelWriter(const Model& m, const Sizes& s) : m_(m), s_(s) {}

    // Runs the blocks in the order of the file; moving a call moves its records. The result is
    // moved out at the end, which leaves the writer's own lists spent, so a second run needs a new
    // writer.
    Written run() {
        // Only a separate flow file needs a version record of its own. Without this test flow()
        // would put the record into the geometry lines, which would then begin with the version
        // twice.
        if (m_.flow_file) flow(Statement().a(VERSION, 64));
        mark("version");
        geo(Statement().a(VERSION, 64));
        size_records();
        job_and_options();
        flow_block();
        junctions();
        reaches();
        encroachments();
        observed();
        n_adjustments();
        breaches();
        nodes();
        // The unsteady records close the flow data, and they need a separate flow file as well as
        // the unsteady switch: a model with the switch alone is written without them.
        if (m_.flow_file && m_.unsteady_run) unsteady_records();
        return std::move(out_);
    }

private:
    void geo(const Statement& s) { s.append_to(out_.lines); }
    // The one place that decides where flow data go. In a single-file model they land among the
    // geometry records at the moment of the call, so the order between geo() and flow() calls
    // matters there even though it does not in a model with two files.
    void flow(const Statement& s) { s.append_to(m_.flow_file ? out_.flow_lines : out_.lines); }
    // Stores the number of lines so far, which is the zero-based index of the next geometry line.
    // It has to be called just before the record it names. Records sent to a separate flow file
    // have no marks, and a name used twice keeps its later position.
    void mark(const std::string& name) { out_.marks[name] = int(out_.lines.size()); }
    // Profiles to write in blocks dimensioned by the declared sizes. It follows s_.PROF and not
    // the model's profiles, so larger sizes lengthen those blocks. When PROF is 0, as sizes_of
    // sets it for geometry only, one entry is still written.
    int prof_capacity() const { return std::max(s_.PROF, 1); }

    // Writes the declared capacities, taken from s_, mixed with a few switches of the model. They
    // may exceed what the model uses; the numbers really present follow in the job record and in
    // the headers of the blocks.
    void size_records() {
        mark("title");
        geo(Statement().a(m_.title, 64));
        mark("size 4");
        geo(Statement()
                .i(s_.REACH)
                .i(s_.COEF)
                .i(s_.JUNCTION)
                .i(s_.MANN)
                .i(s_.SE)
                .l(m_.size_logical));
        mark("size 5");
        geo(Statement().i(s_.PROF).i(s_.Q_CHANGE).i(s_.RATING).i(s_.WS_CHANGE));
        mark("size 6");
        geo(Statement()
                .i(s_.XSEC)
                .i(s_.NXS)
                .i(s_.XSEC_WITH_PIER)
                .i(s_.IB)
                .i(s_.BR)
                .i(s_.CLVRT)
                .i(s_.WEIR)
                .i(s_.Q_DIST)
                .i(s_.Q_DIST_STA)
                .i(0));
        mark("size 7");
        geo(Statement()
                .i(s_.ENCR)
                .i(s_.I_WEIR_I)
                .i(s_.PROF_CURVE)
                .l(m_.log_file)
                .l(false)
                .i(s_.L_WEIR_I)
                .i(s_.XS_RATING)
                .i(s_.GATE)
                .i(s_.STORE_AREA)
                .i(s_.MANN_VERT)
                .i(s_.PUMP_RULE_SET)
                .i(s_.PUMP_RULE));
        mark("size 8");
        geo(Statement()
                .i(s_.SPEC)
                .i(s_.DEBRIS)
                .l(m_.post_processing)
                .l(m_.metric)
                .i(s_.CLVRT_SHAPE)
                .i(s_.PUMP_STN)
                .i(s_.SED_REACH)
                .l(m_.sediment_capacity)
                .i(s_.NADJ_FLOW_G)
                .i(s_.NADJ_SEAS_G)
                .l(m_.sediment_transport));
        mark("size 9");
        geo(Statement().i(s_.CURVE_100));
        mark("size 10");
        geo(Statement().i(s_.NADJ_FLOW_F).i(s_.NADJ_SEAS_F));
    }

    // Here the counts come from the model itself and not from the sizes, so a model written with
    // roomier sizes still states how many reaches, coefficient sets, junctions and nodes it has.
    void job_and_options() {
        mark("job");
        geo(Statement()
                .i(long(m_.reaches.size()))
                .i(long(m_.coefficients.size()))
                .i(long(m_.junctions.size()))
                .l(m_.hydraulic_tables)
                .l(m_.subcritical)
                .l(m_.mixed)
                .i(m_.log_level)
                .i(node_count(m_))
                .i(m_.header_integer)
                .l(m_.header_logical));
        // The mixed-flow switch stands in the job record and is repeated in a separate flow file.
        // In a single file the repetition would be an extra record, hence the test.
        if (m_.flow_file) flow(Statement().l(m_.mixed));
        if (!m_.geometry_only) flow(Statement().i(long(m_.profiles.size())));
        const Options& o = m_.options;
        mark("options");
        geo(Statement()
                .r(o.se_slope)
                .r(o.se_dist)
                .l(o.sum_by_se)
                .r(o.a)
                .i(o.ntrials)
                .r(o.b)
                .r(o.c)
                .l(o.d)
                .r(o.e)
                .l(o.f)
                .r(o.g));
        geo(Statement().a("Contraction and expansion coefficients", 64));
        mark("coefficients");
        // Three fields to a set and nine to a record put three sets on each record.
        Statement sets(9);
        for (const CoefficientSet& c : m_.coefficients) sets.r(c.a).r(c.b).i(c.integer);
        geo(sets);
        const Friction& f = m_.friction;
        mark("friction");
        geo(Statement()
                .i(f.method)
                .r(f.lateral_weir)
                .r(f.lateral_gate)
                .l(f.flow_factors)
                .l(f.seasonal)
                .r(f.network)
                .r(f.inline_weir)
                .r(f.inline_gate));
    }

    // Writes the flows by profile, two logicals and the water surface changes. A geometry-only
    // model has none of it, not even the headings.
    void flow_block() {
        if (m_.geometry_only) return;
        flow(Statement().a("Profiles and flows", 64));
        if (m_.sediment_transport) {
            // The flow series of a transport run: per entry the flows of every series.
            for (const Profile& p : m_.profiles) {
                flow(Statement().i(long(p.flows.size())).i(0).a(p.name, 16));
                // An entry without flows gets no values record in a transport run. The steady
                // branch below differs in just this: there an empty list still takes one blank
                // record.
                if (p.flows.empty()) continue;
                Statement values(10);
                for (const FlowChange& c : p.flows) values.r(c.flow).i(c.node);
                flow(values);
            }
        } else
            for (const Profile& p : m_.profiles) {
                flow(Statement().i(long(p.flows.size())).i(0).a(p.name, 16));
                // Five flows with their nodes to a record.
                Statement changes(10);
                for (const FlowChange& c : p.flows) changes.r(c.flow).i(c.node);
                flow(changes);
            }
        flow(Statement().a("End of flows", 64));
        flow(Statement().l(m_.flow_logicals[0]).l(m_.flow_logicals[1]));
        // The declared size and not the model's list decides whether this block exists and how
        // many rows it has.
        if (s_.WS_CHANGE < 1) return;
        flow(Statement().a("Water surface changes", 64));
        for (int i = 0; i < s_.WS_CHANGE; ++i) {
            // Rows beyond the model's list repeat its last change, and default rows are written
            // when the list is empty, so the block has the declared length either way.
            const WsChange w = at_or(m_.ws_changes, std::size_t(i), WsChange{});
            flow(Statement().i(w.node));
            // Each profile takes a method and a value, five profiles to a record, up to the
            // declared number of profiles.
            Statement values(10);
            for (int p = 0; p < prof_capacity(); ++p)
                values.i(at_or(w.method, std::size_t(p), 0)).r(at_or(w.value, std::size_t(p), 0.0));
            flow(values);
        }
    }

    // A side with one reach needs only its number, or 0 when the side is empty. With two or more,
    // each number is followed by its length: reaches {1, 2} and lengths {80, 70} give 1, 80, 2,
    // 70. The lengths are taken by position on the side being written, starting from the first for
    // either side.
    void junction_side(const std::vector<int>& reaches, const Junction& j) {
        if (reaches.size() < 2) {
            geo(Statement().i(reaches.empty() ? 0 : reaches[0]));
            return;
        }
        Statement s(10);
        for (std::size_t i = 0; i < reaches.size(); ++i)
            s.i(reaches[i]).r(at_or(j.lengths, i, 0.0));
        geo(s);
    }

    // Without junctions even the heading is left out. For each junction come the header, the
    // upstream side, the downstream side, the momentum settings when that method is on, and last
    // the lists of values per reach.
    void junctions() {
        if (m_.junctions.empty()) return;
        geo(Statement().a("Junctions", 64));
        for (std::size_t k = 0; k < m_.junctions.size(); ++k) {
            const Junction& j = m_.junctions[k];
            mark("junction " + std::to_string(k + 1));
            geo(Statement()
                    .l(j.momentum)
                    .i(long(j.upstream.size()))
                    .i(long(j.downstream.size()))
                    .l(j.split_flow)
                    .r(j.value));
            junction_side(j.upstream, j);
            junction_side(j.downstream, j);
            if (j.momentum)
                geo(Statement()
                        .i(j.momentum_integer)
                        .l(j.momentum_flags[0])
                        .l(j.momentum_flags[1])
                        .r(j.momentum_reals[0])
                        .r(j.momentum_reals[1]));
            // The lists cover the side with more reaches. They are interleaved reach by reach, the
            // first value of every list, then the second, with missing values repeated or zero.
            // This record is written whether or not the momentum method is on.
            const std::size_t n = std::max(j.upstream.size(), j.downstream.size());
            Statement lists(9);
            for (std::size_t i = 0; i < n; ++i)
                for (const auto& list : j.momentum_lists) lists.r(at_or(list, i, 0.0));
            geo(lists);
        }
    }

    // An end inside the network names its connection in the geometry data. An external end writes
    // flow data instead, one boundary record for each profile, and nothing at all when the model
    // is geometry only.
    void reach_end(const ReachEnd& e, bool upstream) {
        if (!e.external) {
            // Only the upstream end of a reach leaving a storage area has the second field; the
            // same end downstream writes the number alone.
            if (e.storage && upstream)
                geo(Statement().i(e.connection).l(e.split_flow));
            else
                geo(Statement().i(e.connection));
            return;
        }
        if (m_.geometry_only) return;
        // An end writes its rating curve once, right after the first profile that uses it. With
        // rating curves in profiles 2 and 3 the points follow the record of profile 2 and are not
        // repeated. sizes_of likewise counts one curve for such an end.
        bool curve_written = false;
        for (int p = 0; p < profile_count(m_); ++p) {
            const Boundary b = at_or(e.boundary, std::size_t(p), Boundary{});
            flow(Statement().i(b.type).r(b.value1).r(b.value2));
            if (b.type != RATING_CURVE || curve_written) continue;
            curve_written = true;
            flow(Statement().i(long(e.rating.size())));
            // The curve is stored as pairs but written as two lists, all first values and then all
            // second values, each starting a new record.
            std::vector<double> first, second;
            for (const Pair& q : e.rating) {
                first.push_back(q.a);
                second.push_back(q.b);
            }
            flow(reals(first));
            flow(reals(second));
        }
    }

    void reaches() {
        geo(Statement().a("Reaches", 64));
        // Nodes are numbered from 1, those outside the reaches first. With two outside nodes and
        // reaches of 11 and 3 nodes the reaches span 3 to 13 and 14 to 16. nodes() has to write
        // the nodes in this same order for the numbers to agree.
        int first = 1 + int(m_.outside_nodes.size());
        for (std::size_t r = 0; r < m_.reaches.size(); ++r) {
            const Reach& reach = m_.reaches[r];
            const int last = first + int(reach.nodes.size()) - 1;
            mark("reach " + std::to_string(r + 1));
            geo(Statement()
                    .l(reach.upstream.external)
                    .l(reach.downstream.external)
                    .i(first)
                    .i(last)
                    .x(8)
                    .a(reach.river, 16)
                    .l(reach.upstream.storage)
                    .l(reach.downstream.storage));
            reach_end(reach.upstream, true);
            reach_end(reach.downstream, false);
            first = last + 1;
        }
    }

    // Writes as many rows as the sizes declare, and for each row as many profiles as they declare.
    // A row beyond the model's list repeats the last one, or is a default row when the list is
    // empty.
    void encroachments() {
        if (s_.ENCR < 1) return;
        geo(Statement().a("Encroachments", 64));
        for (int i = 0; i < s_.ENCR; ++i) {
            const Encroachment e = at_or(m_.encroachments, std::size_t(i), Encroachment{});
            geo(Statement().i(e.node).l(e.flag).r(e.reals[0]).r(e.reals[1]));
            // A method and two values for each profile, three profiles to a record.
            Statement triples(9);
            for (int p = 0; p < prof_capacity(); ++p) {
                const Pair v = at_or(e.values, std::size_t(p), Pair{});
                triples.i(at_or(e.method, std::size_t(p), 0)).r(v.a).r(v.b);
            }
            geo(triples);
        }
    }

    // An observed level is either a curve with its own count or one value per declared profile;
    // the logical in the header tells which form follows. The number of entries comes from the
    // sizes, like that of the encroachments.
    void observed() {
        if (s_.PROF_CURVE < 1) return;
        geo(Statement().a("Observed water surfaces", 64));
        for (int i = 0; i < s_.PROF_CURVE; ++i) {
            const Observed o = at_or(m_.observed, std::size_t(i), Observed{});
            geo(Statement().i(o.node).r(o.reference).l(o.table));
            if (o.table) {
                geo(Statement().i(long(o.curve.size())));
                geo(pairs(o.curve));
            } else {
                std::vector<double> v;
                for (int p = 0; p < prof_capacity(); ++p)
                    v.push_back(at_or(o.values, std::size_t(p), 0.0));
                geo(reals(v));
            }
        }
    }

    // Part 0 holds the tables of the geometry data and part 1 those of the flow data; the same
    // number picks both the tables and the stream they are written to. The flow-factor tables come
    // first, then the season tables.
    void factor_groups(int part) {
        auto out = [&](const Statement& s) {
            if (part == 0)
                geo(s);
            else
                flow(s);
        };
        for (const FlowFactorTable& t : m_.factor_tables[part]) {
            out(Statement().i(t.first).i(t.last).i(long(t.points.size())));
            out(pairs(t.points));
        }
        for (const SeasonTable& t : m_.season_tables[part]) {
            out(Statement().i(t.first).i(t.last).i(long(t.points.size())));
            // Month, day and factor fill one record for each point.
            Statement triples(3);
            for (const SeasonPoint& p : t.points) triples.i(p.month).i(p.day).r(p.factor);
            out(triples);
        }
    }

    void n_adjustments() {
        // One of the two friction switches is enough to write both kinds of table. With both off
        // the tables are left out, even if the model holds some.
        if (!m_.friction.flow_factors && !m_.friction.seasonal) return;
        geo(Statement().a("Manning n adjustments", 64));
        factor_groups(0);
        if (m_.geometry_only) return;
        flow(Statement().a("Manning n adjustments of the flow data", 64));
        factor_groups(1);
    }

    // Present only when post-processing is on, and then with a count even if there are no
    // breaches. Each breach has its header followed by one record for every profile, the last
    // given profile standing for those not given.
    void breaches() {
        if (!m_.post_processing) return;
        geo(Statement().a("Levee breaches", 64));
        geo(Statement().i(long(m_.breaches.size())));
        for (const LeveeBreach& b : m_.breaches) {
            geo(Statement().i(b.node).r(b.reals[0]).r(b.reals[1]));
            for (int p = 0; p < profile_count(m_); ++p) {
                const LeveeBreach::PerProfile v =
                    at_or(b.profiles, std::size_t(p), LeveeBreach::PerProfile{});
                geo(Statement().r(v.v[0]).r(v.v[1]).r(v.v[2]).r(v.v[3]).r(v.v[4]).l(v.flag));
            }
        }
    }

    // Writes roughness in one of two forms, told apart by the third field of the header. When the
    // section has stations for vertical variation these win, and the plain list x.n is not
    // written.
    void manning(const Section& x) {
        const VerticalN& v = x.vertical;
        if (!v.stations.empty()) {
            geo(Statement()
                    .i(long(v.stations.size()))
                    .l(x.n_heights)
                    .l(true)
                    .i(long(v.rows.size())));
            geo(Statement().l(v.by_flow));
            geo(reals(v.stations));
            geo(reals(v.rows));
            // One list for each station, with a value for each row. Stations without a list of
            // their own repeat the last one given; if no list is given at all, 0.035 fills every
            // row.
            for (std::size_t j = 0; j < v.stations.size(); ++j)
                geo(reals(at_or(v.n, j, std::vector<double>(v.rows.size(), 0.035))));
            return;
        }
        geo(Statement().i(long(x.n.size())).l(x.n_heights).l(false).i(0));
        if (x.n.empty()) return;
        std::vector<Pair> p;
        for (const NValue& n : x.n) p.push_back({n.station, n.n});
        geo(pairs(p));
    }

    // Writes one cross-section, for a section node as well as for the sections inside crossings
    // and inline structures. `node` is the prefix of the marks, ending in a blank: "node 3 " gives
    // "node 3 banks", and a bounding section gives "node 3 section 1 banks". Switches in the early
    // records announce blocks that come later, so the order of the blocks is part of the format.
    void section(const Section& x, const std::string& node) {
        mark(node + "lists");
        geo(Statement().i(long(x.lists.size())).l(x.table_flag));
        for (const auto& list : x.lists) {
            geo(Statement().i(long(list.size())));
            // An empty list has only its count. Passing it on to pairs() would add a blank record.
            if (list.empty()) continue;
            std::vector<Pair> p;
            for (const Point& q : list) p.push_back({q.station, q.elevation});
            geo(pairs(p));
        }
        mark(node + "manning");
        manning(x);
        mark(node + "banks");
        geo(Statement()
                .r(x.levee_left.station)
                .r(x.levee_left.elevation)
                .r(x.levee_right.station)
                .r(x.levee_right.elevation)
                .l(x.levee_left.given)
                .l(x.levee_right.given)
                .r(x.bank_left)
                .r(x.bank_right)
                .l(x.flow_distribution)
                .l(x.has_ice));
        mark(node + "ranges");
        // The debris switch is given here, but its block comes only after the ineffective areas,
        // the flow distribution and the ice.
        geo(Statement().i(long(x.obstructions.size())).i(long(x.rating.size())).l(x.has_debris));
        if (!x.obstructions.empty()) {
            Statement triples(9);
            for (const Obstruction& o : x.obstructions) triples.r(o.from).r(o.to).r(o.top);
            geo(triples);
        }
        if (!x.rating.empty()) {
            mark(node + "rating");
            geo(Statement().l(x.rating_lower));
            geo(pairs(x.rating));
        }
        mark(node + "ineffective");
        geo(Statement().i(long(x.ineffective.size())).l(x.has_pilot));
        if (!x.ineffective.empty()) {
            // Four fields to a record give each ineffective area a record of its own.
            Statement areas(4);
            for (const Ineffective& a : x.ineffective)
                areas.r(a.left).r(a.right).r(a.elevation).l(a.permanent);
            geo(areas);
        }
        if (x.flow_distribution) {
            // The distribution is given either by stations or by numbers of slices. When stations
            // are present the three slice numbers are written as 0, whatever the model holds, and
            // the stations follow.
            const bool stations = !x.distribution_stations.empty();
            mark(node + "distribution");
            geo(Statement()
                    .i(long(x.distribution_stations.size()))
                    .i(stations ? 0 : x.slices[0])
                    .i(stations ? 0 : x.slices[1])
                    .i(stations ? 0 : x.slices[2]));
            if (stations) geo(reals(x.distribution_stations));
        }
        if (x.has_ice) {
            const Ice& i = x.ice;
            mark(node + "ice");
            geo(Statement()
                    .r(i.thickness[0])
                    .r(i.thickness[1])
                    .r(i.thickness[2])
                    .r(i.n[0])
                    .r(i.n[1])
                    .r(i.n[2]));
            geo(Statement()
                    .r(i.specific_gravity)
                    .r(i.jam[0])
                    .r(i.jam[1])
                    .r(i.jam[2])
                    .r(i.jam[3])
                    .l(i.flag1)
                    .l(i.jam_section)
                    .r(i.jam_real)
                    .l(i.flag3));
        }
        if (x.has_debris) {
            mark(node + "debris");
            geo(Statement().i(long(x.debris.size())));
            for (const Debris& d : x.debris)
                geo(Statement().r(d.centre).r(d.value).r(d.half_width).r(d.elevation));
        }
        if (x.has_pilot) {
            mark(node + "pilot");
            geo(Statement().r(x.pilot.invert).r(x.pilot.width).r(x.pilot.n));
        }
        // The settings of the section's property table belong to geometry-only models and to
        // models with a separate flow file, the same condition as uses_tables(). A steady
        // single-file model has no such record.
        if (m_.geometry_only || m_.flow_file) {
            mark(node + "table");
            geo(Statement().r(x.table_values[0]).r(x.table_values[1]).i(x.table_number));
        }
    }

    // The starting levels are flow data, while the header and the curve are geometry. In a single
    // file the levels stand between the two; with a separate flow file the curve follows the
    // header directly.
    void storage(const StorageArea& a) {
        geo(Statement().r(a.header[0]).r(a.header[1]).i(long(a.curve.size())));
        if (!m_.geometry_only) {
            std::vector<double> w;
            for (int p = 0; p < profile_count(m_); ++p)
                w.push_back(at_or(a.wsel, std::size_t(p), 0.0));
            flow(reals(w));
        }
        if (!a.curve.empty()) geo(pairs(a.curve));
    }

    // Writes a header for each node and after it the data for its type. The nodes outside the
    // reaches come first and then those of each reach in turn, the order in which reaches()
    // numbers them.
    void nodes() {
        int k = 0;
        std::vector<std::pair<const Reach*, const Node*>> all;
        // Stands in for the reach of the outside nodes, so that their headers take the reach name
        // of a default Reach. It is static and so stays valid for the pointers kept in the list.
        static const Reach no_reach{};
        for (const Node& n : m_.outside_nodes) all.push_back({&no_reach, &n});
        for (const Reach& r : m_.reaches)
            for (const Node& n : r.nodes) all.push_back({&r, &n});
        for (const auto& [rp, np] : all) {
            const Reach& r = *rp;
            const Node& n = *np;
            {
                ++k;
                mark("node " + std::to_string(k));
                geo(Statement()
                        .x(4)
                        .i(n.type, 4)
                        .a(r.reach, 16)
                        .a(n.station, 8)
                        .r(n.lengths[0])
                        .r(n.lengths[1])
                        .r(n.lengths[2])
                        .i(n.header_integer)
                        .a(n.name, 16));
                const std::string node = "node " + std::to_string(k) + " ";
                // A node with ready-made records has them copied unchanged after its header. They
                // replace everything its type would write, including a rating-curve family, so
                // they have to be complete and keep the columns themselves.
                if (!n.records.empty())
                    for (const std::string& rec : n.records) out_.lines.push_back(rec);
                else if (n.type == SECTION_NODE)
                    section(n.section, node);
                else if (n.type == STORAGE_NODE)
                    storage(n.storage);
                else if (n.type == CULVERT_NODE || n.type == BRIDGE_NODE ||
                         n.type == MULTIPLE_OPENING_NODE || n.type == CROSSING_NODE) {
                    crossing(n.type, n.crossing, node);
                    family(n);
                } else if (n.type == INLINE_NODE || n.type == INLINE_CONNECTION_NODE) {
                    inline_structure(n.inline_structure, node);
                    // An inline structure is followed by a family only if it has tables; a
                    // crossing has one whenever the run uses tables.
                    if (n.inline_structure.tables) family(n);
                } else if (n.type == INLINE_TABLE_NODE)
                    family(n);
                else if (n.type == LATERAL_NODE)
                    lateral(n.lateral, node);
                else if (n.type == PUMP_NODE)
                    pump_station(n.pump, node);
            }
        }
        // A model with both sediment switches on is written as a transport run only; the two
        // blocks do not occur together.
        if (m_.sediment_capacity && !m_.sediment_transport) sediment_capacity();
        if (m_.sediment_transport) transport();
    }

    // True for a geometry file, with or without flow data beside it. It decides on the table
    // records of crossings and inline structures and on the rating-curve families.
    bool uses_tables() const { return m_.geometry_only || m_.flow_file; }

    // ---------------------------------------------------------------------------------------
    // The unsteady records of the flow data

    static Statement labelled(std::string_view label) { return Statement().a(label, 26); }
    // A text record of 64 columns, used for headings between the unsteady records; an empty text
    // gives 64 blanks.
    void skipped(std::string_view text) { flow(Statement().a(text, 64)); }
    // A long text field (names of 511 characters) written without its trailing blanks.
    void long_text(std::string_view text) {
        // A field has to have at least one column, so an empty text is written as a single blank.
        flow(Statement().a(text, std::max(1, int(text.size()))));
    }
    // A series of pairs, ten reals to a record; an empty series takes one record.
    void pair_series(const std::vector<Pair>& v) { flow(pairs(v)); }
    // Nine reals to a record keep three triplets together on each.
    void triplet_series(const std::vector<Triple>& v) {
        Statement s(9);
        for (const Triple& t : v) s.r(t.a).r(t.b).r(t.c);
        flow(s);
    }

    // Most settings are a label of 26 columns followed by the value, so the value starts in column
    // 27. The records have a fixed order, and a few are present only when the switch written just
    // before them is true.
    void unsteady_control() {
        const UnsteadyFlow& u = m_.unsteady;
        for (const char* t : {"Unsteady flow data", "Written by the model writer", "", ""})
            skipped(t);
        long_text(u.project);
        long_text(u.plan);
        long_text(u.short_id);
        skipped("Computation settings");
        flow(labelled("Computation Interval").a(u.interval, 16));
        flow(labelled("Warm-up Time Step").r(u.warmup_dt));
        flow(labelled("Profile Interval").a(u.profile_interval, 16));
        flow(labelled("Hydrograph Interval").a(u.hydrograph_interval, 16));
        flow(labelled("Theta").r(u.theta));
        flow(labelled("Theta Warm-up").r(u.theta_warmup));
        flow(labelled("Friction Slope Option").i(u.friction_option));
        flow(labelled("Maximum Iterations").i(u.max_iterations));
        flow(labelled("Warm-up Steps").i(u.warmup_steps));
        flow(labelled("Error Limit").r(u.error_limit));
        flow(labelled("Elevation Tolerance").r(u.z_tolerance));
        flow(labelled("Storage Tolerance").r(u.sa_z_tolerance));
        flow(labelled("Flow Tolerance").r(u.q_tolerance));
        flow(labelled("Lateral Stability").r(u.lateral_stability));
        flow(labelled("Inline Stability").r(u.inline_stability));
        flow(labelled("Restart File").l(u.restart));
        if (u.restart) flow(labelled("Restart Time").r(u.restart_time));
        flow(labelled("Listing").l(u.listing));
        flow(labelled("Diagnostic Iterations").i(u.diagnostic_iterations));
        flow(labelled("Tov Message Level").i(u.tov_message_level));
        flow(labelled("Binary Output").l(u.binary));
        flow(labelled("HDF5 Output").l(u.hdf5));
        flow(labelled("Extended Binary").l(u.extended_binary));
        // There is no separate switch in the model: giving a file name turns the option on and
        // adds the record with the name. The initial conditions file below works the same way.
        flow(labelled("Tov File").l(!u.tov_file.empty()));
        if (!u.tov_file.empty()) long_text(u.tov_file);
        skipped("Time window");
        flow(labelled("Start").a(u.start, 14));
        flow(labelled("End").a(u.end, 14));
        skipped("Initial conditions from a file");
        flow(Statement().l(!u.hotstart_file.empty()));
        if (!u.hotstart_file.empty()) {
            skipped("Initial conditions file");
            long_text(u.hotstart_file);
        }
        skipped("Detailed output");
        flow(Statement().l(u.detailed).r(u.detail_window[0]).r(u.detail_window[1]));
        skipped("Mixed flow");
        flow(Statement().l(u.mixed).r(u.mixed_values[0]).r(u.mixed_values[1]).r(u.mixed_values[2]));
    }

    // The kinds that count as hydrographs when the external ends are totalled. Normal depth and
    // rating curves are left out of that number, though their records are still written.
    static bool hydrograph_end(const UnsteadyEnd& e) {
        return e.kind == STAGE_FLOW_HYDROGRAPH || e.kind == STAGE_HYDROGRAPH ||
               e.kind == FLOW_HYDROGRAPH;
    }

    // Three logicals, of which at most one is true, tell the kind of boundary. The record with the
    // count is written for every kind, whereas a downstream end writes it only for the kinds that
    // have a series.
    void unsteady_upstream(const UnsteadyEnd& e) {
        flow(Statement()
                 .l(e.kind == STAGE_FLOW_HYDROGRAPH)
                 .l(e.kind == STAGE_HYDROGRAPH)
                 .l(e.kind == FLOW_HYDROGRAPH));
        skipped("Upstream boundary");
        // The combined stage and flow hydrograph keeps its data in triplets, the other kinds in
        // series, so the count has to come from the matching list.
        const bool triplets = e.kind == STAGE_FLOW_HYDROGRAPH;
        flow(Statement().i(long(triplets ? e.triplets.size() : e.series.size())));
        if (triplets) {
            flow(Statement().r(e.switch_time));
            triplet_series(e.triplets);
        } else if (e.kind == STAGE_HYDROGRAPH) {
            pair_series(e.series);
        } else if (e.kind == FLOW_HYDROGRAPH) {
            pair_series(e.series);
            flow(Statement().r(e.flow_change));
        }
    }

    // Five logicals tell the kind, and each kind then has its own records: triplets with a switch
    // time, a series, or a single slope for normal depth. A kind outside these five leaves just
    // the logicals and the heading.
    void unsteady_downstream(const UnsteadyEnd& e) {
        flow(Statement()
                 .l(e.kind == STAGE_FLOW_HYDROGRAPH)
                 .l(e.kind == STAGE_HYDROGRAPH)
                 .l(e.kind == FLOW_HYDROGRAPH)
                 .l(e.kind == NORMAL_DEPTH_END)
                 .l(e.kind == RATING_CURVE_END));
        skipped("Downstream boundary");
        if (e.kind == STAGE_FLOW_HYDROGRAPH) {
            flow(Statement().i(long(e.triplets.size())));
            flow(Statement().r(e.switch_time));
            triplet_series(e.triplets);
        } else if (e.kind == STAGE_HYDROGRAPH || e.kind == RATING_CURVE_END) {
            flow(Statement().i(long(e.series.size())));
            pair_series(e.series);
        } else if (e.kind == FLOW_HYDROGRAPH) {
            flow(Statement().i(long(e.series.size())));
            pair_series(e.series);
            // An upstream flow hydrograph ends with its flow_change in this place; for a
            // downstream one the value is fixed at 0.
            flow(Statement().r(0.0));
        } else if (e.kind == NORMAL_DEPTH_END) {
            flow(Statement().r(e.slope));
        }
    }

    void unsteady_boundaries() {
        const UnsteadyFlow& u = m_.unsteady;
        skipped("Reach boundaries");
        // The number comes before the boundaries themselves, so the ends are counted in a pass of
        // their own. Ends that join other parts of the network are passed over here and in the
        // loop that writes them.
        long ends = 0;
        for (const Reach& r : m_.reaches)
            for (const ReachEnd* e : {&r.upstream, &r.downstream})
                if (e->external && hydrograph_end(e->unsteady)) ++ends;
        flow(Statement().i(ends));
        for (const Reach& r : m_.reaches) {
            if (r.upstream.external) unsteady_upstream(r.upstream.unsteady);
            if (r.downstream.external) unsteady_downstream(r.downstream.unsteady);
        }
        skipped("Internal boundary hydrographs");
        flow(Statement().i(long(u.interior.size())));
        for (const InteriorHydrograph& h : u.interior) {
            // A hydrograph with stage and flow together takes precedence over its plain series,
            // which is then not written. Either the first or the last of the four logicals is
            // true, depending on whether stage and flow act together or one after the other.
            if (!h.stage_flow.empty()) {
                flow(Statement()
                         .i(h.node)
                         .l(!h.stage_then_flow)
                         .l(false)
                         .l(false)
                         .l(h.stage_then_flow));
                flow(Statement().i(long(h.stage_flow.size())).r(0.0).r(h.switch_time));
                triplet_series(h.stage_flow);
                continue;
            }
            flow(Statement().i(h.node).l(false).l(h.stage).l(h.flow).l(false));
            flow(Statement().i(long(h.series.size())).r(0.0).r(0.0));
            pair_series(h.series);
        }
        skipped("Groundwater");
        flow(Statement().i(long(u.groundwater.size())));
        for (const GroundwaterBoundary& g : u.groundwater) {
            flow(Statement().i(g.first_section).i(g.last_section).r(g.thickness).r(g.conductivity));
            skipped("Groundwater stages");
            flow(Statement().i(long(g.series.size())));
            pair_series(g.series);
        }
        skipped("Flow split");
        const FlowSplit& split = u.flow_split;
        // A series that is not empty is what turns the split on; the logical and the data cannot
        // disagree.
        flow(Statement().l(!split.series.empty()));
        if (!split.series.empty()) {
            flow(Statement()
                     .i(long(split.series.size()))
                     .l(split.flow_then_fraction)
                     .l(split.flow)
                     .l(split.fraction)
                     .r(split.switch_time));
            triplet_series(split.series);
        }
        skipped("Lateral inflows");
        // Totals the members of all ungaged areas, because this record announces them beside the
        // lateral inflows. Their own records follow later, in ungaged_areas().
        long members = 0;
        for (const UngagedArea& a : u.ungaged.areas) members += long(a.members.size());
        flow(Statement().i(long(u.laterals.size())).i(members));
        for (const LateralInflow& l : u.laterals) {
            flow(Statement().i(l.first_node).i(l.last_node).l(l.uniform));
            skipped("Lateral inflow");
            flow(Statement().i(long(l.series.size())));
            pair_series(l.series);
        }
    }

    // Writes the observed locations and, under each, the inflows estimated from it. A location
    // without members is still listed but has only its first record.
    void ungaged_areas(const UngagedEstimation& e) {
        skipped("Ungaged inflows");
        // The first number counts all locations and this one only those with members: three
        // locations of which one is bare give 3 and 2. The estimation settings appear only when
        // the second number is above 0.
        long areas = 0;
        for (const UngagedArea& a : e.areas) areas += a.members.empty() ? 0 : 1;
        flow(Statement().i(long(e.areas.size())).i(areas));
        if (areas > 0) flow(Statement().l(e.all_together).l(false).i(e.iterations).r(e.tolerance));
        for (const UngagedArea& a : e.areas) {
            skipped("Observed flow location");
            flow(Statement().i(a.gage_node).l(!a.members.empty()).l(false));
            if (a.members.empty()) continue;
            flow(Statement().i(long(a.members.size())).r(a.window));
            for (const UngagedMember& m : a.members)
                flow(Statement()
                         .r(m.fraction)
                         .r(m.lag)
                         .r(m.high)
                         .r(m.low)
                         .i(m.first_node)
                         .i(m.last_node)
                         .l(m.uniform)
                         .a(m.name, 64));
        }
    }

    // Writes the unsteady part from the control settings to the options. Gates, navigation dams
    // and breaches come before the boundaries; operation rules follow them. Blocks without entries
    // still write their heading and a count of 0.
    void unsteady_records() {
        const UnsteadyFlow& u = m_.unsteady;
        unsteady_control();
        skipped("Gates and navigation dams");
        long groups = 0;
        // A structure may have elevation controls, rates and limits, or both for the same gate
        // groups. The longer list therefore gives the number of groups: two controls and no limits
        // count as 2, two of each also as 2.
        auto count = [](const GateOperation& g) {
            return long(std::max(g.groups.size(), g.limits.size()));
        };
        for (const GateOperation& g : u.gate_operations) groups += count(g);
        flow(Statement()
                 .i(groups)
                 .i(0)
                 .i(long(u.gate_operations.size()))
                 .i(long(u.navigation_dams.size())));
        for (const GateOperation& g : u.gate_operations) {
            skipped("Gated structure");
            flow(Statement()
                     .i(g.node)
                     .i(count(g))
                     .l(false)
                     .l(!g.groups.empty())
                     .l(!g.limits.empty()));
            // All elevation controls of a structure come first and all rates and limits after
            // them; the two lists are not interleaved by group.
            for (const GateElevationControl& c : g.groups) {
                skipped("Elevation control");
                flow(Statement()
                         .r(c.open_level)
                         .r(c.close_level)
                         .r(c.opening_rate)
                         .r(c.closing_rate)
                         .r(c.max_opening)
                         .r(c.min_opening)
                         .r(c.initial_opening));
                flow(Statement().l(false).l(false).i(c.control_node).i(0).r(0).r(0));
            }
            for (const GateLimits& l : g.limits) {
                skipped("Rates and limits");
                flow(Statement()
                         .r(l.opening_rate)
                         .r(l.closing_rate)
                         .r(l.max_opening)
                         .r(l.min_opening)
                         .r(l.opening));
            }
        }
        for (const NavigationDam& d : u.navigation_dams) {
            skipped("Navigation dam");
            flow(Statement().i(d.node));
            flow(Statement()
                     .i(long(d.sets.size()))
                     .i(long(d.limit_curve.size()))
                     .r(d.max_setting)
                     .r(d.setting)
                     .r(d.min_setting)
                     .l(true)
                     .l(d.scheduled)
                     .r(d.first_decision)
                     .r(d.interval)
                     .i(long(d.reference_nodes.size())));
            // There are three places for reference nodes. With fewer nodes the last one fills the
            // remaining places, and with none they hold 0; the true number is in the record
            // before.
            flow(Statement()
                     .i(at_or(d.reference_nodes, 0, 0))
                     .i(at_or(d.reference_nodes, 1, 0))
                     .i(at_or(d.reference_nodes, 2, 0)));
            flow(Statement().r(d.check_interval).r(d.tolerance));
            if (!d.limit_curve.empty()) triplet_series(d.limit_curve);
            for (const NavigationDam::Set& set : d.sets) {
                flow(Statement().i(set.hinge_node));
                // The values P[0] to P[14] take two records, nine on the first and six on the
                // second.
                Statement a, b;
                for (int k = 0; k < 9; ++k) a.r(set.P[k]);
                for (int k = 9; k < 15; ++k) b.r(set.P[k]);
                flow(a);
                flow(b);
            }
        }
        skipped("Breaches");
        flow(Statement().i(long(u.breaches.size())));
        for (const UnsteadyBreach& b : u.breaches) {
            flow(Statement()
                     .i(b.node)
                     .r(b.station)
                     .r(b.piping_coefficient)
                     .l(!b.curve.empty())
                     .l(b.repair)
                     .r(b.repair_delay)
                     .r(b.repair_duration)
                     .r(b.repair_elevation));
            flow(Statement()
                     .r(b.final_width)
                     .r(b.final_bottom)
                     .r(b.top)
                     .r(b.left_slope)
                     .r(b.right_slope)
                     .l(b.piping));
            flow(Statement()
                     .r(b.trigger_stage)
                     .r(b.start_time)
                     .r(b.formation_time)
                     .r(b.piping_elevation)
                     .l(b.by_stage)
                     .l(b.by_duration)
                     .l(b.by_time)
                     .r(b.duration_stage)
                     .r(b.duration_hours));
            // The count and the record of points are both written even for an empty curve, which
            // gives 0 and a blank record. The fourth field of the breach's first record tells
            // whether the curve holds anything.
            flow(Statement().i(long(b.curve.size())));
            pair_series(b.curve);
        }
        unsteady_boundaries();
        ungaged_areas(u.ungaged);
        skipped("Time slicing");
        flow(Statement().l(u.time_slicing));
        // Each level of this block depends on the switch above it: without time slicing nothing
        // follows the first logical, and the window values appear only with window slicing.
        if (u.time_slicing) {
            skipped("Slicing step and iterations");
            flow(Statement().r(u.min_slice_step).i(u.slice_iterations));
            skipped("Window slicing");
            flow(Statement().l(u.window_slicing));
            if (u.window_slicing) flow(Statement().r(u.window[0]).r(u.window[1]).r(u.window[2]));
            skipped("Unused switch");
            flow(Statement().l(false));
        }
        skipped("Hydrograph output locations");
        flow(Statement().i(long(u.hydrograph_nodes.size())));
        if (!u.hydrograph_nodes.empty()) {
            Statement s(10);
            for (int n : u.hydrograph_nodes) s.i(n);
            flow(s);
        }
        skipped("Operation rules");
        flow(Statement().i(long(u.rule_sets.size())).i(u.lookback_vars).i(0));
        for (const OperationRules& r : u.rule_sets) {
            skipped("Rule set");
            flow(Statement().i(r.node).i(r.rows));
            // The lines of a rule set are ready-made and bypass Statement, so the stream has to be
            // chosen here in the same way as flow() does. r.rows is written as the model gives it
            // and is not derived from the number of lines, so whoever builds the rules has to keep
            // the two in step.
            auto& to = m_.flow_file ? out_.flow_lines : out_.lines;
            to.insert(to.end(), r.lines.begin(), r.lines.end());
        }
        skipped("Options");
        flow(Statement().i(long(u.options.size())));
        for (const std::string& o : u.options) flow(Statement().a(o, 64));
    }

    // The rating-curve family the node loop reads after a crossing in a run that uses tables.
    void family(const Node& n) {
        // Nothing is written in a run without tables, even if the node holds a family. A node
        // without one writes a single false, and a given family is copied unchanged.
        if (!uses_tables()) return;
        if (n.family.empty())
            geo(Statement().l(false));
        else
            for (const std::string& rec : n.family) out_.lines.push_back(rec);
    }

    void hydraulic_table(const HydTable& t) {
        geo(Statement().i(t.i[0]).i(t.i[1]).i(t.i[2]).r(t.r[0]).r(t.r[1]).r(t.r[2]).r(t.r[3]));
        geo(Statement().l(t.l[0]).l(t.l[1]).l(t.l[2]).l(t.l[3]));
    }

    void weir(const Weir& w) {
        geo(Statement()
                .l(w.spillway)
                .r(w.coefficient)
                .r(w.value_2)
                .l(w.switch_2)
                .r(w.value_3)
                .r(w.design_head)
                .l(w.simple));
        // The three extra values follow only when the last logical of the record above is true.
        if (w.simple) geo(Statement().r(w.positive).r(w.negative).r(w.minimum));
    }

    // Spreads a list over the model's profiles: {0.5} with three profiles gives 0.5 three times,
    // an empty list gives zeros, and a longer list is cut. A geometry-only model gets one value.
    std::vector<double> per_profile(const std::vector<double>& v) const {
        std::vector<double> out;
        for (int p = 0; p < profile_count(m_); ++p) out.push_back(at_or(v, std::size_t(p), 0.0));
        return out;
    }

    // Writes the count and then the points as pairs; an empty list is just a 0, without the blank
    // record pairs() would add.
    void point_list(const std::vector<Point>& list) {
        geo(Statement().i(long(list.size())));
        if (list.empty()) return;
        std::vector<Pair> p;
        for (const Point& q : list) p.push_back({q.station, q.elevation});
        geo(pairs(p));
    }

    void clipping(const std::vector<Pair>& clip) {
        geo(Statement().i(long(clip.size())));
        if (!clip.empty()) geo(pairs(clip));
    }

    // Writes the groups of one culvert or of a lateral structure. The number in the marks runs on
    // over all culverts of the node: if the first culvert has two groups, the first group of the
    // second is marked "group 3".
    void culvert_groups(const std::vector<CulvertGroup>& groups, const std::string& node) {
        for (const CulvertGroup& g : groups) {
            mark(node + "group " + std::to_string(++groups_written_));
            geo(Statement()
                    .i(g.shape)
                    .i(g.barrels)
                    .a(g.name, 12)
                    .x(4)
                    .l(g.blocked)
                    .r(g.blocked_depth)
                    .r(g.bottom_depth)
                    .l(g.bottom)
                    .r(g.bottom_n));
            geo(Statement().i(g.chart).i(g.scale).i(g.chart_3).i(g.control));
            geo(Statement()
                    .r(g.n)
                    .r(g.entrance)
                    .r(g.exit)
                    .r(g.rise)
                    .r(g.span)
                    .r(g.length)
                    .r(g.invert_us)
                    .r(g.invert_ds)
                    .r(g.value_1)
                    .r(g.value_2));
            geo(pairs(g.centre_lines));
            // Only shape 9 has a table of its own, written row by row with up to five values to a
            // record. sizes_of counts the same shape into CLVRT_SHAPE.
            if (g.shape != 9) continue;
            geo(Statement().i(long(g.user_table.size())));
            for (const auto& row : g.user_table) geo(reals(row, 5));
        }
    }

    // Writes a crossing of any of the four types: its table, the two bounding sections, a weir for
    // each opening, the lengths, then all culverts and after them all bridges. Only a node with
    // multiple openings states how many of each it has and describes its openings.
    void crossing(int type, const Crossing& c, const std::string& node) {
        groups_written_ = 0;
        if (type == MULTIPLE_OPENING_NODE) {
            mark(node + "counts");
            geo(Statement()
                    .i(long(c.bridges.size()))
                    .i(long(c.culverts.size()))
                    .i(long(c.conveyance.size())));
        }
        if (uses_tables()) {
            mark(node + "table");
            hydraulic_table(c.table);
        }
        for (int s = 0; s < 2; ++s)
            section(c.bounding[s], node + "section " + std::to_string(s + 1) + " ");
        // Each bridge and each culvert needs a weir record. When fewer are given the last one is
        // repeated, and a default weir is written if there is none.
        const std::size_t weirs = c.bridges.size() + c.culverts.size();
        for (std::size_t w = 0; w < weirs; ++w) {
            mark(node + "weir " + std::to_string(w + 1));
            weir(at_or(c.weirs, w, Weir{}));
        }
        if (type == MULTIPLE_OPENING_NODE) {
            mark(node + "openings");
            for (const Opening& o : c.openings)
                geo(Statement()
                        .i(o.kind)
                        .r(o.stagnation[0])
                        .r(o.stagnation[1])
                        .r(o.stagnation[2])
                        .r(o.stagnation[3]));
        }
        mark(node + "lengths");
        for (const auto& l : c.conveyance)
            geo(Statement().r(at_or(l, 0, 0.0)).r(at_or(l, 1, 0.0)).r(at_or(l, 2, 0.0)));
        for (std::size_t k = 0; k < c.culverts.size(); ++k) {
            const Culvert& v = c.culverts[k];
            const std::string name = node + "culvert " + std::to_string(k + 1);
            mark(name);
            geo(Statement()
                    .i(long(v.groups.size()))
                    .r(v.deck[0])
                    .r(v.deck[1])
                    .r(v.deck[2])
                    .l(v.connection)
                    .l(v.switch_2)
                    .l(v.switch_3)
                    .r(v.value_1)
                    .r(v.value_2));
            if (v.connection) {
                mark(name + " connection");
                geo(Statement()
                        .i(v.nodes[0])
                        .i(v.nodes[1])
                        .l(v.per_profile)
                        .r(v.reals[0])
                        .r(v.reals[1]));
                if (v.per_profile) geo(reals(per_profile(v.per_profile_values)));
            }
            culvert_groups(v.groups, node);
        }
        // The bounding sections are marked "section 1" and "section 2", so the bridge faces go on
        // from there: 3 and 4 for the first bridge, 5 and 6 for the second.
        int sections = 2;
        for (std::size_t k = 0; k < c.bridges.size(); ++k)
            bridge(c.bridges[k], node, node + "bridge " + std::to_string(k + 1), sections);
    }

    // Writes one bridge: its methods, its lengths, the optional contracted-opening and pier
    // settings, then both faces and last the piers. `sections` is passed by reference because the
    // numbering of the faces runs on from one bridge to the next.
    void bridge(const Bridge& b, const std::string& node, const std::string& name, int& sections) {
        mark(name);
        geo(Statement()
                .l(b.piers)
                .i(b.method)
                .r(b.pressure_elevation)
                .r(b.orifice)
                .r(b.sluice)
                .l(b.sluice_table)
                .r(b.elevation_tolerance)
                .r(b.ratio_tolerance)
                .i(b.iterations));
        mark(name + " method");
        geo(Statement()
                .l(b.low_energy)
                .l(b.yarnell)
                .l(b.contracted)
                .l(b.high_energy)
                .l(b.momentum)
                .r(b.high_test));
        mark(name + " lengths");
        geo(Statement()
                .r(b.length)
                .r(b.length_1)
                .r(b.length_2)
                .l(b.add_friction)
                .l(b.add_weight)
                .l(b.momentum_3));
        if (b.contracted) {
            mark(name + " contracted");
            // These two helpers count from 1, so the numbers below are the places in the lists
            // plus one. They treat short lists differently: a missing real repeats the last one
            // given, a missing logical is false.
            auto r = [&](int i) { return at_or(b.contracted_reals, std::size_t(i - 1), 0.0); };
            auto l = [&](int i) {
                return i <= int(b.contracted_logicals.size()) &&
                       b.contracted_logicals[std::size_t(i - 1)];
            };
            Statement first;
            for (int i = 1; i <= 10; ++i) first.r(r(i));
            geo(first);
            Statement second;
            for (int i = 11; i <= 18; ++i) second.r(r(i));
            // The logicals are not written in the order of the list: number 12 ends the second
            // record, and the others are spread over the next two. Each number has to stay in its
            // place.
            geo(second.l(l(12)));
            geo(Statement()
                    .r(r(19))
                    .i(at_or(b.contracted_ints, 0, 0))
                    .i(at_or(b.contracted_ints, 1, 0))
                    .l(l(1))
                    .l(l(2))
                    .l(l(3))
                    .l(l(4))
                    .l(l(10)));
            geo(Statement().l(l(8)).l(l(9)).l(l(5)).l(l(6)).l(l(7)).l(l(11)));
        }
        if (b.piers) {
            mark(name + " piers");
            geo(Statement().r(b.yarnell_k).r(b.drag).l(b.own_deck[0]).l(b.own_deck[1]));
        }
        // A face is its section, its clipping, the pier ground and pier clipping if there are
        // piers, the deck, and the pier deck if this face has one of its own. sizes_of adds the
        // points of the same lists under the same conditions.
        for (int f = 0; f < 2; ++f) {
            const BridgeFace& face = b.faces[f];
            section(face.section, node + "section " + std::to_string(++sections) + " ");
            mark(name + " clipping " + std::to_string(f + 1));
            clipping(face.clipping);
            if (b.piers) {
                point_list(face.pier_ground);
                clipping(face.pier_clipping);
            }
            point_list(face.deck);
            if (b.piers && b.own_deck[f]) point_list(face.pier_deck);
        }
        // The number of piers is written for every bridge, also when the piers switch is off, and
        // it follows both faces. Each pier then has a header and a point list for each of its
        // faces.
        mark(name + " pier count");
        geo(Statement().i(long(b.pier_list.size())));
        for (const Pier& p : b.pier_list)
            for (const PierFace& f : p.faces) {
                geo(Statement().i(long(f.points.size())).r(f.centre));
                geo(pairs(f.points));
            }
    }

    // Writes one gate group of an inline or lateral structure. It is described either by
    // coefficients and options or by rating curves; its settings per profile and its centre
    // stations follow in both cases.
    void gate(const Gate& g, const std::string& name) {
        mark(name);
        geo(Statement()
                .a(g.name, 12)
                .x(4)
                .r(g.height)
                .r(g.width)
                .r(g.invert)
                .r(g.header_value)
                .l(g.header_switch)
                .i(g.openings)
                .l(g.rating));
        if (!g.rating) {
            Statement c;
            for (double v : g.values) c.r(v);
            geo(c.l(g.switch_2).l(g.switch_3).l(g.crest_cut));
            geo(Statement()
                    .l(g.options[0])
                    .l(g.options[1])
                    .l(g.options[2])
                    .i(g.option_integer)
                    .r(g.value_8));
        } else {
            // The axis is shared by all curves. Each curve then gives its own value and its table,
            // which begins on a new record.
            geo(Statement().i(long(g.axis.size())).i(long(g.curves.size())));
            geo(reals(g.axis));
            for (const auto& [value, table] : g.curves) {
                geo(Statement().r(value));
                geo(reals(table));
            }
        }
        // An integer and a real for each profile, five profiles to a record. Profiles beyond the
        // list repeat its last setting; without settings both are 0.
        Statement settings(10);
        for (int p = 0; p < profile_count(m_); ++p) {
            const auto v = at_or(g.settings, std::size_t(p), std::pair<int, double>{0, 0.0});
            settings.i(v.first).r(v.second);
        }
        geo(settings);
        geo(Statement().i(long(g.centres.size())));
        geo(reals(g.centres));
    }

    // Writes the weir, the header and the optional gates, connection and navigation data announced
    // there, then the section and the table. Unlike a lateral structure, which derives its switch
    // from the list, this one has a gates switch of its own that decides whether the groups are
    // written.
    void inline_structure(const InlineStructure& w, const std::string& node) {
        mark(node + "weir 1");
        weir(w.weir);
        mark(node + "header");
        geo(Statement()
                .l(w.gates)
                .i(long(w.gate_groups.size()))
                .r(w.values[0])
                .r(w.values[1])
                .r(w.values[2])
                .l(w.connection)
                .r(w.values[3])
                .l(w.tables)
                .l(w.navigation));
        if (w.gates)
            for (std::size_t g = 0; g < w.gate_groups.size(); ++g)
                gate(w.gate_groups[g], node + "gate " + std::to_string(g + 1));
        if (w.connection) {
            mark(node + "connection");
            geo(Statement().i(w.nodes[0]).i(w.nodes[1]).l(w.per_profile).r(w.connection_real).r(0));
            if (w.per_profile) geo(reals(per_profile(w.connection_values)));
        }
        if (w.navigation) {
            mark(node + "navigation");
            geo(Statement().i(w.navigation_integer).r(w.navigation_real));
            geo(reals(per_profile(w.navigation_values)));
        }
        section(w.section, node + "section 1 ");
        // The header states the tables switch in any run, but the record itself needs a run that
        // uses tables too. nodes() then adds the family after it.
        if (w.tables && uses_tables()) {
            mark(node + "table");
            hydraulic_table(w.table);
        }
    }

    // Writes a lateral structure in the order of its two header records: weir, lists of tailwater
    // and headwater, crest, gates, culverts, rating curve and settings. Most blocks are optional
    // and depend on a switch in those headers.
    void lateral(const LateralStructure& w, const std::string& node) {
        mark(node + "weir 1");
        weir(w.weir);
        // The gates switch is derived from the list, so it agrees with the number of groups beside
        // it.
        const bool gates = !w.gate_groups.empty();
        mark(node + "header");
        geo(Statement()
                .r(w.value_1)
                .i(long(w.crest.size()))
                .l(w.switch_1)
                .i(w.headwater_kind)
                .r(w.headwater_distance)
                .l(gates)
                .i(long(w.gate_groups.size()))
                .l(w.per_profile)
                .r(w.value_2)
                .l(w.culverts));
        mark(node + "header 2");
        geo(Statement()
                .l(w.tailwater_storage)
                .i(w.tailwater_target)
                .l(w.tailwater_reach)
                .i(w.tailwater_reference)
                .l(w.rating)
                .l(w.rating_with_weir)
                .l(w.switch_4)
                .r(w.tailwater_distance)
                .i(w.tailwater_kind)
                .l(w.single_tailwater)
                .l(w.tables));
        if (w.per_profile) geo(reals(per_profile(w.per_profile_values)));
        if (w.tables) {
            geo(Statement().i(long(w.headwater_table.size())).i(long(w.tailwater_table.size())));
            auto table = [&](const std::vector<std::pair<int, double>>& t) {
                Statement s(10);
                for (const auto& [n, d] : t) s.i(n).r(d);
                geo(s);
            };
            table(w.headwater_table);
            // With a single tailwater or a storage area on the other side the tailwater list is
            // left out, although its length stands in the count record above.
            if (!w.single_tailwater && !w.tailwater_storage) table(w.tailwater_table);
        }
        // A structure described by a rating curve alone has no crest record; one with both a curve
        // and a weir, or with no curve, has it.
        if (w.rating_with_weir || !w.rating) {
            mark(node + "crest");
            geo(pairs(w.crest));
        }
        mark(node + "profile line");
        // A line of zeros, one for each profile, because an empty list falls back to 0.
        geo(reals(per_profile({})));
        if (gates)
            for (std::size_t g = 0; g < w.gate_groups.size(); ++g)
                gate(w.gate_groups[g], node + "gate " + std::to_string(g + 1));
        if (w.culverts) {
            mark(node + "culverts");
            geo(Statement()
                    .i(long(w.culvert_groups.size()))
                    .r(w.culvert_fields[0])
                    .r(w.culvert_fields[1]));
            // crossing() resets this count for its own groups; a lateral structure does not pass
            // through it and has to start again from 1 itself.
            groups_written_ = 0;
            culvert_groups(w.culvert_groups, node);
        }
        if (w.rating || w.rating_with_weir) {
            mark(node + "rating curve");
            geo(Statement().i(long(w.rating_curve.size())).l(w.rating_form));
            geo(pairs(w.rating_curve));
        }
        mark(node + "settings");
        geo(Statement()
                .i(w.settings_integers[0])
                .i(w.settings_integers[1])
                .i(w.settings_integers[2])
                .i(w.settings_integers[3])
                .r(w.settings_real));
        if (m_.post_processing) geo(reals(per_profile(w.settings_per_profile)));
    }

    // Writes the header, the optional rules and then the pump groups. The rules stand before the
    // groups, and their count record is present only when the station has rules, even if the list
    // is empty.
    void pump_station(const PumpStation& p, const std::string& node) {
        mark(node + "header");
        geo(Statement()
                .i(long(p.groups.size()))
                .i(p.nodes[0])
                .i(p.nodes[1])
                .i(p.nodes[2])
                .r(p.distances[0])
                .r(p.distances[1])
                .r(p.distances[2])
                .l(p.per_profile)
                .r(p.tolerance)
                .r(p.minimum_stage)
                .l(p.has_rules));
        if (p.per_profile) geo(reals(per_profile(p.per_profile_values)));
        if (p.has_rules) {
            mark(node + "pump rules");
            geo(Statement().i(long(p.rules.size())));
            for (std::size_t k = 0; k < p.rules.size(); ++k) {
                const PumpRuleData& r = p.rules[k];
                mark(node + "rule " + std::to_string(k + 1));
                geo(Statement()
                        .r(r.maximum)
                        .r(r.minimum)
                        .l(r.maximum_applies)
                        .l(r.minimum_applies)
                        .r(r.ramp_maximum)
                        .r(r.ramp_minimum));
                geo(Statement()
                        .l(r.always)
                        .i(r.node)
                        .r(r.stage_upper)
                        .r(r.stage_lower)
                        .l(r.stage_upper_test)
                        .l(r.stage_lower_test)
                        .r(r.flow_upper)
                        .r(r.flow_lower)
                        .l(r.flow_upper_test)
                        .l(r.flow_lower_test)
                        .l(r.window));
                // The time window has its record only when the last logical above is true. A date
                // of 9 columns and a gap of 7 make 16, so each time starts in the first column
                // after a block of 16.
                if (r.window)
                    geo(Statement()
                            .a(r.start_date, 9)
                            .x(7)
                            .a(r.start_time, 4)
                            .a(r.end_date, 9)
                            .x(7)
                            .a(r.end_time, 4));
            }
        }
        for (std::size_t g = 0; g < p.groups.size(); ++g) {
            const PumpGroup& group = p.groups[g];
            mark(node + "pump group " + std::to_string(g + 1));
            geo(Statement()
                    .a(group.name, 16)
                    .i(long(group.pumps.size()))
                    .i(long(group.curve.size()))
                    .l(group.group_switch)
                    .l(group.per_profile)
                    .r(group.times[0])
                    .r(group.times[1]));
            // These values per profile are integers, so they cannot go through per_profile(); the
            // rule for short lists is the same.
            if (group.per_profile) {
                Statement ints(10);
                for (int q = 0; q < profile_count(m_); ++q)
                    ints.i(at_or(group.per_profile_values, std::size_t(q), 0));
                geo(ints);
            }
            geo(pairs(group.curve));
            for (const Pump& pump : group.pumps)
                geo(Statement().a(pump.name, 16).r(pump.on).r(pump.off));
        }
    }

    void sediment_capacity() {
        mark("sediment");
        geo(Statement().i(long(m_.sediment_reaches.size())));
        for (std::size_t k = 0; k < m_.sediment_reaches.size(); ++k) {
            const SedimentReach& r = m_.sediment_reaches[k];
            mark("sediment reach " + std::to_string(k + 1));
            geo(Statement().a(r.name, 32));
            geo(Statement()
                    .i(r.first)
                    .i(r.last)
                    .i(r.replaced)
                    .l(r.options)
                    .r(r.R1)
                    .i(r.fall_velocity)
                    .l(r.first_line));
            geo(Statement()
                    .r(r.temperature)
                    .r(r.T2)
                    .r(r.specific_weight)
                    .i(r.temperature_integer)
                    .l(r.temperature_line));
            geo(reals(std::vector<double>(std::begin(r.G), std::end(r.G)), 9));
            for (const auto& row : r.gradation) {
                // Each row of the gradation is brought to exactly 20 values, two records of ten. A
                // shorter row is filled with zeros and not with its last value, and anything
                // beyond 20 is dropped.
                std::vector<double> v(20, 0.0);
                for (std::size_t c = 0; c < row.size() && c < 20; ++c) v[c] = row[c];
                geo(reals(v));
            }
            if (r.options) geo(Statement().l(r.option[0]).l(r.option[1]).l(r.option[2]));
            for (const SedimentSectionLine& line : r.sections)
                geo(Statement().i(line.node).r(line.limits[0]).r(line.limits[1]).r(line.value));
            geo(Statement().i(long(r.functions.size())));
            // Each name takes exactly as many columns as it has characters.
            for (const std::string& f : r.functions) geo(Statement().a(f, int(f.size())));
            // Profiles beyond the list are false here; the last flag is not repeated as it is with
            // values read through at_or.
            Statement flags(10);
            for (int p = 0; p < profile_count(m_); ++p)
                flags.l(std::size_t(p) < r.per_profile.size() && r.per_profile[std::size_t(p)]);
            geo(flags);
        }
    }

    // Writes the movable-bed data: run settings, grain classes, methods, a bed line for each
    // entry, the loads and three lists per profile. Two switches of the model can end the block
    // early, after the methods or after the output settings; the marks of the later parts are then
    // not set.
    void transport() {
        const Transport& t = m_.transport;
        mark("sediment");
        geo(Statement().i(t.run[0]).i(t.run[1]).i(t.run[2]).r(t.run_real).r(t.threshold));
        geo(Statement().r(t.T2));
        // The order on the record is not that of the arrays: P[1] comes before P[0]. The numbering
        // of P runs on through the next two records.
        geo(Statement().i(t.M[0]).i(t.M[1]).r(t.P[1]).r(t.P[0]).r(t.P[2]));
        geo(Statement().i(t.M[2]).r(t.P[3]).r(t.P[4]));
        geo(Statement().i(t.M[3]).r(t.P[5]).r(t.P[6]));
        if (t.ends_after_methods) return;
        geo(Statement().i(t.output_level).i(t.output_interval));
        // A single logical right-aligned in a field of 80 columns, so its letter stands in column
        // 80.
        geo(Statement().l(t.own_classes, 80));
        if (t.own_classes)
            for (const auto* v : {&t.upper, &t.mean, &t.lower}) geo(reals(*v, 20));
        if (t.ends_after_output) return;
        geo(Statement().i(t.function).r(t.parameter).r(t.function_real));
        geo(Statement()
                .i(t.method_k)
                .i(t.method_m)
                .r(t.method_real)
                .i(t.method_n)
                .r(t.x)
                .r(t.y)
                .i(t.extra_gradations)
                .r(t.transport_real));
        geo(Statement().a(t.fall_velocity, int(t.fall_velocity.size())));
        geo(Statement().l(t.module_logical).i(t.shear));
        int beds = 0;
        for (const BedLine& b : t.beds) {
            mark("sediment bed " + std::to_string(++beds));
            // One long record for each bed: 8 blank columns, six fields and 20 values of 8
            // columns, 216 in all. Statement without a count keeps them on one line.
            Statement line;
            line.x(8)
                .i(b.code)
                .r(b.field_3)
                .r(b.field_4)
                .r(b.limits[0])
                .r(b.limits[1])
                .r(b.field_7);
            // The gradation is cumulative, so repeating the last value is the right way to fill
            // the 20 places: {10, 60, 100} continues with 100 to the end.
            for (int c = 0; c < 20; ++c) line.r(at_or(b.cumulative, std::size_t(c), 0.0));
            geo(line);
            if (t.extra_gradations > 0) {
                Statement second;
                for (int c = 0; c < 20; ++c) second.r(at_or(b.second, std::size_t(c), 0.0));
                geo(second);
            }
        }
        mark("sediment loads");
        geo(Statement().i(long(t.loads.size())));
        for (const SedimentLoad& l : t.loads) {
            geo(Statement().i(l.node).l(l.first).l(l.series).l(l.not_attached));
            // The values per profile are written only for a load that is a series and is attached.
            // The number of points follows in every case.
            if (!l.not_attached && l.series) geo(reals(per_profile(l.values)));
            geo(Statement().i(long(l.points.size())));
            // Each point has a record of its own, with up to 22 values on it.
            for (const auto& p : l.points) geo(reals(p, 22));
        }
        for (const auto* v : {&t.durations, &t.increments, &t.third}) geo(reals(per_profile(*v)));
    }

    // Number of the last culvert group marked in the current node. crossing() and lateral() set it
    // back to 0 before they write groups.
    int groups_written_ = 0;

    const Model& m_;
    const Sizes& s_;
    Written out_;
};

// Each line is ended, the last one too, so write_text finds no further record after it.
std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) {
        t += l;
        t += '\n';
    }
    return t;
}

} // namespace

// Counts the smallest sizes that hold the model, walking the same structures under mostly the same
// switches as ModelWriter. A new list or node type written there has to be counted here as well,
// or the declared capacity will fall short of the data.
Sizes sizes_of(const Model& m) {
    Sizes s;
    s.REACH = int(m.reaches.size());
    s.COEF = int(m.coefficients.size());
    s.JUNCTION = int(m.junctions.size());
    // Geometry only declares no profiles; the writer still gives blocks per profile one entry
    // through prof_capacity().
    s.PROF = m.geometry_only ? 0 : int(m.profiles.size());
    // Every profile has its own list of flows, so the longest one sets the size and not their sum.
    for (const Profile& p : m.profiles) s.Q_CHANGE = std::max(s.Q_CHANGE, int(p.flows.size()));
    s.WS_CHANGE = int(m.ws_changes.size());
    // What a section takes of the point, Manning, distribution, rating and debris stores.
    auto add_section = [&s](const Section& x) {
        ++s.NXS;
        for (const auto& list : x.lists) s.SE += int(list.size());
        if (!x.vertical.stations.empty()) {
            ++s.MANN_VERT;
            // A section with vertical variation takes one place for each station; its rows do not
            // add to this number.
            s.MANN += int(x.vertical.stations.size());
        } else {
            // A section without any n value still takes one place.
            s.MANN += std::max(int(x.n.size()), 1);
        }
        if (x.flow_distribution) {
            ++s.Q_DIST;
            s.Q_DIST_STA += int(x.distribution_stations.size());
        }
        if (!x.rating.empty()) ++s.XS_RATING;
        if (x.has_debris) ++s.DEBRIS;
    };
    int culvert_openings = 0, culvert_groups = 0;
    auto add_groups = [&](const std::vector<CulvertGroup>& groups) {
        // Openings and groups are counted apart, because CLVRT is the larger of the two totals.
        culvert_groups += int(groups.size());
        for (const CulvertGroup& g : groups)
            if (g.shape == 9) ++s.CLVRT_SHAPE;
    };
    auto add_gates = [&s](const std::vector<Gate>& gates) {
        for (const Gate& g : gates)
            if (g.rating) ++s.GATE;
    };
    // The nodes outside the reaches count like the nodes of a reach without boundaries.
    Reach outside;
    outside.nodes = m.outside_nodes;
    std::vector<const Reach*> all{&outside};
    for (const Reach& r : m.reaches) all.push_back(&r);
    for (const Reach* rp : all) {
        const Reach& r = *rp;
        for (const ReachEnd* e : {&r.upstream, &r.downstream})
            if (e->external && !m.geometry_only)
                for (const Boundary& b : e->boundary)
                    if (b.type == RATING_CURVE) {
                        // One curve for an end, however many profiles use it, which matches
                        // reach_end() writing it once.
                        ++s.RATING;
                        break;
                    }
        for (const Node& n : r.nodes) {
            ++s.XSEC;
            if (n.type == STORAGE_NODE) ++s.STORE_AREA;
            if (n.type == SECTION_NODE) add_section(n.section);
            if (n.type == CULVERT_NODE || n.type == BRIDGE_NODE ||
                n.type == MULTIPLE_OPENING_NODE || n.type == CROSSING_NODE) {
                const Crossing& c = n.crossing;
                ++s.IB;
                if (n.type == CROSSING_NODE) ++s.SPEC;
                add_section(c.bounding[0]);
                add_section(c.bounding[1]);
                s.WEIR += int(c.bridges.size() + c.culverts.size());
                culvert_openings += int(c.culverts.size());
                for (const Culvert& v : c.culverts) add_groups(v.groups);
                for (const Bridge& b : c.bridges) {
                    ++s.BR;
                    // A bridge with piers has two faces, and each is a section with a pier.
                    if (b.piers) s.XSEC_WITH_PIER += 2;
                    for (int f = 0; f < 2; ++f) {
                        const BridgeFace& face = b.faces[f];
                        add_section(face.section);
                        // The points of the decks and of the pier ground share the SE store with
                        // those of the sections, so they are added to the same number.
                        s.SE += int(face.deck.size());
                        if (!b.piers) continue;
                        s.SE += int(face.pier_ground.size());
                        if (b.own_deck[f]) s.SE += int(face.pier_deck.size());
                    }
                }
            }
            if (n.type == INLINE_NODE || n.type == INLINE_CONNECTION_NODE) {
                const InlineStructure& w = n.inline_structure;
                ++s.I_WEIR_I;
                ++s.WEIR;
                if (n.type == INLINE_CONNECTION_NODE) ++s.SPEC;
                add_section(w.section);
                if (w.gates) add_gates(w.gate_groups);
            }
            if (n.type == INLINE_TABLE_NODE) ++s.IB; // room for its family
            if (n.type == LATERAL_NODE) {
                ++s.L_WEIR_I;
                ++s.WEIR;
                add_gates(n.lateral.gate_groups);
                // A lateral structure adds only its shape tables; its culvert groups do not count
                // into CLVRT.
                if (n.lateral.culverts)
                    for (const CulvertGroup& g : n.lateral.culvert_groups)
                        if (g.shape == 9) ++s.CLVRT_SHAPE;
            }
            if (n.type == PUMP_NODE) {
                ++s.PUMP_STN;
                if (n.pump.has_rules) {
                    ++s.PUMP_RULE_SET;
                    s.PUMP_RULE += int(n.pump.rules.size());
                }
            }
        }
    }
    // One crossing with twin boxes and a pipe has one opening and two groups, so 2 is declared; an
    // opening without groups still counts as one.
    s.CLVRT = std::max(culvert_openings, culvert_groups);
    if (m.sediment_capacity) s.SED_REACH = int(m.sediment_reaches.size());
    s.ENCR = int(m.encroachments.size());
    s.PROF_CURVE = int(m.observed.size());
    for (const Observed& o : m.observed)
        if (o.table) ++s.CURVE_100;
    s.NADJ_FLOW_G = int(m.factor_tables[0].size());
    s.NADJ_SEAS_G = int(m.season_tables[0].size());
    s.NADJ_FLOW_F = int(m.factor_tables[1].size());
    s.NADJ_SEAS_F = int(m.season_tables[1].size());
    return s;
}

std::string Written::text() const {
    return joined(lines);
}
std::string Written::flow_text() const {
    return joined(flow_lines);
}

// Writes the model with sizes that just fit it.
Written write_model(const Model& m) {
    return write_model(m, sizes_of(m));
}

// Takes the sizes from the caller, so a file can declare more room than its model needs. Water
// surface changes, encroachments and observed levels follow these sizes in their number of rows:
// larger sizes add repeated rows, smaller ones drop some.
Written write_model(const Model& m, const Sizes& sizes) {
    return ModelWriter(m, sizes).run();
}

// Replaces the file and writes the text as one record for each line. It returns false if the unit
// cannot be opened, a record fails or the close fails. After a failed record no more are written,
// so the file may be incomplete.
bool write_text(const std::string& text, const std::string& path) {
    rt::OpenOptions o;
    o.file = path;
    o.status = rt::OpenStatus::Replace;
    if (rt::open_unit(WRITER_UNIT, o) != 0) return false;
    bool ok = true;
    std::size_t start = 0;
    while (ok && start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still a record. With one, start moves past the end of
        // the text and the loop stops without adding a blank record; empty lines inside the text
        // are kept.
        if (end == std::string::npos) end = text.size();
        ok = rt::write_record_text(WRITER_UNIT,
                                   std::string_view(text).substr(start, end - start)) == 0;
        start = end + 1;
    }
    // The close stands first in the expression so that it runs even after a failed write and
    // leaves the unit free for the next file.
    return rt::close_unit(WRITER_UNIT) == 0 && ok;
}

// Writes the geometry file and, only if the model has a separate one, the flow file after it;
// otherwise flow_path is not used and may be empty. When the first file fails the second is not
// tried, and when the second fails the first stays on disk.
bool write_file(const Model& m, const std::string& path, const std::string& flow_path) {
    const Written w = write_model(m);
    if (!write_text(w.text(), path)) return false;
    return !m.flow_file || write_text(w.flow_text(), flow_path);
}

Node section(std::string station, std::vector<double> lengths, std::vector<Point> points,
             std::vector<NValue> n, double bank_left, double bank_right) {
    Node node;
    node.type = SECTION_NODE;
    node.station = std::move(station);
    // At most three lengths are taken; those not given keep the defaults of Node.
    for (std::size_t i = 0; i < 3 && i < lengths.size(); ++i) node.lengths[i] = lengths[i];
    node.section.lists.push_back(std::move(points));
    node.section.n = std::move(n);
    node.section.bank_left = bank_left;
    node.section.bank_right = bank_right;
    return node;
}

// The levels are one for each profile, and a single one serves them all when the node is written.
// The station stays as Node has it, since only the name is set.
Node storage_area(std::string name, std::vector<double> wsel, std::vector<Pair> curve) {
    Node node;
    node.type = STORAGE_NODE;
    node.name = std::move(name);
    node.storage.wsel = std::move(wsel);
    node.storage.curve = std::move(curve);
    return node;
}

Boundary normal_depth(double slope) {
    // The slope goes into the second value and the first is 0; known_ws below does the opposite.
    // The slot depends on the type, so the two must not be swapped.
    return {NORMAL_DEPTH, 0, slope};
}
Boundary known_ws(double elevation) {
    return {KNOWN_WS, elevation, 0};
}
Boundary critical_depth() {
    return {CRITICAL_DEPTH, 0, 0};
}

// A channel with vertical walls between its banks. Width 20, bed 100 and height 10 give the points
// (0, 110), (0, 100), (20, 100), (20, 110). One n applies from station 0, the banks stand at the
// walls, and the one length fills all three.
Node rectangle(std::string station, double length, double width, double bed, double n,
               double height) {
    const double top = bed + height;
    return section(std::move(station), {length, length, length},
                   {{0, top}, {0, bed}, {width, bed}, {width, top}}, {{0, n}}, 0, width);
}

// Points from left to right starting at station 0; side_slope is horizontal distance for each unit
// of depth. Bottom width 20, slope 2, depth 10, invert 100 and overbanks of 50 give stations 0,
// 50, 70, 90, 110 and 160, with elevations 110, 110, 100, 100, 110, 110. Without overbanks only
// the four inner points remain and the first moves to station 0.
std::vector<Point> trapezoid(double bottom_width, double side_slope, double depth, double invert,
                             double overbank_width) {
    std::vector<Point> p;
    const double top = invert + depth;
    double x = 0;
    if (overbank_width > 0) {
        p.push_back({x, top});
        x += overbank_width;
    }
    p.push_back({x, top});
    x += side_slope * depth;
    p.push_back({x, invert});
    x += bottom_width;
    p.push_back({x, invert});
    x += side_slope * depth;
    p.push_back({x, top});
    if (overbank_width > 0) {
        x += overbank_width;
        p.push_back({x, top});
    }
    // A vertical side has both points at one station: keep them, one above the other.
    return p;
}

// Builds the first record of a rule row: 4 blanks, a label of 4 columns, the two next rows and six
// logicals, 72 columns in all. Of the logicals only the first and the third come from the
// arguments; the others are false.
std::string rule_row_header(const std::string& label, int next_true, int next_false, bool constant,
                            bool set) {
    return rt::format("(4X,A4,2I8,6L8,A)", label, next_true, next_false, constant, false, set,
                      false, false, false, "");
}

// Brings a text to exactly `width` characters, padding with blanks or cutting the end, so that
// fields can be joined without losing their columns.
std::string rule_field(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Builds an operand record of 8 blanks and five pairs of a logical and a number, 88 columns in
// all. The first pair is true with 1.00, the second true with the row, and the rest are false with
// 0. The row is written as a real without decimals, so row 3 appears as "3.".
std::string rule_operand_from_row(int row) {
    return rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", true, 1.0, true, double(row),
                      false, 0.0, false, 0.0, false, 0.0);
}

} // namespace fixture
