// What a directory holds, for comparing a publisher's output before and after.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

// Every regular file below `dir`: "/"-separated name -> content.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir);

// The names directly in `dir`.
std::set<std::string> NamesIn(const std::filesystem::path& dir);
