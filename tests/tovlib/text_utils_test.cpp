/*
 * Checks the library's pathname and text helpers against literal results, mostly at their edges:
 * empty, blank, overlong and unterminated input. Pathnames are built by form(), which hands a
 * prefilled buffer to FORM_PATHNAME, and the random round trip feeds its result back through
 * PATHNAME_PARTS. Positions in the expected values count from 1, and the searches answer 0 when
 * nothing is found. Many calls answer through reference arguments, so some of these are preset to
 * values such as 9 or -9 that expose a call which leaves them alone. The tests share no state.
 */
#include "tov_test_helpers.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/text_utils.hpp"
#include "tovlib/tov_messages.hpp"

#include <random>
#include <string>
#include <vector>

namespace {

// The x filling gives the TRIMMED_LENGTH check its force: an x left behind the pathname would make
// the trimmed length exceed n, so the rest of the buffer has to come back blank. p must hold six
// parts, since they are indexed without a check.
std::string form(std::vector<std::string> p, int size = 400) {
    std::string path(static_cast<std::size_t>(size), 'x');
    int n = -1;
    FORM_PATHNAME(p[0], p[1], p[2], p[3], p[4], p[5], path, n);
    EXPECT_EQ(TRIMMED_LENGTH(path), n);
    return path.substr(0, static_cast<std::size_t>(n));
}

} // namespace

TEST(Pathname, FormsAndCuts) {
    EXPECT_EQ(form({"RIVER 1", "STA 10.5", "FLOW", "01JAN2006", "1HOUR", "PLAN A"}),
              "/RIVER 1/STA 10.5/FLOW/01JAN2006/1HOUR/PLAN A/");
    EXPECT_EQ(form({"", "", "", "", "", ""}), "///////");
    // A slash inside a part would read as a separator, so it comes out as a question mark, and so
    // does the tab. Outer blanks go, inner ones stay.
    EXPECT_EQ(form({"/ABC/", "A\tB", "  lead and trail  ", "", "", ""}),
              "/?ABC?/A?B/lead and trail////");
    // All seven slashes survive the cut: 20 characters less 7 leave 13 for the parts, ten for A to
    // J and three for KLM.
    EXPECT_EQ(form({"ABCDEFGHIJ", "KLMNOPQRST", "C", "D", "E", "F"}, 20), "/ABCDEFGHIJ/KLM/////");
    const std::string p64(64, 'P');
    const std::string full = form({p64, p64, p64, p64, p64, p64});
    // Six parts of 64 and seven slashes: 6 * 64 + 7 = 391, within the default size of 400.
    EXPECT_EQ(full.size(), 391u);
    // Only the first 64 characters of a part count, even when the text runs on.
    EXPECT_EQ(form({p64 + "EXTRA", "", "", "", "", ""}), "/" + p64 + "//////");
}

TEST(Pathname, SplitsAndRebuildsRandomParts) {
    // The fixed seed repeats the same parts on each run. The alphabet has no slash or control
    // character and a part has at most 19 characters, so outer blanks are all that the round trip
    // may lose.
    std::mt19937 rng(11);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_";
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<std::string> parts(6);
        for (auto& p : parts) {
            const int n = static_cast<int>(rng() % 20);
            for (int i = 0; i < n; ++i) p += alphabet[rng() % alphabet.size()];
        }
        const std::string path = form(parts);
        Text<64> a, b, c, d, e, f;
        int la, lb, lc, ld, le, lf, status = -9;
        PATHNAME_PARTS(a, la, b, lb, c, lc, d, ld, e, le, f, lf, path,
                       static_cast<int>(path.size()), status);
        ASSERT_EQ(status, 0) << path;
        const Text<64>* got[6] = {&a, &b, &c, &d, &e, &f};
        const int lens[6] = {la, lb, lc, ld, le, lf};
        for (int k = 0; k < 6; ++k) {
            // Rebuilt parts are the given ones without leading and trailing blanks.
            std::string want = parts[static_cast<std::size_t>(k)];
            // An empty or all-blank part gives npos, and then the whole text is erased.
            want.erase(0, want.find_first_not_of(' ') == std::string::npos
                              ? want.size()
                              : want.find_first_not_of(' '));
            while (!want.empty() && want.back() == ' ') want.pop_back();
            EXPECT_EQ(std::string(got[k]->trimmed()), want) << path;
            EXPECT_EQ(lens[k], static_cast<int>(want.size())) << path;
        }
    }
}

