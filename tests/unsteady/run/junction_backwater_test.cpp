// The stage at the end of a reach entering a junction by a standard step across it, against the
// steady program's answer for the same geometry and flows: the steady run of the two-fork
// example gives the stage at the first section below the junction, the step from there at the
// steady flows must give the stage the steady program found at each fork's last section.
#include "shell/model/mod_data.hpp"
#include "shell/stop_capture.hpp"
#include "tests/e2e/steady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/unsteady/run/loaded_model.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/junction_backwater.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#if defined(FENDLE_PROGRAM) && defined(STEADY_PROGRAM)
namespace {

// The two forks in an unsteady run: the forks' flows at their upstream ends, normal depth at
// the lower end, the first steady profile as the initial conditions.
fixture::Model forks_in_time() {
    fixture::Model m = examples::geometry_variant(examples::junction());
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    m.profiles = {{"Initial", {{1500, 1}, {900, 6}, {2400, 10}}}};
    m.reaches[0].upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    m.reaches[0].upstream.unsteady.series = {{0, 1500}, {2, 1500}};
    m.reaches[1].upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    m.reaches[1].upstream.unsteady.series = {{0, 900}, {2, 900}};
    m.reaches[2].downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    m.reaches[2].downstream.unsteady.slope = 0.001;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Cedar forks";
    u.plan = "Steady flows";
    u.short_id = "Forks";
    u.interval = "1MIN";
    u.hydrograph_interval = "15MIN";
    u.profile_interval = "1HOUR";
    u.start = "01JAN2024 0000";
    u.end = "01JAN2024 0200";
    u.hydrograph_nodes = {1, 6, 10};
    return m;
}

TEST(JunctionBackwater, StepAcrossTheJunctionGivesTheSteadyProgramsStage) {
    const fixture::Model steady_model = examples::junction();
    const e2e::SteadyRun run = e2e::run_steady(STEADY_PROGRAM, steady_model, "junction_steady");
    ASSERT_TRUE(run.finished()) << run.result.out << run.result.err;

    const uns_test::LoadedModel model(forks_in_time());
    ASSERT_TRUE(model.ok) << model.why;
    auto& c = MOD_CCOMP::store();
    const auto& kiro = MOD_KIRO::store();
    MOD_UN_SETTINGS::store().theta = 1;
    // North Fork ends at node 5, South Fork at node 9; Lower starts at node 10.
    const int q = kiro.NODE_XS(10);
    // The initial backwater the run starts from crossed the junction the same way.
    for (int node : {5, 9, 10})
        EXPECT_NEAR(MOD_DATA.NODE_COMP(node).v(2), run.file.ws(node, 1), 0.005) << node;
    for (int profile = 1; profile <= 2; ++profile) {
        for (int node : {5, 9}) {
            SCOPED_TRACE("profile " + std::to_string(profile) + ", node " + std::to_string(node));
            const int p = kiro.NODE_XS(node);
            ASSERT_GE(p, 1);
            for (int k = 1; k <= c.NXS; ++k) c.DZ(k) = c.DQ(k) = 0;
            c.Z_N(q) = run.file.ws(10, profile);
            c.Q_N(q) = run.file.flow(10, profile);
            c.Q_N(p) = run.file.flow(node, profile);
            c.Z_N(p) = c.Z_N(q); // the network's own answer: equal stages
            Real z = 0;
            const auto stop = shell_test::run_to_stop([&] { z = UN_J_BCKWTR(p, q); });
            ASSERT_FALSE(stop.has_value()) << stop->lines.at(0);
            // The forks rise above the lower reach's first stage by the step's losses.
            EXPECT_GT(z, c.Z_N(q));
            EXPECT_NEAR(z, run.file.ws(node, profile), 0.005);
        }
    }

    // Flow leaving the junction up a fork takes the stage below the junction.
    const int p = kiro.NODE_XS(5);
    c.Q_N(p) = -100;
    EXPECT_EQ(UN_J_BCKWTR(p, q), c.Z_N(q));
}

} // namespace
#endif
