// The text of Patch.txt, as the launcher's reader takes it: the launcher line, one line
// per file, then the version line, fields separated by "*", lines ended by LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PatchLine {
    std::string path;      // "/" between directories
    std::string checksum;  // checksum text, eight upper-case hexadecimal digits
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex; empty in an unsigned release, which omits it
};

// "path*CHECKSUM*SIZE", or "path*CHECKSUM*SIZE*SHA256", without the line end.
std::string PatchLineText(const PatchLine& line);

// The whole list. The launcher line names the launcher by the name it installs it under,
// TarvekLauncher_2.exe; `files` come in the order given. The version line comes last and
// carries `expires` as its third field unless it is empty: launchers refuse a list
// without a version line, so a list cut off at the end of any earlier line is refused
// rather than taken for the whole release (launchers of every age read the version line
// wherever it stands).
std::string PatchListText(int version, const std::string& expires, const PatchLine& launcher,
                          const std::vector<PatchLine>& files);
