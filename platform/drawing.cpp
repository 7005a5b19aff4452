/*
 * Keeps a table of drawing objects and of device contexts, and logs lines and rectangles instead
 * of painting them. Drawing calls look up the context's selected pen and brush and copy their
 * colours into a DrawOp, so later changes to the objects leave the log unaltered. One mutex guards
 * all the tables; the helper push relies on its caller holding it, while add takes it itself.
 */
#include "platform/drawing.hpp"

#include <map>
#include <mutex>

namespace plat {

namespace {

enum class ObjectKind { Pen, Brush, Font };

struct Object {
    ObjectKind kind = ObjectKind::Pen;
    ColorRef color = 0;
    bool null = false; // the null brush
    bool stock = false;
};

struct Context {
    GdiObject pen = 0, brush = 0, font = 0;
    int x = 0, y = 0;
};

// The worker draws while the loop's thread may repaint.
std::mutex drawing_mutex;
std::map<GdiObject, Object> objects;
std::map<DeviceContext, Context> contexts;
std::vector<DrawOp> record;
// Starts well above the stock identifiers, which share the same map and go up to 13.
GdiObject next_object = 1000;
DeviceContext next_context = 1;
constexpr std::size_t RECORD_LIMIT = 512;

void add_stock_objects() {
    objects[LTGRAY_BRUSH] = {ObjectKind::Brush, rgb(192, 192, 192), false, true};
    objects[NULL_BRUSH] = {ObjectKind::Brush, 0, true, true};
    objects[BLACK_PEN] = {ObjectKind::Pen, rgb(0, 0, 0), false, true};
    objects[SYSTEM_FONT] = {ObjectKind::Font, 0, false, true};
}

// Caller holds drawing_mutex.
void push(const DrawOp& op) {
    if (record.size() >= RECORD_LIMIT)
        record.erase(record.begin(), record.begin() + RECORD_LIMIT / 2);
    record.push_back(op);
}

GdiObject add(Object o) {
    std::lock_guard lock(drawing_mutex);
    // Stock objects are entered on first use. They cannot be deleted, so the map is empty only
    // before that or after reset_drawing.
    if (objects.empty()) add_stock_objects();
    const GdiObject id = next_object++;
    objects[id] = o;
    return id;
}

} // namespace

GdiObject create_pen(int, ColorRef color) {
    return add({ObjectKind::Pen, color, false, false});
}

GdiObject create_solid_brush(ColorRef color) {
    return add({ObjectKind::Brush, color, false, false});
}

GdiObject get_stock_object(int which) {
    std::lock_guard lock(drawing_mutex);
    if (objects.empty()) add_stock_objects();
    auto it = objects.find(which);
    // The stock flag is checked because a created object's identifier would also be found in the
    // map.
    return it != objects.end() && it->second.stock ? which : 0;
}

// The object's kind picks the slot to replace. An unknown context or object changes nothing and
// returns 0.
GdiObject select_object(DeviceContext dc, GdiObject object) {
    std::lock_guard lock(drawing_mutex);
    auto c = contexts.find(dc);
    auto o = objects.find(object);
    if (c == contexts.end() || o == objects.end()) return 0;
    GdiObject* slot = o->second.kind == ObjectKind::Pen     ? &c->second.pen
                      : o->second.kind == ObjectKind::Brush ? &c->second.brush
                                                            : &c->second.font;
    const GdiObject previous = *slot;
    *slot = object;
    return previous;
}

bool delete_object(GdiObject object) {
    std::lock_guard lock(drawing_mutex);
    auto o = objects.find(object);
    // Selection is not checked: a context may still hold the identifier afterwards, and drawing
    // then falls back to the defaults for a missing object.
    if (o == objects.end() || o->second.stock) return false;
    objects.erase(o);
    return true;
}

int live_objects() {
    std::lock_guard lock(drawing_mutex);
    int n = 0;
    for (const auto& [id, o] : objects)
        if (!o.stock) ++n;
    return n;
}

DeviceContext get_dc(Handle window) {
    // Asked before the lock is taken, so drawing_mutex is not held during the call into the window
    // code.
    if (!is_own_window(window)) return 0;
    std::lock_guard lock(drawing_mutex);
    if (objects.empty()) add_stock_objects();
    const DeviceContext dc = next_context++;
    // A new context starts with stock objects selected, so the first select_object of each kind
    // returns a stock identifier to restore later.
    contexts[dc] = Context{BLACK_PEN, LTGRAY_BRUSH, SYSTEM_FONT, 0, 0};
    return dc;
}

int get_device_caps(DeviceContext, int index) {
    return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 0;
}

void move_to(DeviceContext dc, int x, int y) {
    std::lock_guard lock(drawing_mutex);
    auto c = contexts.find(dc);
    if (c == contexts.end()) return;
    c->second.x = x;
    c->second.y = y;
}

void line_to(DeviceContext dc, int x, int y) {
    std::lock_guard lock(drawing_mutex);
    auto c = contexts.find(dc);
    if (c == contexts.end()) return;
    DrawOp op;
    op.kind = DrawOp::Kind::Line;
    op.x0 = c->second.x;
    op.y0 = c->second.y;
    op.x1 = x;
    op.y1 = y;
    auto pen = objects.find(c->second.pen);
    // A pen that has been deleted draws in colour 0, black.
    op.pen = pen != objects.end() ? pen->second.color : 0;
    push(op);
    // The end becomes the next start: move_to(0, 0), line_to(5, 0) and line_to(5, 5) record two
    // joined lines. move_to itself records nothing.
    c->second.x = x;
    c->second.y = y;
}

void rectangle(DeviceContext dc, int left, int top, int right, int bottom) {
    std::lock_guard lock(drawing_mutex);
    auto c = contexts.find(dc);
    if (c == contexts.end()) return;
    DrawOp op;
    op.kind = DrawOp::Kind::Rectangle;
    op.x0 = left;
    op.y0 = top;
    op.x1 = right;
    op.y1 = bottom;
    auto pen = objects.find(c->second.pen);
    op.pen = pen != objects.end() ? pen->second.color : 0;
    auto brush = objects.find(c->second.brush);
    op.brush = brush != objects.end() ? brush->second.color : 0;
    // A deleted brush counts as the null brush, so the rectangle is recorded as not filled.
    op.brush_null = brush == objects.end() || brush->second.null;
    push(op);
}

std::vector<DrawOp> drawing_record() {
    std::lock_guard lock(drawing_mutex);
    return record;
}

void clear_drawing_record() {
    std::lock_guard lock(drawing_mutex);
    record.clear();
}

void reset_drawing() {
    std::lock_guard lock(drawing_mutex);
    objects.clear();
    contexts.clear();
    record.clear();
    next_object = 1000;
    next_context = 1;
}

} // namespace plat
