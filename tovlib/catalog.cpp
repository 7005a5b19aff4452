/*
 * Finds pathnames in a file's catalog, adds bins to it and reads the information block of a
 * record. ZCHECK hashes the pathname with ZHASH, gets the address of the first bin from the table
 * or by calculation, and follows the chain of bins until the entry or a free place turns up. It
 * leaves the bin, its address and the position in the shared state TOVLIB::S, and the outcome in
 * the file table, where a repeated lookup can use it. ZNWBIN extends the chain from that state, so
 * it must follow the lookup it belongs to, with no other lookup between. ZRDINF goes through
 * ZCHECK to reach the block.
 */
#include "tovlib/catalog.hpp"

#include "tovlib/locking.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov_messages.hpp"
#include "tovlib/tov_os.hpp"

#include <algorithm>
#include <climits>

using TOVMSG::Line;
using namespace TOVCAT;

namespace {

constexpr int BIN = TOVFMT::BIN_SIZE;
constexpr int NEXT_IN_CHAIN = BIN - 1; // word of a bin that links the chain's next bin
constexpr int NEXT_BLOCK = BIN;        // word of a block's last bin that links the next block
// Code of the error report for a bin that cannot be walked.
constexpr int DAMAGED_BIN = 60;

// Bin words count from 1 to match the entry offsets; element 0 of the buffer is unused, which is
// why reads and writes pass L.bin + 1.
std::int32_t& bin(int j) {
    return TOVLIB::S.bin[j];
}

// True when the words at `words` hold the pathname cpath(1:npath).
bool words_hold(const std::int32_t* words, std::string_view path) {
    return words_text(words, static_cast<int>(path.size())) == path;
}

void trace_exit(Ifltab& t, bool found) {
    if (!TOVMSG::at(12)) return;
    TOVMSG::put(Line().col(8).a("-----TOV---Debug:  Exit ZCHECK"));
    TOVMSG::put(Line()
                    .col(10)
                    .a("Unit:")
                    .i(t(IFT::UNIT), 4)
                    .a("  Found: ")
                    .l(found, 1)
                    .a("  In table: ")
                    .l(TOVLIB::S.in_table, 1));
}

// Reports the damage but does not end the lookup by itself; the callers return right after it with
// found still false.
void damaged_bin(Ifltab& t, int address) {
    TOVMSG::put("");
    TOVMSG::put(" -----TOV***  Error:  TOV Data Base File is Damaged ***");
    TOVMSG::put(Line(" A pathname bin cannot be read; bin address:").i(address, 10));
    REPORT_LIBRARY_ERROR(t, DAMAGED_BIN, "ZCHECK", address, 0, "");
}

// Keeps the result of a lookup in the file table for a repeated lookup of the same pathname.
void remember(Ifltab& t, std::string_view path, bool found, int j, int nw) {
    auto& L = TOVLIB::S;
    const int npath = static_cast<int>(path.size());
    t(IFT::FOUND) = found ? 1 : 0;
    t(IFT::IN_TABLE) = L.in_table ? 1 : 0;
    // The entry's fields are copied from the bin in memory, so this must run before another bin is
    // read. After a miss they keep older values, and FOUND has to be tested before they are used.
    if (found) {
        t(IFT::BIN_ADDRESS) = L.bin_address;
        t(IFT::ENTRY_POSITION) = j;
        t(IFT::INFO_ADDRESS) = bin(j + entry_info(nw));
        t(IFT::DATA_TYPE) = bin(j + entry_type(nw));
        t(IFT::UHEAD_LENGTH) = bin(j + entry_uhead(nw));
        t(IFT::DATA_LENGTH) = bin(j + entry_data(nw));
    }
    // A pathname longer than the cache is simply not cached.
    if (nw > IFT::PATH_WORDS) {
        // Length 0 cannot match a later lookup, because ZCHECK has turned away lengths below 1
        // before it compares.
        t(IFT::PATH_LENGTH) = 0;
        return;
    }
    t(IFT::PATH_LENGTH) = npath;
    TEXT_TO_WORDS(path, &t(IFT::PATH), nw);
}

} // namespace

