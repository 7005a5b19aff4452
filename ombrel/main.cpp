// The results writer: the common entry with the results writer's variant of the window layer.
#include "ombrel/table_app.hpp"
#include "shell/kaj_win.hpp"

int main(int argc, char** argv) {
    return WinMain(ombrel::table_variant(), argc, argv);
}
