/*
 * Turns a file name into an open file table, and later writes that file out and releases it. ZOPEN
 * completes the name, picks a sharing mode, gets a handle and then either reads the permanent
 * section of an existing Tov file or has create_file lay out a new one. The presets in the shared
 * library state steer the open, and the buffer pool there is shared by the open files and told
 * apart by handle. ZCLOSE needs the table as ZOPEN left it: the open mark, handle, lock offset and
 * sharing mode all feed the release.
 */
#include "tovlib/open_close.hpp"

#include "tovlib/date_text.hpp"
#include "tovlib/locking.hpp"
#include "tovlib/parameters.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov_messages.hpp"
#include "tovlib/tov_os.hpp"

#include <algorithm>

using TOVMSG::Line;

namespace {

// A correct KTABLE is far below this limit. Read in the wrong byte order, 1 appears as 16777216
// and 2 as 33554432, both well above it.
constexpr int KTABLE_SWAPPED_LIMIT = 10000;
// The unit counter stops here, so every later file without a preset unit also gets 200. The unit
// is therefore no unique key; the buffers are matched by handle instead.
constexpr int LAST_UNIT = 200;
// A file's own words start after the permanent section.
constexpr int FIRST_CATALOG_WORD = TOVFMT::PERM_WORDS + 1;
// A length below this many words is not believed when the size of a file left in a locked access
// is worked out; the large size below is used instead.
constexpr int LOCKED_ACCESS_SMALLEST = 100;
constexpr int LOCKED_ACCESS_UNKNOWN_SIZE = 9999999;

// Pads the name with blanks, or cuts it, to exactly MAX_NAME characters for the error message.
std::string name_field(const std::string& full) {
    std::string s = full;
    s.resize(TOVOPEN::MAX_NAME, ' ');
    return s;
}

// Only prints. The caller still has to set the status and leave through its failure exit.
void incompatible(std::string_view version) {
    TOVMSG::put("");
    TOVMSG::put("");
    TOVMSG::put(" ***** TOV: Incompatiable TOV Software Versions *****");
    TOVMSG::put(" The File Specified is Version " + std::string(version));
    TOVMSG::put(" This Software is Version " + std::string(TOVFMT::SOFTWARE_VERSION));
    TOVMSG::put(" These Versions are Incompatiable - Please Update Your TOV File, or this Program");
    TOVMSG::put("");
    TOVMSG::put("");
}

// The byte offset of the lock slot: the first slot that starts at or after the end of the
// hash table (dynamic table) or of the permanent section (stable table).
int lock_slot_offset(Ifltab& t) {
    // The hash table lies between the permanent section and the lock slot only in a dynamic file,
    // so KTABLE and HASH_SIZE must be in the table before this is called.
    int address = FIRST_CATALOG_WORD;
    if (perm(t, PERM::KTABLE) == PERM::DYNAMIC) address += perm(t, PERM::HASH_SIZE);
    int slot = 0, word = 0;
    ADDRESS_TO_SLOT(address, slot, word);
    // An address that falls on word 1 already starts a slot and is kept; otherwise the next slot
    // is taken. Slot 3, word 1 gives an offset of 2 slots, while slot 3, word 5 moves on to slot 4
    // and gives 3 slots.
    if (word != 1) ++slot;
    return (slot - 1) * TOVFMT::SLOT_BYTES;
}

// Lays out an empty file: permanent section, hash table if dynamic, lock slot, then the bins. It
// works in the table's copy of the permanent section and writes that copy three times, the last
// time with the real file size. ZOPEN must have set the handle, the swap flag and the date texts
// first.
void create_file(Ifltab& t, const std::string& full) {
    auto& L = TOVLIB::S;
    for (int w = 1; w <= TOVFMT::PERM_WORDS; ++w) perm(t, w) = 0;
    ZPTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, true);
    PUT_CHARACTERS(TOVFMT::IDENTIFIER, 1, 4, &perm(t, PERM::IDENTIFIER), 1);
    PUT_CHARACTERS(TOVFMT::SOFTWARE_VERSION, 1, 4, &perm(t, PERM::VERSION), 1);
    perm(t, PERM::RECORDS) = 0;
    perm(t, PERM::TAG_COUNTER) = 0;
    perm(t, PERM::DEAD_WORDS) = 0;
    t(IFT::MXREC) = 0;
    // Packs the last two version characters into one number by their character codes: 'A' and 'B'
    // would give 100 * 65 + 66 = 6566. ZOPEN forms the number of an existing file in the same way,
    // so the two can be compared.
    t(IFT::VERSION_NUMBER) =
        100 * GET_BYTE(&perm(t, PERM::VERSION), 3) + GET_BYTE(&perm(t, PERM::VERSION), 4);
    // A preset creation date serves one new file and is then dropped; the write date and time
    // below still come from the clock.
    if (L.preset_file_date) {
        PUT_CHARACTERS(L.file_date.view(), 1, 7, &perm(t, PERM::CREATION_DATE), 1);
        L.preset_file_date = false;
    } else {
        PUT_CHARACTERS(L.date_text.view(), 1, 7, &perm(t, PERM::CREATION_DATE), 1);
    }
    PUT_CHARACTERS(L.date_text.view(), 1, 7, &perm(t, PERM::WRITE_DATE), 1);
    PUT_CHARACTERS(L.time_text.view(), 1, 8, &perm(t, PERM::WRITE_TIME), 1);
    // The table kind, hash size and bin sizes used from here on were zeroed with the rest of the
    // section, so this call has to stay ahead of the layout.
    ZFSIZE(t);
    std::int32_t zero = 0;
    if (perm(t, PERM::KTABLE) == PERM::DYNAMIC) {
        // A dynamic file starts with one block of bins, all of them still unused, so the next bin
        // to hand out is the first one.
        perm(t, PERM::BINS_LEFT) = perm(t, PERM::BINS_PER_BLOCK);
        t(IFT::LOCK_OFFSET) = lock_slot_offset(t);
        // Turns the byte offset back into a slot number counted from 1: an offset of 2 slots is
        // slot 3. The bins then begin in the slot after it, which keeps data out of the lock
        // words.
        const int lock_slot = t(IFT::LOCK_OFFSET) / TOVFMT::SLOT_BYTES + 1;
        int address = 0;
        SLOT_TO_ADDRESS(address, lock_slot, 1);
        ZPTREC(t, &zero, 1, address, false);
        SLOT_TO_ADDRESS(perm(t, PERM::FIRST_BIN), lock_slot + 1, 1);
        perm(t, PERM::NEXT_BIN) = perm(t, PERM::FIRST_BIN);
        // The file size is the address one past the last word in use. With the first bin at 1000
        // and 10 bins of 112 words it is 2120, and the last used word is 2119.
        perm(t, PERM::FILE_SIZE) =
            perm(t, PERM::FIRST_BIN) + perm(t, PERM::BIN_SIZE) * perm(t, PERM::BINS_PER_BLOCK);
    } else {
        // A stable file has a bin for each hash code from the start, so none are left to hand out
        // and NEXT_BIN points at the last one. With the first bin at 1000 and 10 bins of 112
        // words, that is 1000 + 9 * 112 = 2008.
        perm(t, PERM::BINS_LEFT) = 0;
        // Without a hash table the lock slot is slot 2, one slot into the file, and the bins start
        // at slot 3. An open of this file later finds the offset again through lock_slot_offset,
        // so the two must agree.
        t(IFT::LOCK_OFFSET) = TOVFMT::SLOT_BYTES;
        ZPTREC(t, &zero, 1, TOVFMT::WORDS_PER_SLOT + 1, false);
        SLOT_TO_ADDRESS(perm(t, PERM::FIRST_BIN), 3, 1);
        perm(t, PERM::NEXT_BIN) =
            perm(t, PERM::FIRST_BIN) + (perm(t, PERM::HASH_SIZE) - 1) * perm(t, PERM::BIN_SIZE);
        perm(t, PERM::FILE_SIZE) =
            perm(t, PERM::FIRST_BIN) + perm(t, PERM::BIN_SIZE) * perm(t, PERM::HASH_SIZE);
    }
    for (int w = PERM::BINS_USED; w <= PERM::LONGEST_CHAIN; ++w) perm(t, w) = 0;
    perm(t, PERM::COMPRESSION_TABLE) = 0;
    perm(t, PERM::COMPRESSION_ENTRIES) = 0;
    perm(t, PERM::FIFTY) = 50;
    for (int w = PERM::HUNDREDS_FIRST; w <= PERM::HUNDREDS_LAST; ++w) perm(t, w) = 100;