// Folds the pathname into b-bit pieces joined by exclusive or, then reduces the result to
// 1..nhash. The smallest b from 9 to 13 with nhash <= 2^b is taken, otherwise 14. "A" with nhash
// 512 gives the 9 bits 010000010 = 130 and so hash 131. The hash decides where a pathname's bins
// are found, so a change to the width or bit order would hide records already stored.
void ZHASH(std::string_view cpath, int npath, int nhash, int& ihash) {
    int b = 14;
    for (int n = 9; n <= 13; ++n)
        if (nhash <= (1 << n)) {
            b = n;
            break;
        }
    // Rounds up to whole pieces: 4 characters with b = 10 are 32 bits and take 4 pieces, the last
    // one filled out with zero bits.
    const int chunks = (8 * npath - 1) / b + 1;
    // The pathname's bytes followed by two NULs, read as one bit string, most significant bit
    // of each byte first.
    auto byte_at = [&](int k) -> unsigned {
        return k < npath && k < static_cast<int>(cpath.size())
                   ? static_cast<unsigned char>(cpath[static_cast<std::size_t>(k)])
                   : 0u;
    };
    unsigned acc = 0;
    for (int c = 0; c < chunks; ++c) {
        unsigned v = 0;
        for (int bit = c * b; bit < (c + 1) * b; ++bit)
            v = (v << 1) | ((byte_at(bit / 8) >> (7 - bit % 8)) & 1u);
        acc ^= v;
    }
    ihash = static_cast<int>(acc % static_cast<unsigned>(nhash)) + 1;
    if (TOVMSG::at(12)) {
        TOVMSG::put(Line().col(8).a("-----TOV---Debug:  Exit ZHASH;"));
        TOVMSG::put(
            Line().col(12).a("Maximum Hash:").i(nhash, 6).a(",  Computed Hash:").i(ihash, 6));
        TOVMSG::put(Line().col(12).a("Path: ").a(cpath.substr(0, static_cast<std::size_t>(npath))));
    }
}

