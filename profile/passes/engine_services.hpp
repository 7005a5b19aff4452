// Fills the service table through which the folders below call the routines of the folders
// above them (PROGRAM_HOOKS::Services). Every program calls it once at its start, before it
// reads a model; it is the lowest folder that sees every routine of the table.
#pragma once

void install_engine_services();
