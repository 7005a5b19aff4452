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

struct Example {
    std::string path; // relative to the repository's root
    fixture::Model model;
};
std::vector<Example> all();

} // namespace examples
