// The reader of the run input file under libFuzzer, for searches longer than the mutation test
// of the test suite (docs/testing.md gives the commands). Each input is read twice, as the
// steady program reads a run and as the geometry preprocessor reads a geometry file: the size
// records, the allocation of the stores, then the whole model. A fatal stop of the reader is a
// normal outcome; a crash, a sanitizer report, a trap or an uncaught exception is a finding.
#include "input/read_frame.hpp"
#include "input/read_nodes.hpp"
#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int GEOMETRY_UNIT = 15;

std::string input_file() {
    static const std::string name = "/tmp/reader_fuzzer_" + std::to_string(getpid()) + ".g01";
    return name;
}

void read_once(bool geometry_only) {
    rt::reset_all_modules();
    MOD_READ::program() = geometry_only ? MOD_READ::Program::GEOMETRY : MOD_READ::Program::ENGINE;
    rt::OpenOptions o;
    o.file = input_file();
    o.status = rt::OpenStatus::Old;
    if (rt::open_unit(GEOMETRY_UNIT, o) != 0) std::abort();
    JobControl job{};
    job.i(JC::GEOMETRY_UNIT) = GEOMETRY_UNIT;
    job.set_l(JC::GEOMETRY_ONLY, geometry_only);
    shell_test::run_to_stop([&] {
        bool log_request = false;
        READ_SIZ(job, log_request);
        ModData& m = MOD_DATA;
        MD_INIT_REACH_J_WS(m.size.REACH, std::max(m.size.JUNCTION, 1), m.size.NXS);
        MD_INIT();
        m.size.SED_REACH = std::max(m.size.SED_REACH, m.size.REACH);
        MS_INIT(m.size.PROF, m.size.SED_REACH, m.size.NXS);
        MSP_INIT(m.size.SPEC);
        MD_PROF_INIT();
        READIN(job, m.REACH_S, m.JUNC, m.read);
    });
    rt::close_unit(GEOMETRY_UNIT);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The stores of one input stay well within the fuzzer's memory limit.
    setenv("MODEL_MEMORY_LIMIT_MB", "256", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(input_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Read with the traps on, as a run with two arguments reads: reading must never trap. The
    // fuzzer's own arithmetic afterwards runs masked.
    plat::enable_fp_traps();
    read_once(false);
    read_once(true);
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    return 0;
}
