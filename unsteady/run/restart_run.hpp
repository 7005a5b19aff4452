// The run's side of the restart file: the image of the current state that RESTART_WRITE puts
// into the file, and the state that RDINTC takes back from it.
#pragma once

#include "unsteady/model/restart_file.hpp"

#include <string>
#include <string_view>

// The model-size record as the file carries it: word 1 the nodes, word 5 the station-elevation
// points and word 6 the Manning's n values of the size record (the words the reader compares),
// the size record's other counts in their order around them.
Fix1<std::int32_t, RESTART_SIZE_WORDS> restart_size_words();
// The image of the current state; the start date and the scratch flag as passed.
RestartImage restart_image_of_state(int year, int month, int day, bool scratch);
// Puts an image that passed the version and model checks into the state: the weighting
// factors always, the time, start date and totals only from a scratch file; a hotstart takes
// the file's simulation time of the step it was written at as the simulation time of its own
// time 0.
void restart_state_from_image(const RestartImage& image, bool scratch);
// The structure records of the image (group 7): the best set of result records of the internal
// boundaries, inline and lateral structures, storage areas and pump stations; and back, each
// kind's count checked against the model's (a mismatch stops the run naming FILE).
void WRITE_IBC_TOV(RestartImage& image);
void READ_IBC_TOV(const RestartImage& image, const std::string& file, bool scratch);
// What the operation rules carry from step to step (the rule sets' row values, their
// structures' settings, the look-back history) into the image, and back from it; a file
// written without them leaves the model's own. The history's times are simulation time,
// which both a hotstart and a scratch restart continue: they are read as they stand.
void write_rule_state(RestartImage& image);
void read_rule_state(const RestartImage& image, const std::string& file);

// The restart file of a run: read at its start (RDINTC) and written at the restart time.
void RDINTC(bool scratch);
void RESTART_WRITE(int unit, std::string_view name, int year, int month, int day, bool scratch);