// Every exit before a match leaves found false and both lengths 0, so a caller that must tell a
// plain miss from a failure has to look at the file's status as well.
void ZCHECK(Ifltab& t, TextRef cpath, int npath, int& nuhead, int& ndata, bool& found) {
    auto& L = TOVLIB::S;
    found = false;
    nuhead = 0;
    ndata = 0;
    npath = std::min(npath, cpath.len());
    if (TOVMSG::at(12)) {
        TOVMSG::put(Line()
                        .col(8)
                        .a("-----TOV---Debug:  Enter ZCHECK;  Unit:")
                        .i(t(IFT::UNIT), 4)
                        .a(",  NPATH:")
                        .i(npath, 4));
        TOVMSG::put(Line()
                        .col(4)
                        .a("Pathname: ")
                        .a(cpath.view().substr(0, static_cast<std::size_t>(std::max(npath, 0)))));
    }
    // A status a previous lookup or catalog update left for a pathname that did not fit is
    // that write's failure, not this one's.
    if (t(IFT::STATUS) == STATUS_PATH_TOO_LONG || t(IFT::STATUS) == STATUS_FILE_FULL)
        t(IFT::STATUS) = 0;
    if (t(IFT::OPEN) != TOVFMT::OPEN_MARK) {
        REPORT_FILE_ERROR(t, 5, "ZCHECK");
        return;
    }
    // The byte order is library-wide state, so it is set from this file's table before anything is
    // read from the file.
    L.byte_swap = t(IFT::SWAP) == 1;
    if (npath < 1) return trace_exit(t, false);
    const int nw = path_words(npath);
    // An entry takes nw + 11 words and the bin's last two words hold links, so a pathname of 20
    // words needs a bin of at least 33. Without this test such an entry could not fit even in an
    // empty bin.
    if (11 + nw + 2 > perm(t, PERM::BIN_SIZE)) {
        if (TOVMSG::at(1)) {
            TOVMSG::put("");
            TOVMSG::put(" -----TOV---ERROR:  Length of pathname is too long for this file.");
            TOVMSG::put(Line(" Length: ")
                            .i(npath, 5)
                            .a(",  Pathname: ")
                            .a(cpath.view().substr(0, static_cast<std::size_t>(npath))));
        }
        t(IFT::STATUS) = STATUS_PATH_TOO_LONG;
        return trace_exit(t, false);
    }
    // Corrects the caller's own text, before hashing and comparing, so that differently typed
    // forms meet the same entry: 'a' (97) becomes 'A' (65). Reading through unsigned char keeps
    // bytes above 127 from looking negative and being replaced as control characters.
    for (int i = 1; i <= npath; ++i) {
        const int k = static_cast<unsigned char>(cpath(i));
        if (k < 32) {
            cpath(i) = '?';
            TOVMSG::put(9, TOVMSG::list_line("Illegal Pathname Character at", i, k));
        } else if (k >= 97 && k <= 122) {
            cpath(i) = static_cast<char>(k - 32);
            TOVMSG::put(9, TOVMSG::list_line("Lowercase Pathname Character at", i, k));
        }
    }
    const std::string_view path = cpath.view().substr(0, static_cast<std::size_t>(npath));
    L.last_pathname = path;
    L.npw = nw;

    // A repeated lookup of the same pathname.
    if (npath == t(IFT::PATH_LENGTH) && nw <= IFT::PATH_WORDS && words_hold(&t(IFT::PATH), path)) {
        L.in_table = t(IFT::IN_TABLE) == 1;
        if (t(IFT::FOUND) == 1) {
            TOVMSG::put(12, Line().col(10).a("-*- Record Previously Checked: Found  -*-"));
            const int j = t(IFT::ENTRY_POSITION);
            // The remembered position is checked against the bin before use, and the bin is read
            // again because its contents may have changed since. An entry that is now empty, has
            // status 2 or has another length falls through to the full search.
            if (j >= 1 && j + entry_words(nw) - 1 <= BIN) {
                ZGTREC(t, L.bin + 1, BIN, t(IFT::BIN_ADDRESS), false);
                if (bin(j) != 0 && bin(j) != 2 && bin(j + 1) == npath) {
                    L.bin_address = t(IFT::BIN_ADDRESS);
                    L.jpnbin = j;
                    found = true;
                    nuhead = bin(j + entry_uhead(nw));
                    ndata = bin(j + entry_data(nw));
                    remember(t, path, true, j, nw);
                    return trace_exit(t, true);
                }
            }
        } else {
            TOVMSG::put(12, Line().col(10).a("-*- Record Previously Checked: NOT Found  -*-"));
            // A remembered miss answers a read. A write walks the chain again, because the walk is
            // what loads the last bin and finds the position where an entry can be added.
            if (!L.write_in_progress) return trace_exit(t, false);
        }
    }

    if (!L.write_in_progress) {
        CHECK_OTHER_USERS(t);
        if (t(IFT::KMULT) == 2) {
            int status = 0;
            COMMIT_FILE(t(IFT::HANDLE), status);
        }
    }
    // Stays false until a first bin is known. ZNWBIN relies on this to tell a new chain from an
    // extended one; a stale true would link the new bin to whatever bin is in memory.
    L.in_table = false;
    L.examined = 0;
    ZHASH(path, npath, perm(t, PERM::HASH_SIZE), L.hash);
    int address = 0;
    const int ktable = perm(t, PERM::KTABLE);
    if (ktable == PERM::DYNAMIC) {
        // The table has one word per hash code, starting at address 70 for hash 1. A zero there
        // means that no bin exists yet for the code.
        ZGTREC(t, &address, 1, 69 + L.hash, false);
        TOVMSG::put(10, Line().col(12).a("Table address:").i(address, 8));
        if (t(IFT::STATUS) != 0 || address == 0) {
            remember(t, path, false, 0, nw);
            return trace_exit(t, false);
        }
    } else if (ktable == PERM::STABLE) {
        // Here each hash code owns a bin at a computed place: hash 3 lies two bin sizes after
        // FIRST_BIN, and no table is read.
        address = (L.hash - 1) * perm(t, PERM::BIN_SIZE) + perm(t, PERM::FIRST_BIN);
    } else {
        TOVMSG::put(TOVMSG::list_line("IFLTAB CORRUPT IN ZCHECK, KTABLE DOES NOT MATCH", ktable));
        REPORT_FILE_ERROR(t, 100, "ZCHECK");
        return trace_exit(t, false);
    }
    L.in_table = true;
    for (long walked = 0;; ++walked) {
        // A reader may hold an old file size, so ZRDPRM is called before the size is used in the
        // limit on the walk below.
        if (!L.write_in_progress && address > perm(t, PERM::FILE_SIZE)) ZRDPRM(t, true);
        // A chain never has more bins than the file has slots: more means a damaged link.
        if (address < 1 || walked > perm(t, PERM::FILE_SIZE) / BIN + 2) {
            damaged_bin(t, address);
            return trace_exit(t, false);
        }
        ZGTREC(t, L.bin + 1, BIN, address, false);
        if (t(IFT::STATUS) != 0) return trace_exit(t, false);
        L.bin_address = address;
        int j = 1;
        bool next_bin = false;
        while (!next_bin) {
            L.jpnbin = j;
            const int raw = bin(j);
            // Status 0 marks the first unused place and with it the end of the chain. L.jpnbin
            // already points to it.
            if (raw == 0) {
                remember(t, path, false, j, nw);
                return trace_exit(t, false);
            }
            ++L.examined;
            // Status -1 stands after the last entry of a bin that has a successor; the link itself
            // is in the bin's next-to-last word.
            if (raw == -1) {
                address = bin(NEXT_IN_CHAIN);
                next_bin = true;
                continue;
            }
            const int npe = bin(j + 1);
            const int nwe = npe >= 1 ? path_words(npe) : 0;
            // Checked before the entry is compared or stepped over: a length below 1 gives no
            // valid step, and an entry past the bin's end would be read from outside the buffer.
            if (npe < 1 || j + entry_words(nwe) - 1 > BIN) {
                damaged_bin(t, address);
                return trace_exit(t, false);
            }
            // Statuses above 10 are the long forms of the same states, so 11 counts as CURRENT.
            const int status = raw > 10 ? raw - 10 : raw;
            const bool same = npe == npath && words_hold(&bin(j + 2), path);
            if (status == CURRENT && same) {
                found = true;
                nuhead = bin(j + entry_uhead(nw));
                ndata = bin(j + entry_data(nw));
                remember(t, path, true, j, nw);
                if (!L.write_in_progress && t(IFT::INFO_ADDRESS) > perm(t, PERM::FILE_SIZE))
                    ZRDPRM(t, true);
                return trace_exit(t, true);
            }
            if (L.write_in_progress && (raw == 2 || raw == 12) && same) {
                // A passed-over record of the pathname being stored is now superseded.
                bin(j) += 2;
                ZPTREC(t, L.bin + 1, BIN, address, false);
                std::int32_t head[2] = {0, 0};
                const int info = bin(j + entry_info(nwe));
                ZGTREC(t, head, 2, info, false);
                if (head[0] == TOVFMT::INFO_FLAG && head[1] == 2) {
                    head[1] = 4;
                    ZPTREC(t, head, 2, info, false);
                }
            }
            j += entry_words(nwe);
            // Too little room is left for another entry or a chain mark, so the search ends as a
            // miss. The position beyond the usable words stays in L.jpnbin.
            if (j > BIN - 2) {
                L.jpnbin = j;
                remember(t, path, false, j, nw);
                return trace_exit(t, false);
            }
        }
    }
}

