/*
 * Checks how the library hashes pathnames and where a record, its entry and its information block
 * land in a TOV file. The layout tests write through the library, then read the raw words back
 * with TovReader, a separate reader with a hash of its own. It reads the file on disk, so the file
 * is closed, or its buffers dumped, before it looks. Word addresses start at 1 and slots hold 127
 * words, so slot 3 begins at 2 * 127 + 1 = 255. Settings made with ZSET and in TOVLIB::S belong to
 * no file table, so their order relative to opens and writes matters.
 */
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using testing::HasSubstr;
using tovtest::Entry;
using tovtest::InfoBlock;
using tovtest::TovReader;

namespace {

// Only one stderr capture can run at a time, and open, close and write each start and end their
// own. A test must not call them while it is capturing; check captures nothing.
class Catalog : public tovtest::ScratchDir {
protected:
    // ZSET takes no file table, so a level raised in one test could carry on into the next; it is
    // put back to 1 after the base class has done its set-up.
    void SetUp() override {
        ScratchDir::SetUp();
        ZSET("MLEV", "", 1);
    }
    // The status starts at 99 so that a call leaving it alone cannot pass for success. ASSERT_EQ
    // returns from the function it stands in, so this helper has to be void.
    void open(Ifltab& t, const std::string& name) {
        int status = 99;
        testing::internal::CaptureStderr();
        ZOPEN(t, path(name), status);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0);
    }
    void close(Ifltab& t) {
        testing::internal::CaptureStderr();
        ZCLOSE(t);
        testing::internal::GetCapturedStderr();
    }
    // Writes a record; returns the status.
    int write(Ifltab& t, std::string p, const std::vector<std::int32_t>& data,
              std::vector<std::int32_t> uhead = {}, int iplan = 0, int type = 200,
              std::vector<std::int32_t> ihead = {}, bool* found = nullptr,
              std::string* messages = nullptr) {
        // The pathname is a copy because ZWRITX corrects it in place; a test that wants to see the
        // corrected text calls ZWRITX itself. Vector sizes are passed as the lengths, so an empty
        // header has length 0, and the negative length that keeps a stored header cannot be given
        // through here.
        int istat = 99;
        bool f = false;
        testing::internal::CaptureStderr();
        ZWRITX(t, p, static_cast<int>(p.size()), ihead.data(), static_cast<int>(ihead.size()),
               nullptr, 0, uhead.data(), static_cast<int>(uhead.size()), data.data(),
               static_cast<int>(data.size()), type, iplan, istat, f);
        const std::string out = testing::internal::GetCapturedStderr();
        if (messages) *messages = out;
        if (found) *found = f;
        return istat;
    }
    // The outputs start as a miss with zero lengths, so a lookup that sets nothing cannot look
    // like a hit.
    bool check(Ifltab& t, std::string p, int* ndata = nullptr) {
        int nuhead = 0, nd = 0;
        bool found = false;
        ZCHECK(t, p, static_cast<int>(p.size()), nuhead, nd, found);
        if (ndata) *ndata = nd;
        return found;
    }
};

// Gives a pathname of exactly n characters: one slash, n - 7 fill characters and six slashes. For
// n = 81 that is 74 fill characters. n must be at least 7, or the cast turns a negative count into
// a huge one.
std::string long_path(char c, int n) {
    return "/" + std::string(static_cast<std::size_t>(n - 7), c) + "//////";
}

} // namespace

// Holds both the library and the reader's hash to fixed numbers, so an error shared by the two
// cannot hide. The same pathname gets another code in another table size: /FLOW/// gives 276 of
// 1024 but 13991 of 16384.
TEST(Hash, KnownValues) {
    struct {
        const char* path;
        int nhash, code;
    } cases[] = {{"/A/B/C/D/E/F/", 8, 3},   {"/A/B/C/D/E/F/", 1024, 1018}, {"abc", 8192, 1441},
                 {"abc", 16384, 15977},     {"/FLOW///", 1024, 276},       {"/STAGE///", 1024, 755},
                 {"/FLOW///", 16384, 13991}};
    for (auto c : cases) {
        int code = 0;
        const std::string p = c.path;
        ZHASH(p, static_cast<int>(p.size()), c.nhash, code);
        EXPECT_EQ(code, c.code) << c.path << " " << c.nhash;
        EXPECT_EQ(TovReader::hash(p, c.nhash), c.code) << "the test's own reference";
    }
}

