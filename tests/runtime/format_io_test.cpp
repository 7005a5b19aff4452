// Formatted and list-directed text I/O on internal texts: every descriptor's behaviour pinned
// against hand-checked strings, and real output checked by reading it back.

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

template <class... A> rt::OutList out(const A&... a) {
    rt::OutList l;
    (l.add(a), ...);
    return l;
}

struct WriteCase {
    const char* format;
    rt::OutList items;
    std::string expected;
};

TEST(FormattedWrite, DescriptorTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const WriteCase cases[] = {
        // I: right-justified, minimum digits, asterisks when it does not fit
        {"(I8)", out(42), "      42"},
        {"(I8)", out(-42), "     -42"},
        {"(I3)", out(-99), "-99"},
        {"(I3)", out(1000), "***"},
        {"(I2)", out(-10), "**"},
        {"(I5.3)", out(7), "  007"},
        {"(I4.0)", out(0), "    "},
        {"(I0)", out(-123), "-123"},
        {"(I12)", out(std::int64_t(-9000000000)), " -9000000000"},
        // F: rounding, the optional leading zero, the point of Fw.0
        {"(F10.2)", out(3.14159), "      3.14"},
        {"(F8.0)", out(150.0), "    150."},
        {"(F4.2)", out(0.5), "0.50"},
        {"(F3.2)", out(0.5), ".50"},
        {"(F5.2)", out(-0.5), "-0.50"},
        {"(F4.2)", out(-0.5), "-.50"},
        {"(F6.1)", out(1234.56), "1234.6"},
        {"(F5.1)", out(1234.56), "*****"},
        {"(F8.3)", out(1.0f / 3.0f), "   0.333"},
        {"(F0.2)", out(-2.75), "-2.75"},
        // halfway values round away from zero
        {"(F5.2)", out(0.125), " 0.13"},
        {"(F5.2)", out(0.375), " 0.38"},
        {"(F3.0)", out(2.5), " 3."},
        {"(F4.1)", out(-0.25), "-0.3"},
        {"(F4.1)", out(9.95f), " 9.9"}, // the float lies below 9.95
        {"(F5.1)", out(99.95), "100.0"},
        {"(E10.3)", out(1.125), " 0.113E+01"},
        {"(E10.3)", out(-9.9995), "-0.100E+02"},
        {"(ES9.2)", out(0.5), " 5.00E-01"},
        {"(ES7.0)", out(2500.0), " 3.E+03"},
        {"(F8.2)", out(std::nan("")), "     NaN"},
        {"(F8.2)", out(inf), "Infinity"},
        {"(F5.1)", out(-inf), " -Inf"},
        {"(F2.1)", out(inf), "**"},
        // E, ES, D: 0.ddd, d.ddd, exponent letter or three-digit exponent, Ee widths
        {"(E12.4)", out(1234.5678), "  0.1235E+04"},
        {"(E9.3)", out(-0.000123456), "-.123E-03"},
        {"(E10.3)", out(0.0), " 0.000E+00"},
        {"(E11.4)", out(1.0e150), " 0.1000+151"},
        {"(E12.4E3)", out(1.5e-100), " 0.1500E-099"},
        {"(E10.3E1)", out(1.0e10), "**********"},
        {"(E8.3)", out(12345.0), ".123E+05"},
        {"(E7.3)", out(12345.0), "*******"},
        {"(ES12.4)", out(1234.5678), "  1.2346E+03"},
        {"(ES10.2)", out(-0.00625), " -6.25E-03"},
        {"(D12.4)", out(1234.5678), "  0.1235D+04"},
        // G: F form with trailing blanks inside 0.1 <= |x| < 10**d after rounding, else E
        {"(G12.4)", out(1234.5678), "   1235.    "},
        {"(G12.4)", out(0.5), "  0.5000    "},
        {"(G12.4)", out(0.01), "  0.1000E-01"},
        {"(G12.4)", out(12345.0), "  0.1235E+05"},
        {"(G12.4)", out(9.99996), "   10.00    "},
        {"(G12.4)", out(0.0), "   0.000    "},
        {"(G11.3E3)", out(2.5), "  2.50     "},
        {"(G6.2)", out(42), "    42"},
        {"(G3.1)", out(true), "  T"},
        // L and A
        {"(L8)", out(true), "       T"},
        {"(L8)", out(L4(false)), "       F"},
        {"(2L2)", out(L4::from_word(1), L4::from_word(2)), " T F"},
        {"(A)", out("abc"), "abc"},
        {"(A5)", out("abc"), "  abc"},
        {"(A2)", out("abc"), "ab"},
        {"(A)", out(Text<6>("ab")), "ab    "},
        {"(A1,A1)", out('x', 'y'), "xy"},
        // positioning: X, T, TL, TR; trailing skips write nothing
        {"(1X,A,T10,I3)", out("ab", 5), " ab        5"},
        {"(A,TL2,A)", out("abcd", "XY"), "abXY"},
        {"(A,TR2,A)", out("ab", "c"), "ab  c"},
        {"(T5,A,T1,A)", out("x", "y"), "y   x"},
        {"(I2,5X)", out(7), " 7"},
        {"(A1,T121,'Page',I5)", out("1"), "1" + std::string(119, ' ') + "Page"},
        // quoted texts, slashes, groups and their repeats
        {"('it''s',\"q\"\"\")", out(), "it'sq\""},
        {"(A,/,A)", out("a", "b"), "a\nb"},
        {"(/,A,/)", out("x"), "\nx\n"},
        {"(2(A,2(I1)))", out("a", 1, 2, "b", 3, 4), "a12b34"},
        {"(1X,3(A2,'=',I1,';'))", out("ab", 1, "cd", 2), " ab=1;cd=2;"},
        {"( i 3 , f 5 . 1 )", out(1, 2.5), "  1  2.5"},
        // the list ends at the next data descriptor or colon
        {"(I2,' a',' b')", out(1), " 1 a b"},
        {"(I2,' a',:,' b')", out(1), " 1 a"},
        {"(I2,' next',I2,' end')", out(1), " 1 next"},
        {"(A)", out(), ""},
        {"('head',I3)", out(), "head"},
        // reversion: to the last top-level group with its repeat, or to the whole format
        {"(2I3)", out(1, 2, 3, 4, 5), "  1  2\n  3  4\n  5"},
        {"(I2,(I3))", out(1, 2, 3, 4), " 1  2\n  3\n  4"},
        {"(A,2(I2),'|')", out("x", 1, 2, 3, 4, 5), "x 1 2|\n 3 4|\n 5"},
        {"(A,(I1),(I2))", out("x", 1, 2, 3), "x1 2\n 3"},
    };
    for (const auto& c : cases) {
        std::string got;
        ASSERT_EQ(rt::format_text_status(c.format, c.items, got), 0)
            << c.format << ": " << rt::last_error();
        EXPECT_EQ(got, c.expected) << "format " << c.format;
    }
}

