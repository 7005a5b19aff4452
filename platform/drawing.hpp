// Drawing for the stand-alone window: pens, brushes, lines and rectangles on a device context.
// Nothing is rendered: the device context records what was drawn, so that the frame and the
// fill of a progress bar can be checked, and the terminal display shows the bars as text.
#pragma once

#include "platform/window.hpp"

#include <cstdint>
#include <vector>

namespace plat {

using GdiObject = std::int32_t;
using DeviceContext = std::int32_t;
using ColorRef = std::uint32_t;

constexpr ColorRef rgb(int r, int g, int b) {
    return static_cast<ColorRef>(r & 0xFF) | static_cast<ColorRef>(g & 0xFF) << 8 |
           static_cast<ColorRef>(b & 0xFF) << 16;
}

// Stock objects.
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int BLACK_PEN = 7;
inline constexpr int SYSTEM_FONT = 13;
// Device capabilities.
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

GdiObject create_pen(int width, ColorRef color);
GdiObject create_solid_brush(ColorRef color);
GdiObject get_stock_object(int which);
// Selects a pen, brush or font into the context; returns the one of that kind it replaces.
GdiObject select_object(DeviceContext dc, GdiObject object);
// Deleting a stock object or an unknown one does nothing and returns false.
bool delete_object(GdiObject object);
// Objects created and not yet deleted (stock objects do not count).
int live_objects();

DeviceContext get_dc(Handle window);
int get_device_caps(DeviceContext dc, int index); // 96 pixels per logical inch
void move_to(DeviceContext dc, int x, int y);
void line_to(DeviceContext dc, int x, int y);
void rectangle(DeviceContext dc, int left, int top, int right, int bottom);

// One drawing operation as recorded: a line from (x0, y0) to (x1, y1) in the pen's colour, or a
// rectangle outlined with the pen and filled with the brush (brush_null: not filled).
struct DrawOp {
    enum class Kind { Line, Rectangle } kind = Kind::Line;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ColorRef pen = 0;
    ColorRef brush = 0;
    bool brush_null = false;
};
// The operations since the last clear (a long run keeps only the most recent ones).
std::vector<DrawOp> drawing_record();
void clear_drawing_record();

// Forgets every object, context and record (tests).
void reset_drawing();

} // namespace plat
