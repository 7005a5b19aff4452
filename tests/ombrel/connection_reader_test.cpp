// The connection-hydrograph reader on one group of scratch.004 written from its record layout:
// the value lists and counts of each kind of connection, and the previous buffer after a second
// group.
#include "ombrel/files.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "runtime/units.hpp"
#include "scratch_files.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace ombrel_test;

namespace {

// The words a..b of a result record, word w holding `base + w` unless set in `ints`.
Bytes words(int a, int b, float base, const std::map<int, std::int32_t>& ints = {}) {
    Bytes r;
    for (int w = a; w <= b; ++w) {
        const auto i = ints.find(w);
        if (i != ints.end())
            r.i4(i->second);
        else
            r.r4(base + static_cast<float>(w));
    }
    return r;
}

Bytes connection(int node_type, float base) {
    // Words 1..9: stages, flow, derivative, node type, node, structure, two switches.
    Bytes r;
    r.r4(base + 1).r4(base + 2).r4(base + 3).r4(0).i4(node_type).i4(1).i4(1).l4(false).l4(false);
    return r;
}

Bytes gate(float flow, float opening) {
    Bytes r;
    r.r4(flow).r4(opening);
    return r;
}

// One group: an inline structure with a breach without piping, a lateral structure with one
// gate group and two culvert groups, a pump station of three pumps, a storage-area connection
// and a storage area.
void write_group(float base) {
    std::vector<Bytes> g;
    g.push_back(connection(5, base));
    g.push_back(words(48, 53, base, {{52, 0}, {53, -1}}));
    g.push_back(words(41, 47, base, {{47, 0}}));
    g.push_back(connection(6, base));
    g.push_back(words(48, 75, base, {{73, 1}, {74, 2}, {75, 0}}));
    g.push_back(gate(base + 1000, 1.5f));
    g.push_back(connection(12, base));
    g.push_back(words(1, 26, base, {{16, 3}, {17, 1}, {18, 0}, {19, 1}}));
    g.push_back(connection(9, base));
    g.push_back(words(1, 246, base));
    append_records("scratch.004", g);
}

class ConnectionReader : public RunDir {
protected:
    void SetUp() override {
        RunDir::SetUp();
        ombrel::HYDW::Module& m = ombrel::HYDW::data();
        m.n1 = 4;
        m.n2 = 1;
        m.nt = 1;
        m.counts.assign(4, 0);
        ombrel::HYDW::ensure_capacity(ombrel::HYDW::CONNECTION_VALUES);
    }
    void open_004() {
        rt::OpenOptions o;
        o.file = "scratch.004";
        o.form = rt::Form::Unformatted;
        ASSERT_EQ(rt::open_unit(ombrel::UNIT::SCRATCH_004, o), 0);
    }
    std::vector<float> column(int j, int n, bool previous = false) {
        const ombrel::HYDW::Module& m = ombrel::HYDW::data();
        std::vector<float> v;
        for (int i = 1; i <= n; ++i) v.push_back(previous ? m.previous(i, j) : m.current(i, j));
        return v;
    }
};

} // namespace

TEST_F(ConnectionReader, ValuesOfEachKindInTheOrderOfTheirHydrographs) {
    write_group(0);
    write_group(10000);
    open_004();
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::READ_IBC_TOV(); }));
    const ombrel::HYDW::Module& m = ombrel::HYDW::data();
    // Inline: total, stages up and down, weir flow, then the breach's bottom width, bottom and
    // top elevation, side slopes; the piping flow is placed but not counted.
    EXPECT_EQ(m.counts(1), 4 + 5);
    EXPECT_EQ(column(1, 10), (std::vector<float>{48, 50, 51, 49, 41, 43, 42, 44, 45, 46}));
    // Lateral: total, headwater stages, end flows, tailwater, weir, the gate sum and the gate's
    // flow and opening, then the culvert flow and the two culvert groups.
    EXPECT_EQ(m.counts(2), 2 * 1 + 8 + 3);
    EXPECT_EQ(column(2, 13),
              (std::vector<float>{48, 68, 69, 49, 50, 72, 53, 1000, 1000, 1.5f, 55, 56, 57}));
    // Pump station: total, headwater, tailwater, then flow and on state per pump.
    EXPECT_EQ(m.counts(3), 3 + 2 * 3);
    EXPECT_EQ(column(3, 9), (std::vector<float>{1, 2, 3, 5, 1, 6, 0, 7, 1}));
    // Storage-area connection: flow, upstream and downstream stage.
    EXPECT_EQ(m.counts(4), 3);
    EXPECT_EQ(column(4, 3), (std::vector<float>{3, 1, 2}));
    // Storage area: net inflow, stage, total inflow, total outflow.
    EXPECT_EQ(column(5, 4), (std::vector<float>{242, 241, 243, 244}));
    EXPECT_EQ(column(5, 4, true), (std::vector<float>(4, -901.0f)));

    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::READ_IBC_TOV(); }));
    EXPECT_EQ(column(1, 4, true), (std::vector<float>{48, 50, 51, 49}));
    EXPECT_EQ(column(1, 4), (std::vector<float>{10048, 10050, 10051, 10049}));
    EXPECT_EQ(column(5, 2), (std::vector<float>{10242, 10241}));
    EXPECT_EQ(m.groups_read, 2);
}

TEST_F(ConnectionReader, AGateCountBeyondTheRecordIsRefused) {
    std::vector<Bytes> g{connection(5, 0), words(48, 53, 0, {{52, 21}, {53, 0}})};
    append_records("scratch.004", g);
    open_004();
    const auto lines = shell_test::fatal_lines([] { ombrel::READ_IBC_TOV(); });
    std::string all;
    for (const auto& l : lines) all += l + " ";
    EXPECT_NE(all.find("gives 21 gate groups; at most 20"), std::string::npos) << all;
}
