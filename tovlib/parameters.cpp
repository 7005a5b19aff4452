/*
 * Keeps the library-wide settings in one shared state and answers questions about them, about an
 * open file and about the record last looked up. ZSET cuts the flag to four characters, finds it
 * in a chain of comparisons and stores the text or number in TOVLIB::S; a refused flag or value
 * ends in a message, not in a status. ZINQIR walks a similar chain but draws on four places: that
 * shared state, the file's table, its permanent section and the information block of a record.
 * Both run ZINIT first while first_call is set.
 */
#include "tovlib/parameters.hpp"

#include "tovlib/catalog.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/record_read.hpp"
#include "tovlib/tov_messages.hpp"

#include <cmath>
#include <string>

using TOVMSG::Line;

namespace {

constexpr int LARGEST_UNIT = 199;

// The first n characters of a text, blank-padded.
std::string first(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, std::min(n, s.size())));
    r.resize(n, ' ');
    return r;
}

// A switch is on when the text's first four characters are "ON" and two blanks.
bool switch_on(std::string_view s) {
    // Case and position count: "ON" and "ON  X" switch on, while "on", " ON" and "ONE" leave the
    // switch off.
    return first(s, 4) == "ON  ";
}
// Compares as many characters as `with` holds. A shorter s is blank-padded first, so "OF" does not
// match "OFF", while "OFFICE" does.
bool begins(std::string_view s, std::string_view with) {
    return first(s, with.size()) == with;
}

} // namespace

// Longer flag names are cut and shorter ones padded, so "MUNIT" is compared as "MUNI" and "MAP" as
// "MAP ". Lower-case flags match nothing and are refused. A flag may read cstr, numb, both or
// neither, and the argument it does not use is ignored without a message.
void ZSET(std::string_view cflag, std::string_view cstr, int numb) {
    auto& L = TOVLIB::S;
    if (L.first_call) ZINIT();
    const std::string flag = first(cflag, 4);
    TOVMSG::put(15, Line()
                        .col(2)
                        .a("-----TOV---Debug:  Enter ZSET;  Flag: ")
                        .a(flag)
                        .a(",  Numb:")
                        .i(numb, 9)
                        .a(",  String: ")
                        .a(cstr));
    bool accepted = true;
    auto in_units = [&] { return numb >= 1 && numb <= LARGEST_UNIT; };
    if (flag == "PRGN" || flag == "PROG") {
        L.program_name = cstr;
    } else if (flag == "MLEV" || flag == "MLVL") {
        L.message_level = numb;
    } else if (flag == "MUNI" || flag == "MLFN") {
        if (in_units())
            L.message_unit = numb;
        else
            accepted = false;
    } else if (flag == "PREC") {
        // OFF stores 0 whatever numb is; with other text numb is stored unchecked.
        L.precision = begins(cstr, "OFF") ? 0 : numb;
    } else if (flag.substr(0, 3) == "TOL") {
        if (begins(cstr, "OFF")) {
            L.tolerance_on = false;
        } else if (numb >= 0 && numb <= 8) {
            L.tolerance_on = true;
            // The tolerance is 0.6 of the numb-th decimal place: numb 2 gives 0.6 x 0.01 = 0.006,
            // and numb 0 gives 0.6.
            L.tolerance = 0.6f * static_cast<float>(std::pow(10.0, -numb));
        } else {
            accepted = false;
        }
    } else if (flag == "UNIT" || flag == "FILN") {
        if (in_units())
            L.preset_unit = numb;
        else
            accepted = false;
    } else if (flag == "MAP ") {
        L.map_on = switch_on(cstr);
        // The unit changes only together with switching on and a positive number, so MAP with
        // "OFF" or with 0 keeps the unit set earlier.
        if (L.map_on && numb > 0) L.map_unit = numb;
    } else if (flag == "CCDA") {
        L.ccda = switch_on(cstr);
    } else if (flag == "MAPU") {
        L.map_unit = numb;
    } else if (flag == "TYPE") {
        L.data_type = numb;
    } else if (flag == "80CO") {
        L.col80 = switch_on(cstr);
    } else if (flag == "EXCL" || flag == "WLOC") {
        // Text and number are not looked at here: the flag alone makes the request, even with
        // "OFF".
        L.preset_exclusive = true;
    } else if (flag == "MULT") {
        L.preset_multi_user = true;
    } else if (flag == "FDAT") {
        L.file_date = cstr;
        L.preset_file_date = true;
    } else if (flag == "SIZE") {
        L.csize = cstr;
        L.nsize = numb;
        // SIZE and HSIZ exclude each other: each clears the other's request, so the later call
        // wins. A negative number with a blank text withdraws the size request altogether.
        L.ihsize = 0;
        L.size_set = !(numb < 0 && L.csize.blank());
    } else if (flag == "HSIZ") {
        // A number outside 1 to 8 leaves both size requests as they were, and no message follows.
        if (numb >= 1 && numb <= 8) {
            L.ihsize = numb;
            L.size_set = false;
        }
    } else if (flag == "TABL") {
        // A text starting with a capital S asks for a stable table; anything else, blank included,
        // clears the request.
        L.preset_stable = begins(cstr, "S");
    } else if (flag == "TAG ") {
        L.tag = cstr;
    } else if (flag == "RVER") {
        L.new_version = numb;
    } else if (flag == "RDAT") {
        L.date_text = cstr;
    } else if (flag == "RTIM") {
        L.time_text = cstr;
    } else if (flag == "ZONE") {
        L.time_zone = numb;
    } else if (flag == "QUAL" || flag == "FLAG") {
        L.quality = numb;
    } else if (flag == "TWCA") {
        L.twca = switch_on(cstr);
    } else if (flag == "PROT") {
        L.write_protect = switch_on(cstr);
    } else if (flag == "READ") {
        L.preset_read_only = switch_on(cstr);
    } else if (flag == "COMP") {
        L.comp = switch_on(cstr);
    } else if (flag == "CAST") {
        L.cast = switch_on(cstr);
    } else if (flag == "SQST") {
        L.sqst = switch_on(cstr);
    } else if (flag == "DCDB") {
        L.dcdb = switch_on(cstr);
        // The value is replaced only when switching on with 1 to 99; otherwise the earlier value
        // stays.
        if (L.dcdb && numb > 0 && numb < 100) L.dcdb_value = numb;
    } else if (flag == "ABOR") {
        // The stored switch is the reverse of the flag: "OFF" sets no_abort, any other text clears
        // it.
        L.no_abort = begins(cstr, "OFF");
    } else if (flag == "LONG") {
        // Upper-casing a copy lets "true", "on" and "yes" work here, unlike the switches that go
        // through switch_on.
        Text<4> s(cstr);
        UPPER_CASE(s);
        const std::string u = s.str();
        const bool longer =
            u.substr(0, 3) == "TRU" || u.substr(0, 3) == "ON " || u.substr(0, 3) == "YES";
        // Both limits change together: 80 and 32 characters, or the format's longest pathname and
        // 64.
        L.max_pathname = longer ? TOVFMT::MAX_PATHNAME : 80;
        L.max_part = longer ? 64 : 32;
    } else {
        accepted = false;
    }
    if (!accepted)
        TOVMSG::put(2, Line()
                           .col(5)
                           .a("-----TOV *** ZSET ERROR: Illegal Flag; ")
                           .a("Flag: ")
                           .a(flag)
                           .a("  String: ")
                           .a(cstr)
                           .a("  Integer:")
                           .i(numb, 8));
}

