// The fault suite's figure: every test of the program is one fault case, and the last line
// of its output says how many there were and how many held ("42 cases, 42 held").
//
// A case that shows a fault of the launcher which cannot be mended in the tests is kept as
// a known finding: it still runs, its safety checks still hold, and it fails as soon as the
// launcher no longer shows the fault (so that the mark is removed). Known findings are
// counted apart, never as held.
#pragma once

#include <string>

// Marks the running case as a known finding, with what the launcher does wrong.
void RecordKnownFinding(const std::string& finding);

// Adds the listener that counts the cases and prints the figure at the end; with a
// `figure_file`, it also writes the figure's line there (replacing what the file held), for
// the test command to show without searching the test log.
void InstallCaseTally(const std::string& figure_file = "");
