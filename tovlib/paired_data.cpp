/*
 * Stores and retrieves paired data: a set of ordinates with one or more curves, their units, types
 * and labels, kept as one record. ZSPD packs the descriptive part into an internal header and the
 * values into a word array for ZWRITX; ZRPD reads both back through ZREADX and converts between
 * single and double precision where needed. The header layout is the contract between the two, so
 * a change in one must be made in the other. The remaining routines are single-precision entries
 * that rearrange their arguments and call these two.
 */
#include "tovlib/paired_data.hpp"

#include "tovlib/catalog.hpp"
#include "tovlib/parameters.hpp"
#include "tovlib/record_read.hpp"
#include "tovlib/record_write.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <cstring>

using TOVMSG::Line;
using namespace TOVPD;

namespace {

// Words of the internal header that a retrieval reads.
constexpr int HEADER_ROOM = 200;
// Each unit or type text fills two header words, which is why their positions step by 2.
constexpr int TEXT_CHARS = 8;

// Word of the internal header where the label of curve i begins.
int label_word(int i) {
    // Words count from 1. The first label follows the fixed words directly, and each further label
    // starts three words later.
    return FIXED_HEADER_WORDS + 1 + 3 * (i - 1);
}

} // namespace

// Checks the counts, builds the header and the data words, and hands them to ZWRITX. Only the
// value array chosen by ldouble is read, so the other may be empty. A rejected count sets istat
// and returns before anything is written.
void ZSPD(Ifltab& t, std::string_view cpath, int nord, int ncurve, int ihoriz,
          std::string_view c1unit, std::string_view c1type, std::string_view c2unit,
          std::string_view c2type, Span1<const float> values, Span1<const double> dvalues,
          bool ldouble, const std::vector<std::string>& clabel, bool llabel,
          Span1<std::int32_t> iuhead, int nuhead, int iplan, int& istat) {
    const int npath = TRIMMED_LENGTH(cpath);
    const std::string path(cpath.substr(0, static_cast<std::size_t>(npath)));
    int ndata = 0;
    if (TOVMSG::at(7)) {
        TOVMSG::put(Line().col(5).a("----- Enter ZSPD  -----"));
        TOVMSG::put(Line()
                        .col(11)
                        .a("NORD:")
                        .i(nord, 6)
                        .a(",  NCURVE:")
                        .i(ncurve, 4)
                        .a(",  IHORIZ:")
                        .i(ihoriz, 4));
        TOVMSG::put(Line()
                        .col(11)
                        .a("LABEL: ")
                        .l(llabel, 1)
                        .a(",  IPLAN:")
                        .i(iplan, 3)
                        .a(",  NUHEAD:")
                        .i(nuhead, 5));
        TOVMSG::put(Line().col(11).a("Pathname: ").a(path));
    }
    // ndata and istat are captured by reference, so the trace shows their final values; ndata is
    // still 0 when a count was rejected.
    auto exit_trace = [&] {
        if (!TOVMSG::at(7)) return;
        TOVMSG::put(Line()
                        .col(5)
                        .a("----- Exit ZSPD, Number of data values stored:")
                        .i(ndata, 7)
                        .a(",  Status:")
                        .i(istat, 4));
        TOVMSG::put("");
    };
    if (t(IFT::OPEN) != TOVFMT::OPEN_MARK) REPORT_FILE_ERROR(t, 5, "ZSPD  ");
    if (nord < 1) {
        if (TOVMSG::at(1)) {
            TOVMSG::put("");
            TOVMSG::put(" *** ERROR:  ZSPD;  The Number of Ordinates is Less than One ***");
            TOVMSG::put(Line(" Number Supplied:").i(nord, 6));
            TOVMSG::put(" Pathname: " + path);
            TOVMSG::put("");
        }
        istat = NO_ORDINATES;
        return exit_trace();
    }
    if (ncurve < 1 || ncurve > MAX_CURVES) {
        if (TOVMSG::at(1)) {
            TOVMSG::put("");
            if (ncurve < 1) {
                TOVMSG::put(" *** ERROR:  ZSPD;  The Number of Curves is Less than One ***");
                TOVMSG::put(Line(" Number Supplied:").i(ncurve, 6));
                TOVMSG::put(" Pathname: " + path);
                TOVMSG::put("");
            } else {
                TOVMSG::put(" *** ERROR:  ZSPD;  The Number of Curves is Greater than 50 ***");
                TOVMSG::put(Line(" Number Supplied:")
                                .i(ncurve, 6)
                                .a("  (Up to 50 curves may be stored in one record)"));
                TOVMSG::put(" Pathname: " + path);
            }
        }
        istat = BAD_CURVE_COUNT;
        return exit_trace();
    }

    const int nihead = 3 * ncurve + FIXED_HEADER_WORDS;
    // One extra element lets the header be indexed from 1 like its word numbers. Element 0 is
    // unused, and the writer is given the address of element 1.
    std::vector<std::int32_t> ihead(static_cast<std::size_t>(nihead) + 1, 0);
    ihead[1] = nord;
    ihead[2] = ncurve;
    // Anything but 2 is stored as 1, so a caller's 0 or 7 reads back as 1.
    ihead[3] = ihoriz == 2 ? 2 : 1;
    // The order in the header is unit then type for the first variable, then the same for the
    // second, at words 4, 6, 8 and 10. ZRPD reads them back at the same places, counted from 0.
    PUT_CHARACTERS(Text<TEXT_CHARS>(c1unit).view(), 1, TEXT_CHARS, &ihead[4], 1);
    PUT_CHARACTERS(Text<TEXT_CHARS>(c1type).view(), 1, TEXT_CHARS, &ihead[6], 1);
    PUT_CHARACTERS(Text<TEXT_CHARS>(c2unit).view(), 1, TEXT_CHARS, &ihead[8], 1);
    PUT_CHARACTERS(Text<TEXT_CHARS>(c2type).view(), 1, TEXT_CHARS, &ihead[10], 1);
    for (int i = 1; i <= ncurve; ++i) {
        // A curve whose label the caller did not pass gets a blank one.
        const bool given = llabel && static_cast<std::size_t>(i) <= clabel.size();
        const Text<LABEL_CHARS> label(
            given ? std::string_view(clabel[static_cast<std::size_t>(i - 1)]) : std::string_view());
        PUT_CHARACTERS(label.view(), 1, LABEL_CHARS,
                       &ihead[static_cast<std::size_t>(label_word(i))], 1);
    }

    // The ordinates count as one more set beside the curves: 10 ordinates with 3 curves are 10 * 4
    // = 40 values, which take 40 words in single and 80 in double precision.
    ndata = nord * (ncurve + 1);
    const int width = ldouble ? 2 : 1;
    std::vector<std::int32_t> data(static_cast<std::size_t>(width) * ndata);
    // The bit patterns are copied unchanged into integer words. Value k of a double record starts
    // at index 2 * (k - 1), so the third one fills elements 4 and 5.
    for (int k = 1; k <= ndata; ++k) {
        if (ldouble) {
            const double d = dvalues(k);
            std::memcpy(&data[static_cast<std::size_t>(2 * (k - 1))], &d, 8);
        } else {
            const float f = values(k);
            std::memcpy(&data[static_cast<std::size_t>(k - 1)], &f, 4);
        }
    }
    std::string writer_path = path;
    bool found = false;
    // The length is given in words, not values, and the record type tells a later reader which
    // width was stored.
    ZWRITX(t, writer_path, npath, &ihead[1], nihead, nullptr, 0, iuhead.data(), nuhead, data.data(),
           width * ndata, ldouble ? DOUBLE_TYPE : TYPE, iplan, istat, found);
    exit_trace();
}

