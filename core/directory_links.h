// The directory links on the way to a file the launcher writes below the game directory.
//
// The launcher may run with more rights than the users who can write in the game
// directory (elevated on Windows, where game directories are often writable by every
// user). A directory link one of them plants (DATA pointing at a system directory) would
// send the launcher's writes there. A link is gone through only when
// platform::QueryLinkTrust trusts it: it belongs to the user running the launcher or to
// the owner of the game directory, so a player's own link (DATA moved to another drive)
// keeps working.
#pragma once

#include <string>
#include <string_view>

// The first directory level of `relative_directory` (below `root`, the game directory,
// which is empty for the current directory or ends in a separator) that is a link not to
// be gone through, as written from the root on; empty when there is none. Every level is
// checked, from the top down to the last.
std::string ForeignDirectoryLink(const std::string& root, std::string_view relative_directory);

// The same for the directories that hold the file `relative_file`.
std::string ForeignLinkAbove(const std::string& root, std::string_view relative_file);

// Why a file behind such a link is not written, for a message.
std::string ForeignLinkRefusal(const std::string& link);
