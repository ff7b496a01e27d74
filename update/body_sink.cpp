#include "update/body_sink.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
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

// Whether the transfer stopped at a redirect it was not allowed to follow: the last
// answer is then the redirect itself.
bool RefusedRedirect(CURL* transfer) {
    long status = 0;
    return transfer && curl_easy_getinfo(transfer, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
           status >= 300 && status < 400;
}

}  // namespace

SpeedLimit::Clock::time_point SpeedLimit::Take(std::size_t bytes) {
    taken_ += static_cast<std::int64_t>(bytes);
    if (rate_ <= 0) return start_;
    return start_ + std::chrono::microseconds(taken_ * 1000000 / rate_);
}

std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* sink_pointer) {
    auto& head = static_cast<BodySink*>(sink_pointer)->head;
    const std::size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // Each answer (a redirect's, then the last one's) starts afresh.
        head = ResponseHead{};
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos)
            head.status = std::strtol(line.c_str() + blank + 1, nullptr, 10);
        return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return bytes;
    std::string name = line.substr(0, colon);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    if (name == "etag") head.etag = value;
    if (name == "last-modified") head.last_modified = value;
    if (name == "content-range" && value.rfind("bytes ", 0) == 0) {
        char* end = nullptr;
        const long long start = std::strtoll(value.c_str() + 6, &end, 10);
        if (end && *end == '-' && start >= 0) head.range_start = start;
    }
    return bytes;
}

std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* sink_pointer) {
    auto& sink = *static_cast<BodySink*>(sink_pointer);
    const std::size_t bytes = size * count;
    if (!sink.started) {
        sink.started = true;
        sink.refused = sink.start && !sink.start(sink.start_data, sink);
        if (sink.refused) return 0;
    }
    sink.too_large =
        sink.bound.bytes > 0 &&
        static_cast<std::int64_t>(bytes) > sink.bound.bytes - sink.resume_from - sink.received;
    if (sink.too_large) return 0;
    if (!sink.file && sink.memory) {
        if (bytes > sink.memory_room - sink.memory->size() &&
            !(sink.spill && sink.spill(sink.start_data, sink))) {
            return 0;
        }
    }
    std::size_t written = count;
    if (sink.file) {
        written = std::fwrite(data, size, count, sink.file);
    } else {
        sink.memory->append(data, bytes);
    }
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
    const bool closed = sink.file ? std::fclose(sink.file) == 0 : sink.memory != nullptr;
    sink.file = nullptr;
    long status = 0;
    if (sink.transfer) curl_easy_getinfo(sink.transfer, CURLINFO_RESPONSE_CODE, &status);
    // libcurl stops at an error status before the body; one it lets through (it may, where
    // authentication is involved) is refused here all the same.
    if (result == CURLE_HTTP_RETURNED_ERROR || (result == CURLE_OK && status >= 400)) {
        platform::RemoveFile(sink.file_path.empty() ? name : sink.file_path);
        if (sink.memory) sink.memory->clear();
        sink.error_status = status;
        return name + ": HTTP " + std::to_string(status);
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL && RefusedRedirect(sink.transfer)) {
        return name + ": a redirect from https to another scheme was refused";
    }
    if (result == CURLE_OK && !closed) result = CURLE_WRITE_ERROR;
    if (result == CURLE_OK) return "";
    if (sink.stopped) return curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    if (!sink.too_large) return curl_easy_strerror(result);
    return name + " is larger than " + std::string(sink.bound.set_by);
}
