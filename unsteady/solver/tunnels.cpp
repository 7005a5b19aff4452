/*
 * Turns arch-culvert shapes into the property tables of an unsteady run and reports the water held
 * in the tunnels when the run ends. TUNNEL_TABLES reads the shape file through read_arch_table,
 * has the shapes checked, then overwrites the table of each listed section row by row from
 * C_CONSPAN. It also records the computation section in the shared store, and
 * TUNNEL_STORAGE_REPORT relies on that index, so the tables must be built before the report is
 * written. A bad file ends the run before a section's table has been touched.
 */
#include "unsteady/solver/tunnels.hpp"

#include "runtime/format_io.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

rt::ModuleStore<MOD_TUNNEL::Store> MOD_TUNNEL::store;

namespace {

// Rows of a tunnel section's table: a quarter foot apart, fewer and farther apart when the
// conduit is too tall for the table.
constexpr Real ROW_STEP = Real(0.25);
// Overbank stage of a conduit: above anything, it has no overbank.
constexpr Real NO_OVERBANK = Real(1e30);

// Stops the run with a first line and the lines (separated by line feeds) of the rest.
[[noreturn]] void stop(const std::string& first, const std::string& rest) {
    // n is the last buffer line filled, so a first line and two further ones give n = 3. Text
    // beyond BUFFER_LINES is dropped rather than written past the buffer.
    int n = 1;
    MWR::line(1) = first;
    std::istringstream in(rest);
    for (std::string l; std::getline(in, l) && n < MWR::BUFFER_LINES;) MWR::line(++n) = l;
    MWR_L_ALL(n);
}

} // namespace

std::string read_arch_table(const std::string& path, ARCH_TABLE::Table& t) {
    std::ifstream in(path);
    if (!in) return "the arch-culvert shape table file " + path + " cannot be opened";
    // Clearing the table here means a second read does not append to an earlier one. After a later
    // fault it holds the rows read so far, so a caller must look at the returned text before using
    // it.
    t = ARCH_TABLE::Table{};
    int line_no = 0;
    std::string line;
    auto next = [&](std::istringstream& s) {
        while (std::getline(in, line)) {
            // Blank lines are skipped but still counted, which keeps the number in a message equal
            // to the line number in the file.
            ++line_no;
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                // Reading the last number of a line can leave the stream at its end state, and
                // str() does not reset that; without clear() the next extraction would fail.
                s.clear();
                s.str(line);
                return true;
            }
        }
        return false;
    };
    // The lambda sees line_no by reference, so a message names the line read last; when a row is
    // missing at the end of the file, that is the file's last line.
    auto fault = [&](const std::string& what) {
        return "the arch-culvert shape table file " + path + ", line " + std::to_string(line_no) +
               ":\n" + what;
    };
    std::istringstream s;
    int shapes = 0;
    if (!next(s)) return fault("the file holds no shape count");
    if (!(s >> shapes) || shapes < 1) return fault("a shape count of at least 1 is expected");
    for (int sh = 1; sh <= shapes; ++sh) {
        ARCH_TABLE::Shape shape;
        if (!next(s)) return fault("shape " + std::to_string(sh) + " is missing");
        // Written as !(x > 0) so that a value that is not a number fails as well. Further text on
        // the line is ignored.
        if (!(s >> shape.rise >> shape.span >> shape.rows) || !(shape.rise > 0) ||
            !(shape.span > 0) || shape.rows < 2 || shape.rows > ARCH_TABLE::MAX_ROWS)
            return fault("a rise and span above 0 and a row count of 2 to " +
                         std::to_string(ARCH_TABLE::MAX_ROWS) + " are expected");
        // 1-based index of the shape's first row in columns shared by the shapes: if the first
        // shape has 20 rows, the second starts at 21.
        shape.first = static_cast<int>(t.depth.size()) + 1;
        for (int r = 1; r <= shape.rows; ++r) {
            Real v[5];
            if (!next(s))
                return fault("row " + std::to_string(r) + " of shape " + std::to_string(sh) +
                             " is missing");
            for (Real& x : v)
                if (!(s >> x) || !std::isfinite(x))
                    return fault("five numbers are expected: depth, area, wetted perimeter "
                                 "and two further values");
            // The five columns grow together, so one row index addresses the same row in each.
            t.depth.push_back(v[0]);
            t.area.push_back(v[1]);
            t.perimeter.push_back(v[2]);
            t.second.push_back(v[3]);
            t.fourth.push_back(v[4]);
        }
        t.shapes.push_back(shape);
    }
    return "";
}

