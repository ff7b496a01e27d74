#include "update/body_sink.h"

#include <algorithm>
#include <thread>

#include "platform/platform.h"

namespace {

// How often a held-back read tells the progress callback where the transfer stands.
constexpr auto kHeldReportInterval = std::chrono::milliseconds(100);

// The sink's transfer as libcurl would report it: bytes expected (0 while unknown) and
// bytes so far. Non-zero when the callback asks to stop.
int ReportProgress(const BodySink& sink) {
    if (!sink.progress) return 0;
    curl_off_t expected = -1;
    if (sink.transfer)
        curl_easy_getinfo(sink.transfer, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    return sink.progress(sink.progress_data, std::max<curl_off_t>(expected, 0), sink.received, 0,
                         0);
}

// Sleeps until `due`, reporting progress before and while it waits. False when the
// progress callback asked to stop.
bool HoldUntil(const BodySink& sink, SpeedLimit::Clock::time_point due) {
    while (true) {
        if (ReportProgress(sink) != 0) return false;
        const auto now = SpeedLimit::Clock::now();
        if (now >= due) return true;
        std::this_thread::sleep_until(std::min(due, now + kHeldReportInterval));
    }
}

}  // namespace

SpeedLimit::Clock::time_point SpeedLimit::Take(std::size_t bytes) {
    taken_ += static_cast<std::int64_t>(bytes);
    if (rate_ <= 0) return start_;
    return start_ + std::chrono::microseconds(taken_ * 1000000 / rate_);
}

std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* sink_pointer) {
    auto& sink = *static_cast<BodySink*>(sink_pointer);
    const std::size_t bytes = size * count;
    sink.too_large =
        sink.bound.bytes > 0 && static_cast<std::int64_t>(bytes) > sink.bound.bytes - sink.received;
    if (sink.too_large) return 0;
    const std::size_t written = std::fwrite(data, size, count, sink.file);
    sink.received += static_cast<std::int64_t>(written * size);
    if (sink.meter) sink.meter->Add(written * size);
    if (sink.limit && sink.limit->Holds()) {
        sink.stopped = !HoldUntil(sink, sink.limit->Take(written * size));
        if (sink.stopped) return 0;
    }
    return written;
}

std::string CloseSink(BodySink& sink, const std::string& name, int curl_result) {
    auto result = static_cast<CURLcode>(curl_result);
    // Data still in the file's buffer can fail to reach the disk only now.
    const bool closed = sink.file && std::fclose(sink.file) == 0;
    sink.file = nullptr;
    long status = 0;
    if (sink.transfer) curl_easy_getinfo(sink.transfer, CURLINFO_RESPONSE_CODE, &status);
    // libcurl stops at an error status before the body; one it lets through (it may, where
    // authentication is involved) is refused here all the same.
    if (result == CURLE_HTTP_RETURNED_ERROR || (result == CURLE_OK && status >= 400)) {
        platform::RemoveFile(name);
        sink.error_status = status;
        return name + ": HTTP " + std::to_string(status);
    }
    if (result == CURLE_OK && !closed) result = CURLE_WRITE_ERROR;
    if (result == CURLE_OK) return "";
    if (sink.stopped) return curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    if (!sink.too_large) return curl_easy_strerror(result);
    return name + " is larger than " + std::string(sink.bound.set_by);
}
