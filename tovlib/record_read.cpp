/*
 * Finds a record by pathname and hands its headers and data to the caller, in successive pieces
 * through ZRDBUF or with every section in one call through ZREADX; ZDTYPE reports what type a
 * record has. Progress of a piecewise read lives in the READ_ words of the file table, while the
 * record's addresses and lengths come from the information block in the library-wide state, which
 * ZRDINF loads. ZREADX runs ZRDBUF with no room for data just to locate the record, then copies
 * from those addresses. A lookup of another record between two ZRDBUF calls replaces that block,
 * so the next call starts its record again.
 */
#include "tovlib/record_read.hpp"

#include "tovlib/catalog.hpp"
#include "tovlib/intervals.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <array>
#include <string>

using TOVMSG::Line;
using namespace TOVCAT;

namespace {

struct RecordType {
    int code;
    std::string_view name;
};
// Searched from the front by RECORD_TYPE_NAME, so the order is free but a code entered twice would
// only ever yield its first name.
constexpr std::array<RecordType, 17> RECORD_TYPES = {{{100, "RTS"},
                                                      {101, "RTP"},
                                                      {105, "RTD"},
                                                      {110, "ITS"},
                                                      {111, "ITP"},
                                                      {115, "ITD"},
                                                      {200, "PD"},
                                                      {205, "PDD"},
                                                      {300, "TXT"},
                                                      {400, "GUT"},
                                                      {401, "GU"},
                                                      {410, "GHT"},
                                                      {411, "GH"},
                                                      {420, "GAT"},
                                                      {421, "GA"},
                                                      {430, "GST"},
                                                      {431, "GS"}}};

constexpr int REGULAR_SERIES = 100;
constexpr int IRREGULAR_SERIES = 110;
// Value of iplan that holds messages back: ZRDBUF then reports a missing record only above message
// level 4 instead of 1, and a found one only above 5 instead of 3. It has no effect on what is
// read.
constexpr int QUIET_PLAN = 2;
// Characters of the pathname a buffered read remembers in the file table.
constexpr int REMEMBERED_CHARS = 4 * IFT::READ_PATH_WORDS;

// A negative length gives an empty string, and one beyond the text is cut to the text by substr.
std::string path_of(const TextRef& cpath, int npath) {
    return std::string(cpath.view().substr(0, static_cast<std::size_t>(std::max(npath, 0))));
}

// True while the buffered read of the file table is the read of this pathname: its length and
// remembered characters, the library's information block, and the information block in the
// file at the remembered address all name it.
bool continues(Ifltab& t, const std::string& path) {
    const auto& L = TOVLIB::S;
    const int npath = static_cast<int>(path.size());
    // A remembered length of 0 or -1 means no read is in progress; since npath is at least 1 here,
    // neither can match.
    if (npath < 1 || npath != t(IFT::READ_PATH_LENGTH)) return false;
    const int remembered = std::min(npath, REMEMBERED_CHARS);
    if (words_text(&t(IFT::READ_PATH), remembered) !=
        path.substr(0, static_cast<std::size_t>(remembered)))
        return false;
    // The file table holds only the first REMEMBERED_CHARS characters, so two longer pathnames
    // that differ after them are told apart here, by the full pathname in the library's block.
    if (L.info[INFO_NPATH] != npath || words_text(&L.info[INFO_PATH], npath) != path) return false;
    if (t(IFT::READ_INFO_ADDRESS) < 1) return false;
    const int nw = path_words(npath);
    std::int32_t head[3 + TOVFMT::MAX_PATHNAME / 4 + 1] = {};
    // The block is read again from the file because the record may have changed since the previous
    // call; the remembered addresses are used only if it still names this pathname and is current.
    ZGTREC(t, head, 3 + nw, t(IFT::READ_INFO_ADDRESS), false);
    if (t(IFT::STATUS) != 0) return false;
    // A status above 10 counts as the same status less 10, so 11 is treated as 1.
    const int status =
        head[INFO_STATUS - 1] > 10 ? head[INFO_STATUS - 1] - 10 : head[INFO_STATUS - 1];
    // The INFO_ positions count from 1. head starts at 0 and needs the - 1, which the accesses to
    // L.info do without.
    return head[INFO_FLAG_WORD - 1] == TOVFMT::INFO_FLAG && status == CURRENT &&
           head[INFO_NPATH - 1] == npath && words_text(&head[INFO_PATH - 1], npath) == path;
}

} // namespace