TEST(FormattedWrite, Values) {
    rt::Vec1<double> v(3);
    v(1) = 1.5;
    v(2) = 2.5;
    v(3) = 3.5;
    EXPECT_EQ(rt::format("(A2,3F5.1)", "ab", rt::values(v, 1, 3)), "ab  1.5  2.5  3.5");
    const int k[4] = {1, 2, 3, 4};
    EXPECT_EQ(rt::format("(2I2)", rt::values(k, 4)), " 1 2\n 3 4");
}

TEST(FormattedWrite, FaultsAreReported) {
    struct Bad {
        const char* format;
        rt::OutList items;
        int status;
        const char* says;
    };
    const Bad cases[] = {
        {"(I8", out(1), rt::IOSTAT_FORMAT, "missing ')'"},
        {"I8", out(1), rt::IOSTAT_FORMAT, "must begin with '('"},
        {"(Q8)", out(1), rt::IOSTAT_FORMAT, "unsupported edit descriptor 'Q'"},
        {"(0I8)", out(1), rt::IOSTAT_FORMAT, "repeat count 0"},
        {"(F8)", out(1.0), rt::IOSTAT_FORMAT, "'.d' missing"},
        {"('abc)", out(), rt::IOSTAT_FORMAT, "not closed"},
        {"(/)", out(1), rt::IOSTAT_FORMAT, "no data edit descriptor"},
        {"(I5,(/))", out(1, 2), rt::IOSTAT_FORMAT, "no data edit descriptor"},
        {"(F8.2)", out(1), rt::IOSTAT_ITEM_TYPE, "item 1 is a 4-byte integer"},
        {"(I8)", out(1.0), rt::IOSTAT_ITEM_TYPE, "descriptor I8 cannot"},
        {"(I2,A)", out(1, 2), rt::IOSTAT_ITEM_TYPE, "item 2"},
        {"(L2)", out("T"), rt::IOSTAT_ITEM_TYPE, "is a text"},
    };
    for (const auto& c : cases) {
        std::string got;
        EXPECT_EQ(rt::format_text_status(c.format, c.items, got), c.status) << c.format;
        EXPECT_NE(rt::last_error().find(c.says), std::string::npos)
            << c.format << ": " << rt::last_error();
    }
}

TEST(FormattedWriteDeathTest, InternalWriteWithBadFormatEndsRun) {
    EXPECT_DEATH(rt::format("(I8,Q)", 1), "Run-time error: Invalid format '\\(I8,Q\\)'");
}

// Reads of reals: field text, format, values expected (every item starts at 99).
struct RealReadCase {
    const char* text;
    const char* format;
    std::vector<double> expected;
};

