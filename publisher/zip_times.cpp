/*
 * Converts a file's modification time into the two forms a ZIP entry carries. UnixSecondsOf yields
 * the seconds, or nothing when they do not fit; the other functions turn them into the packed DOS
 * field and the extra blocks. The DOS field holds local time, so it depends on the machine's time
 * zone, while the blocks do not.
 */
#include "publisher/zip_times.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>

namespace {

constexpr std::uint16_t kTimeBlockTag = 0x5455;  // "UT"
constexpr std::uint8_t kModificationTime = 1;
constexpr std::uint8_t kAccessTime = 2;
constexpr std::uint8_t kCreationTime = 4;
constexpr std::uint8_t kAllTimes = kModificationTime | kAccessTime | kCreationTime;

constexpr int kFirstDosYear = 1980;
// The year has seven bits, counted from 1980: 1980 + 127 = 2107.
constexpr int kLastDosYear = 2107;

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string TimeBlock(std::uint8_t flags, int times, std::uint32_t unix_seconds) {
    std::string block;
    PutLittleEndian(block, kTimeBlockTag, 2);
    // The length covers what follows it: one flag byte and four bytes per time, so 13 for three
    // times and 5 for one.
    PutLittleEndian(block, static_cast<std::uint32_t>(1 + 4 * times), 2);
    block.push_back(static_cast<char>(flags));
    for (int i = 0; i < times; ++i)
        PutLittleEndian(block, unix_seconds, 4);
    return block;
}

}  // namespace

std::optional<std::uint32_t> UnixSecondsOf(std::filesystem::file_time_type time) {
    using namespace std::chrono;
    // floor rounds towards the past, so half a second before 1970 becomes -1 and is refused
    // instead of being cut to 0.
    const auto seconds = floor<std::chrono::seconds>(file_clock::to_sys(time));
    const auto count = seconds.time_since_epoch().count();
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(count);
}

std::uint32_t DosDateTime(std::uint32_t unix_seconds) {
    constexpr std::uint32_t kFirstDosSecond = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    const std::time_t moment = static_cast<std::time_t>(unix_seconds);
    // localtime's result lives in a buffer that the whole process shares, and archives
    // are written on several threads: one conversion at a time, the result copied out.
    static std::mutex localtime_mutex;
    std::tm local{};
    {
        std::lock_guard<std::mutex> lock(localtime_mutex);
        const std::tm* shared = std::localtime(&moment);
        if (!shared) return kFirstDosSecond;
        local = *shared;
    }
    const int year = local.tm_year + 1900;
    if (year < kFirstDosYear) return kFirstDosSecond;
    if (year > kLastDosYear)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    const auto field = [](int value) { return static_cast<std::uint32_t>(value); };
    // 2024-03-05 14:30:10 packs year 44, month 3, day 5, hour 14, minute 30 and 10 / 2 = 5 into
    // 0x586573C5. Seconds are stored in steps of two, and a leap second of 60 is lowered to 59 so
    // that it stays within the minute.
    return (field(year - kFirstDosYear) << 25) | (field(local.tm_mon + 1) << 21) |
           (field(local.tm_mday) << 16) | (field(local.tm_hour) << 11) |
           (field(local.tm_min) << 5) | field(std::min(local.tm_sec, 59) / 2);
}

std::string LocalTimeExtraField(std::uint32_t unix_seconds) {
    return TimeBlock(kAllTimes, 3, unix_seconds);
}

std::string CentralTimeExtraField(std::uint32_t unix_seconds) {
    // The central block carries just the modification time, yet its flags still name all three
    // because they describe the local block.
    return TimeBlock(kAllTimes, 1, unix_seconds);
}