// The single-precision form of ZSPD: it passes an empty double array, which is not read because
// ldouble is false.
void STORE_PAIRED_DATA_FULL(Ifltab& t, std::string_view cpath, int nord, int ncurve, int ihoriz,
                            std::string_view c1unit, std::string_view c1type,
                            std::string_view c2unit, std::string_view c2type,
                            Span1<const float> values, const std::vector<std::string>& clabel,
                            bool llabel, Span1<std::int32_t> iuhead, int nuhead, int iplan,
                            int& istat) {
    ZSPD(t, cpath, nord, ncurve, ihoriz, c1unit, c1type, c2unit, c2type, values,
         Span1<const double>(), false, clabel, llabel, iuhead, nuhead, iplan, istat);
}

// Takes both units before both types, while the routine it calls wants unit and type of each
// variable together; the call below puts them in that order. The unnamed arguments have no effect,
// and no user header is stored.
void STORE_PAIRED_DATA(Ifltab& t, std::string_view cpath, int npath, int nord, int ncurve,
                       int ihoriz, std::string_view c1unit, std::string_view c2unit,
                       std::string_view c1type, std::string_view c2type,
                       const std::vector<std::string>& clabel, int, int nlabel, int, int, int,
                       Span1<const float> values, int, int, int iplan, int& istat) {
    // The given length is held within the text: 80 for a text of 20 characters becomes 20, and a
    // negative one becomes 0.
    const std::string_view path = cpath.substr(
        0, static_cast<std::size_t>(std::clamp(npath, 0, static_cast<int>(cpath.size()))));
    // Only the labels the count announces are read.
    std::vector<std::string> labels(
        clabel.begin(),
        clabel.begin() +
            std::clamp<std::ptrdiff_t>(nlabel, 0, static_cast<std::ptrdiff_t>(clabel.size())));
    // With a label count of 2 and 3 curves, the first two curves get their labels and ZSPD stores
    // a blank one for the third.
    STORE_PAIRED_DATA_FULL(t, path, nord, ncurve, ihoriz, c1unit, c1type, c2unit, c2type, values,
                           labels, nlabel > 0, Span1<std::int32_t>(), 0, iplan, istat);
}