    // The permanent section first goes out with a file size of 0: a file whose creation was
    // cut short is never taken for a complete one.
    const std::int32_t file_size = perm(t, PERM::FILE_SIZE);
    perm(t, PERM::FILE_SIZE) = 0;
    t(IFT::NEXT_FREE) = 0;
    ZPTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, true);
    // The current buffer number is taken before the dump and put back after it. That buffer is
    // then labelled as holding slot 1 of this file with no write pending; ZCLOSE clears the save
    // mark again.
    const int current = L.jbuff;
    ZBDUMP(t, 1);
    if (current >= 1) {
        RecordBuffer& b = L.buffers(current);
        b.record = 1;
        b.handle = t(IFT::HANDLE);
        b.swap = t(IFT::SWAP);
        b.save = true;
        b.write_flag = 0;
        L.jbuff = current;
    }
    // The true size is back in memory only. It reaches the file with the last write of the
    // permanent section, after the hash table and the bins.
    perm(t, PERM::FILE_SIZE) = file_size;

    // In the calls below n carries the length of an area in words, not data, and -1 stands in the
    // place of the word count. A dynamic file has two such areas, hash table and bins; a stable
    // one has only the bins.
    std::int32_t n = 0;
    if (perm(t, PERM::KTABLE) == PERM::DYNAMIC) {
        n = perm(t, PERM::HASH_SIZE);
        ZPTREC(t, &n, -1, FIRST_CATALOG_WORD, false);
        n = perm(t, PERM::BIN_SIZE) * perm(t, PERM::BINS_PER_BLOCK);
        ZPTREC(t, &n, -1, perm(t, PERM::FIRST_BIN), false);
    } else {
        n = perm(t, PERM::BIN_SIZE) * perm(t, PERM::HASH_SIZE);
        ZPTREC(t, &n, -1, perm(t, PERM::FIRST_BIN), false);
    }
    t(IFT::WRITTEN) = 1;
    ZPTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, false);
    ZBDUMP(t, 1);
    if (TOVMSG::at(1)) {
        TOVMSG::put(Line().col(5).a("-----TOV---ZOPEN:  New File Opened,  File: ").a(full));
        TOVMSG::put(Line()
                        .col(24)
                        .a("Unit:")
                        .i(t(IFT::UNIT), 4)
                        .a(";  TOV Version: ")
                        .a(TOVFMT::SOFTWARE_VERSION));
    }
}

} // namespace