TEST(FormattedRead, RealFields) {
    const RealReadCase cases[] = {
        {"     150", "(F8.0)", {150.0}},
        {"     150", "(F8.2)", {1.5}},
        {"     1.5", "(F8.2)", {1.5}},
        {"  1.5E3 ", "(F8.0)", {1500.0}},
        {"   1.5+3", "(F8.0)", {1500.0}},
        {"  1.5d-1", "(F8.0)", {0.15}},
        {"    15E2", "(F8.2)", {15.0}},
        {"   -2.25", "(F8.0)", {-2.25}},
        {"     .5 ", "(F8.0)", {0.5}},
        {"1 5 0   ", "(F8.0)", {150.0}},
        {"        ", "(F8.0)", {0.0}},
        {"       -", "(F8.0)", {0.0}},
        {"  1.5", "(F8.0)", {1.5}},
        {"", "(2F8.0)", {0.0, 0.0}},
        {"       1       2", "(2F8.0)", {1.0, 2.0}},
        {"     1.0     2.0", "(10F8.0)", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"       1       2", "(T9,F8.0,T1,F8.0)", {2.0, 1.0}},
        {"       1       2", "(8X,F8.0)", {2.0}},
        {"       1       2", "(T12,TL3,F8.0)", {2.0}},
        {"     1.5E3  0.25E-1", "(E10.0,ES9.0)", {1500.0, 0.025}},
        {"  2.5", "(G5.0)", {2.5}},
        {"               123456.5", "(F24.0)", {123456.5}},
        {"  Infinity", "(F10.0)", {std::numeric_limits<double>::infinity()}},
        // ten values to a record; the eleventh is on the next record
        {"       1       2       3       4       5       6       7       8       9      10\n"
         "      11",
         "(10F8.0)",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // reversion to the last group: a count, then pairs on one record and the next
        {"       3     1.0     2.0\n     3.0     4.0", "(I8,(2F8.0))", {3, 1, 2, 3, 4}},
        {"     1.0     2.0\n     3.0", "(2(F8.0))", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<double> v(c.expected.size(), 99.0);
        int count = 0;
        rt::IoList l;
        // The third case from the end reads an integer first.
        if (std::string(c.format).rfind("(I8", 0) == 0) {
            l.add(count);
            l.add(rt::items(v.data() + 1, long(v.size()) - 1));
        } else {
            l.add(rt::items(v.data(), long(v.size())));
        }
        ASSERT_EQ(rt::read_formatted_text(c.text, c.format, l), 0)
            << c.format << " on '" << c.text << "': " << rt::last_error();
        if (count) v[0] = count;
        EXPECT_EQ(v, c.expected) << c.format << " on '" << c.text << "'";
    }
}

TEST(FormattedRead, FourByteRealsRoundOnce) {
    float f = 0;
    ASSERT_EQ(rt::read_text("  0.1   ", "(F8.0)", f), 0);
    EXPECT_EQ(f, 0.1f);
    ASSERT_EQ(rt::read_text("16777217", "(F8.0)", f), 0);
    EXPECT_EQ(f, 16777216.0f);
    EXPECT_EQ(rt::read_text("  1.0E39", "(F8.0)", f), rt::IOSTAT_CONVERSION);
    double d = 0;
    EXPECT_EQ(rt::read_text("  1.0E39", "(F8.0)", d), 0);
    EXPECT_EQ(d, 1.0e39);
    EXPECT_EQ(rt::read_text("1.0E-999", "(F8.0)", d), 0);
    EXPECT_EQ(d, 0.0);
}

// Plain fields (sign, digits, a point, blanks anywhere; an implied fraction without the point)
// of every length and scale, and the edges of exact conversion (2^53 and 2^24 in the mantissa,
// powers of ten past 1e22 and 1e10), read as 8- and 4-byte reals: each must be the value the C
// library's correctly rounded conversion gives for the same digits, sign of zero included.
TEST(FormattedRead, PlainRealFieldsMatchTheLibraryConversion) {
    std::mt19937 rng(20261217);
    struct Field {
        std::string text;  // the field as read
        std::string plain; // the same number for strtod: [-]digits e-scale
        int d;             // implied fraction digits of the descriptor
    };
    std::vector<Field> fields;
    auto add = [&](const std::string& sign, std::string digits, int point, int d,
                   int blanks_before) {
        // point: digits after the point, or -1 for no point (then d digits are the fraction)
        if (point > int(digits.size())) digits.insert(0, std::size_t(point) - digits.size(), '0');
        std::string text(std::size_t(blanks_before), ' ');
        text += sign;
        const int n = int(digits.size());
        for (int k = 0; k < n; ++k) {
            if (point > 0 && k == n - point) text += '.';
            text += digits[std::size_t(k)];
        }
        if (point == 0) text += '.';
        const int scale = point >= 0 ? point : d;
        fields.push_back(
            {text, (sign == "-" ? "-" : "") + digits + "e-" + std::to_string(scale), d});
    };
    for (const char* edge :
         {"9007199254740992", "9007199254740993", "9007199254740991", "16777216", "16777217",
          "16777215", "999999999999999999", "1000000000000000000", "1", "0", "00000"}) {
        for (int point : {-1, 0, 1, 5, 10, 11, 22, 23})
            for (const char* sign : {"", "-", "+"}) add(sign, edge, point, 0, 1);
    }
    for (int i = 0; i < 20000; ++i) {
        const int n = 1 + int(rng() % 20);
        std::string digits;
        for (int k = 0; k < n; ++k) digits += char('0' + rng() % 10);
        const int point = int(rng() % (std::size_t(n) + 2)) - 1; // -1 .. n
        const int d = int(rng() % 4);
        const char* sign = rng() % 3 == 0 ? "-" : (rng() % 5 == 0 ? "+" : "");
        add(sign, digits, point, d, int(rng() % 3));
    }
    for (const auto& f : fields) {
        const std::string format =
            "(F" + std::to_string(f.text.size()) + "." + std::to_string(f.d) + ")";
        double x = 12345;
        float y = 12345;
        ASSERT_EQ(rt::read_text(f.text, format, x), 0) << f.text << ": " << rt::last_error();
        ASSERT_EQ(rt::read_text(f.text, format, y), 0) << f.text << ": " << rt::last_error();
        const double want_x = std::strtod(f.plain.c_str(), nullptr);
        const float want_y = std::strtof(f.plain.c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(want_x))
            << "'" << f.text << "' " << format << " as " << f.plain;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(want_y))
            << "'" << f.text << "' " << format << " as " << f.plain;
    }
}

TEST(FormattedRead, IntegerFields) {
    struct Case {
        const char* text;
        const char* format;
        std::int64_t expected;
    };
    const Case ok[] = {
        {"      42", "(I8)", 42},
        {"     -42", "(I8)", -42},
        {"        ", "(I8)", 0},
        {"  4 2   ", "(I8)", 42},
        {" +7", "(I3)", 7},
        {"12", "(I8)", 12},
        {"2147483647", "(I10)", INT32_MAX},
        {"-2147483648", "(I11)", INT32_MIN},
    };
    for (const auto& c : ok) {
        std::int32_t v = 99;
        ASSERT_EQ(rt::read_text(c.text, c.format, v), 0) << c.text << ": " << rt::last_error();
        EXPECT_EQ(v, c.expected) << c.text;
    }
    std::int32_t v = 99;
    EXPECT_EQ(rt::read_text("2147483648", "(I10)", v), rt::IOSTAT_CONVERSION);
    EXPECT_NE(rt::last_error().find("out of range"), std::string::npos) << rt::last_error();
    EXPECT_EQ(rt::read_text("-2147483649", "(I11)", v), rt::IOSTAT_CONVERSION);
    EXPECT_EQ(rt::read_text("99999999999999999999", "(I20)", v), rt::IOSTAT_CONVERSION);
    std::int64_t w = 0;
    ASSERT_EQ(rt::read_text("9223372036854775807", "(I19)", w), 0);
    EXPECT_EQ(w, INT64_MAX);
    ASSERT_EQ(rt::read_text("-9223372036854775808", "(I20)", w), 0);
    EXPECT_EQ(w, INT64_MIN);
    EXPECT_EQ(rt::read_text("9223372036854775808", "(I19)", w), rt::IOSTAT_CONVERSION);
}

// Blanks and tabs may stand anywhere in a numeric or logical field, in any number: the value
// is that of the other characters alone.
TEST(FormattedRead, BlanksAndTabsAnywhereInWideFields) {
    std::mt19937 rng(42);
    auto blanks = [&](std::string s) {
        // s with blanks and tabs put before, between and after its characters
        std::string out;
        for (std::size_t k = 0; k <= s.size(); ++k) {
            const int n = int(rng() % 11) - 4; // no blank two times in five
            for (int b = 0; b < n; ++b) out += rng() % 4 == 0 ? '\t' : ' ';
            if (k < s.size()) out += s[k];
        }
        return out;
    };
    for (int i = 0; i < 3000; ++i) {
        const int n = 1 + int(rng() % 9);
        std::string digits;
        for (int k = 0; k < n; ++k) digits += char('0' + rng() % 10);
        const std::string sign = rng() % 2 ? "-" : "";
        const std::string integer = blanks(sign + digits);
        const std::string w = std::to_string(integer.size());
        std::int32_t v = 99;
        ASSERT_EQ(rt::read_text(integer, "(I" + w + ")", v), 0) << "'" << integer << "'";
        EXPECT_EQ(v, std::stol(sign + digits)) << "'" << integer << "'";

        const std::string compact =
            sign + digits.substr(0, std::size_t(n) / 2) + "." + digits.substr(std::size_t(n) / 2);
        const std::string real = blanks(compact);
        double x = 99;
        ASSERT_EQ(rt::read_text(real, "(F" + std::to_string(real.size()) + ".0)", x), 0)
            << "'" << real << "'";
        EXPECT_EQ(x, std::strtod(compact.c_str(), nullptr)) << "'" << real << "'";

        const bool truth = rng() % 2;
        const std::string logical = blanks(truth ? "T" : "F");
        L4 l = L4::from_word(7);
        ASSERT_EQ(rt::read_text(logical, "(L" + std::to_string(logical.size()) + ")", l), 0)
            << "'" << logical << "'";
        EXPECT_EQ(bool(l), truth) << "'" << logical << "'";
    }
    // A character that is neither digit, sign, point nor blank fails wherever it stands.
    for (const char* bad :
         {"       x", "x       ", "  \t 1 x2", "12345678x", "\t\t\t\t\t\t\t\t\tx"}) {
        std::int32_t v = 0;
        EXPECT_EQ(rt::read_text(bad, "(I" + std::to_string(std::strlen(bad)) + ")", v),
                  rt::IOSTAT_CONVERSION)
            << bad;
    }
}

// Eight-column fields made of blanks, tabs, signs, points and digits in every order: where
// the characters other than blanks make a plain number its value is read (the digits over
// 10^scale, rounded once, as the library converts them), for 8- and 4-byte reals and 4-byte
// integers alike.
TEST(FormattedRead, EightColumnFieldsOfEveryShape) {
    std::mt19937 rng(8);
    const std::string alphabet = "      \t-+..0123456789";
    int plain_reals = 0, plain_integers = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string field(8, ' ');
        const int from = int(rng() % 8); // blanks before, the rest drawn
        for (int k = from; k < 8; ++k) field[std::size_t(k)] = alphabet[rng() % alphabet.size()];
        std::string sign, digits;
        int after_point = -1; // digits after the point; -1: no point
        bool plain = true;
        for (char c : field) {
            if (c == ' ' || c == '\t') continue;
            if ((c == '-' || c == '+') && sign.empty() && digits.empty() && after_point < 0)
                sign = c;
            else if (c == '.' && after_point < 0)
                after_point = 0;
            else if (c >= '0' && c <= '9') {
                digits += c;
                if (after_point >= 0) ++after_point;
            } else
                plain = false;
        }
        if (!plain || digits.empty()) continue;
        const int d = int(rng() % 3);
        const std::string number = (sign == "-" ? "-" : "") + digits + "e-" +
                                   std::to_string(after_point >= 0 ? after_point : d);
        const std::string format = "(F8." + std::to_string(d) + ")";
        double x = 12345;
        float y = 12345;
        ASSERT_EQ(rt::read_text(field, format, x), 0) << "'" << field << "'";
        ASSERT_EQ(rt::read_text(field, format, y), 0) << "'" << field << "'";
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x),
                  std::bit_cast<std::uint64_t>(std::strtod(number.c_str(), nullptr)))
            << "'" << field << "' as " << number;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(y),
                  std::bit_cast<std::uint32_t>(std::strtof(number.c_str(), nullptr)))
            << "'" << field << "' as " << number;
        ++plain_reals;
        if (after_point >= 0) continue;
        std::int32_t v = 99;
        ASSERT_EQ(rt::read_text(field, "(I8)", v), 0) << "'" << field << "'";
        EXPECT_EQ(v, std::stol(sign + digits)) << "'" << field << "'";
        ++plain_integers;
    }
    // The draw gives every shape many times (a sanity check of the draw, not of the reader).
    EXPECT_GT(plain_reals, 2500);
    EXPECT_GT(plain_integers, 500);
}

