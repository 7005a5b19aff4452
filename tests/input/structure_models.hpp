// Small models with structures for the reader's tests: a reach of trapezoidal cross sections
// 500 ft apart into which a test puts its structure nodes.
#pragma once

#include "tests/support/model_writer.hpp"

#include <string>
#include <vector>

namespace structures {

// A trapezoidal section: 40 ft bottom, side slopes 2:1, 10 ft deep, with 50 ft overbanks.
inline fixture::Section section(double invert) {
    fixture::Section x;
    x.lists.push_back(fixture::trapezoid(40, 2, 10, invert, 50));
    x.n = {{0, 0.06}, {50, 0.035}, {130, 0.06}};
    x.bank_left = 50;
    x.bank_right = 130;
    return x;
}

inline fixture::Node section_node(const std::string& station, double invert, double length = 500) {
    fixture::Node n;
    n.type = fixture::SECTION_NODE;
    n.station = station;
    n.lengths[0] = n.lengths[1] = n.lengths[2] = length;
    n.section = section(invert);
    return n;
}

// One reach, "Cedar Creek" / "Main", of sections at river stations 3000, 2500, ... (six by
// default), inverts falling 1 ft per section, two profiles.
inline fixture::Model reach(int sections = 6) {
    fixture::Model m;
    m.title = "Cedar Creek structures";
    m.profiles = {{"Low", {{500, 1}}}, {"High", {{2500, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Cedar Creek";
    r.reach = "Main";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.002)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.002)};
    for (int i = 0; i < sections; ++i)
        r.nodes.push_back(
            section_node(std::to_string(3000 - 500 * i), 100.0 - i, i + 1 < sections ? 500 : 0));
    return m;
}

// Inserts a node before node `at` (from 1) of the reach and returns the model.
inline fixture::Model with_node(fixture::Model m, int at, fixture::Node node) {
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + (at - 1), std::move(node));
    return m;
}

// A deck line over the channel: the road at `top`, the low chord at `chord`.
inline std::vector<fixture::Point> deck(double top, double chord) {
    return {{0, top}, {40, top}, {40, chord}, {140, chord}, {140, top}, {180, top}};
}

// A bridge opening: faces a copy of the section at the given invert, a deck, no piers.
inline fixture::Bridge bridge(double invert) {
    fixture::Bridge b;
    b.length = 40;
    b.length_1 = 10;
    b.length_2 = 10;
    b.pressure_elevation = invert + 12;
    for (fixture::BridgeFace& f : b.faces) {
        f.section = section(invert);
        f.deck = deck(invert + 14, invert + 12);
    }
    return b;
}

inline fixture::CulvertGroup box_culvert(const std::string& name, double invert_us,
                                         double invert_ds, int barrels = 2) {
    fixture::CulvertGroup g;
    g.shape = 2;
    g.name = name;
    g.barrels = barrels;
    g.chart = 8;
    g.scale = 1;
    g.rise = 6;
    g.span = 8;
    g.length = 60;
    g.invert_us = invert_us;
    g.invert_ds = invert_ds;
    for (int b = 0; b < barrels; ++b) g.centre_lines.push_back({80.0 + 10 * b, 80.0 + 10 * b});
    return g;
}

// A structure node of the given type with the header's station and three lengths.
inline fixture::Node structure_node(int type, const std::string& station, double length = 500) {
    fixture::Node n;
    n.type = type;
    n.station = station;
    n.lengths[0] = n.lengths[1] = n.lengths[2] = length;
    return n;
}

} // namespace structures