// Trims the blanks around the name, adds the extension if needed and expands the result to a full
// path. A result longer than MAX_NAME comes back like a blank name, with length 0, which ZOPEN
// answers with NO_NAME.
void NORMALIZE_FILE_NAME(std::string_view name, std::string& full, int& length, bool& exists) {
    int first = 0, last = 0;
    NONBLANK_BOUNDS(name, first, last);
    full.clear();
    length = 0;
    exists = false;
    if (last == 0) return;
    // The bounds count from 1, so index last - 4 is the fourth character from the end. "data.txt"
    // has last 8 and a period at index 4 and is kept; "run.v2" has 'n' at index 2 and becomes
    // "run.v2.tov".
    std::string given(name.substr(static_cast<std::size_t>(first - 1),
                                  static_cast<std::size_t>(last - first + 1)));
    // A name whose fourth character from the end is a period has its extension already.
    if (!(last > 4 && name[static_cast<std::size_t>(last - 4)] == '.')) given += ".tov";
    FULL_PATH_NAME(given, full, length);
    if (length > TOVOPEN::MAX_NAME) {
        full.clear();
        length = 0;
    }
    if (length == 0) return;
    exists = FILE_EXISTS(full);
}

// Opens in stages: name, unit, sharing mode, handle, then the contents of the file. An existing
// Tov file is recognised inside the two-pass loop; whatever leaves the loop unrecognised is either
// created or refused after it. Refusals made once the handle is open go through failure_exit,
// which closes it again.
void ZOPEN(Ifltab& t, std::string_view name, int& status) {
    auto& L = TOVLIB::S;
    auto exit_line = [&] {
        TOVMSG::put(10, Line().col(3).a("-----TOV---Debug; Exit ZOPEN;  Status:").i(status, 4));
    };
    if (TOVMSG::at(10)) {
        TOVMSG::put("");
        TOVMSG::put(Line().col(3).a("-----TOV---Debug:  Enter ZOPEN"));
        TOVMSG::put(Line().col(8).a("File Name Provided: ").a(name));
    }
    // The library defaults must be in place before the first of them, the byte order, is read on
    // the next line.
    if (L.first_call) ZINIT();
    t(IFT::SWAP) = L.byte_swap ? 1 : 0;
    t(IFT::STATUS) = 0;
    std::string full;
    int length = 0;
    bool exists = false;
    // Whether the file exists has to be settled here, before the open with the create flag, which
    // would make a new file look like an existing one.
    NORMALIZE_FILE_NAME(name, full, length, exists);
    if (length == 0) {
        TOVMSG::put("");
        TOVMSG::put(Line().col(3).a("-----TOV*** ZOPEN ERROR:  No File Name Specified!"));
        TOVMSG::put("");
        status = TOVOPEN::NO_NAME;
        t(IFT::STATUS) = status;
        exit_line();
        return;
    }
    status = 0;
    t(IFT::READ_ONLY) = 0;
    if (TOVMSG::at(10)) {
        TOVMSG::put("");
        TOVMSG::put(Line()
                        .col(3)
                        .a("-----TOV---Debug:  ZOPEN;  Exist: ")
                        .a(exists ? "T" : "F")
                        .a(";  File: ")
                        .a(full));
    }
    // create_file stamps the new file from these two texts, so they are refreshed before it can
    // run.
    CURRENT_DATE_TIME_TEXT(L.date_text, L.time_text);

    int unit = 0;
    if (L.preset_unit > 0) {
        unit = L.preset_unit;
        L.preset_unit = 0;
    } else {
        L.unit_counter = std::min(L.unit_counter + 1, LAST_UNIT);
        unit = L.unit_counter;
    }
    // Mode 3 is the default, 4 exclusive, 1 read only and 2 shared. An exclusive request wins over
    // a read-only one, and a name that begins with two backslashes, a network path, is opened
    // shared even without a request.
    int kmult = 3;
    if (L.preset_exclusive) {
        kmult = 4;
    } else if (L.preset_read_only) {
        kmult = 1;
        t(IFT::READ_ONLY) = 1;
    } else if (L.preset_multi_user || full.rfind("\\\\", 0) == 0) {
        kmult = 2;
        L.preset_multi_user = false;
    }
    const bool multi_request = L.preset_multi_user;

    int handle = -1;
    OPEN_FILE_HANDLE(full, TOVOS::READ_WRITE | TOVOS::CREATE, handle, status);
    if (status != 0) {
        // A file that cannot be opened for writing is tried once more without the write and create
        // flags. If that works, the file is read only and mode 1 replaces whatever was asked for,
        // exclusive access included. If it fails too, the status reported is that of this second
        // try.
        OPEN_FILE_HANDLE(full, 0, handle, status);
        if (status == 0) {
            t(IFT::READ_ONLY) = 1;
            kmult = 1;
        }
    }
    t(IFT::KMULT) = kmult;
    if (TOVMSG::at(11)) {
        TOVMSG::put(Line()
                        .col(7)
                        .a("Open status:")
                        .i(status, 5)
                        .a(",  Unit:")
                        .i(unit, 4)
                        .a(",  New:")
                        .l(!exists, 2)
                        .a(",  Record Length:")
                        .i(TOVFMT::RECORD_BYTES, 5)
                        .a(" Bytes"));
        TOVMSG::put(Line()
                        .col(7)
                        .a("Multiple User Access:")
                        .i(kmult, 4)
                        .a(",  Config request:")
                        .l(multi_request, 2));
        TOVMSG::put(Line().col(7).a("Name: ").a(full));
        TOVMSG::put(TOVMSG::list_line("Handle: ", handle));
    }

    // Callers set status before they call this; it is captured by reference and copied into the
    // table here.
    auto failure_exit = [&] {
        int st = 0;
        CLOSE_FILE_HANDLE(handle, st);
        t(IFT::STATUS) = status;
        // The handle is closed: the table must not look open to a later call (a close of it
        // would close whatever file then has that handle).
        t(IFT::OPEN) = 0;
        exit_line();
    };

    if (status != 0) {
        TOVMSG::put("");
        TOVMSG::put(" -----TOV*** ZOPEN:  Error - Unable to Open File: " + name_field(full));
        TOVMSG::put(Line("    Open Status:").i(status, 8));
        TOVMSG::put("");
    } else {
        t(IFT::OPEN) = TOVFMT::OPEN_MARK;
        t(IFT::UNIT) = unit;
        t(IFT::HANDLE) = handle;
        t(IFT::OPEN_SEQUENCE) = ++L.open_counter;
        bool existing_open = false;
        // The second pass runs only for a file in the other byte order. The fields are set again
        // at the top because the first pass filled them from words read the wrong way round.
        for (int pass = 1; pass <= 2; ++pass) {
            Text<64> name64(full);
            TEXT_TO_WORDS(name64.view(), &t(IFT::NAME), IFT::NAME_WORDS);
            t(IFT::WRITTEN) = 0;
            t(IFT::KEY1) = t(IFT::KEY2) = t(IFT::KEY3) = L.nkey;
            t(IFT::KLOCK) = t(IFT::WAITING) = t(IFT::LOCKED_ACCESS) = t(IFT::PATH_LENGTH) = 0;
            t(IFT::MXREC) = 0;
            t(IFT::NEXT_FREE) = 0;
            perm(t, PERM::FILE_SIZE) = 0;
            ZBDUMP(t, 1);
            if (exists) {
                ZRDPRM(t, false);
                if (perm(t, PERM::FILE_SIZE) == TOVFMT::LOCKED_ACCESS_MARK) {
                    if (TOVMSG::at(1)) {
                        TOVMSG::put("");
                        TOVMSG::put(
                            " *****TOV***ZOPEN:  File was not closed during a Locked Access");
                        TOVMSG::put(" The file size is unknown;  Name: " + full);
                        TOVMSG::put(" --- FILE ACCESS IS READ ONLY ---");
                        TOVMSG::put(" Squeeze the file with TovUTL to correct this condition.");
                    }
                    t(IFT::READ_ONLY) = 1;
                    // The size is rebuilt from the length on disk, rounded up to whole words: 400
                    // bytes give 100 words and 401 bytes give 101. This must happen before the
                    // size is tested and used below, since the mark is not a size.
                    const std::int64_t bytes = FILE_LENGTH_BYTES(handle);
                    const std::int64_t words = (bytes - 1) / 4 + 1;
                    perm(t, PERM::FILE_SIZE) = words < LOCKED_ACCESS_SMALLEST
                                                   ? LOCKED_ACCESS_UNKNOWN_SIZE
                                                   : static_cast<std::int32_t>(words);
                }
            }
            const std::string identifier =
                exists ? words_text(&perm(t, PERM::IDENTIFIER), 4) : std::string(4, ' ');
            TOVMSG::put(11, Line()
                                .col(11)
                                .a("File Identifier Read -")
                                .a(identifier)
                                .a("-  Current identifier -")
                                .a(TOVFMT::IDENTIFIER)
                                .a("-"));
            // A new file has four blanks as its identifier and leaves here, as does any file
            // without the Tov identifier. The code after the loop tells these cases apart.
            if (identifier != TOVFMT::IDENTIFIER) break;
            const std::string version = words_text(&perm(t, PERM::VERSION), 4);
            TOVMSG::put(11, Line()
                                .col(11)
                                .a("File Version Read -")
                                .a(version)
                                .a("-  Current Version -")
                                .a(TOVFMT::SOFTWARE_VERSION)
                                .a("-"));
            t(IFT::VERSION_NUMBER) = 100 * static_cast<unsigned char>(version[2]) +
                                     static_cast<unsigned char>(version[3]);
            // Only the first two version characters have to match; files that differ in the last
            // two are accepted.
            if (version.substr(0, 2) != TOVFMT::SOFTWARE_VERSION.substr(0, 2)) {
                incompatible(version);
                status = TOVOPEN::INCOMPATIBLE;
                return failure_exit();
            }
            // A KTABLE that is huge as read but 1 or 2 when reversed shows the other byte order.
            // The test on the pass number keeps the swap flag from being turned over a second
            // time.
            std::int32_t reversed = 0;
            REVERSE_WORD_BYTES(perm(t, PERM::KTABLE), reversed);
            if (pass == 1 && perm(t, PERM::KTABLE) > KTABLE_SWAPPED_LIMIT &&
                (reversed == 1 || reversed == 2)) {
                // Written with the other byte order: every word is reversed from now on.
                t(IFT::SWAP) = t(IFT::SWAP) == 1 ? 0 : 1;
                // The library default follows the file, so the next file opened starts with this
                // byte order.
                L.byte_swap = t(IFT::SWAP) == 1;
                continue;
            }
            if (perm(t, PERM::FILE_SIZE) < 0) {
                TOVMSG::put("");
                TOVMSG::put(" ----TOV---ZOPEN;  ERROR:  Invalid file size");
                TOVMSG::put(" Unable to open file, Name: " + full);
                status = TOVOPEN::NOT_ALLOWED;
                return failure_exit();
            }
            // The probe needs the offset of the lock slot, which depends on the permanent section
            // just read. It only asks whether another process holds the exclusive word and takes
            // no lock itself.
            t(IFT::LOCK_OFFSET) = lock_slot_offset(t);
            int probe = 0;
            LOCK_BYTES(handle, TOVOS::LOCK_PROBE,
                       std::int64_t{t(IFT::LOCK_OFFSET)} + TOVFMT::LOCK_EXCLUSIVE_WORD,
                       TOVFMT::LOCK_WORD_BYTES, probe);
            if (probe != 0) {
                if (TOVMSG::at(1)) {
                    TOVMSG::put(Line().col(5).a(
                        "-----TOV---ZOPEN:  ERROR:  TOV file is currently exclusively locked"));
                    TOVMSG::put(Line().col(5).a("TOV file: ").a(full));
                }
                status = TOVOPEN::EXCLUSIVE;
                return failure_exit();
            }
            if (TOVMSG::at(1)) {
                TOVMSG::put(
                    Line().col(5).a("-----TOV---ZOPEN:  Existing File Opened,  File: ").a(full));
                TOVMSG::put(Line()
                                .col(24)
                                .a("Unit:")
                                .i(unit, 3)
                                .a(";  TOV Versions - Software: ")
                                .a(TOVFMT::SOFTWARE_VERSION)
                                .a(", File: ")
                                .a(version));
            }
            if (TOVMSG::at(2)) {
                if (t(IFT::READ_ONLY) == 1) TOVMSG::put(Line().col(24).a("(Read Access Only)"));
                if (L.size_set || (L.ihsize >= 1 && L.ihsize <= 8) || L.preset_stable)
                    TOVMSG::put(
                        Line().col(5).a("-----TOV--- Parameters Set for Existing File Ignored"));
            }
            // FILE_SIZE is the next free address, so the last slot in use is the one that holds
            // the word before it.
            int slot = 0, word = 0;
            ADDRESS_TO_SLOT(perm(t, PERM::FILE_SIZE) - 1, slot, word);
            t(IFT::MXREC) = slot;
            existing_open = true;
            break;
        }
        if (!existing_open) {
            const std::string version = words_text(&perm(t, PERM::VERSION), 4);
            // The identifier did not match, but a '-' as second version character still marks the
            // file as one of another format version, so it gets that status and not NOT_TOV.
            if (exists && version[1] == '-') {
                incompatible(version);
                status = TOVOPEN::INCOMPATIBLE;
                return failure_exit();
            }
            // What is left is new, empty or foreign. Creating a Tov file means writing, so
            // read-only access ends here.
            if (t(IFT::READ_ONLY) == 1) {
                TOVMSG::put("");
                TOVMSG::put(" ----TOV---ZOPEN;  ERROR:  Read Access Only Given for New File");
                TOVMSG::put(" Unable to open file, Name: " + full);
                status = TOVOPEN::NOT_ALLOWED;
                return failure_exit();
            }
            // Only an empty file is taken over: a file with contents that is not a Tov file
            // belongs to someone else and is left as it is.
            if (FILE_LENGTH_BYTES(handle) != 0) {
                TOVMSG::put("");
                TOVMSG::put(" ----TOV---ZOPEN;  ERROR:  Existing file is not a TOV File");
                TOVMSG::put(" Unable to open file, Name: " + full);
                status = TOVOPEN::NOT_TOV;
                return failure_exit();
            }
            create_file(t, full);
        }
        // The exclusive lock is taken only now because it needs the lock offset, which is set on
        // both ways to this point, by the loop or by create_file.
        if (t(IFT::KMULT) == 4 || t(IFT::KMULT) == 0) {
            ZMULTU(t, true, true);
            TOVMSG::put(1, Line().col(24).a("(Exclusive Access Only)"));
        }
    }
    // Reached after a successful open and also when the operating system refused the file, so the
    // settings for a new file do not carry over to the next open.
    L.preset_exclusive = false;
    L.preset_read_only = false;
    L.size_set = false;
    L.nsize = 0;
    L.ihsize = 0;
    L.csize = "";
    L.preset_stable = false;
    t(IFT::COMPRESSION_CACHE) = 0;
    t(IFT::COMPRESSION_WINDOW_START) = 0;
    t(IFT::READ_PATH_LENGTH) = 0;
    // New data goes in at the end of the file. create_file left this at 0 while the size in the
    // file was still 0.
    t(IFT::NEXT_FREE) = perm(t, PERM::FILE_SIZE);
    exit_line();
}

