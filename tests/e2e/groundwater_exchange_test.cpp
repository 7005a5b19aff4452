// The unsteady program coupled to a groundwater model that runs beside it: a small stand-in
// program, started by the test in the run directory, answers every flux file the run writes
// with a new set of groundwater stages. The run must wait for the model at its start, write the
// fluxes of every step, and take the stages the model writes into its equations.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

namespace {

namespace fs = std::filesystem;

// The stand-in groundwater model: first stages well below the channel bed (the river loses
// water), then, answering each flux file, stages above the pool (the river gains). Every flux
// file it answers is appended to fluxes.log. It ends when the file "stop" appears.
const char* FAKE_MODEL = R"sh(d=Kaj_ModFlow
mkdir -p $d
printf 'init\n95.0\n' > $d/GW_WSEL.new && mv $d/GW_WSEL.new $d/GW_WSEL
last=""
n=0
while [ ! -f stop ]; do
  if [ -f $d/GW_FLUX ]; then
    c=$(cat $d/GW_FLUX)
    t=$(printf '%s\n' "$c" | head -n 1)
    if [ "$(printf '%s\n' "$c" | wc -l)" -ge 2 ] && [ "$t" != "$last" ]; then
      last=$t
      n=$((n + 1))
      printf '%s\n' "$c" >> fluxes.log
      printf 'answer %d\n111.5\n' $n > $d/GW_WSEL.new && mv $d/GW_WSEL.new $d/GW_WSEL
    fi
  fi
  sleep 0.02
done
)sh";

fixture::Model coupled_model() {
    fixture::Model m = examples::prismatic_flood();
    fixture::UnsteadyFlow& u = m.unsteady;
    u.end = "01JAN2024 0004"; // four one-minute steps after the warm-up
    u.hydrograph_interval = "1MIN";
    u.profile_interval = "1MIN";
    u.groundwater.push_back({3, 8, 1.0, 0.1, {{0, 90}, {24, 90}}});
    u.options = {"IS_MODFLOW"};
    return m;
}

} // namespace

TEST(GroundwaterExchange, TheRunAndTheGroundwaterModelTradeFluxesAndStagesEveryStep) {
    test_run::RunDir dir("gw_exchange");
    ASSERT_TRUE(e2e::write_unsteady_model(coupled_model(), dir.path()));
    { std::ofstream(dir / "model.sh") << FAKE_MODEL; }
    const fs::path run = dir.path();
    test_child::Child model([run] {
        if (chdir(run.c_str()) != 0) return 126;
        execl("/bin/sh", "sh", "model.sh", static_cast<char*>(nullptr));
        return 127;
    });
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path(), 60.0);
    // The model answers the last flux file too before it is told to end.
    auto last_time_seen = [&] {
        const auto lines = e2e::text_lines(e2e::file_text(dir / "fluxes.log"));
        return lines.size() >= 2 ? std::strtod(lines[lines.size() - 2].c_str(), nullptr) : 0.0;
    };
    for (int i = 0; i < 250 && last_time_seen() < 4 / 60.0 - 1e-5; ++i) usleep(20000);
    { std::ofstream(dir / "stop") << "\n"; }
    model.wait(10.0);
    ASSERT_TRUE(r.preprocessed()) << r.fendle.out << r.fendle.err;
    ASSERT_TRUE(r.finished()) << r.unsteady.out << r.unsteady.err;

    // Each flux file the model saw: the step's time in hours and one flux; the times are those of
    // the four steps (a time seen again in a row counts once).
    const std::string log = e2e::file_text(dir / "fluxes.log");
    const std::vector<std::string> lines = e2e::text_lines(log);
    ASSERT_EQ(lines.size() % 2, 0u) << log;
    std::vector<double> t, q;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        const double ti = std::strtod(lines[i].c_str(), nullptr);
        if (!t.empty() && std::fabs(ti - t.back()) < 1e-7) continue;
        t.push_back(ti);
        q.push_back(std::strtod(lines[i + 1].c_str(), nullptr));
    }
    ASSERT_EQ(t.size(), 4u) << log;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(t[std::size_t(k)], (k + 1) / 60.0, 1e-5) << log;
    // The first step runs on the stages read at the start (below the bed): the river loses
    // water. By the last step the model's answer (above the pool) has the river gaining.
    EXPECT_GT(q.front(), 1.0);
    EXPECT_LT(q.back(), -1.0);
    // The last flux file is still there, whole.
    const auto last = e2e::text_lines(e2e::file_text(dir / "Kaj_ModFlow" / "GW_FLUX"));
    ASSERT_EQ(last.size(), 2u);
    EXPECT_NEAR(std::strtod(last[0].c_str(), nullptr), 4 / 60.0, 1e-5);
}

#endif
