#include "tests/support/model_writer.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace fixture {

namespace {

constexpr std::string_view VERSION = "Version 4.0 Beta";
constexpr int WRITER_UNIT = 97;

// One field of a record.
struct Field {
    enum Kind { INT, REAL, LOGICAL, TEXT, SKIP } kind = INT;
    long i = 0;
    double r = 0;
    bool l = false;
    std::string s;
    int w = 8;
};

// The edit descriptor that writes v in w columns: the fewest decimals (at least one) that give v
// back exactly, else as many decimals as fit, else the E form.
std::string real_descriptor(double v, int w) {
    auto f = [w](int d) { return "F" + std::to_string(w) + "." + std::to_string(d); };
    for (int d = 1; d <= w - 2; ++d) {
        const std::string text = rt::format("(" + f(d) + ")", v);
        if (text.find('*') != std::string::npos) break;
        if (std::strtod(text.c_str(), nullptr) == v) return f(d);
    }
    for (int d = w - 2; d >= 0; --d)
        if (rt::format("(" + f(d) + ")", v).find('*') == std::string::npos) return f(d);
    return "E" + std::to_string(w) + "." + std::to_string(w - 6);
}

// The fields of one read statement of the reader: written per_record fields to a record (all
// in one record when per_record is 0); a statement without fields still takes one record.
class Statement {
public:
    explicit Statement(int per_record = 0) : per_record_(per_record) {}
    Statement& i(long v, int w = 8) {
        Field f;
        f.kind = Field::INT;
        f.i = v;
        f.w = w;
        fields_.push_back(f);
        return *this;
    }
    Statement& r(double v, int w = 8) {
        Field f;
        f.kind = Field::REAL;
        f.r = v;
        f.w = w;
        fields_.push_back(f);
        return *this;
    }
    Statement& l(bool v) {
        Field f;
        f.kind = Field::LOGICAL;
        f.l = v;
        fields_.push_back(f);
        return *this;
    }
    // A text field of exactly w columns, blank-padded on the right.
    Statement& a(std::string_view s, int w) {
        Field f;
        f.kind = Field::TEXT;
        f.s = std::string(s.substr(0, std::size_t(w)));
        f.s.resize(std::size_t(w), ' ');
        f.w = w;
        fields_.push_back(f);
        return *this;
    }
    Statement& x(int n) {
        Field f;
        f.kind = Field::SKIP;
        f.w = n;
        fields_.push_back(f);
        return *this;
    }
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

Statement reals(const std::vector<double>& v, int per_record = 10, int w = 8) {
    Statement s(per_record);
    for (double x : v) s.r(x, w);
    return s;
}
Statement pairs(const std::vector<Pair>& v, int per_record = 10, int w = 8) {
    Statement s(per_record);
    for (const Pair& p : v) s.r(p.a, w).r(p.b, w);
    return s;
}

int node_count(const Model& m) {
    int n = 0;
    for (const Reach& r : m.reaches) n += int(r.nodes.size());
    return n;
}

int profile_count(const Model& m) {
    return m.geometry_only ? 1 : int(m.profiles.size());
}

template <class T> T at_or(const std::vector<T>& v, std::size_t i, T fallback) {
    if (i < v.size()) return v[i];
    if (!v.empty()) return v.back();
    return fallback;
}

class ModelWriter {
public:
    ModelWriter(const Model& m, const Sizes& s) : m_(m), s_(s) {}

    Written run() {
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
        return std::move(out_);
    }

private:
    void geo(const Statement& s) { s.append_to(out_.lines); }
    void flow(const Statement& s) { s.append_to(m_.flow_file ? out_.flow_lines : out_.lines); }
    void mark(const std::string& name) { out_.marks[name] = int(out_.lines.size()); }
    int prof_capacity() const { return std::max(s_.PROF, 1); }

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
                .l(false)
                .i(s_.NADJ_FLOW_G)
                .i(s_.NADJ_SEAS_G)
                .l(false));
        mark("size 9");
        geo(Statement().i(s_.CURVE_100));
        mark("size 10");
        geo(Statement().i(s_.NADJ_FLOW_F).i(s_.NADJ_SEAS_F));
    }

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