// Writes out and unlocks first, then reads the statistics, closes the handle and clears the table.
// The handle is copied at the start because the table is wiped at the end.
void ZCLOSE(Ifltab& t) {
    auto& L = TOVLIB::S;
    TOVMSG::put(11, Line().col(6).a("-----TOV---Debug:  Enter ZCLOSE;  Unit:").i(t(IFT::UNIT), 4));
    if (t(IFT::OPEN) != TOVFMT::OPEN_MARK) {
        // Nothing is open through this table: there is no handle to close.
        for (int w = 1; w <= IFT::USED_WORDS; ++w) t(w) = 0;
        return;
    }
    const int handle = t(IFT::HANDLE);
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
        if (L.buffers(i).handle == handle) L.buffers(i).save = false;
    // Modes 3 and 4 are lowered to 2 and the locked access is ended before the call, so ZMULTU
    // carries out the release as for plain shared use.
    if (t(IFT::KMULT) > 2) t(IFT::KMULT) = 2;
    t(IFT::LOCKED_ACCESS) = 0;
    ZMULTU(t, false, true);
    Text<64> name;
    int number = 0;
    ZINQIR(t, "NAME", name, number);
    // The lock is released by now and another process may have changed the file, so the permanent
    // section is read again for the figures below.
    if (t(IFT::KMULT) > 0) ZRDPRM(t, false);
    // The size is one past the last word, hence the 1 taken off. A size of 10001 gives 10000
    // words, reported as 40.3 Kbytes of 1000 bytes; 500 dead words among them are 5.0 percent
    // inactive. An empty count gives 0 instead of a division by zero.
    const float used = static_cast<float>(perm(t, PERM::FILE_SIZE) - 1);
    const float kbytes = used * 1.007874f * 4.0f / 1000.0f;
    const float inactive =
        used > 0.0f ? static_cast<float>(perm(t, PERM::DEAD_WORDS)) / used * 100.0f : 0.0f;
    // With bins of 112 words the nominal capacity is 3.5 entries, so 700 records over 100 used
    // hash codes give 700 / 350 = 2.00. The figure stays 0 when no hash code is used; otherwise it
    // is at least 0.01, so that it does not print as 0.00.
    float utilization = 0.0f;
    if (perm(t, PERM::BIN_SIZE) != 0 && perm(t, PERM::HASH_USED) != 0) {
        // Records per hash code against a bin's nominal capacity of bin size / 32 entries.
        utilization = static_cast<float>(perm(t, PERM::RECORDS)) /
                      (static_cast<float>(perm(t, PERM::HASH_USED)) *
                       static_cast<float>(perm(t, PERM::BIN_SIZE)) / 112.0f * 3.5f);
        utilization = std::max(utilization, 0.01f);
    }
    if (TOVMSG::at(1)) {
        TOVMSG::put(Line()
                        .col(5)
                        .a("-----TOV---ZCLOSE Unit:")
                        .i(t(IFT::UNIT), 4)
                        .a(",   File: ")
                        .a(name.trimmed()));
        TOVMSG::put(Line().col(16).a("Pointer Utilization:").f(utilization, 6, 2));
        TOVMSG::put(Line().col(16).a("Number of Records:").i(perm(t, PERM::RECORDS), 7));
        TOVMSG::put(Line().col(16).a("File Size:").f(kbytes, 9, 1).a("  Kbytes"));
        TOVMSG::put(Line().col(16).a("Percent Inactive: ").f(inactive, 5, 1));
        TOVMSG::put("");
    }
    int status = 0;
    CLOSE_FILE_HANDLE(handle, status);
    // Nothing of the closed file stays in the pool to be mistaken for a later file's slot.
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
        if (L.buffers(i).handle == handle && L.buffers(i).write_flag == 0) {
            L.buffers(i).record = -1;
            L.buffers(i).save = false;
        }
    // This also wipes the open mark, so a second ZCLOSE on the same table ends at its first test.
    for (int w = 1; w <= IFT::USED_WORDS; ++w) t(w) = 0;
    TOVMSG::put(11, Line().col(6).a("-----TOV---Debug:  Exit  ZCLOSE"));
}