// A format made only of fields at known columns is read by a flat loop over its fields; the
// same format with a trailing colon is walked descriptor by descriptor. Both must give the
// same value to the bit, or the same failure: status, message and the field it names. The
// fields stand at columns 5 and on behind other characters (which the loop must not take
// for part of a narrow field), in records that end before, inside or after them.
TEST(FormattedRead, FieldLoopAndFormatWalkReadAlike) {
    const char* const fields[] = {
        "",         "        ", "   611.9", "  -0.035", "     0.0", "       1", "-1",
        "+7",       "-",        "+",        ".",        "-.",       "5.",       ".5",
        "  1.5E3",  "1.5+3",    "1.5d-1",   "1 5",      " 1. 5",    "\t7",      "7\t",
        "1.2.3",    "12x",      "x",        "--1",      "1-",       "+-1",      "99999999",
        "-9999999", "16777217", "9.999999", "1e39",     "NaN",      "-Inf",     "T",
        "t",        "F",        ".T",       "  .false", "yes",      "\xe9"};
    // The items a field is read into, one kind at a time, and what they hold afterwards.
    enum Kind { REAL8, REAL4, INTEGER, LOGICAL, TEXT_AS_WIDE, TEXT_OF_6, KINDS };
    const char* const names[] = {
        "8-byte real", "4-byte real", "integer", "logical", "text as wide as the field",
        "text of 6"};
    const char letters[] = {'F', 'F', 'I', 'L', 'A', 'A'};
    struct Targets {
        double x = -7;
        float y = -7;
        std::int32_t i = -7;
        L4 l = L4::from_word(5);
        char text[10] = "#########";
        std::string held(Kind kind) const {
            if (kind == REAL8) return std::to_string(std::bit_cast<std::uint64_t>(x));
            if (kind == REAL4) return std::to_string(std::bit_cast<std::uint32_t>(y));
            if (kind == INTEGER) return std::to_string(i);
            if (kind == LOGICAL) return std::to_string(l.word);
            return text;
        }
    };
    struct Outcome {
        int status;
        std::string held, error, text, reason;
        long record;
        int first, last;
    };
    int shape = 0;
    for (const std::string field : fields) {
        for (int w = 1; w <= 9; ++w) {
            for (const int d : {0, 2}) {
                for (int k = 0; k < KINDS; ++k) {
                    const Kind kind = Kind(k);
                    // The field right-aligned in w columns (cut on the left when longer), behind
                    // four other characters; the record ends after it, inside it, or later.
                    const std::size_t width = std::size_t(w);
                    std::string record =
                        "ab9." + (field.size() >= width
                                      ? field.substr(field.size() - width)
                                      : std::string(width - field.size(), ' ') + field);
                    if (shape % 3 == 1) record.resize(4 + width / 2);
                    if (shape % 3 == 2) record += "12345678";
                    ++shape;
                    const std::string descriptor =
                        letters[k] + std::to_string(w) +
                        (letters[k] == 'F' ? "." + std::to_string(d) : "");
                    auto read = [&](const std::string& format) {
                        Targets t;
                        rt::IoList list;
                        list.real_limit = d == 2 ? 1000.0 : 0.0; // some lists refuse large values
                        if (kind == REAL8) list.add(t.x);
                        if (kind == REAL4) list.add(t.y);
                        if (kind == INTEGER) list.add(t.i);
                        if (kind == LOGICAL) list.add(t.l);
                        if (kind == TEXT_AS_WIDE) list.add(rt::chars(t.text, width));
                        if (kind == TEXT_OF_6) list.add(rt::chars(t.text, 6));
                        Outcome o{};
                        o.status = rt::read_formatted_text(record, format, list);
                        o.held = t.held(kind);
                        if (o.status != 0) {
                            const rt::ReadFault& f = rt::last_read_fault();
                            o.error = rt::last_error();
                            o.text = f.text;
                            o.reason = f.reason;
                            o.record = f.record;
                            o.first = f.first_column;
                            o.last = f.last_column;
                        }
                        return o;
                    };
                    const Outcome loop = read("(T5," + descriptor + ")");
                    const Outcome walk = read("(T5," + descriptor + ",:)");
                    SCOPED_TRACE("'" + record + "' read as " + descriptor + " into a " + names[k]);
                    EXPECT_EQ(loop.status, walk.status);
                    EXPECT_EQ(loop.held, walk.held);
                    EXPECT_EQ(loop.error, walk.error);
                    EXPECT_EQ(loop.text, walk.text);
                    EXPECT_EQ(loop.reason, walk.reason);
                    EXPECT_EQ(loop.record, walk.record);
                    EXPECT_EQ(loop.first, walk.first);
                    EXPECT_EQ(loop.last, walk.last);
                }
            }
        }
    }
}

