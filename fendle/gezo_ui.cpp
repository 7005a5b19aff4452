/*
 * Turns the run's node and curve reports into text and bar positions in the caller's controls. The
 * handles, the node and family counts and the last texts sent share one module store.
 * Initialization has to store the field handles before text goes to them, and both counts have to
 * be set before the bar can leave zero. After that, node reports and reports from inside a family
 * feed the same weighted fraction, so one bar serves both.
 */
#include "fendle/gezo_ui.hpp"

#include "fendle/gezo_run.hpp"
#include "platform/window.hpp"
#include "runtime/module_store.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/mod_writ.hpp"
#include "shell/steady_program.hpp"

#include <string>

namespace MWR_GEZO {

namespace {
rt::ModuleStore<Module> module;

// Strips trailing blanks and NULs first, then cuts to 511 characters. A text of blanks alone comes
// out empty, which is how MWR_FC clears the stage field with " ".
std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s.substr(0, 511));
}

void set_text(std::int32_t handle, std::string_view text) {
    plat::send_text(handle, plat::WM_SETTEXT, 0, trimmed(text));
}

// Node progress weighs 1 per node and 1000 per family to compute.
constexpr Real FAMILY_WEIGHT = 1000;

// Until the counts are set the total is 0, and the bar gets 0 instead of a division by zero. With
// 50 nodes and 3 families the total is 3050.
Real fraction(Real units) {
    const Real total = static_cast<Real>(module.nodes) + FAMILY_WEIGHT * module.to_do;
    return total > 0 ? units / total : Real(0);
}
} // namespace

Module& data() {
    return module;
}

void install() {
    MWR::data().variant.stnd = MWR_STND_GEZO;
    MWR::data().variant.profile_status = false;
}

// The views refer to string literals, so they stay valid after the call.
std::string_view node_type_text(int node_type) {
    switch (node_type) {
    case 1:
        return "Cross Section";
    case 2:
        return "Culvert";
    case 3:
        return "Bridge";
    case 4:
        return "Multiple Opening";
    case 5:
        return "Inline Weir";
    case 8:
        return "Storage Area";
    case 9:
    case 10:
        return "Storage Area Connection";
    default:
        return "";
    }
}

} // namespace MWR_GEZO

using MWR_GEZO::module;

ProgramVariant fendle_variant() {
    return {.class_name = "GezoPROC",
            .app_initialize = KAJAPPINITIALIZE_GEZO,
            .worker = GEZO,
            .finish_text = "GEZO finished normally",
            .version = KIRO_VERSION,
            .summary =
                "Reads the geometry file <input file> (such as model.x01) and writes the property\n"
                "tables of its cross sections and the rating curves of its structures into the\n"
                "table file beside it (model.c01), which unsteady reads."};
}

void KAJAPPINITIALIZE_GEZO() {
    KAJAPP::Module& app = KAJAPP::data();
    KAJAPP::bind_node_fields();
    // The internal-boundary counter stands where the steady program shows its profile.
    KAJWINCAPTION("", 10, 60, 90, 25, "Profile:");
    module.ib = KAJWINCAPTION("ib=", 100, 60, 100, 25, "");
    module.ibop = KAJWINCAPTION("ibop=", 300, 90, 300, 20, "");
    app.progress = KAJWINPROGRESS("prog=", 200, 60, 350, 20);
    app.message_list = KAJWINLIST("msg=", 10, 140, 550, 100);
    app.message_set = KAJWINFINDHWNDONCMDLINE("msgset=");
}

void KAJAPPSETIB(std::string_view text) {
    MWR_GEZO::set_text(module.ib, text);
}

void KAJAPPSETIBOPER(std::string_view text) {
    MWR_GEZO::set_text(module.ibop, text);
}

void MWR_SET_GEZO(int node_count) {
    module.nodes = node_count;
}

void NUM_FRC_TO_DO_SET(int n) {
    module.to_do = n;
}

// Belongs after the family's last PFPROG_IB_SET: a later call with b = 1 would count the same
// family twice.
void NUM_FRC_DONE_SET() {
    ++module.done;
}

void MWR_STND_GEZO(std::string_view river, std::string_view reach, std::string_view station, int k,
                   int node_type, std::string_view /*node_name*/) {
    // Node k counts in full here: node 20 of 50 with 1 of 3 families done gives 1020 / 3050, about
    // 0.33.
    const Real progress =
        MWR_GEZO::fraction(static_cast<Real>(k) + MWR_GEZO::FAMILY_WEIGHT * module.done);
    module.node_type = MWR_GEZO::node_type_text(node_type);
    KAJAPPSETNODETYPE(module.node_type.view());
    KAJAPPSETPROGRESS(progress);
    KAJAPPSETRIVER(Text<16>(river).view());
    KAJAPPSETREACH(Text<16>(reach).view());
    KAJAPPSETRS(Text<8>(station).view());
}

// Node k is still in work, so only k - 1 nodes count. Node 20, halfway through the second of 3
// families, gives (19 + 1500) / 3050, about 0.50.
void PFPROG_IB_SET(int k, Real b) {
    KAJAPPSETPROGRESS(
        MWR_GEZO::fraction(static_cast<Real>(k - 1) + MWR_GEZO::FAMILY_WEIGHT * (module.done + b)));
}

void MWR_FC(int, int NF, int NS, int, int IF, int IS) {
    if (IS == 0 && IF <= NF) {
        module.stage = "Free Flow Curve";
        KAJAPPSETIBOPER(module.stage.view());
        // The last free-flow point replaces the stage text at once, while the counter still shows
        // NF/NF.
        if (IF == NF) {
            module.stage = "Preprocessing Submerged Curves";
            KAJAPPSETIBOPER(module.stage.view());
        }
        module.counter = std::to_string(IF) + "/" + std::to_string(NF);
        KAJAPPSETIB(module.counter.view());
        return;
    }
    module.stage = "Submerged Curves";
    KAJAPPSETIBOPER(module.stage.view());
    module.counter = std::to_string(IS) + "/" + std::to_string(NS);
    // The last submerged curve blanks both fields. With NS = 0, a call with IS = 0 and IF above NF
    // also lands here and clears them.
    if (IS == NS) {
        module.stage = " ";
        KAJAPPSETIBOPER(module.stage.view());
        module.counter = "";
    }
    KAJAPPSETIB(module.counter.view());
}
