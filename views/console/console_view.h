// The launcher window as text in a console: the status and detail lines as they change,
// the two bars as percentages, and each message box as its caption and text on the error
// stream, answered OK at once. Texts are converted from Windows-1252 to UTF-8.
//
// On a terminal the bars share one line at the bottom, redrawn in place with "\r", and
// text lines scroll above it. Anywhere else (a pipe, a file) each bar prints a line of its
// own whenever its whole percent changes.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "ui/headless_view.h"

struct ConsoleStreams {
    std::FILE* out = stdout;  // lines and bars
    std::FILE* err = stderr;  // message boxes and the front end's notes
    bool terminal = false;    // `out` is a terminal: the bars are redrawn in place
};

// The process's own streams, the console switched to UTF-8 where the system needs that.
ConsoleStreams StandardStreams();

// A message box in the console's form: "[caption]", the text, an empty line.
void PrintMessageBox(std::FILE* stream, const std::string& caption, const std::string& text);

class ConsoleView : public HeadlessView {
public:
    ConsoleView(LauncherDlg& dialog, ScreenSize screen, ConsoleStreams streams);

    // The bars are drawn once the hand-over that moved them is done: the window moves a
    // bar one step past its value and back, which drawn step by step would show 100% and
    // then 99% at the end of a file.
    void RunOnWindowThread(const std::function<void()>& work) override;

    // A line of the front end's own on the output stream (the bar line stays below it).
    void PrintNote(const std::string& windows1252_text);

protected:
    // Also watches for the console's interrupt (Ctrl+C): the window then ends as Escape
    // would end it.
    void OnTimer(int id) override;
    void TextChanged(int id) override;
    void BarMoved(int id) override;
    void VisibilityChanged(int id) override;
    void MessageShown(const std::string& caption, const std::string& text) override;

public:
    // On a terminal, the rate and the time left join the bar line.
    void ShowTransferRate(double bytes_per_second) override;
    // A line of its own, as the front end's notes are.
    void ShowNotice(const std::string& text) override { PrintNote(text); }

private:
    // The bars' whole percents: printed when changed (`force`: redrawn on a terminal all
    // the same).
    void DrawBars(bool force);
    // Ends the terminal's bar line so that other text starts on a line of its own.
    void EndBarLine();
    // A text line on the output stream, above the bar line.
    void PrintLine(const std::string& utf8);
    std::string BarLineText();
    int Percent(int bar);
    // "1.4 MiB/s, 0:35 left": the time left from the overall bar's pace so far.
    std::string RateText();

    ConsoleStreams streams_;
    bool bars_moved_ = false;
    int drawn_[2] = {-1, -1};         // the percent last shown of each bar; -1 none
    std::size_t bar_line_width_ = 0;  // on a terminal: the bar line is shown, this long
    double rate_ = -1;                // bytes per second; -1: none reported
    std::string rate_text_;           // as shown
    std::chrono::steady_clock::time_point overall_start_{};  // the first rate report
};
