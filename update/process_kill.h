// Stopping the programs of one image name before a file they hold is replaced.
#pragma once

#include <cstdint>
#include <string>

// The number of running processes whose image name (the executable's file name) equals
// `image_name` byte for byte, letter case included; 255 stands for 255 or more. The ID of
// the last of them in the system's listing goes to `process_id`, which is left alone
// when there is none. An empty name matches nothing.
std::uint8_t FindProcessesByName(const std::string& image_name, std::uint32_t& process_id);

// Terminates running processes of that image name, one per pass, each pass looking
// afresh: pass i (from 0) ends the last listed one while more than i are found, and the
// passes stop as soon as no more than i are. Termination is not awaited, and a process
// that cannot be ended is passed over.
void KillProcessesByName(const std::string& image_name);