// The seed fixes the sequence of mt19937, so a failure comes back on the next run with the same
// pathname. The sizes 513 and 8193 lie just past a power of two, to catch a limit that is off by
// one.
TEST(Hash, AgreesWithABitStringReferenceForEverySizeClass) {
    std::mt19937 rng(5);
    const int sizes[] = {8, 32, 128, 512, 513, 1024, 2048, 4096, 8192, 8193, 16384};
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 392);
        std::string p;
        // Gives the printable characters from 32 to 126, blank included.
        for (int i = 0; i < n; ++i) p += static_cast<char>(32 + rng() % 95);
        for (int h : sizes) {
            int code = 0;
            ZHASH(p, n, h, code);
            ASSERT_EQ(code, TovReader::hash(p, h)) << p << " " << h;
            // Codes count from 1, as they are added to 69 to find a word of the hash table; 0
            // would point in front of it.
            ASSERT_TRUE(code >= 1 && code <= h);
        }
    }
}

// Fills one hash code until its bin overflows, then adds further codes until the block of bins is
// used up, and follows the links on disk. A bin is 127 words: entries from the front, the overflow
// address in word 126, and in the last bin of a block the address of the next block in word 127.
TEST_F(Catalog, ChainsOverflowBinsAndBinBlocks) {
    // Has to come before the open that creates the file, since the sizes are laid down there.
    ZSET("SIZE", "TINY", 0); // 8 hash codes, 4 bins a block
    Ifltab t;
    open(t, "chain");
    // Three pathnames of 140 characters (35 words, entries of 46 words) with one hash code:
    // two fit a bin, the third goes to an overflow bin.
    std::vector<std::string> same;
    int code = 0;
    // Searches for pathnames with colliding codes instead of fixing them: the first one sets the
    // code, and later ones are kept if they match it. About one in eight does with 8 codes.
    for (char c = 'A'; same.size() < 3; ++c) {
        for (int k = 0; k < 26 && same.size() < 3; ++k) {
            std::string p = long_path(c, 140);
            p[5] = static_cast<char>('A' + k);
            const int h = TovReader::hash(p, 8);
            if (same.empty()) code = h;
            if (h == code) same.push_back(p);
        }
    }
    // Storing 1, 2 and 3 as data lets the later reads tell which record an entry leads to.
    for (std::size_t i = 0; i < same.size(); ++i)
        ASSERT_EQ(write(t, same[i], {static_cast<int>(i) + 1}), 0);
    close(t);

    TovReader r(path("chain.tov"));
    EXPECT_EQ(r.perm(20), 255) << "hash table 70-77, lock slot 2, bins from slot 3";
    // Codes 1 to 8 own words 70 to 77, and the word holds the address of the code's first bin.
    const int first = r.word(69 + code);
    EXPECT_EQ(first, 255);
    EXPECT_EQ(r.word(first), 11) << "a pathname above 80 characters is a long one";
    EXPECT_EQ(r.word(first + 1), 140);
    EXPECT_EQ(r.word(first + 46), 11) << "second entry at word 47";
    EXPECT_EQ(r.word(first + 92), -1) << "continuation marker at word 93";
    // Two entries take 92 words and a third would end at word 138, past the bin. The next free bin
    // of the block, one slot on, takes it.
    const int overflow = r.word(first + 125);
    EXPECT_EQ(overflow, 255 + 127);
    EXPECT_EQ(r.word(overflow + 1), 140);
    // A zero status word after the third entry shows that it is alone in the overflow bin.
    EXPECT_EQ(r.word(overflow + 46), 0);
    EXPECT_EQ(r.perm(2), 3);
    EXPECT_EQ(r.perm(38), 2) << "bins in use";
    EXPECT_EQ(r.perm(39), 1) << "hash codes in use";
    EXPECT_EQ(r.perm(40), 1) << "overflow bins";
    EXPECT_EQ(r.perm(41), 2) << "longest chain met";
    EXPECT_EQ(r.perm(42), code);
    for (std::size_t i = 0; i < same.size(); ++i) {
        Entry e;
        ASSERT_TRUE(r.find(same[i], e));
        // The tag is padded to 8 characters: T, the number and blanks, so "T1" is followed by six.
        EXPECT_EQ(e.tag,
                  "T" + std::to_string(i + 1) + std::string(7 - std::to_string(i + 1).size(), ' '));
        EXPECT_EQ(e.hash, code);
        EXPECT_EQ(r.word(r.info(e.info).data_address), static_cast<int>(i) + 1);
    }
    EXPECT_EQ(r.perm(3), 3) << "tag counter";

    // Bins for three more codes use up the first block of four; the next starts a new block
    // on a slot boundary, linked from the block's last bin.
    open(t, "chain");
    // The set starts with the code already used, so an insert succeeds only for a code that has no
    // bin yet, and the four pathnames found need four new bins.
    std::set<int> codes{code};
    std::vector<std::string> others;
    for (int k = 0; others.size() < 4; ++k) {
        const std::string p = "/X/" + std::to_string(k) + "/C/D/E/F/";
        if (codes.insert(TovReader::hash(p, 8)).second) others.push_back(p);
    }
    for (const auto& p : others) ASSERT_EQ(write(t, p, {7}), 0);
    for (const auto& p : others) EXPECT_TRUE(check(t, p));
    close(t);
    TovReader r2(path("chain.tov"));
    // The fourth bin of the first block, at 255 + 381 = 636; its word 127, at offset 126, carries
    // the link.
    const int last_of_block = 255 + 3 * 127;
    const int block = r2.word(last_of_block + 126);
    EXPECT_GT(block, last_of_block);
    EXPECT_EQ((block - 1) % 127, 0) << "a block starts a slot";
    // Bins 509 and 636 ended the first block; the third and fourth code start the second.
    EXPECT_EQ(r2.word(69 + TovReader::hash(others[1], 8)), 255 + 3 * 127);
    // The chain took bins 255 and 382, and others[0] and others[1] took 509 and 636, so others[2]
    // is the first to need the new block.
    EXPECT_EQ(r2.word(69 + TovReader::hash(others[2], 8)), block);
    EXPECT_EQ(r2.word(69 + TovReader::hash(others[3], 8)), block + 127);
    EXPECT_EQ(r2.perm(18), 2);
    // Two bins of the new block are taken, so the next free one is its third. Six are in use in
    // all: four in the old block and two in the new.
    EXPECT_EQ(r2.perm(21), block + 2 * 127);
    EXPECT_EQ(r2.perm(38), 6);
    // The third and fourth bins of the new block, words 255 to 508 counted from its start, must be
    // zero, because a zero status word is what ends the entries of a bin.
    for (int w = 1 + 2 * 127; w <= 4 * 127; ++w) ASSERT_EQ(r2.word(block + w - 1), 0);
}

