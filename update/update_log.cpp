/*
 * Formats each message into one stamped line, then appends and flushes it under a mutex, so lines
 * from several threads do not mix. Writing to a log that is not open does nothing. Write escapes
 * control characters but does not look for credentials: callers pass URLs through
 * UrlWithoutCredentials first.
 */
#include "update/update_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/platform.h"

namespace {

std::string TimestampNow() {
    namespace chrono = std::chrono;
    // Cut to milliseconds first, so that the subseconds below count 0 to 999 and fit the three
    // digits.
    const auto now = chrono::time_point_cast<chrono::milliseconds>(chrono::system_clock::now());
    const chrono::sys_days day = chrono::floor<chrono::days>(now);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss time(now - day);
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

// Control characters as \xNN: text from a server or a file name cannot break a line.
std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A line feed becomes \x0A. Bytes from 0x80 up pass unchanged; the unsigned cast keeps
        // them from comparing as negative, and so as below 0x20.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

UpdateLog::~UpdateLog() {
    if (file_) std::fclose(file_);
}

bool UpdateLog::Open(const std::string& path, std::string* why) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Opening again closes the earlier file first, so if the new open fails the log is left
    // closed.
    if (file_) std::fclose(file_);
    file_ = platform::OpenFile(path, "ab");
    if (!file_ && why) *why = "cannot open the log " + path + ": " + std::strerror(errno);
    return file_ != nullptr;
}

void UpdateLog::Write(std::string_view text) {
    const std::string line = TimestampNow() + " " + OneLine(text) + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    std::fputs(line.c_str(), file_);
    // Each line reaches the file at once: a launcher that is killed leaves its last steps.
    std::fflush(file_);
}

std::string UrlWithoutCredentials(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t host_start = scheme_end + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", host_start), url.size());
    // The last "@" before the path, query or fragment ends the credentials, so a password that
    // contains "@" goes whole: "a:b@c@host/x" leaves "host/x". An "@" later in the URL is not
    // touched.
    const std::size_t at = url.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < host_start) return std::string(url);
    return std::string(url.substr(0, host_start)) + std::string(url.substr(at + 1));
}

SupportLog OpenSupportLog(UpdateLog& log, const std::string& path) {
    SupportLog support;
    if (path.empty()) return support;
    if (log.Open(path, &support.open_problem)) support.log = &log;
    return support;
}
