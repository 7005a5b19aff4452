// A stop of the reader names where it stood in the file, after the block's own lines: the line
// it last read and what that holds, or the line and columns of the item of a list at fault, and
// a tab as a tab. The slips a hand-written model meets first: a list one point short of its
// count, fields parted by tabs, a blank line between two nodes, a value of a list of several
// lines, a count beyond its store.
#include "read_harness.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;

// One reach of two sections; the first has seven Manning n values, so that its list takes two
// lines of the file.
Model two_sections() {
    return reading::one_section(
        fixture::section(
            "100", {50, 50, 50}, {{0, 10}, {10, 5}, {30, 5}, {40, 10}},
            {{0, 0.05}, {5, 0.045}, {10, 0.04}, {20, 0.035}, {30, 0.04}, {35, 0.045}, {40, 0.05}},
            10, 30)
            .section);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
}

struct Slip {
    const char* what;
    // Changes the lines of the file; `node` is the line of the first node's header (from 0).
    void (*change)(std::vector<std::string>& lines, int node);
    std::string last;               // the last of the block's lines
    std::vector<std::string> where; // the lines that name the place ("<L>": its line number)
    int line_offset;                // <L> = the first node's header line (from 1) + this
};

TEST(MessagePlaces, EverySlipNamesItsFileLineAndWhatWasFound) {
    const Slip slips[] = {
        {"the points one pair short of their count",
         [](std::vector<std::string>& l, int node) { l[node + 3].resize(48); },
         "",
         {" Point 4, line <L> ends at column 48, before columns 49-64; file model.g01",
          " Line <L-1> gives 4 points for this list"},
         4},
        {"a point whose station falls back",
         [](std::vector<std::string>& l, int node) {
             l[node + 3] = "     0.0    10.0    10.0     5.0     5.0     5.0    40.0    10.0";
         },
         "",
         {" Point 3, line <L>, columns 33-48 ('     5.0     5.0'); file model.g01"},
         4},
        {"a blank line between two nodes",
         [](std::vector<std::string>& l, int node) {
             // The second node's header follows the first node's records.
             auto at = std::find_if(l.begin() + node + 1, l.end(), [](const std::string& s) {
                 return s.find("Upper           50") != std::string::npos;
             });
             l.insert(at, "");
         },
         " The node type 0 is not a node type",
         {" Line <L> of model.g01 is blank"},
         0},
        {"a Manning n below 0 in the second line of the list",
         [](std::vector<std::string>& l, int node) { l[node + 6].replace(8, 8, "  -0.045"); },
         " Manning n value 6 is    -0.0450; an n value must be greater than 0",
         {" Line <L>, columns 9-16 ('  -0.045'); file model.g01"},
         7},
        {"four point lists",
         [](std::vector<std::string>& l, int node) { l[node + 1].replace(0, 8, "       4"); },
         " The file gives 4 point lists in one section; there is room for 3",
         {" Line <L> of model.g01 reads", " '       4       F'"},
         2},
    };
    for (const Slip& s : slips) {
        SCOPED_TRACE(s.what);
        fixture::Written w = fixture::write_model(two_sections());
        const int node = w.marks.at("node 1");
        s.change(w.lines, node);
        const reading::Result r = reading::read_texts(joined(w.lines));
        ASSERT_FALSE(r.read());
        ASSERT_FALSE(r.lines().empty());
        if (!s.last.empty()) {
            EXPECT_EQ(r.lines().back(), s.last);
        }
        // The blank line shifts the second node's header one line on.
        const int at =
            s.line_offset == 0
                ? int(std::find(w.lines.begin() + node, w.lines.end(), "") - w.lines.begin()) + 1
                : node + s.line_offset;
        std::vector<std::string> expected;
        for (std::string l : s.where) {
            for (const auto& [mark, value] :
                 {std::pair{std::string("<L>"), at}, std::pair{std::string("<L-1>"), at - 1}})
                if (const std::size_t p = l.find(mark); p != std::string::npos)
                    l.replace(p, mark.size(), std::to_string(value));
            expected.push_back(l);
        }
        EXPECT_EQ(r.where(), expected) << joined(r.every_line());
    }
}

// Fields parted by tabs: the field that does not read is named with its tab, and a line says
// that the fields stand in columns, where a tab counts as one.
TEST(MessagePlaces, ATabIsNamedAsATab) {
    fixture::Written w = fixture::write_model(two_sections());
    const int node = w.marks.at("node 1");
    w.lines[std::size_t(node + 3)] = "0.0\t10.0\t10.0\t5.0\t30.0\t5.0\t40.0\t10.0";
    const reading::Result r = reading::read_texts(joined(w.lines));
    ASSERT_FALSE(r.read());
    const std::vector<std::string> all = r.every_line();
    ASSERT_GE(all.size(), 2u);
    const std::string& field = all[all.size() - 2];
    EXPECT_EQ(field.rfind(" Line " + std::to_string(node + 4) +
                              ", columns 1-8 ('0.0<tab>10.0'): invalid character '.' in a number",
                          0),
              0u)
        << field;
    EXPECT_EQ(r.where(), (std::vector<std::string>{" The line holds a tab (column 4): its fields "
                                                   "stand in fixed columns; a tab counts as one"}));
}

} // namespace