// Looks up the record type first, because it decides how the data buffer is sized and whether
// values are converted. It then reads the record once and unpacks values, header fields and
// labels. Only the value array chosen by ldouble is filled. On the early error returns nvals and
// nuhead are 0 and the other results keep what the caller had in them.
void ZRPD(Ifltab& t, TextRef cpath, int& nord, int& ncurve, int& ihoriz, TextRef c1unit,
          TextRef c1type, TextRef c2unit, TextRef c2type, Span1<float> values,
          Span1<double> dvalues, bool ldouble, int kvals, int& nvals,
          std::vector<std::string>& clabel, int klabel, bool& label, Span1<std::int32_t> iuhead,
          int kuhead, int& nuhead, int& istat) {
    label = false;
    bool found = false;
    auto path = [&] {
        return std::string(
            cpath.view().substr(0, static_cast<std::size_t>(TRIMMED_LENGTH(cpath.view()))));
    };
    if (TOVMSG::at(7)) {
        TOVMSG::put(Line().col(6).a("----- Enter ZRPD  -----"));
        TOVMSG::put(Line().col(12).a("Pathname: ").a(path()));
        TOVMSG::put(Line()
                        .col(12)
                        .a("KVALS:")
                        .i(kvals, 7)
                        .a(",  KLABEL:")
                        .i(klabel, 5)
                        .a(",  KUHEAD:")
                        .i(kuhead, 6));
    }
    auto exit_trace = [&] {
        if (!TOVMSG::at(7)) return;
        TOVMSG::put(
            Line().col(11).a("----- Exit ZRPD, Number of data values retrieved:").i(nvals, 7));
        TOVMSG::put(Line()
                        .col(21)
                        .a("Found:")
                        .l(found, 2)
                        .a(",  Labels:")
                        .l(label, 2)
                        .a(",  Status:")
                        .i(istat, 4));
    };
    if (t(IFT::OPEN) != TOVFMT::OPEN_MARK) REPORT_FILE_ERROR(t, 5, "ZRPD");
    int ndata = 0, type = 0;
    Text<3> type_name;
    ZDTYPE(t, cpath, ndata, found, type_name, type);
    Text<8> unused;
    // A file error takes precedence over a missing record: NOT_FOUND is given only when the file
    // status itself is 0.
    ZINQIR(t, "STAT", unused, istat);
    if (istat != 0 || !found) {
        if (istat == 0) istat = NOT_FOUND;
        nvals = nuhead = 0;
        return exit_trace();
    }
    if (type != TYPE && type != DOUBLE_TYPE) {
        if (TOVMSG::at(2)) {
            TOVMSG::put(" ----Tov---ZRPD;  ERROR:  Record specified was not stored as Paired Data");
            TOVMSG::put(" Record: " + path());
            TOVMSG::put(Line(" Type:").i(type, 5));
        }
        istat = NOT_PAIRED_DATA;
        nvals = nuhead = 0;
        return exit_trace();
    }

    std::int32_t ihead[HEADER_ROOM] = {};
    std::int32_t no_chead = 0;
    int nihead = 0, nchead = 0, nd = 0;
    // A negative room counts as none, so the buffer size below cannot go negative.
    kvals = std::max(kvals, 0);
    const bool stored_double = type == DOUBLE_TYPE;
    // The record's data: straight into the caller's values when the width is kept (only the
    // words that fit), otherwise whole into a buffer of the record's size and converted.
    std::vector<std::int32_t> data;
    if (stored_double == ldouble) {
        data.resize(static_cast<std::size_t>(ldouble ? 2 * kvals : kvals));
    } else {
        data.resize(static_cast<std::size_t>(std::max(ndata, 0)));
    }
    ZREADX(t, cpath, ihead, HEADER_ROOM, nihead, &no_chead, 0, nchead, iuhead.data(),
           std::max(kuhead, 0), nuhead, data.data(), static_cast<int>(data.size()), nd, 0, found);
    if (t(IFT::STATUS) != 0) {
        istat = t(IFT::STATUS);
        nvals = nuhead = 0;
        return exit_trace();
    }
    // The record may hold more words than the buffer took in, so the copies below are bounded by
    // what was read as well as by the caller's room.
    const int read = std::min(nd, static_cast<int>(data.size()));
    if (!ldouble && !stored_double) {
        // Without conversion nvals is the stored count, not the copied one. With 40 values stored
        // and room for 30, nvals is 40, 30 are copied and istat becomes PARTLY_READ below.
        nvals = nd;
        for (int k = 1; k <= std::min(read, kvals); ++k)
            std::memcpy(&values(k), &data[static_cast<std::size_t>(k - 1)], 4);
    } else if (ldouble && stored_double) {
        // Two words make one double, so the word count is halved, for the result and for the copy
        // limit.
        nvals = nd / 2;
        for (int k = 1; k <= std::min(read / 2, kvals); ++k)
            std::memcpy(&dvalues(k), &data[static_cast<std::size_t>(2 * (k - 1))], 8);
    } else if (ldouble) {
        // With conversion nvals counts the values delivered: 40 stored and room for 30 give 30.
        // Each stored float takes one word and is widened without loss.
        nvals = std::min(read, kvals);
        for (int k = 1; k <= nvals; ++k) {
            float f;
            std::memcpy(&f, &data[static_cast<std::size_t>(k - 1)], 4);
            dvalues(k) = f;
        }
    } else {
        nvals = std::min(read / 2, kvals);
        for (int k = 1; k <= nvals; ++k) {
            double d;
            std::memcpy(&d, &data[static_cast<std::size_t>(2 * (k - 1))], 8);
            // Narrowing keeps only the digits a float can hold, so a double record read this way
            // may not compare equal to what was stored.
            values(k) = static_cast<float>(d);
        }
    }
    // The reader's counts are cut to the room offered, so that neither of them covers words that
    // were not delivered.
    nuhead = std::min(nuhead, std::max(kuhead, 0));
    nihead = std::min(nihead, HEADER_ROOM);

    // The header counts from 0 here but from 1 in ZSPD, so word 1 is element 0. The size check
    // that follows multiplies in 64 bits, so large counts cannot overflow before they are compared
    // with the caller's room.
    nord = ihead[0];
    ncurve = ihead[1];
    ihoriz = ihead[2];
    if (static_cast<long long>(nord) * (static_cast<long long>(ncurve) + 1) > kvals)
        istat = PARTLY_READ;
    c1unit.assign(words_text(&ihead[3], TEXT_CHARS));
    c1type.assign(words_text(&ihead[5], TEXT_CHARS));
    c2unit.assign(words_text(&ihead[7], TEXT_CHARS));
    c2type.assign(words_text(&ihead[9], TEXT_CHARS));
    for (int i = 1; i <= ncurve; ++i) {
        // A label takes three words, so its last word must lie inside the header that was read.
        // The loop ends at the first label that is missing or beyond klabel; the labels before it
        // stay valid.
        if (nihead < label_word(i) + 2 || i > klabel) {
            if (i > 1 && TOVMSG::at(2)) {
                TOVMSG::put(" -----Tov---ZRPD;  CAUTION:  More Lables Stored than Buffer Size for "
                            "Retrieving");
                TOVMSG::put(
                    Line(" Number Stored:").i(ncurve, 6).a(",  Space Available:").i(klabel, 6));
            }
            break;
        }
        // The caller's list grows as needed but is not shortened, so entries past the last label
        // read keep their old text.
        if (clabel.size() < static_cast<std::size_t>(i)) clabel.resize(static_cast<std::size_t>(i));
        std::string& text = clabel[static_cast<std::size_t>(i - 1)];
        text = words_text(&ihead[label_word(i) - 1], LABEL_CHARS);
        // One label with a character among its first 8 is enough to report labels. Blank labels,
        // which ZSPD stores when none are given, leave the flag false.
        if (TRIMMED_LENGTH(std::string_view(text).substr(0, 8)) > 0) label = true;
    }
    exit_trace();
}