// Takes the next bin of the current block, or starts a new block at the end of the file when none
// is left. The caller gets an empty bin in memory with its address in L.bin_address; the cleared
// buffer is not written to that address here.
void ZNWBIN(Ifltab& t) {
    auto& L = TOVLIB::S;
    if (TOVMSG::at(14)) {
        TOVMSG::put(Line().col(6).a("-----TOV---Debug:  Enter ZNWBIN"));
        TOVMSG::put(Line().col(12).a("Bins Remaining:").i(perm(t, PERM::BINS_LEFT), 4));
    }
    perm(t, PERM::BINS_USED) += 1;
    const bool new_block = perm(t, PERM::BINS_LEFT) <= 0;
    if (new_block) {
        // Bin blocks start on a slot boundary.
        std::int32_t zero = 0;
        ZPTREC(t, &zero, 1, perm(t, PERM::FILE_SIZE), false);
        int slot = 0, word = 0;
        ADDRESS_TO_SLOT(perm(t, PERM::FILE_SIZE), slot, word);
        // The file size becomes the address of the new bin, so it is moved to the first word of
        // the next slot before any link to it is stored.
        if (word != 1) SLOT_TO_ADDRESS(perm(t, PERM::FILE_SIZE), slot + 1, 1);
    }
    if (L.in_table) {
        // Links the bin the lookup ended on to the new one. The status -1 that makes ZCHECK follow
        // the link is not set here; it must be in the buffer beforehand to go out with this write.
        bin(NEXT_IN_CHAIN) = new_block ? perm(t, PERM::FILE_SIZE) : perm(t, PERM::NEXT_BIN);
        ZPTREC(t, L.bin + 1, BIN, L.bin_address, false);
        perm(t, PERM::OVERFLOW_BINS) += 1;
    }
    if (new_block) {
        std::int32_t last[BIN];
        // NEXT_BIN still names the last bin of the full block, whose final word links the blocks.
        // That bin may be the very one written just above, so it is read back afterwards; the
        // other order would lose one of the two links.
        ZGTREC(t, last, BIN, perm(t, PERM::NEXT_BIN), false);
        last[NEXT_BLOCK - 1] = perm(t, PERM::FILE_SIZE);
        ZPTREC(t, last, BIN, perm(t, PERM::NEXT_BIN), false);
        // One less than the block holds, because its first bin is handed out by this same call.
        perm(t, PERM::BINS_LEFT) = perm(t, PERM::BINS_PER_BLOCK) - 1;
        perm(t, PERM::NEXT_BIN) = perm(t, PERM::FILE_SIZE);
        std::int32_t n = perm(t, PERM::BINS_PER_BLOCK) * perm(t, PERM::BIN_SIZE);
        const std::int32_t block = n;
        ZPTREC(t, &n, -1, perm(t, PERM::FILE_SIZE), false);
        if (L.jbuff >= 1 && L.buffers(L.jbuff).record > 0) L.buffers(L.jbuff).write_flag = 1;
        perm(t, PERM::FILE_SIZE) += block;
        t(IFT::NEXT_FREE) = perm(t, PERM::FILE_SIZE);
    } else {
        perm(t, PERM::BINS_LEFT) -= 1;
    }
    // The zero words double as the mark for an unused entry, so a walk through the new bin stops
    // at position 1.
    std::fill(L.bin, L.bin + BIN + 1, 0);
    L.jpnbin = 1;
    L.bin_address = perm(t, PERM::NEXT_BIN);
    // Not advanced for a block's last bin, so that the next call finds that bin to link from. With
    // 4 bins a block, NEXT_BIN reaches the fourth and stays there while BINS_LEFT is 0.
    if (perm(t, PERM::BINS_LEFT) > 0) perm(t, PERM::NEXT_BIN) += perm(t, PERM::BIN_SIZE);
    TOVMSG::put(14, Line().col(6).a("-----TOV---Debug:  Exit  ZNWBIN"));
}