void TUNNEL_TABLES() {
    MOD_TUNNEL::Store& st = MOD_TUNNEL::store();
    // A run without tunnel sections needs no shape file, so this test comes before the one for the
    // file name.
    if (st.sections.empty()) return;
    if (st.arch_file.empty())
        stop("Error!  The tunnel sections need the arch-culvert shape table, and none is loaded:",
             "the flow data name no file with the TUNNEL_ARCH_TABLE option.");
    ARCH_TABLE::Table table;
    std::string bad = read_arch_table(st.arch_file, table);
    if (bad.empty()) {
        // The table's own checks run only on a table that was read to its end; their message lacks
        // the file name, which is added here.
        bad = ARCH_TABLE::check(table);
        if (!bad.empty()) bad = "the arch-culvert shape table file " + st.arch_file + ":\n" + bad;
    }
    if (!bad.empty()) stop("Error!  The tunnel sections cannot be built from", bad);
    auto& x = MOD_CXS::store();
    ARCH_TABLE::Lookup shapes{table};
    for (MOD_TUNNEL::Section& s : st.sections) {
        const int k = section_of(s.node, "a tunnel section of the flow data");
        s.k = k;
        // A rise of 10 gives 40 steps and 41 rows if the table may hold that many; a rise of 10.1
        // rounds up to 41 steps and 42 rows. At least two rows are needed for the division by rows
        // - 1 below.
        const int rows =
            std::clamp(static_cast<int>(std::ceil(s.rise / ROW_STEP)) + 1, 2, UN_TABLE_POINTS);
        // the tables are sized by the file's sections, which may hold fewer rows
        CXS_TABLE_ROWS_AT_LEAST(rows);
        // The spacing is recomputed from the rows actually used, so the last row falls on the
        // crown: 10.1 / 41 is about 0.246, a little under ROW_STEP. It exceeds ROW_STEP when the
        // row count was cut to UN_TABLE_POINTS.
        const Real dz = s.rise / Real(rows - 1);
        const Real invert = x.XS_INVERT(k);
        x.XS_Z_FIRST(k) = invert;
        x.XS_Z_LOWER(k) = UNSET;
        x.XS_DZ(k) = dz;
        x.XS_NPTS(k) = rows;
        x.XS_Z_LID(k) = invert + s.rise;
        x.XS_SLOT_WIDTH(k) = s.slot;
        x.XS_Z_OB(k) = NO_OVERBANK;
        Real prev_area = 0;
        for (int j = 1; j <= rows; ++j) {
            // The last depth is the rise itself, not a product of dz, so rounding cannot put it
            // just below or above the crown.
            const Real depth = j == rows ? s.rise : dz * Real(j - 1);
            Real area = 0, second = 0, radius = 0, conveyance = 0, fourth = 0;
            // Of the five results just area and conveyance enter the table.
            C_CONSPAN(shapes, depth, s.rise, s.span, s.n, area, second, radius, conveyance, fourth);
            x.TAB(j, k).ACH = area;
            x.TAB(j, k).KCH = conveyance;
            x.TAB(j, k).AOB = x.TAB(j, k).AST = x.TAB(j, k).KOB = 0;
            x.TAB_ALPHA(j, k) = 1;
            // The surface width between this row and the one below.
            x.TAB(j, k).TOP = j > 1 ? (area - prev_area) / dz : Real(0);
            // Must follow the TOP computation, which needs the area of the row below.
            prev_area = area;
        }
        // The lowest row has no row below it and would keep a width of zero. With dz 0.25 and
        // areas 0 and 1.5, row 2 gets a width of 6 and row 1 takes the same.
        if (rows > 1) x.TAB(1, k).TOP = x.TAB(2, k).TOP;
    }
    CXS_TABLES_CHANGED();
}

void tunnel_storage(int k, Real& area, Real& volume) {
    const Real step_in_force_seconds = step_in_force().seconds;
    Real lower = 0, upper = 0, with_flow = 0;
    OPT_TUNNEL_DAC(k, step_in_force_seconds, lower, upper, volume, with_flow);
    // The volume for a flow area of one; dividing the section's volume by it gives back the area.
    // A section that stands for no volume gets an area of zero instead of a division by zero.
    const TunnelVolume unit = D_TUNNEL_VOL(k, 1, 0, step_in_force_seconds);
    area = unit.volume != 0 ? volume / unit.volume : Real(0);
}

void TUNNEL_STORAGE_REPORT(int u) {
    const MOD_TUNNEL::Store& st = MOD_TUNNEL::store();
    if (st.sections.empty()) return;
    const auto& m = MOD_CCOMP::store();
    rt::write(u, "(/,A)", " Tunnel Storage at the End of the Run");
    rt::write(u, "(/,A)",
              "   Node     Section       Stage        Flow   Flow Area      Storage (cu ft)");
    Real total = 0;
    for (const MOD_TUNNEL::Section& s : st.sections) {
        // A section without a computation section has no stage or flow to look up.
        if (s.k < 1) continue;
        Real area = 0, volume = 0;
        tunnel_storage(s.k, area, volume);
        total += volume;
        rt::write(u, "(2I8,F12.2,F12.1,F12.2,F21.0)", s.node, s.k, Real(m.Z_N(s.k)),
                  Real(m.Q_N(s.k)), area, volume);
    }
    rt::write(u, "(A,F21.0)", " Total" + std::string(48, ' '), total);
}
