// Record writing: the catalog entry, information block and space of a new or rewritten record,
// the general record writer that brackets them with the file's lock, and time-pattern series.
#include "tovlib/record_write.hpp"

#include "tovlib/catalog.hpp"
#include "tovlib/locking.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

using TOVMSG::Line;
using namespace TOVCAT;

namespace {

constexpr int BIN = TOVFMT::BIN_SIZE;
// Pathnames longer than this, or with a part longer than LONG_PART, are "long".
constexpr int LONG_PATHNAME = 80;
constexpr int LONG_PART = 32;
// Ceiling of the version count that ZOWRIT raises at each rewrite: 998 becomes 999, and 999 stays
// 999.
constexpr int MAX_WRITE_COUNT = 999;

// Word j of the catalog bin held in memory, counted from 1: the transfers start at L.bin + 1, so
// element 0 is not part of the bin.
std::int32_t& bin(int j) {
    return TOVLIB::S.bin[j];
}
// Word w of the information block held in memory, also counted from 1. ZNWRIT and ZOWRIT leave the
// block filled, and their callers take the addresses of the record's parts from it.
std::int32_t& info(int w) {
    return TOVLIB::S.info[w];
}

// The record description applies to one write only.
void reset_record_settings() {
    auto& L = TOVLIB::S;
    L.data_type = 0;
    // -1 means that no logical length was given, and the writers then use the data length. 0 would
    // count as a given length.
    L.logical_length = -1;
    L.series_word = 0;
    L.quality = 0;
    L.tag = "";
}

// Program name, date, time, type, series word, quality flag and precision of this write.
void stamp_info(int nw) {
    // Version and tag are not set here, because they differ by case: ZNWRIT gives both their first
    // values, while ZOWRIT counts the version up and leaves the tag as read.
    const auto& L = TOVLIB::S;
    PUT_CHARACTERS(L.program_name.view(), 1, 6, &info(info_program(nw)), 1);
    PUT_CHARACTERS(L.date_text.view(), 1, 7, &info(info_date(nw)), 1);
    PUT_CHARACTERS(L.time_text.view(), 1, 8, &info(info_time(nw)), 1);
    info(info_type(nw)) = L.data_type;
    info(info_series(nw)) = L.series_word;
    info(info_quality(nw)) = L.quality;
    info(info_precision(nw)) = L.precision;
}

// Places the four parts of a record back to back from `address` on.
void lay_out(int nw, int address, int nihead, int nchead, int nuhead, int ndata) {
    // With address 1000 and lengths 5, 0, 10 and 100, the parts start at 1000, 1005, 1005 and
    // 1015. An empty part shares its address with the part after it, so a length has to be tested
    // before its address is used.
    info(info_ihead_address(nw)) = address;
    info(info_ihead_length(nw)) = nihead;
    info(info_chead_address(nw)) = address + nihead;
    info(info_chead_length(nw)) = nchead;
    info(info_uhead_address(nw)) = address + nihead + nchead;
    info(info_uhead_length(nw)) = nuhead;
    info(info_data_address(nw)) = address + nihead + nchead + nuhead;
    info(info_data_length(nw)) = ndata;
}

// Word addresses are 4-byte integers: a file may not grow past the largest one.
bool room_for(Ifltab& t, std::string_view path, long long growth) {
    // The growth is 64-bit, so the sum cannot wrap before it is compared. Once this has returned
    // true, the callers may add the same growth to the 4-byte file size.
    if (perm(t, PERM::FILE_SIZE) + growth <= INT_MAX) return true;
    if (TOVMSG::at(1)) {
        TOVMSG::put("");
        TOVMSG::put(" -----TOV---ERROR:  The file would grow past its largest word address.");
        TOVMSG::put(" Pathname: " + std::string(path));
    }
    // The callers just return after a refusal; the status set here is what tells ZWRITX and ZSRTSX
    // that nothing was stored.
    t(IFT::STATUS) = STATUS_FILE_FULL;
    reset_record_settings();
    return false;
}

void write_entry_trace(Ifltab& t, const char* what, std::string_view path, int nihead, int nchead,
                       int nuhead, int ndata) {
    if (!TOVMSG::at(12)) return;
    TOVMSG::put("");
    TOVMSG::put(Line().col(10).a(what).i(t(IFT::UNIT), 4));
    TOVMSG::put("");
    TOVMSG::put(Line().col(12).a("Pathname: ").a(path));
    TOVMSG::put(Line()
                    .col(12)
                    .a("NIHEAD:")
                    .i(nihead, 5)
                    .a(", NCHEAD:")
                    .i(nchead, 5)
                    .a(", NUHEAD:")
                    .i(nuhead, 5)
                    .a(", NDATA:")
                    .i(ndata, 5));
}

} // namespace