// A list longer than the room a list has for a usual statement, and a list copied into another.
TEST(FormattedRead, LongListsAndListsOfLists) {
    std::vector<std::int32_t> got(40, -1);
    std::string record;
    rt::IoList head;
    for (int k = 0; k < 40; ++k) {
        record += rt::format("(I4)", 3 * k + 1);
        if (k < 25) head.add(got[std::size_t(k)]);
    }
    rt::IoList all;
    all.add(head);
    for (int k = 25; k < 40; ++k) all.add(got[std::size_t(k)]);
    ASSERT_EQ(rt::read_formatted_text(record, "(40I4)", all), 0) << rt::last_error();
    for (int k = 0; k < 40; ++k) EXPECT_EQ(got[std::size_t(k)], 3 * k + 1) << k;
}

TEST(FormattedRead, ErrorsNameRecordColumnAndText) {
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(rt::read_text("first\n       1     12x", "(/,2I8)", a, b), rt::IOSTAT_CONVERSION);
    const std::string& e = rt::last_error();
    EXPECT_NE(e.find("record 2"), std::string::npos) << e;
    EXPECT_NE(e.find("columns 9-16"), std::string::npos) << e;
    EXPECT_NE(e.find("(I8)"), std::string::npos) << e;
    EXPECT_NE(e.find("invalid character 'x'"), std::string::npos) << e;
    EXPECT_NE(e.find("'       1     12x'"), std::string::npos) << e;
    EXPECT_EQ(a, 1);

    double d;
    EXPECT_EQ(rt::read_text("  1.2.3 ", "(F8.0)", d), rt::IOSTAT_CONVERSION);
    EXPECT_EQ(rt::read_text("    1E  ", "(F8.0)", d), rt::IOSTAT_CONVERSION);
    EXPECT_EQ(rt::read_text("     abc", "(F8.0)", d), rt::IOSTAT_CONVERSION);
    EXPECT_EQ(rt::read_text("     1.0", "(I8)", d), rt::IOSTAT_ITEM_TYPE);
    EXPECT_EQ(rt::read_text("     1.0", "('x',F8.0)", d), rt::IOSTAT_FORMAT);
    EXPECT_EQ(rt::read_text("1", "(A1,/,A1)", a), rt::IOSTAT_ITEM_TYPE);
    std::string s;
    EXPECT_EQ(rt::read_text("1", "(A1,/,A1)", s, s), rt::IOSTAT_END);
}

