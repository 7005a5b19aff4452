// Plot definitions of scratch.012 and scratch.003 and the header of scratch.001, checked
// against records formed here from the file layouts.
#include "runtime/module_store.hpp"
#include "scratch_reader.hpp"

#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/skyline.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace scratch_test;

// Fills small models by hand, has WR_HY, HPLOTD and SPPLOTD write their plot definitions, and
// compares scratch.012, scratch.003 and scratch.001 with records put together here. The fixture
// supplies one reach and opens the units; a test adds locations or structures, runs the writers
// and closes the units before reading. Sequence and curve numbers run on from one definition to
// the next, so a definition added or dropped shifts those after it. Gate groups, pump groups and
// storage area names reach the writer through hooks, which the small functions further down stand
// in for.
std::string fmt_i10(int v) {
    char b[16];
    // Right-aligned in ten columns. A 32-bit int takes at most 11 characters, so 16 bytes also
    // hold the terminator.
    std::snprintf(b, sizeof b, "%10d", v);
    return b;
}

// One curve of a definition, written as a PA, a PU and a PT record. Empty units still give a PU
// record, ending in a blank, and the comparison does not trim it.
struct Curve {
    std::string path, units;
};

// The records of one scratch.003 definition, formed from the layout.
std::vector<std::string> def3(const std::string& code, int seq, int number, int parts, bool breach,
                              const std::string& t1, const std::string& t2, const std::string& t3,
                              int first, const std::vector<Curve>& c) {
    std::vector<std::string> out;
    // The header holds the running definition number, the number of the structure or storage area,
    // and its count of parts, each in ten columns, then the breach flag.
    out.push_back(code + fmt_i10(seq) + fmt_i10(number) + fmt_i10(parts) +
                  (breach ? "   T" : "   F"));
    out.push_back("T1 " + t1);
    out.push_back("T2 " + t2);
    out.push_back("T3 " + t3);
    out.push_back("AJ");
    out.push_back("NP" + fmt_i10(int(c.size())));
    std::string ix = "IX";
    // Curve numbers are consecutive, so the next definition has to start at first + c.size(). Six
    // curves from 6 take 6 to 11, and the next one starts at 12.
    for (int i = 0; i < int(c.size()); ++i) ix += fmt_i10(first + i);
    out.push_back(ix);
    for (const Curve& k : c) {
        out.push_back("PA " + k.path);
        out.push_back("PU " + k.units);
        out.push_back("PT INST-VAL");
    }
    return out;
}

void append(std::vector<std::string>& a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

class Definitions : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        open_all();
        // One reach of nodes 1..4; node 2 is a cross section at station "  950".
        MOD_DATA.NODE.resize(4);
        MOD_DATA.NODE(2).station = "  950";
        MOD_DATA.REACH_S.resize(1);
        MOD_DATA.REACH_S(1).first_node = 1;
        MOD_DATA.REACH_S(1).last_node = 4;
        ALLOC_CBND(1);
        MOD_CBND::store().REACH_LABEL(1) = "Main River Upper";
        ALLOC_NODE2ICS(4);
        // Links node 2 to cross section 5, the number that the HY header is expected to carry.
        MOD_KIRO::store().NODE_XS(2) = 5;
        MOD_CCOMP::store().NXS = 6;
        auto& s = MOD_UN_SETTINGS::store();
        s.tov_file_name = "run.tov";
        s.hydro_interval = 0.25;
        s.end_of_run = 24;
        // Starts without storage areas; the structures test allocates its own two later.
        STORAGE_ALLOC(0);
    }
    void TearDown() override { remove_all(); }
};

