// A stand-in for the launcher window: records every report of the update engine as a
// line of text, in order ("status: ...", "detail: ...", "overall: N", "file: N",
// "box: CAPTION | TEXT", "retry: LINE"), from whichever thread it comes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "update/update_reporter.h"

class RecordingReporter : public UpdateReporter {
public:
    void SetStatusText(const std::string& text) override { Record("status: " + text); }
    void SetDetailText(const std::string& text) override { Record("detail: " + text); }
    void SetOverallProgress(int permille) override {
        Record("overall: " + std::to_string(permille));
    }
    void SetFileProgress(int permille) override { Record("file: " + std::to_string(permille)); }
    void NoteRetry(const std::string& line) override { Record("retry: " + line); }
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        Record("box: " + caption + " | " + text);
    }

    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // The events that start with `prefix`, in order.
    std::vector<std::string> EventsStartingWith(const std::string& prefix) const {
        std::vector<std::string> matching;
        for (const std::string& event : Events()) {
            if (event.rfind(prefix, 0) == 0) matching.push_back(event);
        }
        return matching;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    void Record(std::string event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};