// A list with a limit on its reals refuses what no store should hold, naming the field; the
// same texts read into a list without a limit keep their old meaning.
TEST(FormattedRead, RealLimitRefusesNonFiniteAndHugeValues) {
    const double limit = std::numeric_limits<float>::max();
    struct Case {
        const char* field;
        bool accepted;
        const char* reason;
    };
    const Case cases[] = {{"     NaN", false, "not a number"},
                          {"    -Inf", false, "an infinite value"},
                          {"Infinity", false, "an infinite value"},
                          {"    1e39", false, "beyond the largest value accepted, 3.4028235E+38"},
                          {"1.0D+300", false, "beyond the largest value accepted"},
                          {"  -3e+38", true, ""},
                          {"  3.4E38", true, ""},
                          {"   1e-50", true, ""},
                          {"  -120.5", true, ""},
                          {"        ", true, ""}};
    for (const Case& c : cases) {
        for (bool single : {false, true}) {
            float f = 7;
            double d = 7;
            rt::IoList list;
            if (single)
                list.add(f);
            else
                list.add(d);
            list.real_limit = limit;
            const std::string text = std::string("  header\n") + "   12345" + c.field;
            const int st = rt::read_formatted_text(text, "(/,8X,F8.0)", list);
            SCOPED_TRACE(std::string(c.field) + (single ? " (4-byte)" : " (8-byte)"));
            if (c.accepted) {
                EXPECT_EQ(st, 0) << rt::last_error();
                continue;
            }
            EXPECT_EQ(st, rt::IOSTAT_RANGE);
            EXPECT_EQ(single ? double(f) : d, 7.0) << "a refused value is not stored";
            const rt::ReadFault& fault = rt::last_read_fault();
            EXPECT_EQ(fault.record, 2);
            EXPECT_EQ(fault.first_column, 9);
            EXPECT_EQ(fault.last_column, 16);
            EXPECT_EQ(fault.text, c.field);
            EXPECT_NE(fault.reason.find(c.reason), std::string::npos) << fault.reason;
            EXPECT_NE(rt::last_error().find("columns 9-16"), std::string::npos);
        }
    }
    // Without a limit the texts read as before: NaN and infinities are values, a number too
    // large for a 4-byte real cannot be converted.
    double d = 0;
    EXPECT_EQ(rt::read_text("     NaN", "(F8.0)", d), 0);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(rt::read_text("    1e39", "(F8.0)", d), 0);
    float f = 0;
    EXPECT_EQ(rt::read_text("    1e39", "(F8.0)", f), rt::IOSTAT_CONVERSION);
    // List-directed reads name the item.
    rt::IoList list;
    double a = 0, b = 0;
    list.add(a);
    list.add(b);
    list.real_limit = limit;
    EXPECT_EQ(rt::read_list_directed_text("1.5, inf", list), rt::IOSTAT_RANGE);
    EXPECT_EQ(rt::last_read_fault().item, 2);
    EXPECT_EQ(rt::last_read_fault().first_column, 0);
    EXPECT_EQ(a, 1.5);
}

