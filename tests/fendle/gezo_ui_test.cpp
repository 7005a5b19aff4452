// The preprocessor's message writer: the curve counter and stage texts of the internal-boundary
// fields, and the node-type texts of its status field.
#include "fendle/gezo_ui.hpp"
#include "runtime/module_store.hpp"

#include <gtest/gtest.h>

#include <string>

// With IS at zero the counter follows the free-flow points as IF/NF, and at the last point the
// stage text already announces the submerged curves. With IS above zero it counts curves as IS/NS.
TEST(GezoMessages, CurveCounterAndStageTexts) {
    struct Case {
        int NF, NS, IF, IS;
        std::string stage, counter;
    };
    const Case cases[] = {
        {20, 8, 3, 0, "Free Flow Curve", "3/20"},
        {20, 8, 20, 0, "Preprocessing Submerged Curves", "20/20"},
        {3, 12, 1, 3, "Submerged Curves", "3/12"},
        {3, 12, 1, 12, "", ""}, // the last submerged curve leaves both fields blank
    };
    for (const Case& c : cases) {
        // Each case starts from fresh modules, so no text left by the case before can decide its
        // result.
        rt::reset_all_modules();
        MWR_FC(0, c.NF, c.NS, 0, c.IF, c.IS);
        EXPECT_EQ(std::string(MWR_GEZO::data().stage.trimmed()), c.stage)
            << c.IF << "/" << c.NF << " " << c.IS << "/" << c.NS;
        EXPECT_EQ(std::string(MWR_GEZO::data().counter.trimmed()), c.counter);
    }
}

// The position in the array is the node type. Types 9 and 10 share one text, and 0, 6, 7 and 11 to
// 13 give a blank one. The loop's upper limit has to follow the array's length.
TEST(GezoMessages, NodeTypeTexts) {
    const char* const texts[] = {"",
                                 "Cross Section",
                                 "Culvert",
                                 "Bridge",
                                 "Multiple Opening",
                                 "Inline Weir",
                                 "",
                                 "",
                                 "Storage Area",
                                 "Storage Area Connection",
                                 "Storage Area Connection",
                                 "",
                                 "",
                                 ""};
    for (int t = 0; t <= 13; ++t) EXPECT_EQ(MWR_GEZO::node_type_text(t), texts[t]) << t;
}
