/*
 * Stores the routines of the profile, cross-section and output code in one shared service table by
 * plain assignment, so a second call just writes the same entries again.
 */
#include "profile/passes/engine_services.hpp"

#include "profile/encroachment.hpp"
#include "profile/passes/profile_loop.hpp"
#include "results/read_back.hpp"
#include "shell/program_hooks.hpp"
#include "structures/gate_operation.hpp"
#include "xsection/section_services.hpp"

void install_engine_services() {
    PROGRAM_HOOKS::Services& s = PROGRAM_HOOKS::services();
    s.seintr = SEINTR;
    s.seintr_r = SEINTR_R;
    s.se_elmin = SE_ELMIN;
    s.i_xs_ch = I_XS_CH;
    s.q_d_sta = Q_D_STA;
    s.ice_get = ICE_GET;
    s.encr_se = ENCR_SE;
    s.r_table_get = R_TABLE_GET;
    s.o_ice = O_ICE;
    s.profile = PROFILE;
}
