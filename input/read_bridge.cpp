// Bridges: the bridge record with its method switches, lengths and contracted-opening block, the
// two faces with their deck and clipping lines, the sections with piers, and the pier outlines
// seen from below and from above (READ_BR, READ_BR_MAKE_PIER_LINE).
#include "input/read_bridge.hpp"

#include "input/read_frame.hpp"
#include "input/read_sections.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov.hpp"

#include <string>

namespace {

constexpr std::string_view HEADER_TEXT =
    " An error occured while reading header information for a bridge";
constexpr std::string_view METHOD_TEXT =
    " An error occured while reading bridge method type at a bridge";
constexpr std::string_view LENGTHS_TEXT =
    " An error occured while reading bridge length or logical flags at a bridge";
constexpr std::string_view CONTRACTED_TEXT =
    " An error occured while reading contracted opening information at a bridge";
constexpr std::string_view PIER_TEXT =
    " An error occured while reading pier information at a bridge";
constexpr std::string_view CLIPPING_TEXT =
    " An error occured while reading clipping information at a bridge";

// The sentinel elevation that closes an outline below and above.
constexpr Real FAR = static_cast<Real>(3.4e38);

// A clipping record: the point count, then the (station, value) pairs, 10 values per line.
void read_clipping(const InputBlock& block, int unit, CLIP_LIST& clip) {
    // The count record must be present even for a section without clipping. A count below 1 marks
    // the list as absent and returns before any pair is read, so the input has no pair record in
    // that case.
    std::int32_t n = 0;
    input_read_items(block, unit, "(I8)", n);
    clip.N = n;
    clip.PRESENT = n >= 1;
    if (n < 1) return;
    // The count is checked before the pairs are listed, because FROM and TO hold at most
    // CLIP_MAX_RANGES entries.
    input_check_count(block, n, CLIP_MAX_RANGES, "clipping points of one section");
    rt::IoList pairs;
    for (int i = 1; i <= n; ++i) {
        pairs.add(clip.FROM(i));
        pairs.add(clip.TO(i));
    }
    // The format starts a new line after 10 values: 7 points give 14 values, 10 on the first line
    // and 4 on the second.
    input_read(block, unit, "(10F8.0)", pairs);
}

void append(PierOutline& line, Real station, Real elevation) {
    line.station.push_back(station);
    line.elevation.push_back(elevation);
}

// One side of a pier: from the point at `first` (the far sentinel) inward through the points
// whose width does not grow, then back out mirrored about the centre.
void add_pier(PierOutline& line, rt::Span1<const Real> widths, rt::Span1<const Real> elevations,
              int n, Real centre, bool from_below) {
    // The outline already holds the opening sentinel and the earlier piers of this face. The index
    // of this pier's first point keeps the mirroring below to this pier alone.
    const std::size_t first = line.station.size();
    // Seen from below the walk starts at the lowest point and goes up, and from above it starts at
    // the highest point and goes down. The widths must therefore be given from the bottom up.
    const int j0 = from_below ? 1 : n;
    const int step = from_below ? 1 : -1;
    // The far point shares the station of the first real point, so the outline runs vertically
    // from infinity to the end of the pier.
    append(line, centre - widths(j0) / 2, from_below ? -FAR : FAR);
    Real narrowest = widths(j0);
    // A point wider than the narrowest one passed so far is hidden by it and left out. With centre
    // 100, widths 4, 2, 3 and elevations 0, 5, 10, the walk from below keeps stations 98 and 99
    // and skips width 3. The walk from above keeps 98.5 and 99 and skips width 4.
    for (int j = j0, count = 0; count < n; j += step, ++count)
        if (widths(j) <= narrowest) {
            narrowest = widths(j);
            append(line, centre - widths(j) / 2, elevations(j));
        }
    // The start index is taken before the loop appends, so the mirrored points are not mirrored
    // again. Walking backward keeps the stations rising: 98, 98, 99 about centre 100 continue as
    // 101, 102, 102, and the last point is the far one again.
    for (std::size_t p = line.station.size(); p-- > first;)
        append(line, 2 * centre - line.station[p], line.elevation[p]);
}

// Drops the interior points that lie within a run of stations that does not rise (a vertical
// run keeps only its ends), judged on the stations before cleaning.
void clean(PierOutline& line) {
    const std::size_t n = line.station.size();
    // With fewer than three points there is no interior point to drop.
    if (n < 3) return;
    PierOutline kept;
    append(kept, line.station[0], line.elevation[0]);
    // The first and last points are kept whatever their stations. For a pier of constant width the
    // left side gives 98, 98, 98 before the jump to 102. The middle 98 goes, and the third stays
    // because 98 >= 102 is false.
    for (std::size_t p = 0; p + 2 < n; ++p)
        if (!(line.station[p] >= line.station[p + 1] && line.station[p + 1] >= line.station[p + 2]))
            append(kept, line.station[p + 1], line.elevation[p + 1]);
    append(kept, line.station[n - 1], line.elevation[n - 1]);
    line = std::move(kept);
}

} // namespace