// A code absent from the table, 0 included, gives "UND". The view refers to a string literal, so
// it stays valid after the call.
std::string_view RECORD_TYPE_NAME(int code) {
    for (const RecordType& r : RECORD_TYPES)
        if (r.code == code) return r.name;
    return "UND";
}

// Each call delivers at most khead header words and kdata data words and moves the stored
// positions on by what it delivered. With 250 data words at address 1000 and kdata 100, three
// calls return 100, 100 and 50 words; the next address goes 1100, 1200, 1250, and passing the last
// address, 1249, ends the data. lend also requires the user header to be used up, so a caller
// passing khead 0 for a record that has one does not reach the end.
void ZRDBUF(Ifltab& t, TextRef cpath, std::int32_t* ihead, int khead, int& nhead,
            std::int32_t* idata, int kdata, int& ndata, bool& lend, int iplan, bool& lfound) {
    auto& L = TOVLIB::S;
    nhead = 0;
    ndata = 0;
    khead = std::max(khead, 0);
    kdata = std::max(kdata, 0);
    int npath = TRIMMED_LENGTH(cpath.view());
    if (TOVMSG::at(11)) {
        TOVMSG::put(Line().col(7).a("-----Tov---Debug: Enter ZRDBUF"));
        TOVMSG::put(
            Line().col(11).a("UNIT =").i(t(IFT::UNIT), 4).a("  PATH: ").a(path_of(cpath, npath)));
    }
    // Captures by reference, so the trace shows lfound as it stands at the moment of return.
    auto exit_trace = [&] {
        if (!TOVMSG::at(11)) return;
        TOVMSG::put(Line().col(7).a("-----Tov--Debug: EXIT ZRDBUF"));
        TOVMSG::put(Line().col(15).a("FOUND = ").l(lfound, 1));
    };
    if (continues(t, path_of(cpath, npath))) {
        TOVMSG::put(10, " --ZRDBUF:  Second Read");
        int n = t(IFT::READ_LAST_UHEAD) - t(IFT::READ_NEXT_UHEAD) + 1;
        if (n > 0) {
            nhead = std::min(n, khead);
            if (nhead > 0) ZGTREC(t, ihead, nhead, t(IFT::READ_NEXT_UHEAD), false);
            t(IFT::READ_NEXT_UHEAD) += nhead;
        }
        n = t(IFT::READ_LAST_DATA) - t(IFT::READ_NEXT_DATA) + 1;
        if (n > 0) {
            ndata = std::min(n, kdata);
            if (ndata > 0) ZGTREC(t, idata, ndata, t(IFT::READ_NEXT_DATA), false);
            t(IFT::READ_NEXT_DATA) += ndata;
        }
        lfound = true;
    } else {
        TOVMSG::put(10, " --ZRDBUF:  New Record");
        // Forgets the previous read before the lookup, so a failed or unsuccessful one leaves
        // nothing to continue.
        t(IFT::READ_PATH_LENGTH) = 0;
        int nuhead = 0, nd = 0, status = 0;
        ZRDINF(t, cpath, nuhead, nd, status);
        if (t(IFT::STATUS) != 0) {
            lfound = false;
            return exit_trace();
        }
        // ZRDINF was given cpath as a writable reference, so the length is measured again before
        // it is stored and used for block positions.
        npath = TRIMMED_LENGTH(cpath.view());
        const std::string path = path_of(cpath, npath);
        lfound = status == 0;
        if (!lfound) {
            if (L.message_level > 1 && (iplan != QUIET_PLAN || L.message_level > 4)) {
                TOVMSG::put(Line(" -----Tov--- ZREAD:  Cannot Find Record Specified;")
                                .a("  Unit:")
                                .i(t(IFT::UNIT), 3));
                TOVMSG::put(" Pathname: " + path);
            }
            return exit_trace();
        }
        const int nw = path_words(npath);
        const std::int32_t* info = L.info;
        nhead = std::min(std::max(nuhead, 0), khead);
        ndata = std::min(std::max(nd, 0), kdata);
        t(IFT::READ_PATH_LENGTH) = npath;
        TEXT_TO_WORDS(path.substr(0, static_cast<std::size_t>(std::min(npath, REMEMBERED_CHARS))),
                      &t(IFT::READ_PATH), IFT::READ_PATH_WORDS);
        // Kept so that continues can reread this record's block on the next call.
        t(IFT::READ_INFO_ADDRESS) = t(IFT::INFO_ADDRESS);
        const int uhead_address = info[info_uhead_address(nw)];
        const int data_address = info[info_data_address(nw)];
        if (nhead > 0) ZGTREC(t, ihead, nhead, uhead_address, false);
        // With the header at 500, 10 words long and 4 delivered, next is 504 and last 509, leaving
        // 6. An empty section gets a last address one below next, which already counts as
        // finished.
        t(IFT::READ_NEXT_UHEAD) = uhead_address + nhead;
        t(IFT::READ_LAST_UHEAD) = uhead_address + nuhead - 1;
        if (ndata > 0) ZGTREC(t, idata, ndata, data_address, false);
        if (t(IFT::STATUS) != 0) return exit_trace();
        t(IFT::READ_NEXT_DATA) = data_address + ndata;
        t(IFT::READ_LAST_DATA) = data_address + nd - 1;
        if (L.message_level > 5 || (L.message_level > 3 && iplan != QUIET_PLAN)) {
            if (L.col80)
                TOVMSG::put(" --ZREAD:  " + path);
            else
                TOVMSG::put(Line(" -----Tov--- ZREAD Unit")
                                .i(t(IFT::UNIT), 4)
                                .a("; Vers.")
                                .i(info[info_version(nw)], 5)
                                .a(":  ")
                                .a(path));
        }
    }
    lend = t(IFT::READ_LAST_DATA) < t(IFT::READ_NEXT_DATA) &&
           t(IFT::READ_LAST_UHEAD) < t(IFT::READ_NEXT_UHEAD);
    // Once everything is delivered the read is forgotten, so another call with the same pathname
    // begins again at the first word.
    if (lend) t(IFT::READ_PATH_LENGTH) = 0;
    exit_trace();
}