TEST_F(Definitions, CrossSectionDefinitionAndHeader) {
    ALLOC_HY(1);
    HY_KIRO::store().HY_NODE(1) = 2;
    WR_HY();
    HPLOTD("Plan 1");
    close_all();

    const auto l = lines("scratch.012");
    // Two leading records and the 14 of the list below.
    ASSERT_EQ(l.size(), 16u);
    EXPECT_EQ(l[0].substr(0, 7), "run.tov");
    EXPECT_EQ(numbers(l[1]), (std::vector<double>{1, 5}));
    // The station loses its leading blanks in the title and the paths. The stage path is in
    // capitals, while the flow path keeps the case of the label and the plan.
    const std::vector<std::string> want{"HY" + fmt_i10(1) + fmt_i10(5),
                                        "T1 Main River Upper",
                                        "T2 /Main River Upper/950",
                                        "T3 Plan 1",
                                        "AJ      0.00    1.0000",
                                        "NP" + fmt_i10(2),
                                        "IX" + fmt_i10(1) + fmt_i10(2),
                                        "PA /MAIN RIVER UPPER/950/STAGE///PLAN 1/",
                                        "PU FEET",
                                        "PT INST-VAL",
                                        "PA /Main River Upper/950/FLOW///Plan 1/",
                                        "PU CFS",
                                        "PT INST-VAL",
                                        "NO" + fmt_i10(0)};
    EXPECT_EQ(std::vector<std::string>(l.begin() + 2, l.end()), want);

    // The first record of scratch.003 counts structures and storage areas. This model has neither;
    // the structures test expects 5 and 2 here.
    EXPECT_EQ(numbers(lines("scratch.003").at(0)), (std::vector<double>{0, 0}));

    const auto r = records("scratch.001");
    ASSERT_EQ(r.size(), 1u);
    // Fifteen words of 4 bytes.
    ASSERT_EQ(r[0].size(), 60u);
    // Items 1 and 2 are minutes: 0.25 h gives 15 and 24 h gives 1440. Item 3 is the one hydrograph
    // location and item 7 its two curves, stage and flow.
    const std::vector<int> ints{15, 1440, 1, 0, 0, 0, 2, 0, 2};
    for (int w = 1; w <= 9; ++w) EXPECT_EQ(i4(r[0], w), ints[w - 1]) << "item " << w;
    EXPECT_EQ(i4(r[0], 10), -1); // interval above 0
    EXPECT_EQ(i4(r[0], 11), 0);
    EXPECT_EQ(r4(r[0], 12), 1.0f);
    EXPECT_EQ(i4(r[0], 13), 0);
    EXPECT_EQ(i4(r[0], 14), 0);
    EXPECT_EQ(i4(r[0], 15), 0);
    // The connection arrays are allocated even when there are no connection values to hold.
    EXPECT_TRUE(CONNECTION_UPDATE::data().allocated);
    EXPECT_EQ(CONNECTION_UPDATE::data().n2, 0);
}

TEST_F(Definitions, BlankIdentifierLongLabelMetricAndNoInterval) {
    MOD_DATA.metric = true;
    // Part A keeps the first 33 characters of the label.
    MOD_CBND::store().REACH_LABEL(1) = "A River Whose Name Is Long Enough To Be Cut";
    MOD_UN_SETTINGS::store().hydro_interval = 0;
    ALLOC_HY(2);
    HY_KIRO::store().HY_NODE(1) = 2;
    HY_KIRO::store().HY_NODE(2) = 9; // in no reach: no definition
    // The station and the section numbers are set again because this resize and the new allocation
    // below are not relied on to keep what SetUp stored.
    MOD_DATA.NODE.resize(9);
    MOD_DATA.NODE(2).station = "  950";
    ALLOC_NODE2ICS(9);
    MOD_KIRO::store().NODE_XS(2) = 5;
    // Node 9 does have a cross section, so it is its place outside nodes 1 to 4 that leaves it
    // without a definition.
    MOD_KIRO::store().NODE_XS(9) = 6;
    WR_HY();
    HPLOTD("");
    close_all();
    const auto l = lines("scratch.012");
    // As many records as with a single location, since the second one adds none.
    ASSERT_EQ(l.size(), 16u);
    // The empty identifier leaves the last part of the path empty, hence the four slashes at the
    // end.
    EXPECT_EQ(l[9], "PA /A RIVER WHOSE NAME IS LONG ENOUGH/950/STAGE////");
    EXPECT_EQ(l[10], "PU METERS");
    EXPECT_EQ(l[12], "PA /A River Whose Name Is Long Enough/950/FLOW////");
    EXPECT_EQ(l[13], "PU M3/S");
    const auto r = records("scratch.001");
    EXPECT_EQ(i4(r.at(0), 1), 0);
    // Item 3 still counts both locations, while item 7 counts just the two curves that were
    // defined. With an interval of 0, items 1 and 10 are 0.
    EXPECT_EQ(i4(r.at(0), 3), 2);
    EXPECT_EQ(i4(r.at(0), 7), 2);
    EXPECT_EQ(i4(r.at(0), 10), 0);
}