// With a stable table a bin's address follows from the hash code alone, and the eight bins exist
// from the start. Only overflow needs a new block, which must be reachable from the full bin and
// from the last preallocated one.
TEST_F(Catalog, StableTableBinsAndTheirFirstOverflowBlock) {
    ZSET("TABL", "STABLE", 0);
    ZSET("SIZE", "TINY", 0);
    Ifltab t;
    open(t, "stable");
    std::vector<std::string> same;
    int code = 0;
    for (int k = 0; same.size() < 3; ++k) {
        std::string p = long_path('S', 140);
        // Two letters counted up like digits give 26 * 26 different pathnames to search for
        // collisions.
        p[3] = static_cast<char>('A' + k % 26);
        p[4] = static_cast<char>('A' + k / 26);
        const int h = TovReader::hash(p, 8);
        if (same.empty()) code = h;
        if (h == code) same.push_back(p);
    }
    for (const auto& p : same) ASSERT_EQ(write(t, p, {1, 2}), 0);
    for (const auto& p : same) EXPECT_TRUE(check(t, p));
    close(t);
    TovReader r(path("stable.tov"));
    // Code 1 has its bin at 255 and code 8 at 255 + 7 * 127 = 1144.
    const int first = 255 + (code - 1) * 127;
    EXPECT_EQ(r.word(first), 11);
    EXPECT_EQ(r.word(first + 92), -1);
    const int block = r.word(first + 125);
    EXPECT_EQ(block, r.word(255 + 7 * 127 + 126)) << "the last preallocated bin links the block";
    EXPECT_EQ((block - 1) % 127, 0);
    // The eight bins end at word 1270, so the overflow block cannot begin before 1271.
    EXPECT_GE(block, 255 + 8 * 127);
    EXPECT_EQ(r.perm(38), 2);
    EXPECT_EQ(r.perm(39), 1);
    for (const auto& p : same) {
        Entry e;
        EXPECT_TRUE(r.find(p, e));
    }
}

