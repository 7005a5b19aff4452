// Helpers of the engine's structure code: a value read from a family of curves, a timed change of
// two values, the properties of the arch-culvert (tunnel) shapes of a shape table, and the
// storage a tunnel section holds over a step.
#pragma once

#include "runtime/real.hpp"

#include <string>
#include <vector>

// One curve of a family: its parameter, and its points (x increasing).
struct FamilyCurve {
    Real parameter = 0;
    std::vector<Real> x, y;
};
// The value of the family (curves in increasing parameter) at parameter p and abscissa x:
// each of the two curves that bracket p is read at x, and the value is interpolated between
// them. dy_dp and dy_dx are its derivatives. remembered carries the upper bracketing curve
// from call to call. flag is set when p lies outside the family's parameters or x outside
// either curve's range (the end curves and segments are then extended).
Real YFAMILYRC(Real p, Real x, const std::vector<FamilyCurve>& family, int& remembered, Real& dy_dp,
               Real& dy_dx, bool& flag);

// A change of two values that starts on a trigger (a stage reached, or a time) and runs
// linearly from the values given at the call to the final values over the duration.
struct SimpleChange {
    bool by_stage = false;
    Real trigger_stage = 0;
    Real start_time = 0; // hours
    Real duration = 0;   // hours
    Real final_value[2] = {0, 0};
    // State
    Real last_time = -3.4e38f; // time of the last step taken
    bool started = false;
    Real began = 0; // hours
    Real value[2] = {0, 0};
};
// Advances the change once per step: time in hours, the step in force in seconds, stage the
// triggering stage, initial the two values before the change.
void SIMPLE_CON(Real time, Real step_in_force_seconds, Real stage, const Real initial[2],
                SimpleChange& c);

// The arch-culvert shape table: shapes named by rise and span (whole feet), each with rows at
// depths from 0 up to its rise; per row the depth, the area, the wetted perimeter and two more
// shape values. The program ships no table: the model names the file of one, and the run reads
// it while it builds its tunnel sections, which are the only users of the table.
namespace ARCH_TABLE {
inline constexpr int MAX_ROWS = 60;
struct Shape {
    Real rise = 0, span = 0;
    int first = 1, rows = 0; // position of its first row in the columns, and its row count
};
struct Table {
    std::vector<Shape> shapes;
    std::vector<Real> depth, area, perimeter, second, fourth; // one row per position
};
// Checks a table before it is used (every shape's rows lie in the columns, at most MAX_ROWS,
// with increasing depths; at least one shape): a message naming the first fault when it is not
// usable, else empty.
std::string check(const Table& table);
// The table the lookups read, and the shape they matched last, which the next lookup tries
// first: one for the lookups of one run's tunnel sections.
struct Lookup {
    const Table& table;
    int last = 0;
};
} // namespace ARCH_TABLE

// Within shape s (1-based) at the depth: area, wetted perimeter and the two further values,
// interpolated between the rows; a depth above the last row gives the last row.
void C_CONSPAN_GET(const ARCH_TABLE::Table& table, int s, Real depth, Real& area, Real& perimeter,
                   Real& second, Real& fourth);
// The shape of the rise and span, or the interpolation of the four shapes that bracket it
// (between rises, then between spans). The fourth output is the depth minus the fourth value.
// A table without a shape stops the run saying so.
void C_CONSPAN_DATA(ARCH_TABLE::Lookup& shapes, Real depth, Real rise, Real span, Real& area,
                    Real& perimeter, Real& second, Real& fourth);
// Section properties of an arch culvert: all zero for a depth not above 0; else area, second
// value, hydraulic radius, conveyance (1.486 / n) A R^(2/3) and the fourth value.
void C_CONSPAN(ARCH_TABLE::Lookup& shapes, Real depth, Real rise, Real span, Real n, Real& area,
               Real& second, Real& radius, Real& conveyance, Real& fourth);

// The storage of a tunnel section over a step, by the section's position letter (its kind
// letter among the computation points): ' ' it stands for half of both reach lengths beside it,
// 'D' half of the one upstream, 'U' half of the one downstream, 'd' the one downstream whole,
// 'u' half of the one upstream (the last two count the smaller of the two flow differences).
struct TunnelVolume {
    Real volume = 0;           // e x area
    Real volume_with_flow = 0; // e x area + v
    Real table_volume = 0;     // e x the table value
    Real flow_depth = 0;       // v / e
    Real area_with_flow = 0;   // area + v / e
};
// For section k with the flows at the start of the step and the step in force (seconds): e is the
// length share, v the half-step volume of the flow differences.
TunnelVolume D_TUNNEL_VOL(int k, Real area, Real table_value, Real step_in_force_seconds);
// The tunnel storage of section k at its stage at the start of the step (held within the
// stages of the section's table rows), bounded by the section's table rows: the storage (e x total
// area) of the table rows below and above the stage, at the stage itself, and at the stage with the
// step's flow volume.
void OPT_TUNNEL_DAC(int k, Real step_in_force_seconds, Real& lower, Real& upper, Real& at_stage,
                    Real& with_flow);