// The label is 14 characters wide, but the longest name kept has 13. A name of exactly 14 is
// already replaced by the number, right-aligned after SA# and padded to the same width.
TEST(StorageLabel, ShortNamesStayLongNamesBecomeNumbers) {
    EXPECT_EQ(SA_CON("Pond", 3).str(), "Pond          ");
    EXPECT_EQ(SA_CON("Thirteen char", 3).str(), "Thirteen char ");
    EXPECT_EQ(SA_CON("Fourteen chars", 12).str(), "SA#     12    ");
}

// Hook for the number of gate groups: one for structure 1, none for others. The inline structure
// below has STRUCT = 1 and so gets a gate definition.
int gates_of_first(int s) {
    return s == 1 ? 1 : 0;
}
int no_gates(int) {
    return 0;
}
// Hook for a pump station. It ignores its two numbers and hands back the station name and the
// groups through the references.
void two_groups(int, int, std::string& name, std::vector<std::string>& groups) {
    name = "PS1";
    groups = {"Group A", "Group B"};
}
// These names differ on purpose from the SA_NAME values set in the test, so a record shows which
// source its name came from: ST definitions use this hook, the dropshaft overflow uses SA_NAME.
std::string model_name(int s) {
    return s == 1 ? "Upper Res" : "Lower Res";
}

