// The reporter of the benchmarks' programs: the window is not there, so reports go
// nowhere, and a message box goes to the standard error stream.
#pragma once

#include <cstdio>
#include <string>

#include "update/update_reporter.h"

class SilentReporter : public UpdateReporter {
public:
    void SetStatusText(const std::string&) override {}
    void SetDetailText(const std::string&) override {}
    void SetOverallProgress(int) override {}
    void SetFileProgress(int) override {}
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};