// The single-precision form of ZRPD; a record stored in double precision is narrowed to float on
// the way.
void RETRIEVE_PAIRED_DATA_FULL(Ifltab& t, TextRef cpath, int& nord, int& ncurve, int& ihoriz,
                               TextRef c1unit, TextRef c1type, TextRef c2unit, TextRef c2type,
                               Span1<float> values, int kvals, int& nvals,
                               std::vector<std::string>& clabel, int klabel, bool& label,
                               Span1<std::int32_t> iuhead, int kuhead, int& nuhead, int& istat) {
    ZRPD(t, cpath, nord, ncurve, ihoriz, c1unit, c1type, c2unit, c2type, values, Span1<double>(),
         false, kvals, nvals, clabel, klabel, label, iuhead, kuhead, nuhead, istat);
}

// The counterpart of STORE_PAIRED_DATA, with both units before both types and the path length held
// within the text. It asks for no user header.
void RETRIEVE_PAIRED_DATA(Ifltab& t, std::string_view cpath, int npath, int& nord, int& ncurve,
                          int& ihoriz, TextRef c1unit, TextRef c2unit, TextRef c1type,
                          TextRef c2type, std::vector<std::string>& clabel, int klabel, int& nlabel,
                          int, int, int, Span1<float> values, int kvals, int& nvals, int& istat) {
    std::string path(cpath.substr(
        0, static_cast<std::size_t>(std::clamp(npath, 0, static_cast<int>(cpath.size())))));
    bool label = false;
    int nuhead = 0;
    RETRIEVE_PAIRED_DATA_FULL(t, path, nord, ncurve, ihoriz, c1unit, c1type, c2unit, c2type, values,
                              kvals, nvals, clabel, klabel, label, Span1<std::int32_t>(), 0, nuhead,
                              istat);
    // The label count is all curves or none, even if some labels are blank. When istat is not 0
    // the caller's nlabel is left as it was.
    if (istat == 0) nlabel = label ? ncurve : 0;
}