    void flow_block() {
        if (m_.geometry_only) return;
        flow(Statement().a("Profiles and flows", 64));
        for (const Profile& p : m_.profiles) {
            flow(Statement().i(long(p.flows.size())).i(0).a(p.name, 16));
            Statement changes(10);
            for (const FlowChange& c : p.flows) changes.r(c.flow).i(c.node);
            flow(changes);
        }
        flow(Statement().a("End of flows", 64));
        flow(Statement().l(m_.flow_logicals[0]).l(m_.flow_logicals[1]));
        if (s_.WS_CHANGE < 1) return;
        flow(Statement().a("Water surface changes", 64));
        for (int i = 0; i < s_.WS_CHANGE; ++i) {
            const WsChange w = at_or(m_.ws_changes, std::size_t(i), WsChange{});
            flow(Statement().i(w.node));
            Statement values(10);
            for (int p = 0; p < prof_capacity(); ++p)
                values.i(at_or(w.method, std::size_t(p), 0)).r(at_or(w.value, std::size_t(p), 0.0));
            flow(values);
        }
    }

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
            const std::size_t n = std::max(j.upstream.size(), j.downstream.size());
            Statement lists(9);
            for (std::size_t i = 0; i < n; ++i)
                for (const auto& list : j.momentum_lists) lists.r(at_or(list, i, 0.0));
            geo(lists);
        }
    }

    void reach_end(const ReachEnd& e, bool upstream) {
        if (!e.external) {
            if (e.storage && upstream)
                geo(Statement().i(e.connection).l(e.split_flow));
            else
                geo(Statement().i(e.connection));
            return;
        }
        if (m_.geometry_only) return;
        bool curve_written = false;
        for (int p = 0; p < profile_count(m_); ++p) {
            const Boundary b = at_or(e.boundary, std::size_t(p), Boundary{});
            flow(Statement().i(b.type).r(b.value1).r(b.value2));
            if (b.type != RATING_CURVE || curve_written) continue;
            curve_written = true;
            flow(Statement().i(long(e.rating.size())));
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
        int first = 1;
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

    void encroachments() {
        if (s_.ENCR < 1) return;
        geo(Statement().a("Encroachments", 64));
        for (int i = 0; i < s_.ENCR; ++i) {
            const Encroachment e = at_or(m_.encroachments, std::size_t(i), Encroachment{});
            geo(Statement().i(e.node).l(e.flag).r(e.reals[0]).r(e.reals[1]));
            Statement triples(9);
            for (int p = 0; p < prof_capacity(); ++p) {
                const Pair v = at_or(e.values, std::size_t(p), Pair{});
                triples.i(at_or(e.method, std::size_t(p), 0)).r(v.a).r(v.b);
            }
            geo(triples);
        }
    }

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
            Statement triples(3);
            for (const SeasonPoint& p : t.points) triples.i(p.month).i(p.day).r(p.factor);
            out(triples);
        }
    }

    void n_adjustments() {
        if (!m_.friction.flow_factors && !m_.friction.seasonal) return;
        geo(Statement().a("Manning n adjustments", 64));
        factor_groups(0);
        if (m_.geometry_only) return;
        flow(Statement().a("Manning n adjustments of the flow data", 64));
        factor_groups(1);
    }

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

    void section(const Section& x, int k) {
        const std::string node = "node " + std::to_string(k) + " ";
        mark(node + "lists");
        geo(Statement().i(long(x.lists.size())).l(x.table_flag));
        for (const auto& list : x.lists) {
            geo(Statement().i(long(list.size())));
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
            Statement areas(4);
            for (const Ineffective& a : x.ineffective)
                areas.r(a.left).r(a.right).r(a.elevation).l(a.permanent);
            geo(areas);
        }
        if (x.flow_distribution) {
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
        if (m_.geometry_only || m_.flow_file) {
            mark(node + "table");
            geo(Statement().r(x.table_values[0]).r(x.table_values[1]).i(x.table_number));
        }
    }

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

    void nodes() {
        int k = 0;
        for (const Reach& r : m_.reaches)
            for (const Node& n : r.nodes) {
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
                if (n.type == SECTION_NODE)
                    section(n.section, k);
                else if (n.type == STORAGE_NODE)
                    storage(n.storage);
                else
                    for (const std::string& rec : n.records) out_.lines.push_back(rec);
            }
    }

    const Model& m_;
    const Sizes& s_;
    Written out_;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) {
        t += l;
        t += '\n';
    }
    return t;
}

} // namespace

