// The store of shared records: every index reads what was stored for it, whatever other
// indices share or change.
#include "runtime/shared_records.hpp"

#include <gtest/gtest.h>

namespace {

struct Rec {
    double a = -1.0; // not zero: an index never stored reads the initialised record
    int b = 7;
    int c = 0;
};

Rec rec(double a, int b) {
    return Rec{a, b, 0};
}

TEST(SharedRecords, EachIndexReadsItsOwnRecordThroughPutsAndEdits) {
    rt::SharedRecords<Rec> s;
    s.assign(6);
    ASSERT_EQ(s.size(), 6);
    // Never stored: the value-initialised record.
    for (long i = 1; i <= 6; ++i) {
        EXPECT_EQ(s(i).a, -1.0);
        EXPECT_EQ(s(i).b, 7);
    }
    // Equal neighbours, then a different one, then the first value again.
    s.put(1, rec(1, 1));
    s.put(2, rec(1, 1));
    s.put(3, rec(2, 2));
    s.put(4, rec(1, 1));
    // A change through one index is seen there only, whichever index shared the record.
    s.edit(2).a = 10;
    s.edit(4).b = 40;
    s.edit(5).c = 5; // never stored: starts from the initialised record
    const Rec want[] = {rec(1, 1), rec(10, 1), rec(2, 2), rec(1, 40), Rec{-1.0, 7, 5}, Rec{}};
    for (long i = 1; i <= 6; ++i) {
        EXPECT_EQ(s(i).a, want[i - 1].a) << i;
        EXPECT_EQ(s(i).b, want[i - 1].b) << i;
        EXPECT_EQ(s(i).c, want[i - 1].c) << i;
    }
    // Storing over an index replaces its record and leaves the others as they were.
    s.put(1, rec(3, 3));
    s.put(3, rec(3, 3));
    s.edit(3).b = 33;
    EXPECT_EQ(s(1).b, 3);
    EXPECT_EQ(s(3).b, 33);
    EXPECT_EQ(s(2).a, 10.0);
    // A new assign starts every index afresh.
    s.assign(2);
    EXPECT_EQ(s.size(), 2);
    EXPECT_EQ(s(1).a, -1.0);
    EXPECT_EQ(s(2).b, 7);
}

#ifdef RUNTIME_BOUNDS_CHECK
TEST(SharedRecordsDeathTest, AnIndexOutsideTheStoreIsAFault) {
    rt::SharedRecords<Rec> s;
    s.assign(3);
    EXPECT_DEATH((void)s(4), "index 4 outside bounds 1:3");
    EXPECT_DEATH(s.put(0, Rec{}), "index 0 outside bounds 1:3");
}
#endif

} // namespace