TEST(Pathname, SplitStatuses) {
    Fix1<int, 6> s, e, l;
    int status = 0;
    // Six parts need seven slashes; here the one that would close F is absent.
    SPLIT_PATHNAME("/A/B/C/D/E/F", s, e, l, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(l(5), 1) << "parts found before the failure keep their lengths";
    EXPECT_EQ(l(6), 0);
    SPLIT_PATHNAME("/A/B/C/D/E/", s, e, l, status);
    EXPECT_EQ(status, -1);
    // Text before the first slash is skipped. X and the slash take positions 1 and 2, so AA runs
    // from 3 to 4.
    SPLIT_PATHNAME("X/AA/B/C/D/E/F/", s, e, l, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(s(1) == 3 && e(1) == 4 && l(1) == 2);
    SPLIT_PATHNAME("/A/B/C/D/E/F/G/", s, e, l, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(l(6), 1);
    // For an empty part both start and end are the position of its closing slash, here 4. Only the
    // length tells it from a part of one character.
    SPLIT_PATHNAME("/A//C/D/E/F/", s, e, l, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(l(2) == 0 && s(2) == 4 && e(2) == 4);
    SPLIT_PATHNAME("no slash", s, e, l, status);
    EXPECT_EQ(status, -1);

    Text<8> a, b, c, d, ee, f;
    int la, lb, lc, ld, le, lf;
    status = 0;
    PATHNAME_PARTS(a, la, b, lb, c, lc, d, ld, ee, le, f, lf, "/A/B/C/D/E/F/", 9, status);
    EXPECT_EQ(status, -1) << "only the first 9 characters are read";
    // A count beyond the text's 24 characters is accepted. Status is still -1 from the call above,
    // so the 0 must come from this one.
    PATHNAME_PARTS(a, la, b, lb, c, lc, d, ld, ee, le, f, lf, "/A/B/C/D/E/LONGPARTNAME/", 100,
                   status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f, "LONGPART");
    EXPECT_EQ(lf, 12) << "the length as found, beyond the caller's text";
    status = 0;
    PATHNAME_PARTS(a, la, b, lb, c, lc, d, ld, ee, le, f, lf, "      ", 6, status);
    EXPECT_EQ(status, -1) << "a blank pathname is no pathname";
    EXPECT_TRUE(a.blank() && la == 0 && lf == 0);
}

TEST(TextUtils, TrimsAndScans) {
    // The two functions differ on blanks and on NUL: LAST_NONBLANK gives 1 even for empty text and
    // passes over trailing NULs, while TRIMMED_LENGTH can give 0 and counts them.
    EXPECT_EQ(LAST_NONBLANK("    "), 1);
    EXPECT_EQ(LAST_NONBLANK(""), 1);
    EXPECT_EQ(TRIMMED_LENGTH("    "), 0);
    const std::string with_nul = std::string("AB") + '\0' + '\0';
    EXPECT_EQ(LAST_NONBLANK(with_nul), 2);
    EXPECT_EQ(TRIMMED_LENGTH(with_nul), 4);
    EXPECT_EQ(SCAN_BACK_NOT_IN_SET("AB", "ABC"), 0);
    // The 3 fits a comparison of the whole second text at each position, not of single characters:
    // going back, AB at 4 matches and BA at 3 is the first pair that differs.
    EXPECT_EQ(SCAN_BACK_NOT_IN_SET("xABAB", "AB"), 3);
    EXPECT_EQ(SCAN_BACK_NOT_IN_SET("AAAA", "AA"), 0);
    EXPECT_EQ(SCAN_FORWARD_NOT_IN_SET("  X ", " "), 3);
    EXPECT_EQ(SCAN_FORWARD_NOT_IN_SET("", " "), 0);
    int first = 9, last = 9;
    NONBLANK_BOUNDS("  ab c  ", first, last);
    EXPECT_TRUE(first == 3 && last == 6);
    NONBLANK_BOUNDS("   ", first, last);
    EXPECT_TRUE(first == 0 && last == 0);
    EXPECT_EQ(FIND_SUBSTRING_BACK("ABAB", "AB"), 3);
    EXPECT_EQ(FIND_SUBSTRING_BACK("AB", "ABC"), 0);
    int where = 0;
    EXPECT_EQ(FIND_SUBSTRING("12/34-56", 1, 8, "/-", 1, 2, where), 3);
    EXPECT_EQ(where, 1);
    EXPECT_EQ(FIND_SUBSTRING("12/34-56", 4, 5, "/-", 1, 2, where), 6);
    EXPECT_EQ(where, 2);
    // The negative count searches from position 8 towards 1. The arguments 2, 1 pick one character
    // from position 2 of the set, the slash, and the last result still counts from the start of
    // the set, hence 2.
    EXPECT_EQ(FIND_SUBSTRING("12/34/56", 8, -8, "x/", 2, 1, where), 6) << "backward";
    EXPECT_EQ(where, 2);
    EXPECT_EQ(FIND_SUBSTRING("123456", 1, 6, "/-", 1, 2, where), 0);
    EXPECT_EQ(where, 0);
    EXPECT_EQ(FIND_CHAR_NOT_IN_SET("12A45", 1, 5, "0123456789", 1, 10), 3);
    EXPECT_EQ(FIND_CHAR_NOT_IN_SET("MAR2006", 7, -7, "0123456789", 1, 10), 3);
    EXPECT_EQ(FIND_CHAR_NOT_IN_SET("2006", 4, -4, "0123456789", 1, 10), 0);
    EXPECT_EQ(FIND_CHAR_NOT_IN_SET("2006", 4, 0, "0123456789", 1, 10), 0);
}

TEST(TextUtils, ChangesTexts) {
    Text<5> five("?????");
    int n = 0;
    // The copy stops when the target is full, so 06 is dropped.
    COPY_NONBLANK("15 MAR 06", five, n);
    EXPECT_EQ(five, "15MAR");
    EXPECT_EQ(n, 5);
    Text<8> eight("abcdefgh");
    // Only the characters copied are written; the old text from position 3 on stays.
    COPY_NONBLANK(" 1 2 ", eight, n);
    EXPECT_EQ(eight, "12cdefgh");
    EXPECT_EQ(n, 2);
    // The brace follows z directly in ASCII, so it catches a range test that goes one too far.
    Text<6> u("aZz{1b");
    UPPER_CASE(u);
    EXPECT_EQ(u, "AZZ{1B");
    Text<4> stars;
    FILL_CHARACTERS(stars, "*x");
    EXPECT_EQ(stars, "****");
    // Leading blanks go and a run shrinks to one blank, except after a period, where two remain.
    // view() is compared to check the padding as well.
    Text<12> s("  A  B.   C");
    SQUEEZE_BLANKS(s);
    EXPECT_EQ(s.view(), "A B.  C     ");
    Text<5> word("WORD ");
    SQUEEZE_BLANKS(word);
    EXPECT_EQ(word, "WORD");
    Text<7> r(" 1 2 3 ");
    REMOVE_BLANKS(r);
    EXPECT_EQ(r.view(), "123    ");
    Text<6> lj("  ab c");
    LEFT_JUSTIFY(lj);
    EXPECT_EQ(lj.view(), "ab c  ");
    Text<3> blank3;
    LEFT_JUSTIFY(blank3);
    EXPECT_EQ(blank3.view(), "   ");
    std::int32_t copy = 0;
    COPY_WORD(-123456, copy);
    EXPECT_EQ(copy, -123456);
}

TEST(TextUtils, FieldsAndIntegers) {
    // A blank after a comma belongs to that comma, but one before it ends a field by itself, so "A
    // , B" has an empty field in the middle. The last case has four words and stops at the limit
    // of 3 passed below.
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {{"A,B", {"A", "B"}},
                 {"A, B", {"A", "B"}},
                 {"A , B", {"A", "", "B"}},
                 {"A,,B", {"A", "", "B"}},
                 {",A", {"", "A"}},
                 {"  one  two ", {"one", "two"}},
                 {"", {}},
                 {"a b c d", {"a", "b", "c"}}};
    for (const Case& c : cases) {
        Vec1<int> starts, ends, lengths;
        int count = -1;
        SPLIT_FIELDS(c.text, 3, count, starts, ends, lengths);
        ASSERT_EQ(count, static_cast<int>(c.fields.size())) << c.text;
        for (int i = 1; i <= count; ++i) {
            const std::string got = std::string(c.text).substr(
                static_cast<std::size_t>(starts(i) - 1), static_cast<std::size_t>(lengths(i)));
            EXPECT_EQ(got, c.fields[static_cast<std::size_t>(i - 1)]) << c.text;
            if (lengths(i) == 0) {
                EXPECT_EQ(ends(i), starts(i));
            }
        }
    }
    struct {
        const char* text;
        int value, status;
    } ints[] = {{" 12 ", 12, 0},  {"+7", 7, 0},     {"12 34", 12, 0}, {"1x", -1, -1},
                {"    ", -1, -1}, {"-45,", -45, 0}, {"-", -1, -1},    {"99999999999", -1, -1}};
    // A blank or comma ends the number, another character spoils it. As -1 is also the value
    // returned on failure, the status has to be checked too.
    for (auto c : ints) {
        int status = 9;
        const std::string t = c.text;
        EXPECT_EQ(TEXT_TO_INTEGER(t, 1, static_cast<int>(t.size()), status), c.value) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
    int status = 0;
    EXPECT_EQ(TEXT_TO_INTEGER(std::string(51, '1'), 1, 51, status), -1);
    EXPECT_EQ(status, -1);
    // Positions start at 1, so 0 is refused. The next call shows that the third argument is a
    // count: two characters from position 4.
    EXPECT_EQ(TEXT_TO_INTEGER("123", 0, 2, status), -1);
    EXPECT_EQ(TEXT_TO_INTEGER("abc12", 4, 2, status), 12);
}

TEST(TextUtils, WrappedLines) {
    using V = std::vector<std::string>;
    // The blank at a break stays on the line it ends: "one two " has 8 characters, and adding
    // "three" would pass 10.
    EXPECT_EQ(WRAPPED_LINES("one two three four", 10), (V{"one two ", "three four"}));
    EXPECT_EQ(WRAPPED_LINES("     ", 10), V{});
    EXPECT_EQ(WRAPPED_LINES("short", 10), V{"short"});
    // A word longer than the width is broken at the width, nothing is lost.
    EXPECT_EQ(WRAPPED_LINES("abcdefghijklmnopqrstuvwxy z", 10),
              (V{"abcdefghij", "klmnopqrst", "uvwxy z"}));
    // The long word starts a new line before it is cut: its 14 letters give 5, 5 and 4.
    EXPECT_EQ(WRAPPED_LINES("ab cdefghijklmnop", 5), (V{"ab ", "cdefg", "hijkl", "mnop"}));
    const V lines =
        WRAPPED_LINES("the quick brown fox jumps over the lazy dog again and again", 12);
    std::string joined;
    for (const auto& l : lines) {
        // A line may end with the blank it was broken at.
        EXPECT_LE(TRIMMED_LENGTH(l), 12);
        joined += l;
    }
    EXPECT_EQ(joined, "the quick brown fox jumps over the lazy dog again and again");
}
