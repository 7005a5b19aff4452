// The example models of examples/, described once here. make_examples writes them into the
// examples folder; a test checks that the committed files are what the writer makes of these
// descriptions, so the two never drift apart.
#pragma once

#include "tests/support/model_writer.hpp"

#include <string>
#include <vector>

namespace examples {

// A 100-ft trapezoidal channel on a 0.001 slope, n = 0.035, eleven sections 500 ft apart.
fixture::Model prismatic();
// A reach of natural sections with overbanks, three n values, a levee and a tributary inflow.
fixture::Model natural();
// Two forks joining at a junction into a lower reach.
fixture::Model junction();
// A river dividing around an island into two channels of different hydraulics that join
// again; the split is optimised until both channels start at one energy grade.
fixture::Model split();
// A floodway study: the natural 100-year profile, then the same flow with the floodplain
// encroached for a 1-ft rise (method 4) and for 1-ft rises of water surface and energy
// (method 5).
fixture::Model floodway();
// A level weir crest across a channel: the pool behind an inline structure.
fixture::Model inline_weir();

struct Example {
    std::string path; // relative to the repository's root
    fixture::Model model;
};
std::vector<Example> all();

} // namespace examples
