#include "unsteady/run/step_save.hpp"

#include "unsteady/run/pavo_run.hpp"

#include <algorithm>
#include <new>
#include <string>

rt::ModuleStore<MOD_TSS::Module> MOD_TSS::data;

namespace {
[[noreturn]] void cannot_allocate(const std::string& what) {
    STOP_ON_ERROR("Error!  Unable to allocate the step-save storage of " + what + ".");
}
} // namespace

void MOD_TSS_ALLOC(int np, int nsa) {
    MOD_TSS::Module& m = MOD_TSS::data();
    const int points = std::max(np, 0);
    try {
        m.point_stage.resize(points, MOD_TSS::SLOTS);
        for (int k = 1; k <= MOD_TSS::POINT_REALS; ++k) m.point(k).resize(points, MOD_TSS::SLOTS);
        m.sa_stage.resize(std::max(nsa, 1), MOD_TSS::SLOTS);
        for (int k = 1; k <= MOD_TSS::TIME_VALUES; ++k) m.time(k).assign(MOD_TSS::SLOTS, 0.0);
        for (int k = 1; k <= MOD_TSS::REAL_VALUES; ++k) m.value(k).assign(MOD_TSS::SLOTS, 0.0f);
        for (int k = 1; k <= MOD_TSS::INT_VALUES; ++k) m.count(k).assign(MOD_TSS::SLOTS, 0);
    } catch (const std::bad_alloc&) {
        cannot_allocate(std::to_string(points) + " computation points");
    }
    m.allocated = true;
}

void MOD_TOV_TIME_ALLOC(int nib, int n_inline, int n_lateral, int, int nsa, int n_pump) {
    MOD_TSS::Module& m = MOD_TSS::data();
    try {
        m.summary.resize(std::max(nib, 1), MOD_TSS::SLOTS);
        m.inl.resize(std::max(n_inline, 1), MOD_TSS::SLOTS);
        m.lat.resize(std::max(n_lateral, 1), MOD_TSS::SLOTS);
        m.store.resize(std::max(nsa, 1), MOD_TSS::SLOTS);
        m.pump.resize(std::max(n_pump, 1), MOD_TSS::SLOTS);
    } catch (const std::bad_alloc&) {
        cannot_allocate("the structures' result records");
    }
}
