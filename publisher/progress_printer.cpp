/*
 * Prints a progress line when enough time has passed since the last one, measured on the steady
 * clock so that changes to the system time do not matter.
 */
#include "publisher/progress_printer.h"

#include <string>

void ProgressPrinter::FileWritten(std::size_t files_done, std::size_t files_total,
                                  std::uint64_t bytes_done, std::uint64_t bytes_total) {
    constexpr auto kInterval = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    // The last file gets past the interval, so the output ends with the full count.
    if (files_done != files_total && now - last_line_ < kInterval) return;
    last_line_ = now;
    std::fprintf(out_, "%zu/%zu files, %s of %s\n", files_done, files_total,
                 MebibyteText(bytes_done).c_str(), MebibyteText(bytes_total).c_str());
    std::fflush(out_);
}

std::string MebibyteText(std::uint64_t bytes) {
    constexpr double kMebibyte = 1024.0 * 1024.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMebibyte);
    return text;
}