// Writes one record four times, with equal, then fewer, then more words, and follows the end of
// the file in perm(6) and the count of inactive words in perm(7). The file is closed before each
// look with TovReader, and the older readers' results are kept for comparison.
TEST_F(Catalog, RewritesInPlaceAndMoved) {
    Ifltab t;
    open(t, "rewrite");
    const std::string p = "/RIVER/STA 1/FLOW/01JAN2006/1HOUR/RUN/";
    // Words needed for the pathname, rounded up: 38 characters give 37 / 4 + 1 = 10.
    const int nw = (static_cast<int>(p.size()) - 1) / 4 + 1;
    ASSERT_EQ(write(t, p, std::vector<std::int32_t>(10, 1), {}, 0, 200, {4, 5}), 0);
    close(t);
    TovReader r0(path("rewrite.tov"));
    Entry e0;
    ASSERT_TRUE(r0.find(p, e0));
    const InfoBlock b0 = r0.info(e0.info);
    EXPECT_EQ(b0.version, 1);
    // The information block is 28 words plus the pathname, here 38, and the internal header
    // follows it directly.
    EXPECT_EQ(b0.ihead_address, e0.info + nw + 28);
    EXPECT_EQ(b0.data_address, b0.ihead_address + 2);
    EXPECT_EQ(b0.program, "Undefi");
    EXPECT_EQ(b0.date, "15MAR06");
    EXPECT_EQ(b0.time, "10:30:05");
    EXPECT_EQ(b0.type, 200);
    // The first free address: behind the block come 2 header words and 10 data words, so the
    // record takes 50.
    EXPECT_EQ(r0.perm(6), e0.info + nw + 28 + 12);

    // Same lengths: same place, one more write, a new date.
    plat::set_clock([] {
        // A later day than the first write's, so the date in the block shows which write set it.
        auto n = tovtest::fixed_now();
        n.day = 16;
        return n;
    });
    ZSET("PRGN", "TESTER", 0);
    open(t, "rewrite");
    ASSERT_EQ(write(t, p, std::vector<std::int32_t>(10, 2), {}, 0, 200, {4, 5}), 0);
    close(t);
    TovReader r1(path("rewrite.tov"));
    Entry e1;
    ASSERT_TRUE(r1.find(p, e1));
    const InfoBlock b1 = r1.info(e1.info);
    EXPECT_EQ(e1.info, e0.info);
    EXPECT_EQ(b1.data_address, b0.data_address);
    EXPECT_EQ(b1.version, 2);
    EXPECT_EQ(b1.date, "16MAR06");
    EXPECT_EQ(b1.program, "TESTER");
    EXPECT_EQ(r1.word(b1.data_address), 2);
    EXPECT_EQ(r1.perm(7), 0);

    // Fewer words: same place, the difference counted inactive; the logical length set for
    // this write lands in both the entry and the block.
    open(t, "rewrite");
    // Holds for one write only: the last write below sets none and gets its full data length of 20
    // as logical length.
    TOVLIB::S.logical_length = 3;
    ASSERT_EQ(write(t, p, std::vector<std::int32_t>(5, 3), {}, 0, 200, {4, 5}), 0);
    close(t);
    TovReader r2(path("rewrite.tov"));
    Entry e2;
    ASSERT_TRUE(r2.find(p, e2));
    const InfoBlock b2 = r2.info(e2.info);
    EXPECT_EQ(e2.info, e0.info);
    EXPECT_EQ(b2.data_address, b0.data_address);
    EXPECT_EQ(b2.data_length, 5);
    EXPECT_EQ(e2.data, 5);
    EXPECT_EQ(e2.logical, 3);
    EXPECT_EQ(b2.logical, 3);
    // The record shrank from 10 to 5 data words. The 5 left over are counted but not given back,
    // so the end of the file stays where it was.
    EXPECT_EQ(r2.perm(7), 5);
    EXPECT_EQ(r2.perm(6), r0.perm(6));

    // More words: the record moves to the end; its old block stays with status -1.
    open(t, "rewrite");
    ASSERT_EQ(write(t, p, std::vector<std::int32_t>(20, 4), {}, 0, 200, {4, 5}), 0);
    close(t);
    TovReader r3(path("rewrite.tov"));
    Entry e3;
    ASSERT_TRUE(r3.find(p, e3));
    // The moved record starts at what was the first free address before the write.
    EXPECT_EQ(e3.info, r2.perm(6));
    EXPECT_EQ(r3.word(e0.info + 1), -1) << "old block superseded";
    EXPECT_EQ(r3.text(e0.info + 3, static_cast<int>(p.size())), p);
    const InfoBlock b3 = r3.info(e3.info);
    EXPECT_EQ(b3.status, 1);
    EXPECT_EQ(b3.version, 4);
    EXPECT_EQ(b3.data_length, 20);
    EXPECT_EQ(e3.data, 20);
    EXPECT_EQ(e3.logical, 20);
    EXPECT_EQ(r3.word(b3.data_address + 19), 4);
    EXPECT_EQ(r3.word(b3.ihead_address + 1), 5);
    // The old place is now inactive as a whole: the 5 words counted before, 2 header and 5 data
    // words, and the block of 38, together the 50 words of the first write.
    EXPECT_EQ(r3.perm(7), 5 + (2 + 5) + nw + 28);
    EXPECT_EQ(r3.perm(6), e3.info + nw + 28 + 22);
    // A moved record is still the same record, so the count stays at 1 while the write count went
    // on to 4.
    EXPECT_EQ(r3.perm(2), 1);
}

// The last of the 1001 writes stores 1000, which shows that writes go on being stored after the
// count has stopped.
TEST_F(Catalog, WriteCountStopsAt999) {
    Ifltab t;
    open(t, "count");
    for (int i = 0; i < 1001; ++i) ASSERT_EQ(write(t, "/C/O/U/N/T/S/", {i}), 0);
    close(t);
    TovReader r(path("count.tov"));
    Entry e;
    ASSERT_TRUE(r.find("/C/O/U/N/T/S/", e));
    EXPECT_EQ(r.info(e.info).version, 999);
    EXPECT_EQ(r.word(r.info(e.info).data_address), 1000);
}