Sizes sizes_of(const Model& m) {
    Sizes s;
    s.REACH = int(m.reaches.size());
    s.COEF = int(m.coefficients.size());
    s.JUNCTION = int(m.junctions.size());
    s.PROF = m.geometry_only ? 0 : int(m.profiles.size());
    for (const Profile& p : m.profiles) s.Q_CHANGE = std::max(s.Q_CHANGE, int(p.flows.size()));
    s.WS_CHANGE = int(m.ws_changes.size());
    for (const Reach& r : m.reaches) {
        for (const ReachEnd* e : {&r.upstream, &r.downstream})
            if (e->external && !m.geometry_only)
                for (const Boundary& b : e->boundary)
                    if (b.type == RATING_CURVE) {
                        ++s.RATING;
                        break;
                    }
        for (const Node& n : r.nodes) {
            ++s.XSEC;
            if (n.type == STORAGE_NODE) ++s.STORE_AREA;
            if (n.type != SECTION_NODE) continue;
            const Section& x = n.section;
            ++s.NXS;
            for (const auto& list : x.lists) s.SE += int(list.size());
            if (!x.vertical.stations.empty()) {
                ++s.MANN_VERT;
                s.MANN += int(x.vertical.stations.size());
            } else {
                s.MANN += std::max(int(x.n.size()), 1);
            }
            if (x.flow_distribution) {
                ++s.Q_DIST;
                s.Q_DIST_STA += int(x.distribution_stations.size());
            }
            if (!x.rating.empty()) ++s.XS_RATING;
            if (x.has_debris) ++s.DEBRIS;
        }
    }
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

Written write_model(const Model& m) {
    return write_model(m, sizes_of(m));
}

Written write_model(const Model& m, const Sizes& sizes) {
    return ModelWriter(m, sizes).run();
}

bool write_text(const std::string& text, const std::string& path) {
    rt::OpenOptions o;
    o.file = path;
    o.status = rt::OpenStatus::Replace;
    if (rt::open_unit(WRITER_UNIT, o) != 0) return false;
    bool ok = true;
    std::size_t start = 0;
    while (ok && start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ok = rt::write_record_text(WRITER_UNIT,
                                   std::string_view(text).substr(start, end - start)) == 0;
        start = end + 1;
    }
    return rt::close_unit(WRITER_UNIT) == 0 && ok;
}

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
    for (std::size_t i = 0; i < 3 && i < lengths.size(); ++i) node.lengths[i] = lengths[i];
    node.section.lists.push_back(std::move(points));
    node.section.n = std::move(n);
    node.section.bank_left = bank_left;
    node.section.bank_right = bank_right;
    return node;
}

Node storage_area(std::string name, std::vector<double> wsel, std::vector<Pair> curve) {
    Node node;
    node.type = STORAGE_NODE;
    node.name = std::move(name);
    node.storage.wsel = std::move(wsel);
    node.storage.curve = std::move(curve);
    return node;
}

Boundary normal_depth(double slope) {
    return {NORMAL_DEPTH, 0, slope};
}
Boundary known_ws(double elevation) {
    return {KNOWN_WS, elevation, 0};
}
Boundary critical_depth() {
    return {CRITICAL_DEPTH, 0, 0};
}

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

} // namespace fixture
