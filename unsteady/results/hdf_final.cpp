/*
 * Rewrites the four texts of the results file's solution attribute as one block of fixed-width
 * strings; after a run that did not fail the last three are empty.
 */
#include "unsteady/results/hdf_final.hpp"

#include "output/mod_hdf.hpp"
#include "output/mod_hdf_output.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"

#include <hdf5.h>
#include <string>

namespace {
constexpr std::size_t SOLUTION_TEXT = 512;
} // namespace

void HDF_HEADER_FINAL(bool run_failed, float failure_time) {
    // Without an open attribute there is nothing to rewrite.
    if (!bool(MOD_HDF_OUTPUT.on) || !MOD_HDF.run.unsteady_run || MOD_HDF.solution_attr <= 0) return;
    const hid_t type = H5Tcopy(H5T_FORTRAN_S1);
    if (type < 0 || H5Tset_size(type, SOLUTION_TEXT) < 0) {
        // A failed H5Tcopy gives a negative id, which must not be closed.
        if (type >= 0) H5Tclose(type);
        mwr_fatal({"HDF_ERROR trying to use HDF output file", "Subroutine HDF_HEADER_FINAL"});
    }
    std::vector<std::string> texts(4);
    texts[0] = "Unsteady Program Exited Normally";
    if (run_failed) {
        texts[1] = "Unsteady Solution Went Unstable";
        texts[2] = MOD_HDF_OUTPUT.header.date_time.str();
        texts[3] = rt::format("(F32.16)", failure_time);
    }
    // The packing width must equal the size set on the type, because H5Awrite reads the buffer by
    // that size.
    const std::string buffer = HDFIO::pack_texts(texts, SOLUTION_TEXT);
    // A failed write leaves the attribute's earlier text, which says the run did not end in order.
    H5Awrite(MOD_HDF.solution_attr, type, buffer.data());
    H5Tclose(type);
}