// The returned counts are the full section lengths in the record, not the words copied. With kdata
// 100 and 250 words stored, 100 are copied and ndata is 250, which tells the caller that the array
// was too small.
void ZREADX(Ifltab& t, TextRef cpath, std::int32_t* iihead, int kihead, int& nihead,
            std::int32_t* ichead, int kchead, int& nchead, std::int32_t* iuhead, int kuhead,
            int& nuhead, std::int32_t* idata, int kdata, int& ndata, int iplan, bool& lfound) {
    const auto& L = TOVLIB::S;
    if (TOVMSG::at(11)) {
        const int npath = TRIMMED_LENGTH(cpath.view());
        TOVMSG::put(Line().col(7).a("-----Tov---Debug: Enter ZREADX"));
        TOVMSG::put(
            Line().col(11).a("UNIT =").i(t(IFT::UNIT), 4).a("  PATH: ").a(path_of(cpath, npath)));
        TOVMSG::put(Line()
                        .col(11)
                        .a("KIHEAD:")
                        .i(kihead, 5)
                        .a(",  KCHEAD:")
                        .i(kchead, 5)
                        .a(",  KUHEAD:")
                        .i(kuhead, 5)
                        .a(",  KDATA:")
                        .i(kdata, 5)
                        .a(",  IPLAN:")
                        .i(iplan, 4));
    }
    // No pathname has this length, so ZRDBUF must look the record up afresh and load its
    // information block even if a buffered read of it was under way.
    t(IFT::READ_PATH_LENGTH) = -1;
    int nh = 0, nd = 0;
    bool lend = false;
    // Zero capacities keep ZRDBUF from touching the null arrays; only the lookup, its messages and
    // the block in L.info are wanted.
    ZRDBUF(t, cpath, nullptr, 0, nh, nullptr, 0, nd, lend, iplan, lfound);
    if (t(IFT::STATUS) != 0) return;
    nihead = nchead = nuhead = ndata = 0;
    if (lfound) {
        // Positions within the information block depend on how many words the pathname takes, so
        // each info_ function is given nw.
        const int nw = path_words(TRIMMED_LENGTH(cpath.view()));
        const std::int32_t* info = L.info;
        auto part = [&](std::int32_t* words, int k, int address, int length, int& n) {
            n = length;
            const int count = std::min(std::max(k, 0), length);
            if (count > 0) ZGTREC(t, words, count, address, false);
        };
        part(iihead, kihead, info[info_ihead_address(nw)], info[info_ihead_length(nw)], nihead);
        part(ichead, kchead, info[info_chead_address(nw)], info[info_chead_length(nw)], nchead);
        part(iuhead, kuhead, info[info_uhead_address(nw)], info[info_uhead_length(nw)], nuhead);
        // A failed header read stops here, before the data is read.
        if (t(IFT::STATUS) != 0) return;
        part(idata, kdata, info[info_data_address(nw)], info[info_data_length(nw)], ndata);
    }
    if (TOVMSG::at(11)) {
        TOVMSG::put(Line().col(7).a("-----Tov---Debug: Exit  ZREADX"));
        TOVMSG::put(Line()
                        .col(11)
                        .a("NIHEAD:")
                        .i(nihead, 5)
                        .a(",  NCHEAD:")
                        .i(nchead, 5)
                        .a(",  NUHEAD:")
                        .i(nuhead, 5)
                        .a(",  NDATA:")
                        .i(ndata, 5));
    }
}