// Conversions never trap: with the traps on, a text that overflows a 4-byte real is a
// conversion failure and a huge value is written as asterisks; the traps and the exception
// flags are as they were afterwards.
TEST(FormattedRead, ConversionsRunWithTheTrapsMasked) {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    float f = 0;
    const int read_status = rt::read_text("    1e39", "(F8.0)", f);
    double d = 0;
    const int nan_status = rt::read_text("     NaN", "(F8.0)", d);
    const std::string written = rt::format("(F8.2,F8.2)", 1e300, std::nan(""));
    const int traps = fegetexcept();
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(read_status, rt::IOSTAT_CONVERSION);
    EXPECT_EQ(nan_status, 0);
    EXPECT_EQ(written, "********     NaN");
    EXPECT_EQ(traps, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    EXPECT_EQ(flags, 0);
}

TEST(FormattedRead, Logicals) {
    struct Case {
        const char* field;
        bool expected;
    };
    const Case cases[] = {{"       T", true},  {"       t", true},  {"  .TRUE.", true},
                          {"T       ", true},  {"       F", false}, {"  .false", false},
                          {"        ", false}, {"", false}};
    for (const auto& c : cases) {
        L4 l = L4::from_word(7);
        bool b = !c.expected;
        ASSERT_EQ(rt::read_text(c.field, "(L8)", l), 0) << c.field;
        ASSERT_EQ(rt::read_text(c.field, "(L8)", b), 0) << c.field;
        EXPECT_EQ(bool(l), c.expected) << c.field;
        EXPECT_EQ(l.word, c.expected ? -1 : 0) << c.field;
        EXPECT_EQ(b, c.expected) << c.field;
    }
    L4 l;
    EXPECT_EQ(rt::read_text("     yes", "(L8)", l), rt::IOSTAT_CONVERSION);
}

TEST(FormattedRead, TextsKeepTheirBlanks) {
    Text<16> river;
    Text<8> station;
    ASSERT_EQ(rt::read_text("  River name    RS 1.5  ", "(A16,A8)", river, station), 0);
    EXPECT_EQ(river.view(), "  River name    ");
    EXPECT_EQ(station.view(), "RS 1.5  ");

    Text<8> narrow;
    Text<4> wide_field;
    ASSERT_EQ(rt::read_text("abcdefghij", "(A4,T1,A10)", narrow, wide_field), 0);
    EXPECT_EQ(narrow.view(), "abcd    ") << "a narrower field is padded with blanks";
    EXPECT_EQ(wide_field.view(), "ghij") << "a wider field gives its rightmost characters";

    Text<64> title;
    ASSERT_EQ(rt::read_text("Version 4.0 Beta", "(A64)", title), 0);
    EXPECT_EQ(title.view(), std::string("Version 4.0 Beta") + std::string(48, ' '));

    std::string rest, field;
    ASSERT_EQ(rt::read_text("ab cd  ", "(A2,A)", field, rest), 0);
    EXPECT_EQ(field, "ab");
    EXPECT_EQ(rest, " cd  ") << "A without a width takes the rest of the record";
    ASSERT_EQ(rt::read_text("ab", "(A5)", field), 0);
    EXPECT_EQ(field, "ab   ");

    char buf[5];
    ASSERT_EQ(rt::read_text("xy", "(A)", rt::chars(buf, 5)), 0);
    EXPECT_EQ(std::string(buf, 5), "xy   ");
}

TEST(FormattedRead, ReadsIntoOneBasedArrays) {
    rt::Vec1<double> v(12, -1.0);
    ASSERT_EQ(rt::read_text("       1       2\n       3", "(2F8.0)", rt::items(v, 2, 4)), 0);
    EXPECT_EQ(v(1), -1.0);
    EXPECT_EQ(v(2), 1.0);
    EXPECT_EQ(v(4), 3.0);
    EXPECT_EQ(v(5), -1.0);
}

// Formats are found again by the address of their text: formats made one after another in
// one buffer (same address, often the same length) must each be read as written, whichever
// of their bytes differs from the one before.
TEST(FormattedRead, FormatsMadeInOneBufferAreEachTheirOwn) {
    const struct {
        const char* format;
        std::int32_t value; // read from "12345678"
    } cases[] = {
        {"(I1)", 1},     {"(I2)", 12},       {"(I8)", 12345678}, {"(I3)", 123},
        {"(1X,I2)", 23}, {"(2X,I2)", 34},    {"(2X,I3)", 345},   {"(T4,I3)", 456},
        {"(T4,I2)", 45}, {"(1X,1X,I2)", 34}, {"(1X,2X,I2)", 45}, {"(1X,2X,I3)", 456},
        {"(I2)", 12},    {"(3X,I5)", 45678}, {"(3X,I4)", 4567},  {"(I1)", 1},
    };
    std::string buffer;
    buffer.reserve(64);
    const char* address = buffer.data();
    for (const auto& c : cases) {
        buffer.assign(c.format);
        ASSERT_EQ(buffer.data(), address);
        std::int32_t v = -1;
        ASSERT_EQ(rt::read_text("12345678", buffer, v), 0) << c.format;
        EXPECT_EQ(v, c.value) << c.format;
    }
}

TEST(FormattedRead, EndOfText) {
    std::int32_t a = 5;
    EXPECT_EQ(rt::read_text("       1", "(I8,/,I8)", a, a), rt::IOSTAT_END);
    EXPECT_EQ(rt::read_text("", "(I8)", a), 0) << "an empty text is one blank record";
    EXPECT_EQ(a, 0);
    EXPECT_EQ(rt::read_text("1\n", "(I1,/,I1)", a, a), rt::IOSTAT_END)
        << "a final line end does not begin a record";
}

TEST(ListDirectedRead, ValuesSeparatorsAndRepeats) {
    int a[4] = {-1, -1, -1, -1};
    ASSERT_EQ(rt::read_list_text("1 2\n3,4", rt::items(a, 4)), 0);
    EXPECT_EQ(a[0] + a[1] * 10 + a[2] * 100 + a[3] * 1000, 4321);

    int b[4] = {-1, -1, -1, -1};
    ASSERT_EQ(rt::read_list_text("3*7, 8", rt::items(b, 4)), 0);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{7, 7, 7, 8}));

    int c[3] = {-1, -1, -1};
    ASSERT_EQ(rt::read_list_text("1,,3", rt::items(c, 3)), 0);
    EXPECT_EQ(std::vector<int>(c, c + 3), (std::vector<int>{1, -1, 3})) << "null value";

    int d[3] = {-1, -1, -1};
    ASSERT_EQ(rt::read_list_text(" 1 2 / 3", rt::items(d, 3)), 0);
    EXPECT_EQ(std::vector<int>(d, d + 3), (std::vector<int>{1, 2, -1})) << "slash ends the list";

    int e[3] = {-1, -1, -1};
    ASSERT_EQ(rt::read_list_text("2*, 5", rt::items(e, 3)), 0);
    EXPECT_EQ(std::vector<int>(e, e + 3), (std::vector<int>{-1, -1, 5}));

    int f[2] = {-1, -1};
    ASSERT_EQ(rt::read_list_text("1\n\n ,2", rt::items(f, 2)), 0);
    EXPECT_EQ(std::vector<int>(f, f + 2), (std::vector<int>{1, 2}))
        << "a comma after a value across a line end is its separator, not a null";

    int g[2] = {-1, -1};
    ASSERT_EQ(rt::read_list_text(",5", rt::items(g, 2)), 0);
    EXPECT_EQ(std::vector<int>(g, g + 2), (std::vector<int>{-1, 5}));
}