// Works from what ZCHECK left in the library state: the bin in memory, the position jpnbin in it,
// the hash and the number of entries examined. It finds room for the entry, writes the bin, then
// the information block, then the root. The type, logical length, tag and other description fields
// must be set before the call and are reset at its end.
void ZNWRIT(Ifltab& t, std::string_view cpath, int npath, int nihead, int nchead, int nuhead,
            int ndata) {
    auto& L = TOVLIB::S;
    const std::string_view path = cpath.substr(0, static_cast<std::size_t>(npath));
    nihead = std::max(nihead, 0);
    nchead = std::max(nchead, 0);
    nuhead = std::max(nuhead, 0);
    ndata = std::max(ndata, 0);
    write_entry_trace(t, "-----TOV---Debug: Enter ZNWRIT,  Unit:", path, nihead, nchead, nuhead,
                      ndata);
    const int nw = path_words(npath);
    int j = L.jpnbin;
    // This is the same test that picks the branch further down, made early so that the space for
    // new bins is part of the room check.
    const bool needs_bin = !L.in_table || j + nw + 11 + 2 > BIN;
    const long long bin_growth =
        needs_bin ? static_cast<long long>(perm(t, PERM::BINS_PER_BLOCK) + 1) * BIN : 0;
    // Checked before any counter or bin is changed, so a full file is refused with its catalog as
    // it was. A whole block of bins plus one more is allowed for when a new bin is needed.
    if (!room_for(t, path,
                  bin_growth + info_words(nw) + static_cast<long long>(nihead) + nchead + nuhead +
                      ndata))
        return;
    t(IFT::NEXT_FREE) = perm(t, PERM::FILE_SIZE);
    bool long_path = npath > LONG_PATHNAME;
    t(IFT::PATH_LENGTH) = -1;

    // A lookup that examined nothing counts as the first use of this hash. Only a stable table
    // counts a used bin here as well.
    if (L.examined == 0) {
        perm(t, PERM::HASH_USED) += 1;
        if (perm(t, PERM::KTABLE) == PERM::STABLE) perm(t, PERM::BINS_USED) += 1;
    }
    // The longest chain is kept together with the hash it belongs to, so both words change
    // together.
    if (L.examined > perm(t, PERM::LONGEST_CHAIN)) {
        perm(t, PERM::LONGEST_CHAIN) = L.examined;
        perm(t, PERM::LONGEST_HASH) = L.hash;
    }
    // Raises the file's record of the longest length seen for each of the six parts. A path that
    // does not start with a slash or cannot be split leaves these lengths alone and is judged long
    // by its total length only.
    if (npath >= 1 && path[0] == '/') {
        Fix1<int, 6> starts, ends, lengths;
        int status = 0;
        SPLIT_PATHNAME(path, starts, ends, lengths, status);
        if (status == 0) {
            for (int k = 1; k <= 6; ++k) {
                if (lengths(k) > LONG_PART) long_path = true;
                const int stored = GET_BYTE(&perm(t, PERM::PART_LENGTHS), k);
                // Each length is kept in one byte, hence the limit of 255. With 12 stored, a part
                // of 40 characters raises the byte to 40 and also makes the path long, being over
                // 32.
                if (lengths(k) > stored)
                    PUT_BYTE(&perm(t, PERM::PART_LENGTHS), k, std::min(lengths(k), 255));
            }
        }
    }

    // The entry goes to one of three places: word 1 of a first bin for this hash, word 1 of a
    // continuation bin when the present one lacks room, or position j of the present bin.
    if (!L.in_table) {
        TOVMSG::put(14, TOVMSG::list_line("-ZNWRIT:  Write new path bin"));
        ZNWBIN(t);
        TOVMSG::put(14, TOVMSG::list_line("-ZNWRIT:  Save bin add in index"));
        // In a dynamic table the index word at 69 + hash must receive the new bin's address; for
        // hash 10 that is word 79. Without it a later lookup would not reach the bin.
        if (perm(t, PERM::KTABLE) == PERM::DYNAMIC) {
            std::int32_t address = L.bin_address;
            ZPTREC(t, &address, 1, 69 + L.hash, false);
        }
        j = 1;
    } else if (j + nw + 11 + 2 > BIN) {
        TOVMSG::put(14, TOVMSG::list_line("-ZNWRIT:  Add another path bin"));
        if (j > BIN - 2) {
            // Only a damaged bin lacks room for its continuation marker.
            REPORT_LIBRARY_ERROR(t, 60, "ZNWRIT", L.bin_address, j, "");
            return;
        }
        // The marker has to be in the buffer before ZNWBIN is called: afterwards the buffer and
        // bin_address describe the new bin, where the entry starts at word 1.
        bin(j) = -1;
        ZNWBIN(t);
        j = 1;
    }
    // The final position goes back into the shared state, since j may have moved to a new bin.
    L.jpnbin = j;
    const int status = long_path ? CURRENT_LONG : CURRENT;
    // Logical and stored length can differ: ZSRTSX gives the number of positions in a block, while
    // ndata may count compressed words.
    const int logical = L.logical_length >= 0 ? L.logical_length : ndata;
    bin(j) = status;
    bin(j + 1) = npath;
    TEXT_TO_WORDS(path, &bin(j + 2), nw);
    // Read only now, because making a bin can itself use space at the end of the file.
    bin(j + entry_info(nw)) = perm(t, PERM::FILE_SIZE);
    bin(j + entry_uhead(nw)) = nuhead;
    bin(j + entry_data(nw)) = ndata;
    bin(j + entry_logical(nw)) = logical;
    bin(j + entry_type(nw)) = L.data_type;
    bin(j + entry_hash(nw)) = L.hash;
    // Clears the status word of the entry that would come next, so that leftover words are not
    // taken for one. The last two words of the bin are left alone.
    if (j + entry_words(nw) <= BIN - 2) bin(j + entry_words(nw)) = 0;
    perm(t, PERM::RECORDS) += 1;

    Text<12> tag = L.tag;
    // A tag that begins with a control character or a blank counts as not given, and one is made
    // from the path. Control characters later in a given tag are only turned into blanks.
    if (static_cast<unsigned char>(tag.at1(1)) < 32) tag = "";
    if (tag.at1(1) == ' ') {
        Text<8> made;
        MAKE_TAG(t, path, made);
        tag = made;
    }
    for (std::size_t i = 1; i <= 8; ++i)
        if (static_cast<unsigned char>(tag.at1(i)) < 32) tag.at1(i) = ' ';
    PUT_CHARACTERS(tag.view(), 1, 8, &bin(j + entry_tag(nw)), 1);
    TOVMSG::put(14, TOVMSG::list_line("-ZNWRIT:  Store path bin"));
    ZPTREC(t, L.bin + 1, BIN, L.bin_address, false);

    // The entry already names this address, so FILE_SIZE must not move between the two places.
    const int info_address = perm(t, PERM::FILE_SIZE);
    // Reserves the information block and the four parts in one step. With a file size of 1000, a
    // 40-word block and 105 words of parts, the parts start at 1040 and the file size becomes
    // 1145. The caller fills the parts in afterwards.
    perm(t, PERM::FILE_SIZE) += info_words(nw) + nihead + nchead + nuhead + ndata;
    // The buffer is shared with earlier records, so their words are cleared before the new block
    // is built.
    std::fill(L.info, L.info + std::size(L.info), 0);
    info(INFO_FLAG_WORD) = TOVFMT::INFO_FLAG;
    info(INFO_STATUS) = status;
    info(INFO_NPATH) = npath;
    TEXT_TO_WORDS(path, &info(INFO_PATH), nw);
    lay_out(nw, info_address + info_words(nw), nihead, nchead, nuhead, ndata);
    info(info_logical(nw)) = logical;
    info(info_version(nw)) = L.new_version;
    PUT_CHARACTERS(tag.view(), 1, 8, &info(info_tag(nw)), 1);
    stamp_info(nw);
    TOVMSG::put(14, TOVMSG::list_line("-ZNWRIT:  Store info block"));
    ZPTREC(t, L.info + 1, info_words(nw), info_address, false);
    TOVMSG::put(14, TOVMSG::list_line("-ZNWRIT:  Update root"));
    // The counters and the file size changed above were changed in memory; this puts them into the
    // file.
    ZPTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, false);
    reset_record_settings();
    TOVMSG::put(12, Line().col(8).a("-----TOV---Debug: EXIT ZNWRIT"));
}

