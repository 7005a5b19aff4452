#include "unsteady/run/un_files.hpp"

namespace MOD_UN_FILES {
namespace {
Store current;
}
Store& store() {
    return current;
}
void reset() {
    current = Store{};
}
} // namespace MOD_UN_FILES

void un_file_names(std::string_view table_argument, std::string_view flow_extension) {
    MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    const std::string arg(table_argument.substr(0, 511));
    f.table_name = arg;
    const std::size_t dot = arg.rfind('.');
    const std::string base = dot == std::string::npos ? std::string() : arg.substr(0, dot + 1);
    f.base = base;
    f.base_no_period = base.empty() ? std::string() : base.substr(0, base.size() - 1);
    // The two characters after the first of the extension (p + 2 and p + 3, p the period's
    // position counted from 1); without a period p is 0.
    const std::size_t p = dot == std::string::npos ? 0 : dot + 1;
    f.geometry_digits = p + 1 < arg.size() ? arg.substr(p + 1, 2) : std::string();
    std::string ext(flow_extension.substr(0, 3));
    ext.resize(3, ' ');
    f.flow_extension = ext;
    const std::string d = ext.substr(1, 2);
    f.plan_digits = d;
    const std::string g(f.geometry_digits.view());
    f.project_name = base + "prj";
    f.restart_name = base + "p" + d + ".rst";
    f.profile_name = base + "p" + d + ".blf";
    f.hdf5_name = base + "p" + d + ".HDF5";
    f.message_name = base + "bco";
    f.flow_name = base + ext;
    f.ic_results_name = base + "IC.O" + d;
    f.geometry_name = base + "x" + g;
    f.binary_name = base + "hyd" + d;
    f.log_name = base + "log";
}