TEST_F(Definitions, StructuresAndStorageAreas) {
    STORAGE_ALLOC(2);
    auto& st = MOD_STORAGE::store();
    st.SA_NAME(1) = "Upper Reservoir Cell One";
    st.SA_NAME(2) = "Lower Reservoir Cell Two";
    st.SA_NUMBER(1) = 1;
    st.SA_NUMBER(2) = 2;
    // The hooks have to be in place before SPPLOTD runs, as it takes gate groups, pump groups and
    // storage names from them.
    auto& h = UN_PLOT_COUNTS::hooks();
    h.inline_gate_groups = gates_of_first;
    h.lateral_gate_groups = no_gates;
    h.pump_station = two_groups;
    h.storage_name = model_name;

    ALLOC_IBC(5, 0);
    auto& ibc = PAVO_IBC::store();
    ibc.NIB = 5;
    IbcRec& in = ibc.IBC_REC(1); // inline structure, one gate group, three parts
    in.IBTYPE = 2;
    in.NODE_TYPE = 5;
    in.TITLE = "Main River Upper";
    // The three labels are the structure as a whole, its weir and its gate total; each becomes a
    // definition of its own.
    in.NLABEL = 3;
    in.FLOW_LABEL(1) = in.FLOW_LABEL(2) = "950 Inl Struct";
    in.FLOW_LABEL(3) = "950 Inl Struct Gate Total";
    in.STRUCT = 1;
    in.UP_POINT2 = 3;
    IbcRec& lat = ibc.IBC_REC(2); // lateral structure with a breach
    lat.IBTYPE = 3;
    lat.NODE_TYPE = 6;
    lat.TITLE = "Main River Upper";
    lat.NLABEL = 2;
    lat.FLOW_LABEL(1) = lat.FLOW_LABEL(2) = "2000 Lat Struct";
    // Sets the T in the headers of this structure and adds a third definition with six breach
    // curves, although there are just two labels.
    lat.STRUCT_FLAG = true;
    lat.STRUCT = 1;
    lat.UP_POINT2 = 4;
    IbcRec& con = ibc.IBC_REC(3); // connection of two storage areas with long names
    con.IBTYPE = 9;
    con.NODE_TYPE = 11;
    con.TITLE = "SA Connection";
    con.NLABEL = 1;
    // A negative end point is a storage area: -1 and -2 are areas 1 and 2. Their names have 24
    // characters, too long for the label, so the title reads SA# 1 TO SA# 2.
    con.UP_POINT2 = -1;
    con.RECEIVER = -2;
    IbcRec& pump = ibc.IBC_REC(4); // pump station with two groups
    pump.IBTYPE = 7;
    pump.NODE_TYPE = 12;
    pump.TITLE = " Pump Div";
    // One label for the station and one for each of the two groups that the hook returns.
    pump.NLABEL = 3;
    pump.FLOW_LABEL(1) = "Pump Div PS1";
    pump.FLOW_LABEL(2) = "Pump Div PS1 Group A";
    pump.FLOW_LABEL(3) = "Pump Div PS1 Group B";
    pump.UP_POINT2 = 2;
    IbcRec& drop = ibc.IBC_REC(5); // dropshaft overflow into storage area 2
    drop.IBTYPE = 22;
    drop.NODE_TYPE = 5;
    drop.STRUCT = 2;
    // Again a storage area, whose name becomes the title of the overflow. No labels are set, so
    // the header shows 0 parts.
    drop.UP_POINT2 = -2;

    std::int32_t defs = 0, values = 0;
    SPPLOTD("Plan 1", defs, values, false);
    close_all();
    // These counts are not those of the file, which holds 13 definitions with 33 curves. The
    // connection arrays are sized from the five structures and the 15 values.
    EXPECT_EQ(defs, 6);    // five structures and the operated gates
    EXPECT_EQ(values, 15); // 3 + 2 (gates), 3, 3, 3, 1
    EXPECT_EQ(CONNECTION_UPDATE::data().n1, 5);
    EXPECT_EQ(CONNECTION_UPDATE::data().n2, 15);

    auto p = [](const std::string& t1, const std::string& b, const std::string& c) {
        // Two empty parts stand between the variable and the plan identifier.
        return "/" + t1 + "/" + b + "/" + c + "///Plan 1/";
    };
    const std::string T1 = "Main River Upper", IN = "950 Inl Struct", LAT = "2000 Lat Struct";
    std::vector<std::string> want;
    append(want, def3("SP", 1, 1, 3, false, T1, IN, "Plan 1", 1,
                      {{p(T1, IN, "FLOW-TOTAL"), "CFS"},
                       {p(T1, IN, "STAGE-HW"), "FEET"},
                       {p(T1, IN, "STAGE-TW"), "FEET"}}));
    append(want,
           def3("SP", 2, 1, 3, false, T1, IN, "Plan 1", 4, {{p(T1, IN, "FLOW-WEIR"), "CFS"}}));
    const std::string GT = "950 Inl Struct Gate Total";
    append(want,
           def3("SP", 3, 1, 3, false, T1, GT, "Plan 1", 5, {{p(T1, GT, "FLOW-GATE"), "CFS"}}));
    // A lateral structure has headwater at its upstream and downstream ends, so its main
    // definition has six curves instead of three. They start at 6 because the gate curve before
    // them was 5.
    append(want, def3("CO", 4, 2, 2, true, T1, LAT, "Plan 1", 6,
                      {{p(T1, LAT, "FLOW-TOTAL"), "CFS"},
                       {p(T1, LAT, "STAGE-HW-US"), "FEET"},
                       {p(T1, LAT, "STAGE-HW-DS"), "FEET"},
                       {p(T1, LAT, "FLOW-HW-US"), "CFS"},
                       {p(T1, LAT, "FLOW-HW-DS"), "CFS"},
                       {p(T1, LAT, "STAGE-TW"), "FEET"}}));
    append(want,
           def3("CO", 5, 2, 2, true, T1, LAT, "Plan 1", 12, {{p(T1, LAT, "FLOW-WEIR"), "CFS"}}));
    append(want, def3("CO", 6, 2, 2, true, T1, LAT, "Plan 1", 13,
                      {{p(T1, LAT, "BREACH BOTTOM-WIDTH"), "FEET"},
                       {p(T1, LAT, "BREACH BOTTOM-ELEVATION"), "FEET"},
                       {p(T1, LAT, "BREACH TOP-ELEVATION"), "FEET"},
                       {p(T1, LAT, "BREACH LEFT SIDE SLOPE"), ""},
                       {p(T1, LAT, "BREACH RIGHT SIDE SLOPE"), ""},
                       {p(T1, LAT, "BREACH FLOW-PIPING"), "CFS"}}));
    const std::string SC = "SA Connection", SS = "SA# 1 TO SA# 2";
    append(want, def3("CO", 7, 3, 1, false, SC, SS, "Plan 1", 19,
                      {{p(SC, SS, "FLOW-TOTAL"), "CFS"},
                       {p(SC, SS, "STAGE-HW"), "FEET"},
                       {p(SC, SS, "STAGE-TW"), "FEET"}}));
    const std::string PS = "PUMP STATION", PD = "Pump Div PS1";
    append(want, def3("PD", 8, 4, 3, false, PS, PD, "Plan 1", 22,
                      {{p(PS, PD, "FLOW-TOTAL"), "CFS"},
                       {p(PS, PD, "STAGE-HW"), "FEET"},
                       {p(PS, PD, "STAGE-TW"), "FEET"}}));
    // The title uses the label from the record, with Pump Div in front, but the path uses the
    // station name from the hook followed by the group.
    append(want, def3("PD", 9, 4, 3, false, PS, PD + " Group A", "Plan 1", 25,
                      {{p(PS, "PS1 Group A", "FLOW-PUMP"), "CFS"},
                       {p(PS, "PS1 Group A", "PUMPS ON"), ""}}));
    append(want, def3("PD", 10, 4, 3, false, PS, PD + " Group B", "Plan 1", 27,
                      {{p(PS, "PS1 Group B", "FLOW-PUMP"), "CFS"},
                       {p(PS, "PS1 Group B", "PUMPS ON"), ""}}));
    const std::string DS = "DROPSHAFT OVERFLOW", LR = "Lower Reservoir Cell Two";
    append(want,
           def3("OV", 11, 5, 0, false, DS, LR, "Plan 1", 29, {{p(DS, LR, "FLOW-TOTAL"), "CFS"}}));
    const std::string SA = "STORAGE AREA";
    // The sequence number runs on from the structures, while the second number starts again at 1
    // for the storage areas.
    append(want, def3("ST", 12, 1, 0, false, SA, "Upper Res", "Plan 1", 30,
                      {{p(SA, "Upper Res", "NET INFLOW"), "CFS"},
                       {p(SA, "Upper Res", "STAGE"), "FEET"}}));
    append(want, def3("ST", 13, 2, 0, false, SA, "Lower Res", "Plan 1", 32,
                      {{p(SA, "Lower Res", "NET INFLOW"), "CFS"},
                       {p(SA, "Lower Res", "STAGE"), "FEET"}}));

    const auto l = lines("scratch.003");
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(numbers(l[0]), (std::vector<double>{5, 2}));
    const std::vector<std::string> got(l.begin() + 1, l.end());
    // Stops on a difference in length, because the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), want.size());
    // Record 1 is the line of counts and i starts at 0, so want[i] is record i + 2 of the file.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "record " << i + 2;
}