// Needs the bin and jpnbin as ZCHECK left them for the found record. The entry gives the address
// of the information block, which is read anew and must carry the same path. The record stays
// where it is if the new parts fit into the old total length, and otherwise moves.
void ZOWRIT(Ifltab& t, std::string_view cpath, int npath, int nihead, int nchead, int nuhead,
            int ndata) {
    auto& L = TOVLIB::S;
    const std::string_view path = cpath.substr(0, static_cast<std::size_t>(npath));
    nihead = std::max(nihead, 0);
    nchead = std::max(nchead, 0);
    nuhead = std::max(nuhead, 0);
    ndata = std::max(ndata, 0);
    write_entry_trace(t, "-----TOV---Debug: Enter ZOWRIT,  Unit:", path, nihead, nchead, nuhead,
                      ndata);
    t(IFT::NEXT_FREE) = perm(t, PERM::FILE_SIZE);
    if (L.jbuff >= 1 && L.buffers(L.jbuff).record > 0) L.buffers(L.jbuff).write_flag = 1;
    const int nw = path_words(npath);
    const int j = L.jpnbin;
    int info_address = bin(j + entry_info(nw));
    ZGTREC(t, L.info + 1, info_words(nw), info_address, false);
    // A block with another path means that the entry and the block do not belong together, so
    // nothing of the record is rewritten. The entry and the block are dumped first.
    if (info(INFO_NPATH) != npath || words_text(&info(INFO_PATH), npath) != path) {
        TOVMSG::put("");
        TOVMSG::put(" TOV Debug Information:");
        TOVMSG::put(Line("  JPNBIN:")
                        .i(j, 5)
                        .a("  Hash:")
                        .i(L.hash, 6)
                        .a("  Bin Address:")
                        .i(L.bin_address, 9));
        TOVMSG::put(" INFO Block:");
        RECORD_DUMP(L.message_unit, L.info + 1, info_address, info_words(nw));
        TOVMSG::put("");
        TOVMSG::put(" Pathname Bin:");
        RECORD_DUMP(L.message_unit, &bin(j), L.bin_address + j - 1, nw + 10);
        const int npath_read = info(INFO_NPATH);
        // The length read may be nonsense, so it is held between 1 and the characters that fit
        // into nw words, four to a word, before it is used to cut out text.
        REPORT_FILE_ERROR(t, 11, "ZRDINF", path, npath, npath_read,
                          words_text(&info(INFO_PATH), std::clamp(npath_read, 1, 4 * nw)));
        return;
    }
    const long long new_size = static_cast<long long>(nihead) + nchead + nuhead + ndata;
    const long long old_size = static_cast<long long>(info(info_ihead_length(nw))) +
                               info(info_chead_length(nw)) + info(info_uhead_length(nw)) +
                               info(info_data_length(nw));
    const int logical = L.logical_length >= 0 ? L.logical_length : ndata;
    bool bin_due = false, perm_due = false;
    // Only the totals are compared. Old parts of 5 + 0 + 0 + 100 words can become 5 + 0 + 10 + 90
    // in place, but 5 + 0 + 10 + 100 has to move.
    if (new_size > old_size) {
        if (!room_for(t, path, info_words(nw) + new_size)) return;
        // The record moves to the end of the file; its old block stays, superseded.
        const int old_status = info(INFO_STATUS);
        // The old block is marked and written while its addresses are still in the buffer; the
        // same buffer then becomes the block at the new place.
        info(INFO_STATUS) = SUPERSEDED;
        TOVMSG::put(14, TOVMSG::list_line("-ZOWRIT: Store old obsolete info"));
        ZPTREC(t, L.info + 1, info_words(nw), info_address, false);
        perm(t, PERM::DEAD_WORDS) += static_cast<std::int32_t>(old_size + info_words(nw));
        info_address = perm(t, PERM::FILE_SIZE);
        perm(t, PERM::FILE_SIZE) += static_cast<std::int32_t>(info_words(nw) + new_size);
        info(INFO_STATUS) = old_status == CURRENT_LONG ? CURRENT_LONG : CURRENT;
        lay_out(nw, info_address + info_words(nw), nihead, nchead, nuhead, ndata);
        bin(j + entry_info(nw)) = info_address;
        bin_due = perm_due = true;
    } else {
        // The words given up count as dead. The block then records the shorter lengths, so a later
        // rewrite at the former size counts as growth and moves the record.
        if (new_size < old_size) {
            perm(t, PERM::DEAD_WORDS) += static_cast<std::int32_t>(old_size - new_size);
            perm_due = true;
        }
        // Parts behind a changed length get new addresses even when the total is the same. The
        // caller must therefore write the parts again and fetch beforehand whatever it wants to
        // keep.
        lay_out(nw, info(info_ihead_address(nw)), nihead, nchead, nuhead, ndata);
    }
    // The entry and the block describe one record: the entry follows every change of what it
    // repeats, the logical length and the type included.
    if (bin(j + entry_uhead(nw)) != nuhead || bin(j + entry_data(nw)) != ndata ||
        bin(j + entry_logical(nw)) != logical || bin(j + entry_type(nw)) != L.data_type)
        bin_due = true;
    if (bin_due) {
        bin(j + entry_uhead(nw)) = nuhead;
        bin(j + entry_data(nw)) = ndata;
        bin(j + entry_logical(nw)) = logical;
        bin(j + entry_type(nw)) = L.data_type;
        TOVMSG::put(14, TOVMSG::list_line("-ZOWRIT:  new size, update bin"));
        ZPTREC(t, L.bin + 1, BIN, L.bin_address, false);
        t(IFT::PATH_LENGTH) = 0;
    }
    info(info_logical(nw)) = logical;
    // The other fields of the block, the tag among them, go back as they were read.
    info(info_version(nw)) = std::min(info(info_version(nw)) + 1, MAX_WRITE_COUNT);
    stamp_info(nw);
    TOVMSG::put(14, TOVMSG::list_line("-ZOWRIT:  Store info block"));
    ZPTREC(t, L.info + 1, info_words(nw), info_address, false);
    if (perm_due) {
        TOVMSG::put(14, TOVMSG::list_line("-ZOWRIT:  Update root"));
        ZPTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, false);
    }
    reset_record_settings();
    TOVMSG::put(12, Line().col(8).a("-----TOV---Debug: EXIT ZOWRIT"));
}