void ZRDINF(Ifltab& t, TextRef cpath, int& nuhead, int& ndata, int& istat) {
    auto& L = TOVLIB::S;
    // Set first, so that an unopened file, a miss and a mismatched block all return -1 without
    // further assignments.
    istat = -1;
    nuhead = 0;
    ndata = 0;
    const int npath = TRIMMED_LENGTH(cpath.view());
    if (TOVMSG::at(11)) {
        TOVMSG::put(Line().col(6).a("-----TOV---Debug: Enter ZRDINF"));
        TOVMSG::put(Line()
                        .col(10)
                        .a("UNIT =")
                        .i(t(IFT::UNIT), 4)
                        .a("  PATH: ")
                        .a(cpath.view().substr(0, static_cast<std::size_t>(npath))));
    }
    if (t(IFT::OPEN) != TOVFMT::OPEN_MARK) {
        REPORT_FILE_ERROR(t, 5, "ZRDINF");
        return;
    }
    bool found = false;
    ZCHECK(t, cpath, npath, nuhead, ndata, found);
    if (!found) {
        nuhead = ndata = 0;
    } else {
        const int nw = path_words(npath);
        // INFO_ADDRESS was put into the file table by the lookup just made; another lookup in
        // between would lead to a different block.
        ZGTREC(t, L.info + 1, info_words(nw), t(IFT::INFO_ADDRESS), false);
        const std::string_view path = cpath.view().substr(0, static_cast<std::size_t>(npath));
        const int npath_read = L.info[INFO_NPATH];
        // The block repeats the pathname, which shows whether the bin's address really leads to
        // this record's block. The comparison uses the caller's text after ZCHECK has corrected
        // it.
        if (npath_read != npath || !words_hold(L.info + INFO_PATH, path)) {
            if (!L.no_abort) RECORD_DUMP(L.message_unit, L.info + 1, 1, 30);
            // The length comes from a block that failed the check and may be any number, so it is
            // limited before it sets how much text is shown.
            const int shown = std::clamp(npath_read, 1, 4 * nw);
            REPORT_FILE_ERROR(t, 11, "ZRDINF", path, npath, npath_read,
                              words_text(L.info + INFO_PATH, shown));
        } else {
            istat = 0;
            if (L.info[info_reserved(nw)] != 0) {
                istat = 3;
                // Files of versions before "E" never set the field.
                if (GET_BYTE(&perm(t, PERM::VERSION), 3) < 'E') istat = 0;
            }
        }
    }
    TOVMSG::put(11, Line().col(6).a("-----TOV--Debug: EXIT ZRDINF;  Status:").i(istat, 3));
}

