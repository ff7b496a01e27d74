// The launcher's texts are Windows-1252, as its Windows interfaces take them; terminals
// (and the Windows console once switched to code page 65001) take UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Each byte as the character Windows-1252 gives it, in UTF-8. The five bytes the code
// page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD: passed on as the
// C1 controls Windows maps them to, some terminals would take them as commands.
std::string Windows1252ToUtf8(std::string_view text);

// The same, for a terminal: every other control character except the line feed and the
// tab becomes U+FFFD as well. Texts reach the console from the update server (file names
// of the patch list, error texts), which must not move the cursor or send the terminal
// escape sequences.
std::string TerminalText(std::string_view text);

// The inverse of Windows1252ToUtf8 for the characters the code page has: none when the
// text is not well-formed UTF-8 or holds a character without a Windows-1252 byte (the
// C1 controls U+0080 to U+009F among them: Windows maps the five unassigned bytes to
// some of them, but Windows1252ToUtf8 does not give them back).
std::optional<std::string> Utf8ToWindows1252(std::string_view utf8);
