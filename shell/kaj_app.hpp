// The link to the calling user interface: field binding, status setters, message lines,
// the fatal-error exit and the end of a run. Every routine but KAJAPPINITIALIZE and
// KAJAPPLAUNCHPROCESS runs on the worker thread.
#pragma once

#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <string_view>

void KAJAPPINITIALIZE();
void KAJAPPLAUNCHPROCESS();

void KAJAPPSETRIVER(std::string_view text);
void KAJAPPSETREACH(std::string_view text);
void KAJAPPSETRS(std::string_view text);
void KAJAPPSETNODETYPE(std::string_view text);
void KAJAPPSETPROFILE(std::string_view text);
void KAJAPPSETPROFILEOPERATION(std::string_view text);
void KAJAPPSETSIMULATION(int current, int total);
void KAJAPPSETPFPROGRESS(Real fraction);
void KAJAPPSETSIMPROGRESS(Real fraction);

// Sends lines 1..n to the message list (n <= 0 sends none but still scrolls or counts).
void KAJAPPLINES(int n, const Text<100>* lines);
// Sends the lines, then ends the worker thread: never returns.
[[noreturn]] void KAJAPPERROR(int n, const Text<100>* lines);
// End of a run: in user-interface mode sends the finish text ("KIRO finished normally" when
// normal) and destroys the program's window, ending the worker; in stand-alone mode returns.
// A run that ends with normal = false gives a non-zero exit status in both modes.
void KAJAPPFINISHED(bool normal, std::string_view text);
