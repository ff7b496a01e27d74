#include "update/body_sink.h"

#include <curl/curl.h>

#include <thread>

void SpeedLimit::Take(std::size_t bytes) {
    taken_ += static_cast<std::int64_t>(bytes);
    if (rate_ <= 0) return;
    const auto due = start_ + std::chrono::microseconds(taken_ * 1000000 / rate_);
    std::this_thread::sleep_until(due);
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
    if (sink.limit) sink.limit->Take(written * size);
    return written;
}

std::string CloseSink(BodySink& sink, const std::string& name, int curl_result) {
    auto result = static_cast<CURLcode>(curl_result);
    // Data still in the file's buffer can fail to reach the disk only now.
    const bool closed = sink.file && std::fclose(sink.file) == 0;
    sink.file = nullptr;
    if (result == CURLE_OK && !closed) result = CURLE_WRITE_ERROR;
    if (result == CURLE_OK) return "";
    if (!sink.too_large) return curl_easy_strerror(result);
    return name + " is larger than " + std::string(sink.bound.set_by);
}
