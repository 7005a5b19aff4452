// The unsteady-flow program: the common entry with the unsteady program's variant of the window
// layer.
#include "shell/kaj_win.hpp"
#include "unsteady/run/pavo_ui.hpp"

int main(int argc, char** argv) {
    return WinMain(unsteady_variant(), argc, argv);
}
