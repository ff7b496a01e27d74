/*
 * Turns changes in the headless window's controls into console text. Text changes print at once,
 * while bar changes only set bars_moved_, and DrawBars shows the result when the hand-over's work
 * has run. drawn_ holds the percents last shown, and a bar_line_width_ above zero means the cursor
 * still stands on an unfinished bar line, which other text must overwrite or end first. A timer of
 * the view's own polls for an interrupt and cancels the window.
 */
#include "views/console/console_view.h"

#include <algorithm>

#include "core/text_encoding.h"
#include "platform/platform.h"
#include "ui/control_ids.h"

namespace {

constexpr int kBars[2] = {control::kOverallBar, control::kFileBar};

// The view's own timer, apart from the window's few: how often it looks for an interrupt.
constexpr int kInterruptTimer = 100;
constexpr unsigned kInterruptPeriodMs = 50;
constexpr const char* kBarNames[2] = {"overall", "file"};

// Columns a UTF-8 text takes on a terminal: one per character (the launcher's texts hold
// no wide characters).
std::size_t Columns(const std::string& utf8) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so the two bytes of "é" (C3
    // A9) count as one column.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Only ever lengthens: a text already as wide as asked comes back whole. The added blanks wipe
// what a longer line left on the terminal.
std::string PaddedTo(std::string text, std::size_t columns) {
    const std::size_t used = Columns(text);
    if (used < columns) text.append(columns - used, ' ');
    return text;
}

}  // namespace

ConsoleStreams StandardStreams() {
    platform::UseUtf8Console(stdout);
    platform::UseUtf8Console(stderr);
    return {stdout, stderr, platform::IsTerminal(stdout)};
}

void PrintMessageBox(std::FILE* stream, const std::string& caption, const std::string& text) {
    std::fprintf(stream, "[%s]\n%s\n\n", TerminalText(caption).c_str(), TerminalText(text).c_str());
    std::fflush(stream);
}

ConsoleView::ConsoleView(LauncherDlg& dialog, ScreenSize screen, ConsoleStreams streams)
    : HeadlessView(dialog, screen), streams_(streams) {
    StartTimer(kInterruptTimer, kInterruptPeriodMs);
}

void ConsoleView::OnTimer(int id) {
    if (id != kInterruptTimer) {
        HeadlessView::OnTimer(id);
        return;
    }
    if (!platform::ConsoleInterrupted()) return;
    // Stopped first, so that an interrupt still reported at the next tick cannot repeat the note
    // and the cancel.
    StopTimer(kInterruptTimer);
    if (dialog_.Outcome() == LauncherOutcome::kRunning) {
        PrintNote("Interrupted: the update stops; files not yet replaced stay as they were.");
    }
    Cancel();
}

void ConsoleView::RunOnWindowThread(const std::function<void()>& work) {
    HeadlessView::RunOnWindowThread([&] {
        work();
        DrawBars(/*force=*/false);
    });
}

void ConsoleView::PrintNote(const std::string& windows1252_text) {
    PrintLine(TerminalText(windows1252_text));
}

void ConsoleView::TextChanged(int id) {
    if (id != control::kStatusLine && id != control::kDetailLine) return;
    const std::string& text = Control(id).text;
    // A cleared line has nothing to say; the next text replaces it anyway.
    if (text.empty()) return;
    // The parentheses matter: + binds tighter than ?:, so without them a detail line would print
    // as two blanks and lose its text.
    PrintLine((id == control::kDetailLine ? "  " : "") + TerminalText(text));
}

void ConsoleView::BarMoved(int /*id*/) {
    bars_moved_ = true;
}

void ConsoleView::VisibilityChanged(int id) {
    if (id != control::kOverallBar && id != control::kFileBar) return;
    bars_moved_ = true;
    if (!Control(control::kOverallBar).visible && !Control(control::kFileBar).visible) {
        EndBarLine();
        drawn_[0] = drawn_[1] = -1;  // shown again (Repair), they are drawn afresh
    }
}

void ConsoleView::MessageShown(const std::string& caption, const std::string& text) {
    // The two streams are buffered apart. Ending the bar line and flushing before the box is
    // written keeps the order right when both reach the same terminal.
    EndBarLine();
    std::fflush(streams_.out);
    PrintMessageBox(streams_.err, caption, text);
    DrawBars(/*force=*/true);
}

int ConsoleView::Percent(int bar) {
    // Positions run from 0 to 1000 and the division rounds down: 999 gives 99, and 100 appears
    // only at the full 1000. A step past the end, 1001, is clamped to 100.
    return std::clamp(Control(bar).position, 0, 1000) / 10;
}

void ConsoleView::DrawBars(bool force) {
    if (!bars_moved_ && !force) return;
    bars_moved_ = false;
    bool changed = false;
    for (int i = 0; i < 2; ++i) {
        // A hidden bar counts as -1, so hiding it is a change that redraws the terminal line
        // without it, yet prints nothing in a log.
        const int percent = Control(kBars[i]).visible ? Percent(kBars[i]) : -1;
        if (percent == drawn_[i]) continue;
        drawn_[i] = percent;
        changed = true;
        if (!streams_.terminal && percent >= 0) {
            std::fprintf(streams_.out, "  %-7s %3d%%\n", kBarNames[i], percent);
        }
    }
    if (streams_.terminal && (changed || force)) {
        const std::string line = BarLineText();
        if (!line.empty()) {
            // No newline here, so the next "\r" can overwrite the line. Padding to the previous
            // width erases leftovers: going from 25 columns to 23 adds two blanks. The width kept
            // is the unpadded one, since blanks need no erasing.
            std::fprintf(streams_.out, "\r%s", PaddedTo(line, bar_line_width_).c_str());
            bar_line_width_ = Columns(line);
        }
    }
    std::fflush(streams_.out);
}

std::string ConsoleView::BarLineText() {
    std::string line;
    for (int i = 0; i < 2; ++i) {
        if (drawn_[i] < 0) continue;
        char part[32];
        std::snprintf(part, sizeof(part), "  %s %3d%%", kBarNames[i], drawn_[i]);
        line += part;
    }
    if (!line.empty() && !rate_text_.empty()) line += "  " + rate_text_;
    return line;
}

void ConsoleView::ShowTransferRate(double bytes_per_second) {
    if (!streams_.terminal) return;  // a log of lines gains nothing from a changing figure
    // rate_ is negative until the first report, so the clock for the overall pace starts there and
    // later reports leave it running.
    if (rate_ < 0) overall_start_ = std::chrono::steady_clock::now();
    rate_ = bytes_per_second;
    std::string text = RateText();
    if (text == rate_text_) return;
    rate_text_ = std::move(text);
    // Forced because the percents may not have changed, and then the new rate would stay unseen.
    DrawBars(/*force=*/true);
}

std::string ConsoleView::RateText() {
    char text[64];
    if (rate_ >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB/s", rate_ / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.0f KiB/s", rate_ / 1024.0);
    }
    std::string rate = text;
    // The overall bar moves as whole files are done: its pace so far says how long the
    // rest takes, once it has moved enough to tell.
    const int done = Control(control::kOverallBar).position;
    // Below 10 (one percent) the pace says too little, and the test also keeps zero out of the
    // division below.
    if (done < 10 || done >= 1000) return rate;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - overall_start_).count();
    // Time spent, scaled by what is left over what is done: 250 of 1000 after 20 seconds gives 20
    // * 750 / 250 = 60, shown as "1:00 left".
    const auto left = static_cast<long>(elapsed * (1000 - done) / done);
    if (left >= 3600) {
        std::snprintf(text, sizeof text, ", %ld:%02ld:%02ld left", left / 3600, left / 60 % 60,
                      left % 60);
    } else {
        std::snprintf(text, sizeof text, ", %ld:%02ld left", left / 60, left % 60);
    }
    return rate + text;
}

void ConsoleView::EndBarLine() {
    // Width zero means no bar line is open, as is the case throughout when the output is no
    // terminal, so no stray empty line is printed.
    if (bar_line_width_ == 0) return;
    std::fputs("\n", streams_.out);
    bar_line_width_ = 0;
}

void ConsoleView::PrintLine(const std::string& utf8) {
    if (bar_line_width_ > 0) {
        // The text takes the bar line's place, and the bars move below it.
        std::fprintf(streams_.out, "\r%s\n", PaddedTo(utf8, bar_line_width_).c_str());
        // Cleared before drawing: the cursor is now on a fresh line, where the old width would
        // only add needless blanks.
        bar_line_width_ = 0;
        DrawBars(/*force=*/true);
    } else {
        std::fprintf(streams_.out, "%s\n", utf8.c_str());
    }
    std::fflush(streams_.out);
}
