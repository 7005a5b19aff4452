// The geometry preprocessor: the common entry with the preprocessor's variant of the window
// layer.
#include "fendle/gezo_ui.hpp"
#include "shell/kaj_win.hpp"

int main(int argc, char** argv) {
    return WinMain(fendle_variant(), argc, argv);
}