// Goes through the refusals by status: -1 and -2 from the plan, -10 for the pathname, -11 for the
// data count and -12 for a read-only file. The steps build on each other, since later ones need
// the record stored by earlier ones.
TEST_F(Catalog, PlansProtectionAndRefusals) {
    Ifltab t;
    open(t, "plans");
    const std::string p = "/P/L/A/N/S/X/";
    std::string messages;
    ZSET("MLEV", "", 2);
    // Plan 2 writes existing records only, so nothing may be stored and the lookup below must
    // miss. Level 2, set just before, brings out the messages.
    EXPECT_EQ(write(t, p, {1}, {}, 2, 200, {}, nullptr, &messages), -1);
    EXPECT_THAT(messages, HasSubstr(" -----TOV---ZWRITE;  Record Does Not Exist"));
    EXPECT_THAT(messages,
                HasSubstr(" IPLAN set to write for existing records only (no data written)"));
    EXPECT_FALSE(check(t, p));
    // Plan 1 is the reverse, new records only: the first write passes and the same call again
    // gives -2.
    EXPECT_EQ(write(t, p, {1}, {}, 1), 0);
    EXPECT_EQ(write(t, p, {2}, {}, 1, 200, {}, nullptr, &messages), -2);
    EXPECT_THAT(messages, HasSubstr(" -----TOV---ZWRITE;  Record Already Exists"));
    EXPECT_THAT(messages, HasSubstr(" Pathname: " + p));
    // This write has plan 0, which would otherwise replace the record; the refusal comes from the
    // setting alone.
    ZSET("PROT", "ON", 0);
    EXPECT_EQ(write(t, p, {3}), -2) << "protection stops the next write";
    EXPECT_EQ(write(t, p, {4}, {}, 2), 0) << "and only that one";
    EXPECT_EQ(write(t, "/AB", {1}, {}, 0, 200, {}, nullptr, &messages), -10);
    EXPECT_THAT(messages, HasSubstr(" -----TOV---ZWRITE:  ERROR;  Invalid Pathname"));
    // A leading blank is refused and not trimmed away.
    EXPECT_EQ(write(t, " /A/B/C/D/E/F/", {1}), -10);
    EXPECT_EQ(write(t, p, {}, {}, 0, 200, {}, nullptr, &messages), -11);
    EXPECT_THAT(messages,
                HasSubstr(" -----TOV---ZWRITE:  ERROR;  Invalid Number of Data:       0"));
    // 81 characters is the shortest long pathname. The same one is refused with the setting off
    // and stored with it on, so nothing else about it can be the reason.
    ZSET("LONG", "OFF", 0);
    EXPECT_EQ(write(t, long_path('L', 81), {1}), -10);
    ZSET("LONG", "yes", 0);
    EXPECT_EQ(write(t, long_path('L', 81), {1}), 0);
    ZSET("MLEV", "", 3);
    EXPECT_EQ(write(t, p, {5}, {}, 0, 200, {}, nullptr, &messages), 0);
    // Version 3 counts the stored writes of 1, 4 and 5; the refused ones in between did not add to
    // it.
    EXPECT_THAT(messages, HasSubstr(" -----TOV---ZWRITE Unit  71; Vers.    3:  " + p));
    ZSET("80CO", "ON", 0);
    EXPECT_EQ(write(t, p, {5}, {}, 0, 200, {}, nullptr, &messages), 0);
    EXPECT_THAT(messages, HasSubstr(" --ZWRITE: " + p));
    close(t);
    int status = 0;
    // Set before the open, because the access mode is taken there; t(24) then shows it.
    ZSET("READ", "ON", 0);
    testing::internal::CaptureStderr();
    ZOPEN(t, path("plans"), status);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(t(24), 1);
    EXPECT_EQ(write(t, p, {1}, {}, 0, 200, {}, nullptr, &messages), -12);
    EXPECT_THAT(messages, HasSubstr(" -----TOV---ZWRITE:  ERROR;  File has Read Access Only"));
    int ndata = 0;
    EXPECT_TRUE(check(t, p, &ndata));
    close(t);
}