// For a stored record the type comes from the file; for a missing one it is inferred from the
// pathname, so a caller can learn which type a new record would have. lfound tells the two cases
// apart.
void ZDTYPE(Ifltab& t, TextRef cpath, int& ndata, bool& lfound, TextRef cdtype, int& idtype) {
    const auto& L = TOVLIB::S;
    const int npath = TRIMMED_LENGTH(cpath.view());
    if (TOVMSG::at(11)) {
        TOVMSG::put(Line().col(7).a("-----Tov---Debug: Enter ZDTYPE"));
        TOVMSG::put(
            Line().col(11).a("UNIT =").i(t(IFT::UNIT), 4).a("  PATH: ").a(path_of(cpath, npath)));
    }
    if (t(IFT::OPEN) != TOVFMT::OPEN_MARK) REPORT_FILE_ERROR(t, 5, "ZDTYPE");
    int nuhead = 0;
    ndata = 0;
    idtype = 0;
    ZCHECK(t, cpath, npath, nuhead, ndata, lfound);
    if (lfound) {
        idtype = t(IFT::DATA_TYPE);
        // ZCHECK can leave the type word at 0; the information block is then loaded to take the
        // type from there.
        if (idtype == 0) {
            int status = 0;
            ZRDINF(t, cpath, nuhead, ndata, status);
            if (status == 0) idtype = L.info[info_type(path_words(npath))];
        }
    } else {
        ndata = 0;
        Text<64> a, b, c, d, e, f;
        int la = 0, lb = 0, lc = 0, ld = 0, le = 0, lf = 0, status = 0;
        PATHNAME_PARTS(a, la, b, lb, c, lc, d, ld, e, le, f, lf, cpath.view(), npath, status);
        if (status == 0) {
            // An E part of more than three characters is tried as an interval name. The direction
            // that comes back selects the series: 0 regular, 1 irregular, and other values leave
            // the type at 0.
            if (le > 3) {
                int minutes = 0, per_block = 0, direction = 1;
                INTERVAL_NAME_MINUTES(minutes, e, per_block, direction);
                if (direction == 0) idtype = REGULAR_SERIES;
                if (direction == 1) idtype = IRREGULAR_SERIES;
            }
            // Adding 1 moves to the neighbouring code of the series: 100 "RTS" becomes 101 "RTP",
            // and 110 "ITS" becomes 111 "ITP".
            if (d.view().substr(0, 3) == "TS-") idtype += 1;
        }
    }
    cdtype.assign(RECORD_TYPE_NAME(idtype));
    if (TOVMSG::at(11))
        TOVMSG::put(Line()
                        .col(7)
                        .a("-----Tov--Debug: EXIT ZDTYPE;  Found: ")
                        .l(lfound, 1)
                        .a(";  Type:")
                        .i(idtype, 4)
                        .a("  ")
                        .a(RECORD_TYPE_NAME(idtype)));
}