// Called once per pier and face, with the outlines growing from call to call. The cleaning covers
// the whole line each time, so it also judges the joint between this pier and the one before it.
void READ_BR_MAKE_PIER_LINE(rt::Span1<const Real> widths, rt::Span1<const Real> elevations, int n,
                            Real centre, PierLines& lines) {
    // A pier face without points has no outline to add.
    if (n >= 1) {
        add_pier(lines.line[0], widths, elevations, n, centre, true);
        add_pier(lines.line[1], widths, elevations, n, centre, false);
    }
    clean(lines.line[0]);
    clean(lines.line[1]);
}

void READ_BR(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             int unit, int k, NodeRecord& node, IbFields& openings, int j, BrRecord& bridge,
             bool& distribution, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    auto block = [&](std::string_view text) { return located_block(text, location, station); };

    // 1, 2. Header, method and lengths.
    bridge.W(BR::W_NODE) = k;
    // Cleared here and set when either face asks for flow distribution. READ_IB adds the extra
    // result rows of the bridge from this flag.
    distribution = false;
    // Switches are read as logicals into locals, and the record keeps their words.
    L4 pier, sluice_table;
    input_read_items(block(HEADER_TEXT), unit, "(L8,I8,3F8.0,L8,2F8.0,I8)", pier,
                     bridge.W(BR::W_METHOD), bridge.R(BR::R_PRESSURE), bridge.R(BR::R_ORIFICE),
                     bridge.R(BR::R_SLUICE), sluice_table, bridge.R(BR::R_ELEV_TOL),
                     bridge.R(BR::R_RATIO_TOL), bridge.W(BR::W_MAX_ITER));
    input_check_iterations(block(HEADER_TEXT), unit, bridge.W(BR::W_MAX_ITER),
                           "The iteration limit");
    bridge.F.pier_section = pier;
    bridge.W(BR::W_SLUICE_TABLE) = sluice_table.word;
    bridge.W(BR::W_RESERVED) = 0;
    L4 low, yarnell, contracted, high, momentum;
    input_read_items(block(METHOD_TEXT), unit, "(5L8,F8.0)", low, yarnell, contracted, high,
                     momentum, bridge.R(BR::R_HIGH_TEST));
    bridge.W(BR::W_LOW_ENERGY) = low.word;
    // Both words take the same input value, so they start out equal.
    bridge.W(BR::W_LOW_ENERGY_COPY) = low.word;
    bridge.W(BR::W_YARNELL) = yarnell.word;
    bridge.W(BR::W_CONTRACTED) = contracted.word;
    bridge.W(BR::W_HIGH_ENERGY) = high.word;
    bridge.W(BR::W_MOMENTUM) = momentum.word;
    L4 friction, weight, third;
    input_read_items(block(LENGTHS_TEXT), unit, "(3F8.0,3L8)", bridge.R(BR::R_LENGTH),
                     bridge.R(BR::R_LENGTH_1), bridge.R(BR::R_LENGTH_2), friction, weight, third);
    bridge.W(BR::W_ADD_FRICTION) = friction.word;
    bridge.W(BR::W_ADD_WEIGHT) = weight.word;
    bridge.W(BR::W_MOMENTUM_3) = third.word;

    // 3. The contracted-opening block, read into the reader's block and copied whole.
    if (contracted) {
        // The four records fill r(1) to r(19), i(1) and i(2), and l(1) to l(12). The logicals do
        // not come in index order: l(12) ends the second record and l(10) the third, so the lists
        // must keep their order to match the input.
        ContractedBlock& c = MOD_READ::data().contracted;
        const InputBlock b = block(CONTRACTED_TEXT);
        rt::IoList first = rt::items(&c.r(1), 10);
        input_read(b, unit, "(10F8.0)", first);
        rt::IoList second = rt::items(&c.r(11), 8);
        second.add(c.l(12));
        input_read(b, unit, "(8F8.0,L8)", second);
        input_read_items(b, unit, "(F8.0,2I8,5L8)", c.r(19), c.i(1), c.i(2), c.l(1), c.l(2), c.l(3),
                         c.l(4), c.l(10));
        input_read_items(b, unit, "(6L8)", c.l(8), c.l(9), c.l(5), c.l(6), c.l(7), c.l(11));
        // The reader's block is shared by all bridges and is overwritten by the next contracted
        // opening, so this bridge needs its own copy.
        for (int i = 1; i <= BR::CONTRACTED_REALS; ++i) bridge.R(BR::R_CONTRACTED + i - 1) = c.r(i);
        for (int i = 1; i <= BR::CONTRACTED_INTS; ++i)
            bridge.W(BR::W_CONTRACTED_INT + i - 1) = c.i(i);
        for (int i = 1; i <= BR::CONTRACTED_LOGICALS; ++i)
            bridge.W(BR::W_CONTRACTED_L + i - 1) = c.l(i).word;
    }

    // 4. Pier coefficients.
    L4 own_deck[2];
    // This record exists only with the pier switch on. The own_deck switches are set nowhere else
    // and must not be looked at without that switch.
    if (pier)
        input_read_items(block(PIER_TEXT), unit, "(2F8.0,2L8)", bridge.R(BR::R_YARNELL_K),
                         bridge.R(BR::R_DRAG), own_deck[0], own_deck[1]);

    // 5-8. The two faces.
    const int c = counts(RCNT::NXS_USED);
    // Room for both faces is checked before either is read, since both slot numbers go into the
    // record at once. With c = 8 the faces are sections 9 and 10.
    input_check_count(block(NODE_HEADER_TEXT), c + 2, m.XS_NLINE.size(), "cross sections (NXS)");
    bridge.W(BR::W_FACE) = c + 1;
    bridge.W(BR::W_FACE + 1) = c + 2;
    // The opening list keeps only the first face; the second is the next slot.
    openings.bridge(IB::BRIDGE_FACE, j) = c + 1;
    // The node ends up with ice_skip false only if both faces have ICE_JAM set.
    node.ice_skip = false;
    for (int face = 1; face <= 2; ++face) {
        const int s = c + face;
        counts(RCNT::NXS_USED) = s;
        bool face_distribution = false;
        READ_XS(job, location, station, size, unit, s, face_distribution, counts);
        if (!m.XS_ICE(s).ICE_JAM) node.ice_skip = true;
        if (face_distribution) distribution = true;
        read_clipping(block(CLIPPING_TEXT), unit, m.XS_CLIP.edit(s));

        int p = 0;
        if (pier) {
            // Each face takes one slot for its section with piers, after the face itself has been
            // read.
            p = ++counts(RCNT::PIER_XS_USED);
            input_check_count(block(PIER_TEXT), p, m.PIER_SE_RANGE.size(),
                              "sections with piers (XSEC_WITH_PIER)");
            if (face == 1) {
                bridge.W(BR::W_PIER) = p;
                // The second face's slot is entered ahead of time. It is right only as long as
                // nothing else takes a pier-section slot between the two faces.
                bridge.W(BR::W_PIER + 1) = p + 1;
                openings.bridge(IB::BRIDGE_PIER, j) = p;
            }
            READ_SE(location, station, unit, m.PIER_SE_RANGE(p)(SE_RANGE::FIRST, 1),
                    m.PIER_SE_RANGE(p)(SE_RANGE::LAST, 1), m.SE_STA, m.SE_ELEV,
                    counts(RCNT::SE_USED));
            read_clipping(block(CLIPPING_TEXT), unit, m.PIER_CLIP(p));
        }

        m.XS_NLINE(s) = 2;
        READ_SE(location, station, unit, m.XS_SE_RANGE(s)(SE_RANGE::FIRST, 2),
                m.XS_SE_RANGE(s)(SE_RANGE::LAST, 2), m.SE_STA, m.SE_ELEV, counts(RCNT::SE_USED));

        if (pier) {
            // A section with piers either has a deck line of its own in the input or, through
            // READ_TRF, works from the ranges of the face. The face's deck line is read before
            // this so that its range is already set.
            if (own_deck[face - 1])
                READ_SE(location, station, unit, m.PIER_SE_RANGE(p)(SE_RANGE::FIRST, 2),
                        m.PIER_SE_RANGE(p)(SE_RANGE::LAST, 2), m.SE_STA, m.SE_ELEV,
                        counts(RCNT::SE_USED));
            else
                READ_TRF(size, s, p, m.XS_SE_RANGE, m.PIER_SE_RANGE);
        }
    }

    // 9-11. The piers: outlines from below and from above, per face.
    const InputBlock piers = block(PIER_TEXT);
    // The pier count and the pier records are read whether or not the pier switch is on. Without
    // the switch they are consumed here and dropped in step 12.
    std::int32_t npier = 0;
    input_read_items(piers, unit, "(I8)", npier);
    // The limit handed over is the count itself, or 0 for a negative one, so no count is too high
    // here. The size is held down by the point checks inside the loop.
    input_check_count(piers, npier, npier < 0 ? 0 : npier, "piers of one bridge");
    PierLines lines[2];
    for (PierLines& l : lines) {
        // Away from the piers the line from below runs at -FAR and the line from above at FAR,
        // starting at station -FAR.
        append(l.line[0], -FAR, -FAR);
        append(l.line[1], -FAR, FAR);
    }
    // Each pier gives its first face and then its second. Piers are joined in input order, so
    // their stations rise along the outline only if the piers are listed from left to right.
    for (int i = 1; i <= npier; ++i)
        for (int face = 0; face < 2; ++face) {
            std::int32_t n = 0;
            Real centre = 0;
            input_read_items(piers, unit, "(I8,F8.0)", n, centre);
            input_check_count(piers, n, PIER_LINE_MAX, "points of one pier face");
            MTOV_INIT_R1(n);
            MTOV_INIT_R1B(n);
            rt::IoList points;
            // R1 takes the widths and R1B the elevations, in pairs, five points to a line.
            for (int p = 1; p <= n; ++p) {
                points.add(MOD_TOV.R1(p));
                points.add(MOD_TOV.R1B(p));
            }
            input_read(piers, unit, "(10F8.0)", points);
            READ_BR_MAKE_PIER_LINE(rt::Span1<const Real>(MOD_TOV.R1),
                                   rt::Span1<const Real>(MOD_TOV.R1B), n, centre, lines[face]);
            // The added 1 leaves room for the closing point appended after the loop: 749 points
            // pass and become 750. A pier of n points can add up to 2(n + 1) points to each line.
            for (const PierOutline& l : lines[face].line)
                input_check_count(piers, l.size() + 1, PIER_LINE_MAX,
                                  "points of a pier outline with its end point");
        }
    for (PierLines& l : lines) {
        append(l.line[0], FAR, -FAR);
        append(l.line[1], FAR, FAR);
    }

    // 12. Only a bridge with the pier switch keeps its outlines.
    if (pier)
        for (int face = 0; face < 2; ++face) {
            const int p = bridge.W(BR::W_PIER + face);
            const PierLines& l = lines[face];
            // Both lines share one point array, so it is asked for at the length of the longer
            // one. NPT gives the points in use in each line.
            MD_PIER_LINE(p, std::max(l.line[0].size(), l.line[1].size()));
            PierLineRecord& rec = m.PIER_LINE(p);
            for (int line = 1; line <= 2; ++line) {
                const PierOutline& o = l.line[line - 1];
                rec.NPT(line) = o.size();
                for (int q = 1; q <= o.size(); ++q) {
                    rec.PTS(q, 1, line) = o.station[std::size_t(q - 1)];
                    rec.PTS(q, 2, line) = o.elevation[std::size_t(q - 1)];
                }
            }
        }

    // 13.
    counts(RCNT::NXS_USED) = c + 2;
}
