// The log for support: one timestamped line per step of an update, each transfer with
// its URL, HTTP status, byte count and duration, every failure, and the outcome.
//
//   2026-12-15T10:58:22.123Z Checking for updates
//   2026-12-15T10:58:22.180Z GET http://updates.example/Patch.txt?757147: HTTP 200, 18211 bytes,
//   0.057 s 2026-12-15T10:58:23.002Z Outdated files: 3 of 2004 (412 KiB) 2026-12-15T10:58:25.410Z
//   Run finished: up to date, version 12 recorded
//
// Lines are appended, so one file keeps the history of many runs. Credentials never
// reach it: URLs are written without their user and password.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

class UpdateLog {
public:
    UpdateLog() = default;
    ~UpdateLog();
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    // Starts appending to `path`. False, with `why` set, when it cannot be opened.
    bool Open(const std::string& path, std::string* why = nullptr);
    bool IsOpen() const { return file_ != nullptr; }
    // One line, after the moment it is written (UTC, milliseconds). Any thread may write;
    // line ends and control characters in `text` are escaped, so a line stays one line.
    void Write(std::string_view text);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// The support log as the application hands it on: the open log, or none, and why the one
// asked for could not be opened (empty when it could, or when none was asked for).
struct SupportLog {
    UpdateLog* log = nullptr;
    std::string open_problem;
};

// Opens `log` on `path` when a path is given. Without its log the launcher still does its
// job: support merely learns less, and the player is told why once the window is up.
SupportLog OpenSupportLog(UpdateLog& log, const std::string& path);

// `url` with any "user:password@" before its host left out.
std::string UrlWithoutCredentials(std::string_view url);