TEST_F(Definitions, PartWithoutWeirGateOrCulvertGetsNoDefinition) {
    UN_PLOT_COUNTS::hooks().inline_gate_groups = no_gates;
    ALLOC_IBC(1, 0);
    auto& ibc = PAVO_IBC::store();
    ibc.NIB = 1;
    IbcRec& in = ibc.IBC_REC(1);
    in.IBTYPE = 2;
    in.NODE_TYPE = 5;
    in.TITLE = "R";
    // Without gates, the first two labels are taken as the main and the weir part. The other two
    // match nothing: they are counted and warned about but get no definition.
    in.NLABEL = 4; // two more parts than an ungated inline structure explains
    for (int j = 1; j <= 4; ++j) in.FLOW_LABEL(j) = "S";
    in.UP_POINT2 = 1;
    std::int32_t defs = 0, values = 0;
    SPPLOTD("P", defs, values, false);
    close_all();
    const auto l = lines("scratch.003");
    int headers = 0;
    for (const auto& s : l)
        if (s.rfind("SP", 0) == 0) ++headers;
    EXPECT_EQ(headers, 2); // main and weir only
    // Three curves for the main part and one for the weir; the unexplained parts use up no curve
    // numbers.
    EXPECT_EQ(UN_PLOT_DEFS::store().last_curve, 4);
    EXPECT_EQ(UN_PLOT_DEFS::store().unexplained_parts, 2);
    int warnings = 0;
    for (const auto& s : lines("messages.txt"))
        if (s.find("no output is defined for part") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 2);
}

} // namespace