TEST(ListDirectedRead, TypesOfValues) {
    double x = 0, y = 0, z = 0;
    float w = 0;
    ASSERT_EQ(rt::read_list_text("1.5 2 -2.5D1 1e3", x, y, z, w), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(z, -25.0);
    EXPECT_EQ(w, 1000.0f);

    bool p = false, q = true, r = false;
    L4 s;
    ASSERT_EQ(rt::read_list_text("T .false. .t, F", p, q, r, s), 0);
    EXPECT_TRUE(p);
    EXPECT_FALSE(q);
    EXPECT_TRUE(r);
    EXPECT_FALSE(bool(s));

    std::string t1, t2, t3;
    Text<8> t4;
    ASSERT_EQ(rt::read_list_text("'it''s' \"ab c\"\nxyz 2*'q'", t1, t2, t3, t4), 0);
    EXPECT_EQ(t1, "it's");
    EXPECT_EQ(t2, "ab c");
    EXPECT_EQ(t3, "xyz");
    EXPECT_EQ(t4.view(), "q       ");

    std::int32_t handle = 0;
    ASSERT_EQ(rt::read_list_text("  123456  ", handle), 0);
    EXPECT_EQ(handle, 123456);
}

TEST(ListDirectedRead, Failures) {
    std::int32_t i = 0;
    EXPECT_EQ(rt::read_list_text("12abc", i), rt::IOSTAT_CONVERSION);
    EXPECT_NE(rt::last_error().find("'12abc'"), std::string::npos) << rt::last_error();
    EXPECT_NE(rt::last_error().find("item 1"), std::string::npos) << rt::last_error();
    EXPECT_EQ(rt::read_list_text("1.5", i), rt::IOSTAT_CONVERSION);
    EXPECT_EQ(rt::read_list_text("3000000000", i), rt::IOSTAT_CONVERSION);
    EXPECT_EQ(rt::read_list_text("'5'", i), rt::IOSTAT_CONVERSION);
    EXPECT_EQ(rt::read_list_text("        ", i), rt::IOSTAT_END);
    EXPECT_EQ(rt::read_list_text("1 2", i, i, i), rt::IOSTAT_END);
    double d;
    EXPECT_EQ(rt::read_list_text("1.5x", d), rt::IOSTAT_CONVERSION);
}

TEST(ListDirectedWrite, Layout) {
    EXPECT_EQ(rt::list_text(12345), " 12345");
    EXPECT_EQ(rt::list_text(-7, 8), " -7 8");
    EXPECT_EQ(rt::list_text(0.25), " 0.25");
    EXPECT_EQ(rt::list_text(0.1f), " 0.1");
    EXPECT_EQ(rt::list_text(150.0), " 150.0");
    EXPECT_EQ(rt::list_text(1.0e20), " 1.0E+20");
    EXPECT_EQ(rt::list_text(-2.5e-7f), " -2.5E-07");
    EXPECT_EQ(rt::list_text(std::nan("")), " NaN");
    EXPECT_EQ(rt::list_text(true, L4(false)), " T F");
    EXPECT_EQ(rt::list_text("Unit", 5, "closed"), " Unit 5 closed");
    EXPECT_EQ(rt::list_text("ZBDUMP:  Illegal Arguments", 9), " ZBDUMP:  Illegal Arguments 9");
    EXPECT_EQ(rt::list_text("ab", "cd"), " abcd") << "texts follow each other";
    EXPECT_EQ(rt::list_text(), "");
}

// Real output read back gives the value written: shortest list-directed texts for both widths,
// and E with enough digits.
TEST(RealText, RoundTripsOverRandomValues) {
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-300, 300);
    for (int k = 0; k < 3000; ++k) {
        const double x = mant(gen) * std::pow(10.0, expo(gen));
        double back = 0;
        ASSERT_EQ(rt::read_list_text(rt::list_text(x), back), 0) << rt::list_text(x);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x))
            << rt::list_text(x);
        const std::string e = rt::format("(E26.17E3)", x);
        ASSERT_EQ(rt::read_text(e, "(E26.0)", back), 0) << e;
        EXPECT_EQ(back, x) << e;
        EXPECT_EQ(std::strtod(e.c_str(), nullptr), x) << e;

        const float f = float(mant(gen) * std::pow(10.0, expo(gen) % 38));
        float fb = 0;
        ASSERT_EQ(rt::read_list_text(rt::list_text(f), fb), 0) << rt::list_text(f);
        EXPECT_EQ(fb, f) << rt::list_text(f);
        const std::string es = rt::format("(ES16.8)", f);
        ASSERT_EQ(rt::read_text(es, "(F16.0)", fb), 0) << es;
        EXPECT_EQ(fb, f) << es;
    }
}

// Fixed output against an independent decimal check: the F text of a value is within half a
// unit of its last place, and its digits read back through the F reader.
TEST(RealText, FixedOutputRoundsToNearest) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> dist(-99999.0, 99999.0);
    for (int k = 0; k < 2000; ++k) {
        const double x = dist(gen);
        const std::string s = rt::format("(F12.3)", x);
        ASSERT_EQ(s.size(), 12u);
        const double shown = std::strtod(s.c_str(), nullptr);
        EXPECT_LE(std::fabs(shown - x), 0.0005 + 1e-9) << s;
        EXPECT_EQ(s[s.size() - 4], '.') << s;
        double back = 0;
        ASSERT_EQ(rt::read_text(s, "(F12.3)", back), 0);
        EXPECT_EQ(back, shown);
    }
}

} // namespace
