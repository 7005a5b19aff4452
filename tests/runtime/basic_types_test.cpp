/*
 * Checks array indexing against raw storage order, the bounds check that ends the run, logical
 * truth by bit zero, and blank padding of fixed-length texts.
 */
#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/text.hpp"

#include <gtest/gtest.h>

TEST(Array, OneBasedAndColumnMajor) {
    Vec1<int> v(3);
    v(1) = 10;
    v(3) = 30;
    EXPECT_EQ(v.data()[0], 10);
    EXPECT_EQ(v.data()[2], 30);
    v.resize(5);
    EXPECT_EQ(v(3), 30) << "growth keeps contents";

    Array1<int> z(0, 4, -1);
    EXPECT_EQ(z.lbound(), 0);
    // Both bounds are inclusive: 4 - 0 + 1 = 5.
    EXPECT_EQ(z.size(), 5);

    Mat2<int> m(2, 3);
    m(2, 1) = 5;
    m(1, 2) = 7;
    EXPECT_EQ(m.data()[1], 5);
    // The first index varies fastest: (1,2) with 2 rows lies at 0 + 1*2 = 2.
    EXPECT_EQ(m.data()[2], 7);

    Mat3<int> c(2, 2, 2);
    c(1, 2, 2) = 9;
    // Offset 0 + 1*2 + 1*2*2 = 6.
    EXPECT_EQ(c.data()[6], 9);
}

TEST(ArrayDeathTest, IndexOutsideStoreEndsRun) {
    Vec1<int> v(3);
    EXPECT_DEATH(v(4) = 1, "index 4 outside bounds 1:3");
    EXPECT_DEATH(v(0) = 1, "index 0 outside bounds 1:3");
}

TEST(L4, TestedOnBitZero) {
    EXPECT_TRUE(bool(L4(true)));
    EXPECT_EQ(L4(true).word, -1);
    EXPECT_TRUE(bool(L4::from_word(255)));
    EXPECT_TRUE(bool(L4::from_word(1)));
    // Nonzero but even, so bit zero is clear and the value is false, unlike a C++ integer test.
    EXPECT_FALSE(bool(L4::from_word(2)));
    EXPECT_FALSE(bool(L4()));
}

TEST(Text, BlankPaddedAndCut) {
    Text<8> t("abc");
    EXPECT_EQ(t.view(), "abc     ");
    EXPECT_EQ(t.trimmed(), "abc");
    t = "abcdefghij";
    EXPECT_EQ(t.view(), "abcdefgh");
    EXPECT_TRUE(Text<4>("ab") == "ab  ");
    EXPECT_TRUE(Text<4>().blank());
}
