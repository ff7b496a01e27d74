// How an archive item carries its file's modification time.
//
// The DOS date and time of the ZIP header hold local time in 2-second steps from 1980 on,
// so on their own they move with the time zone. The "UT" extra block (Info-ZIP's extended
// timestamp, tag 0x5455) adds exact UTC seconds, which the launcher prefers. It holds
// them in 32 bits; as readers differ on whether those are signed, only times from 1970
// to January 2038 are taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The time as Unix seconds (rounded down), or none when it lies outside 1970..2038.
std::optional<std::uint32_t> UnixSecondsOf(std::filesystem::file_time_type time);

// The DOS date (high 16 bits) and time (low 16 bits) of the moment in this machine's time
// zone. Moments before 1980 give its first second, 1980-01-01 00:00:00.
std::uint32_t DosDateTime(std::uint32_t unix_seconds);

// The "UT" block of the local header: modification, access and creation time, all set to
// the modification time. The file's real access time would change with every read, and a
// release must come out the same every time it is published; creation and access times
// equal to the modification time describe a file as it was released.
std::string LocalTimeExtraField(std::uint32_t unix_seconds);

// The "UT" block of the central directory: the same flags, but only the modification
// time, as the format defines it for the central copy.
std::string CentralTimeExtraField(std::uint32_t unix_seconds);