// A negative user header length makes the call fetch the stored header and keep it while the data
// are replaced. The length also limits it: 3 words were stored, -2 is given, so 71 and 72 come
// back and only those two remain in the file.
TEST_F(Catalog, UserHeaderKeptByANegativeLength) {
    Ifltab t;
    open(t, "uhead");
    const std::string p = "/U/H/E/A/D/S/";
    ASSERT_EQ(write(t, p, {1, 2, 3}, {71, 72, 73}), 0);
    std::string q = p;
    std::vector<std::int32_t> uh{0, 0};
    std::vector<std::int32_t> data{9, 9, 9, 9};
    int istat = 0;
    bool found = false;
    ZWRITX(t, q, 13, nullptr, 0, nullptr, 0, uh.data(), -2, data.data(), 4, 200, 0, istat, found);
    EXPECT_EQ(istat, 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(uh, (std::vector<std::int32_t>{71, 72})) << "the stored header comes back";
    // A negative length on a new record stores the caller's words.
    std::vector<std::int32_t> fresh{5, 6};
    // With no stored header to fetch, the words 5 and 6 are written as with a length of +2.
    q = "/U/H/E/A/D/T/";
    ZWRITX(t, q, 13, nullptr, 0, nullptr, 0, fresh.data(), -2, data.data(), 4, 200, 0, istat,
           found);
    EXPECT_FALSE(found);
    close(t);
    TovReader r(path("uhead.tov"));
    Entry e;
    ASSERT_TRUE(r.find(p, e));
    EXPECT_EQ(e.uhead, 2);
    EXPECT_EQ(r.words(r.info(e.info).uhead_address, 2), (std::vector<std::int32_t>{71, 72}));
    ASSERT_TRUE(r.find("/U/H/E/A/D/T/", e));
    EXPECT_EQ(r.words(r.info(e.info).uhead_address, 2), (std::vector<std::int32_t>{5, 6}));
}

// ZWRITX is called directly because the caller's string itself must change: letters become
// capitals and the control character a question mark.
TEST_F(Catalog, PathnameCharactersAreCorrectedInPlace) {
    Ifltab t;
    open(t, "chars");
    std::string p = "/lower/Case\x01/C/D/E/F/";
    std::vector<std::int32_t> data{1};
    int istat = 0;
    bool found = false;
    ZWRITX(t, p, static_cast<int>(p.size()), nullptr, 0, nullptr, 0, nullptr, 0, data.data(), 1,
           200, 0, istat, found);
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(p, "/LOWER/CASE?/C/D/E/F/");
    // Another control character also turns into a question mark, so this lookup arrives at the
    // same record.
    EXPECT_TRUE(check(t, "/lower/case\x02/c/d/e/f/"));
    close(t);
    Entry e;
    EXPECT_TRUE(TovReader(path("chars.tov")).find("/LOWER/CASE?/C/D/E/F/", e));
}

// 460 characters are 115 words, and with the 11 other words of an entry that makes 126. In the
// bins seen above word 126 is the overflow address, so such an entry can never fit.
TEST_F(Catalog, PathnameTooLongForTheBinsIsRefusedOnce) {
    Ifltab t;
    open(t, "toolong");
    ZSET("MLEV", "", 1);
    std::string p(460, 'P');
    p[0] = '/';
    int nuhead = 0, ndata = 0;
    // Starts as true so that the false below must come from the lookup.
    bool found = true;
    testing::internal::CaptureStderr();
    ZCHECK(t, p, 460, nuhead, ndata, found);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(found);
    EXPECT_EQ(t(32), 340);
    EXPECT_THAT(messages,
                HasSubstr(" -----TOV---ERROR:  Length of pathname is too long for this file."));
    EXPECT_THAT(messages, HasSubstr(" Length:   460,  Pathname: /PPP"));
    // The refusal belongs to that lookup: the next write is not refused for it.
    EXPECT_EQ(write(t, "/A/B/C/D/E/F/", {1}), 0);
    close(t);
}

// Status 2, set by hand in the entry and in the information block, makes lookups miss the record.
// A store under the same pathname must then add a new record and turn both old words to 4.
TEST_F(Catalog, PassedOverRecordsAreSupersededByAStore) {
    Ifltab t;
    open(t, "deleted");
    const std::string p = "/D/E/L/E/T/E/";
    ASSERT_EQ(write(t, p, {1}), 0);
    close(t);
    Entry e;
    ASSERT_TRUE(TovReader(path("deleted.tov")).find(p, e));
    // Mark the record as one that lookups pass over.
    open(t, "deleted");
    // The first word of an entry is its status; position counts from 1 within the bin, hence the -
    // 1. The information block keeps its own copy in its second word, and both are changed so that
    // they agree.
    std::int32_t two = 2;
    ZPTREC(t, &two, 1, e.bin_address + e.position - 1, false);
    ZPTREC(t, &two, 1, e.info + 1, false);
    ZBDUMP(t, 1);
    close(t);
    open(t, "deleted");
    EXPECT_FALSE(check(t, p));
    ASSERT_EQ(write(t, p, {2}), 0);
    EXPECT_TRUE(check(t, p));
    close(t);
    TovReader r(path("deleted.tov"));
    EXPECT_EQ(r.word(e.bin_address + e.position - 1), 4);
    EXPECT_EQ(r.word(e.info + 1), 4);
    Entry fresh;
    ASSERT_TRUE(r.find(p, fresh));
    EXPECT_NE(fresh.info, e.info);
    EXPECT_EQ(r.word(r.info(fresh.info).data_address), 2);
    EXPECT_EQ(r.perm(2), 2) << "the store counted a new record";
}

// Stores a large random mix, rewrites part of it, and checks lookups through the library first and
// then the raw file. The map holds what the file should contain, so it must be updated along with
// each write.
TEST_F(Catalog, TwoThousandRandomRecordsAreFoundAgain) {
    Ifltab t;
    open(t, "many");
    std::mt19937 rng(2006);
    std::map<std::string, std::vector<std::int32_t>> written;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-";
    while (written.size() < 2000) {
        std::string parts[6];
        std::string p;
        for (auto& part : parts) {
            // Parts have 0 to 11 characters, so a pathname has at most 6 * 12 + 1 = 73 and stays
            // below the long kind.
            const int n = static_cast<int>(rng() % 12);
            for (int i = 0; i < n; ++i) part += alphabet[rng() % alphabet.size()];
            p += "/" + part;
        }
        p += "/";
        if (p.size() < 4 || written.count(p)) continue;
        std::vector<std::int32_t> data(1 + rng() % 60);
        for (auto& v : data) v = static_cast<std::int32_t>(rng());
        // The one-word user header repeats the data length, so the reader can check header and
        // data against each other.
        ASSERT_EQ(write(t, p, data, {static_cast<std::int32_t>(data.size())}), 0) << p;
        written[p] = data;
    }
    // Some are written again with other lengths.
    int k = 0;
    for (auto& [p, data] : written) {
        if (++k % 7 != 0) continue;
        // Odd multiples of 7 grow by 40 words and have to move; even ones keep their length and
        // are rewritten in place.
        data.resize(data.size() + (k % 2 ? 40 : 0));
        for (auto& v : data) v = k;
        ASSERT_EQ(write(t, p, data, {static_cast<std::int32_t>(data.size())}), 0);
    }
    for (const auto& [p, data] : written) {
        int nd = 0;
        ASSERT_TRUE(check(t, p, &nd)) << p;
        ASSERT_EQ(nd, static_cast<int>(data.size()));
    }
    close(t);

    TovReader r(path("many.tov"));
    EXPECT_EQ(r.perm(2), 2000);
    const std::vector<Entry> all = r.all_entries();
    // A rewrite must reuse its entry, so the moved records may not leave a second one behind.
    EXPECT_EQ(all.size(), 2000u);
    for (const auto& [p, data] : written) {
        Entry e;
        ASSERT_TRUE(r.find(p, e)) << p;
        const InfoBlock b = r.info(e.info);
        ASSERT_EQ(b.flag, -9753);
        ASSERT_EQ(b.path, p);
        ASSERT_EQ(e.data, static_cast<int>(data.size()));
        ASSERT_EQ(r.words(b.data_address, b.data_length), data) << p;
        ASSERT_EQ(r.word(b.uhead_address), static_cast<int>(data.size()));
        ASSERT_EQ(e.hash, TovReader::hash(p, r.perm(15)));
    }
    // The blocks left by the moved records make this more than zero.
    EXPECT_GT(r.perm(7), 0);
    // A slot of 512 bytes has 128 words, of which 127 are addressable. The last address in use,
    // perm(6) - 1, must lie in a slot that is really on disk.
    EXPECT_LE(static_cast<std::size_t>(r.perm(6) - 1), r.bytes() / 512 * 127);
}

// ZRDINF loads a record's information block, and ZINQIR then answers questions about the record
// read last. The second half changes single words of the block to see the status they lead to.
TEST_F(Catalog, InformationBlocks) {
    Ifltab t;
    open(t, "info");
    const std::string p = "/I/N/F/O/B/K/";
    ASSERT_EQ(write(t, p, {1, 2, 3}, {8}, 0, 105), 0);
    std::string q = p;
    int nuhead = 0, ndata = 0, istat = 9;
    ZRDINF(t, q, nuhead, ndata, istat);
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(nuhead, 1);
    EXPECT_EQ(ndata, 3);
    Text<8> answer;
    int number = 0;
    ZINQIR(t, "TYPE", answer, number);
    EXPECT_EQ(number, 105);
    EXPECT_EQ(answer, "RTD");
    ZINQIR(t, "RVER", answer, number);
    EXPECT_EQ(number, 1);
    ZINQIR(t, "TAG", answer, number);
    EXPECT_EQ(answer, "T1");
    q = "/N/O/S/U/C/H/";
    ZRDINF(t, q, nuhead, ndata, istat);
    EXPECT_EQ(istat, -1);
    EXPECT_EQ(ndata, 0);
    // A reserved field that is set: status 3 in a file of this version.
    Entry e;
    // The file is still open, so the buffers have to go to disk before TovReader can see the
    // record.
    ZBDUMP(t, 1);
    ASSERT_TRUE(TovReader(path("info.tov")).find(p, e));
    std::int32_t one = 1;
    ZPTREC(t, &one, 1, e.info + 7, false);
    q = p;
    ZRDINF(t, q, nuhead, ndata, istat);
    EXPECT_EQ(istat, 3);
    close(t);

    // A block that does not carry its entry's pathname is a damaged file.
    open(t, "info");
    // Four bytes of 0x5a are the text ZZZZ, laid over "/I/N". The length stays 13, so only the
    // comparison of the text can find the damage.
    std::int32_t wrong = 0x5a5a5a5a;
    ZPTREC(t, &wrong, 1, e.info + 3, false);
    // With this off the damage comes back as a status and the test can go on.
    ZSET("ABOR", "OFF", 0);
    testing::internal::CaptureStderr();
    q = p;
    ZRDINF(t, q, nuhead, ndata, istat);
    const std::string messages = testing::internal::GetCapturedStderr();
    // The reserved word set before is still 1, yet the pathname is what decides: -1 and not 3.
    EXPECT_EQ(istat, -1);
    EXPECT_EQ(t(31), 1);
    EXPECT_EQ(t(32), 11);
    EXPECT_THAT(messages, HasSubstr(" -----TOV***  Error:  TOV Data Base File is Damaged ***"));
    EXPECT_THAT(messages, HasSubstr(" Record: " + p));
    EXPECT_THAT(messages, HasSubstr(" Pathname Length supplied:  13  Read from file:      13"));
    EXPECT_THAT(messages, HasSubstr(" Pathname read: ZZZZ/F/O/B/K/"));
    EXPECT_THAT(messages, HasSubstr(" Error Code   11,  occuring in subroutine ZRDINF"));
    EXPECT_THAT(messages, HasSubstr(" ----TOV:  File place in read access mode only."));
    t(31) = 0;
    close(t);
}

// The four blanks at the end of the pathname are not part of the stored name, as the search
// without them shows.
TEST_F(Catalog, TimePatternRecords) {
    Ifltab t;
    open(t, "pattern");
    std::string p = "/A/B/FLOW/TS-PATTERN/1HOUR/F/    ";
    std::vector<std::int32_t> values{1, 2, 3, 4};
    int istat = 9;
    testing::internal::CaptureStderr();
    STORE_TIME_PATTERN(t, p, values.data(), 4, "CFS", "PER-AVER", nullptr, -1, 0, istat);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(istat, 0);
    close(t);
    TovReader r(path("pattern.tov"));
    Entry e;
    ASSERT_TRUE(r.find("/A/B/FLOW/TS-PATTERN/1HOUR/F/", e));
    EXPECT_EQ(e.type, 101);
    const InfoBlock b = r.info(e.info);
    // One word that is 0, then two words each for the units and the data type, blank-filled to 8
    // characters: 1 + 2 + 2 = 5.
    EXPECT_EQ(b.ihead_length, 5);
    EXPECT_EQ(r.word(b.ihead_address), 0);
    EXPECT_EQ(r.text(b.ihead_address + 1, 8), "CFS     ");
    EXPECT_EQ(r.text(b.ihead_address + 3, 8), "PER-AVER");
    EXPECT_EQ(b.uhead_length, 0);
    EXPECT_EQ(r.words(b.data_address, 4), values);
}

// Addresses are signed 4-byte integers with 2147483647 as the largest. Only the end counter is
// moved up, so the limit can be met without a huge file.
TEST_F(Catalog, AFileNeverGrowsPastTheLargestWordAddress) {
    Ifltab t;
    open(t, "full");
    ASSERT_EQ(write(t, "/A/B/C/D/E/F/", {1}), 0);
    // Pretend the file has grown to just below the largest 4-byte address.
    perm(t, 6) = 2147483600;
    // The counter is changed in memory first, so the permanent section has to be written out and
    // dumped for the file to agree with it.
    ZPTREC(t, &t(36), 69, 1, false);
    ZBDUMP(t, 1);
    std::string messages;
    // The counter leaves 47 words below the limit, while this record needs a block of 4 + 28 = 32
    // words and 100 of data.
    EXPECT_EQ(write(t, "/A/B/C/D/E/G/", std::vector<std::int32_t>(100, 1), {}, 0, 200, {}, nullptr,
                    &messages),
              350);
    EXPECT_THAT(messages, HasSubstr("The file would grow past its largest word address."));
    EXPECT_THAT(messages,
                HasSubstr(" -----TOV---ZWRITE:  ERROR;  Unable to store data,  status:  350"));
    EXPECT_EQ(perm(t, 6), 2147483600) << "nothing was allocated";
    EXPECT_FALSE(check(t, "/A/B/C/D/E/G/"));
    // A rewrite that grows is refused too; one that fits in place is not.
    EXPECT_EQ(write(t, "/A/B/C/D/E/F/", std::vector<std::int32_t>(100, 1)), 350);
    // One word fits the place the record already has, so no address past the end is needed.
    EXPECT_EQ(write(t, "/A/B/C/D/E/F/", {2}), 0);
    // Puts the counter back behind the only record before the close: its block of 32 words and 1
    // data word, counted from 2795.
    perm(t, 6) = 2795 + 32 + 1;
    ZPTREC(t, &t(36), 69, 1, false);
    close(t);
}