// An answer goes to calpha, to inumb or to both, depending on the flag. The argument a known flag
// does not fill usually keeps what the caller had in it, so it must not be taken as part of the
// answer.
void ZINQIR(Ifltab& t, std::string_view cflag, TextRef calpha, int& inumb) {
    auto& L = TOVLIB::S;
    if (L.first_call) ZINIT();
    const std::string flag = first(cflag, 4);
    TOVMSG::put(15, Line().col(10).a("-----TOV---Debug:  Enter ZINQIR;  Flag: -").a(flag).a("-"));
    // The record answers come from the information block last read or built.
    const int nw = L.npw >= 1 ? L.npw : 1;
    // Without its marker the block holds no usable record description, so texts come back blank
    // and numbers 0 instead of stray words. The positions of the fields are worked out from nw.
    const bool block_valid = L.info[TOVCAT::INFO_FLAG_WORD] == TOVFMT::INFO_FLAG;
    auto block_text = [&](int word, int n) {
        return block_valid ? words_text(&L.info[word], n) : std::string();
    };
    auto block_word = [&](int word) { return block_valid ? L.info[word] : 0; };
    if (flag == "UNIT") {
        inumb = t(IFT::UNIT);
    } else if (flag == "STAT") {
        inumb = t(IFT::STATUS);
    } else if (flag == "MLEV" || flag == "MLVL") {
        inumb = L.message_level;
    } else if (flag == "MUNI" || flag == "MLFN") {
        inumb = L.message_unit;
    } else if (flag == "PREC") {
        inumb = block_word(TOVCAT::info_precision(nw));
    } else if (flag == "NAME") {
        calpha.assign(words_text(&t(IFT::NAME), 4 * IFT::NAME_WORDS));
    } else if (flag == "RDAT") {
        calpha.assign(block_text(TOVCAT::info_date(nw), 7));
    } else if (flag == "RTIM") {
        calpha.assign(block_text(TOVCAT::info_time(nw), 8));
    } else if (flag == "PROG") {
        calpha.assign(block_text(TOVCAT::info_program(nw), 6));
    } else if (flag == "RVER") {
        inumb = block_word(TOVCAT::info_version(nw));
    } else if (flag == "ZONE") {
        inumb = L.time_zone;
    } else if (flag == "FLAG" || flag == "QUAL") {
        inumb = block_word(TOVCAT::info_quality(nw));
    } else if (flag == "FDAT") {
        calpha.assign(words_text(&perm(t, PERM::CREATION_DATE), 7));
    } else if (flag == "FVER") {
        calpha.assign(words_text(&perm(t, PERM::VERSION), 4));
        inumb = t(IFT::VERSION_NUMBER);
    } else if (flag == "TABL") {
        calpha.assign(perm(t, PERM::KTABLE) == PERM::DYNAMIC ? "DYNAMIC" : "STABLE");
    } else if (flag == "HSIZ") {
        inumb = perm(t, PERM::SIZE_CLASS);
    } else if (flag == "NREC") {
        // The counts in the table's copy may be out of date, so the permanent section is fetched
        // again before they are used. SIZE and DEAD do the same.
        ZRDPRM(t, false);
        inumb = perm(t, PERM::RECORDS);
    } else if (flag == "SIZE") {
        ZRDPRM(t, false);
        // The factor is 128/127: a slot takes 128 words on disk for 127 words of data. Four bytes
        // a word then give thousands of bytes: a file size of 100001 means 100000 words, 403.1
        // after scaling, answered as 403.
        inumb = static_cast<int>(static_cast<float>(perm(t, PERM::FILE_SIZE) - 1) * 1.007874f /
                                 1000.0f * 4.0f);
    } else if (flag == "DEAD") {
        ZRDPRM(t, false);
        // The test on used avoids dividing by zero for an empty file. 250 dead words out of 1000
        // give 25 percent, with fractions cut off.
        const int used = perm(t, PERM::FILE_SIZE) - 1;
        inumb = used > 0 ? static_cast<int>(static_cast<float>(perm(t, PERM::DEAD_WORDS)) /
                                            static_cast<float>(used) * 100.0f)
                         : 0;
    } else if (flag == "VERS") {
        calpha.assign(L.software_version.view());
    } else if (flag == "TYPE") {
        inumb = t(IFT::DATA_TYPE);
        calpha.assign(RECORD_TYPE_NAME(inumb));
    } else if (flag == "80CO") {
        calpha.assign(L.col80 ? "ON" : "OFF");
    } else if (flag.substr(0, 3) == "TAG") {
        // Blank is the answer unless a complete entry is found below.
        calpha.fill(' ');
        const int j = L.jpnbin;
        // jpnbin is a position in the bin, counted from 1. It must lie inside the bin, and the
        // words there must look like an entry, before any length is worked out from them.
        if (j >= 1 && j + 1 <= TOVFMT::BIN_SIZE && L.bin[j] != 0 && L.bin[j + 1] > 4) {
            const int enw = TOVCAT::path_words(L.bin[j + 1]);
            // The whole entry has to end within the bin, or the tag could be read from beyond it.
            if (j + TOVCAT::entry_words(enw) - 1 <= TOVFMT::BIN_SIZE)
                calpha.assign(words_text(&L.bin[j + TOVCAT::entry_tag(enw)], 8));
        }
    } else if (flag == "READ") {
        calpha.assign(t(IFT::READ_ONLY) == 1 ? "ON" : "OFF");
    } else if (flag == "ABOR") {
        calpha.assign(L.no_abort ? "OFF" : "ON");
    } else if (flag == "MULT") {
        inumb = t(IFT::KMULT);
        calpha.fill(' ');
    } else if (flag == "ERRO") {
        inumb = L.io_error;
        calpha.assign(L.io_error_text);
    } else {
        TOVMSG::put(4, " ----ZINQIR - Unrecognized Inquire: " + std::string(cflag));
        // An unknown flag gives -1 and a blank text, so no earlier answer can be mistaken for this
        // one.
        inumb = -1;
        calpha.fill(' ');
    }
    if (TOVMSG::at(15)) {
        TOVMSG::put(Line().col(10).a("-----TOV---Debug:  Exit ZINQIR"));
        // At least one character is shown for a blank answer, and the cut below is also held to
        // the length of calpha.
        const int n = std::max(1, TRIMMED_LENGTH(calpha.view()));
        TOVMSG::put(
            Line()
                .col(10)
                .a("Number:")
                .i(inumb, 8)
                .a(",  Character: ")
                .a(calpha.view().substr(0, static_cast<std::size_t>(std::min(n, calpha.len())))));
    }
}