// Without a scheme the tag is "T" and a running number, and the counter in the permanent section
// grows with each such call. With a scheme, 8 pairs of words (c, q) pick one character each, and a
// pick that finds nothing stays blank. COPY_NONBLANK then builds the result from the 8 characters.
void MAKE_TAG(Ifltab& t, std::string_view cpath, TextRef ctag) {
    ctag.fill(' ');
    Text<8> tag;
    if (perm(t, PERM::TAG_SCHEME) <= 0) {
        perm(t, PERM::TAG_COUNTER) += 1;
        tag = "T" + Line().i(perm(t, PERM::TAG_COUNTER), 7).str();
    } else {
        Fix1<int, 6> starts, ends, lengths;
        int status = 0;
        SPLIT_PATHNAME(cpath, starts, ends, lengths, status);
        constexpr std::string_view marks = " -@&_+.:;";
        for (int i = 1; i <= 8; ++i) {
            const int c = perm(t, PERM::TAG_SCHEME + 2 * (i - 1));
            const int q = perm(t, PERM::TAG_SCHEME + 2 * (i - 1) + 1);
            char ch = ' ';
            if (c > 6) {
                // A c above 6 is itself the character code, so fixed characters appear even when
                // the pathname cannot be split.
                ch = static_cast<char>(c);
            } else if (c >= 1 && status == 0) {
                if (q >= 1 && q <= lengths(c))
                    ch = cpath[static_cast<std::size_t>(starts(c) + q - 2)];
            } else if (c <= -1 && c >= -6 && status == 0) {
                // A negative c takes the character q places after the first mark in part -c. In a
                // part "FLOW-OBS" the mark is at 5, so q = 1 gives "O". The search stops at that
                // mark even if the place asked for lies outside the part.
                const int part = -c;
                for (int p = 1; p <= lengths(part); ++p) {
                    if (marks.find(cpath[static_cast<std::size_t>(starts(part) + p - 2)]) ==
                        std::string_view::npos)
                        continue;
                    if (p + q >= 1 && p + q <= lengths(part))
                        ch = cpath[static_cast<std::size_t>(starts(part) + p + q - 2)];
                    break;
                }
            }
            tag.at1(static_cast<std::size_t>(i)) = ch;
        }
    }
    int n = 0;
    COPY_NONBLANK(tag.view(), ctag, n);
}