// Arguments are checked before the lock is taken. Then the record is looked up, the plan is
// applied, ZNWRIT or ZOWRIT makes the space, and the parts are written at the addresses those left
// in the information block. There is no early return, so each path passes the unlocking and
// clean-up at the end.
void ZWRITX(Ifltab& t, TextRef cpath, int npath, const std::int32_t* iihead, int nihead,
            const std::int32_t* ichead, int nchead, std::int32_t* iuhead, int nuhead,
            const std::int32_t* idata, int ndata, int itype, int iplan, int& istat, bool& found) {
    auto& L = TOVLIB::S;
    istat = 0;
    found = false;
    // Built before npath is checked, hence the clamp: a bad length must still give a printable
    // pathname.
    const std::string shown(
        cpath.view().substr(0, static_cast<std::size_t>(std::clamp(npath, 0, cpath.len()))));
    if (TOVMSG::at(12)) {
        TOVMSG::put("");
        TOVMSG::put(Line().col(8).a("-----TOV---Debug: Enter ZWRITX,  Unit:").i(t(IFT::UNIT), 4));
        TOVMSG::put(Line()
                        .col(12)
                        .a("NIHEAD:")
                        .i(nihead, 5)
                        .a("  NCHEAD:")
                        .i(nchead, 5)
                        .a("  NUHEAD:")
                        .i(nuhead, 5));
        TOVMSG::put(Line()
                        .col(12)
                        .a("NDATA:")
                        .i(ndata, 6)
                        .a("  TYPE:")
                        .i(itype, 4)
                        .a("  PLAN =")
                        .i(iplan, 3)
                        .a("  File Size:")
                        .i(perm(t, PERM::FILE_SIZE), 9));
        TOVMSG::put(Line().col(12).a("Pathname: ").a(shown));
    }
    nihead = std::max(nihead, 0);
    nchead = std::max(nchead, 0);
    auto failure = [&](std::initializer_list<std::string> lines, int level) {
        if (TOVMSG::at(level))
            for (const std::string& line : lines) TOVMSG::put(line);
    };
    // nuhead itself is not raised to 0 like the other two, because its sign is a request: -20 asks
    // to keep the stored user header and offers 20 words of room in iuhead.
    int nu = std::abs(nuhead);
    if (npath < 4 || npath > L.max_pathname || npath > cpath.len() ||
        static_cast<unsigned char>(cpath(1)) < '/') {
        failure({" -----TOV---ZWRITE:  ERROR;  Invalid Pathname", " Pathname: " + shown}, 1);
        istat = -10;
    } else if (ndata < 1) {
        failure({Line(" -----TOV---ZWRITE:  ERROR;  Invalid Number of Data:").i(ndata, 8).str(),
                 " Pathname: " + shown},
                1);
        istat = -11;
    } else if (t(IFT::READ_ONLY) == 1) {
        failure({" -----TOV---ZWRITE:  ERROR;  File has Read Access Only", " Pathname: " + shown},
                1);
        istat = -12;
    } else {
        L.write_in_progress = true;
        L.storing.assign(cpath.view().substr(0, static_cast<std::size_t>(npath)));
        ZMULTU(t, true, true);
        TOVMSG::put(14, TOVMSG::list_line("-ZWRITX:  Check PATH"));
        int stored_uhead = 0, stored_data = 0;
        ZCHECK(t, cpath, npath, stored_uhead, stored_data, found);
        // Taken after the lookup, because ZCHECK may correct the text of the pathname, and the
        // record must go under the corrected one.
        const std::string path(cpath.view().substr(0, static_cast<std::size_t>(npath)));
        if (t(IFT::STATUS) == 0) {
            if ((iplan == 1 && found) || (found && L.write_protect)) {
                failure({" -----TOV---ZWRITE;  Record Already Exists",
                         " IPLAN set to write for new records only (no data written)",
                         " Pathname: " + path},
                        2);
                istat = -2;
            } else if (iplan == 2 && !found) {
                failure({" -----TOV---ZWRITE;  Record Does Not Exist",
                         " IPLAN set to write for existing records only (no data written)",
                         " Pathname: " + path},
                        2);
                istat = -1;
            } else {
                L.data_type = itype;
                if (!found) {
                    ZNWRIT(t, path, npath, nihead, nchead, nu, ndata);
                } else {
                    // With nuhead -20, a stored header of 12 words is kept whole, while of one of
                    // 30 words the first 20 are kept. It has to be read before ZOWRIT, which lays
                    // the parts out anew.
                    if (stored_uhead > 0 && nuhead < 0) {
                        // Keep the stored user header and give it back to the caller.
                        nu = std::min(stored_uhead, nu);
                        int uh = 0, nd = 0, st = 0;
                        ZRDINF(t, cpath, uh, nd, st);
                        const int nw = path_words(npath);
                        if (st == 0 || st == 3)
                            ZGTREC(t, iuhead, nu, L.info[info_uhead_address(nw)], false);
                    }
                    ZOWRIT(t, path, npath, nihead, nchead, nu, ndata);
                }
            }
        }
        // A refusal by plan has already set istat and is kept; only otherwise does the file's
        // status become the result.
        if (istat == 0 && t(IFT::STATUS) != 0) {
            istat = t(IFT::STATUS);
            failure({Line(" -----TOV---ZWRITE:  ERROR;  Unable to store data,  status:")
                         .i(istat, 5)
                         .str(),
                     " Pathname: " + path},
                    1);
        } else if (istat == 0) {
            // From here on the information block in memory is the one that ZNWRIT or ZOWRIT just
            // wrote, so its addresses point into the reserved space.
            const int nw = L.npw;
            TOVMSG::put(14, TOVMSG::list_line("-ZWRITX:  Store header arrays"));
            // The word writer changes its array only in fill mode; these writes only read.
            if (nihead > 0)
                ZPTREC(t, const_cast<std::int32_t*>(iihead), nihead, L.info[info_ihead_address(nw)],
                       false);
            if (nchead > 0)
                ZPTREC(t, const_cast<std::int32_t*>(ichead), nchead, L.info[info_chead_address(nw)],
                       false);
            if (nu > 0) ZPTREC(t, iuhead, nu, L.info[info_uhead_address(nw)], false);
            TOVMSG::put(14, TOVMSG::list_line("-ZWRITX:  Store data"));
            ZPTREC(t, const_cast<std::int32_t*>(idata), ndata, L.info[info_data_address(nw)],
                   false);
            // A word write that failed with the no-abort option is this write's failure.
            if (t(IFT::STATUS) != 0) istat = t(IFT::STATUS);
            if (TOVMSG::at(3)) {
                if (L.col80)
                    TOVMSG::put(" --ZWRITE: " + path);
                else
                    TOVMSG::put(Line(" -----TOV---ZWRITE Unit")
                                    .i(t(IFT::UNIT), 4)
                                    .a("; Vers.")
                                    .i(L.info[info_version(nw)], 5)
                                    .a(":  ")
                                    .a(path));
            }
        }
    }
    // Reached after refusals as well as after writes, so the lock does not outlast the call.
    ZMULTU(t, false, true);
    if (TOVMSG::at(12)) {
        TOVMSG::put(Line().col(8).a("-----TOV---Debug: EXIT ZWRITX"));
        TOVMSG::put(Line()
                        .col(12)
                        .a("FOUND ")
                        .l(found, 1)
                        .a("  FILE SIZE =")
                        .i(perm(t, PERM::FILE_SIZE), 9));
    }
    L.write_in_progress = false;
    L.storing.clear();
    // Write protection applies to one call and has to be set again for the next.
    L.write_protect = false;
}

// The internal header is five words: a zero, two words of units and two of type text, each text
// cut or padded to 8 characters. A negative nuhead becomes 0, so no user header is written and
// iuhead is not used.
void STORE_TIME_PATTERN(Ifltab& t, TextRef cpath, const std::int32_t* idata, int ndata,
                        std::string_view cunits, std::string_view ctype, std::int32_t* iuhead,
                        int nuhead, int iplan, int& istat) {
    constexpr int TIME_PATTERN_TYPE = 101;
    std::int32_t ihead[5] = {0, 0, 0, 0, 0};
    const Text<8> units(cunits), type(ctype);
    TEXT_TO_WORDS(units.view(), &ihead[1], 2);
    TEXT_TO_WORDS(type.view(), &ihead[3], 2);
    bool found = false;
    ZWRITX(t, cpath, TRIMMED_LENGTH(cpath.view()), ihead, 5, nullptr, 0, iuhead,
           std::max(nuhead, 0), idata, ndata, TIME_PATTERN_TYPE, iplan, istat, found);
}
