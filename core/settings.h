// Settings: the player's game options and the installed version, as kept in launcher.cfg.
//
// The file as written has six lines, "key = value", in this order (the last without a
// line end; lines end in the system's text-mode line end):
//
//   run_windowed = 1
//   run_language = 0
//   run_renderer = 2
//   run_doublesz = 0
//   run_resolution = 0
//   upd_version = 12
//
// The reader is more liberal: the text is a stream of tokens separated by "=", blanks,
// tabs and line ends, so line structure means nothing. A token that equals one of the
// six keys (case-sensitive) takes the next token as its value; any other token is
// dropped on its own. The last occurrence of a key wins; missing keys keep their value.
// Values are read like atoi and brought into range; nothing in the file can fail a load.
// A key that is the very last token (no value follows) leaves its field unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_replace.h"

struct Settings {
    std::int16_t upd_version = -1;     // version of the last complete update; -1: none yet
    std::uint8_t run_language = 0;     // 0 English, 1 Spanish
    std::int32_t language_choice = 0;  // checked button of the window's groups, -1 none
    std::int32_t run_renderer = 0;     // 0 DirectDraw, 1 DirectX, 2 OpenGL
    std::int32_t renderer_choice = 0;
    std::int32_t run_resolution = 0;  // 0 640x480, 1 800x600
    std::int32_t resolution_choice = 0;
    bool run_windowed = false;
    bool run_doublesz = false;  // only meaningful with run_windowed

    // The values the window starts from before it loads the file.
    void SetDefaults();

    // Reads launcher.cfg from the current directory; a missing or unreadable file
    // leaves every field as it was.
    void Load();
    // The same, from the file's text as the text-mode read gives it.
    void LoadText(const std::string& text);
    // Writes launcher.cfg, clearing run_doublesz first when not windowed. The file is
    // replaced in one step: a failure leaves the old file whole, and the result says why.
    FileWriteResult Save();
    // The six lines that Save writes, with "\n" line ends.
    std::string Serialize() const;
    // The game client's command line: "noupd " and then "window ", "double ", "esp ",
    // "sfml " as the options ask, each word followed by one blank.
    std::string BuildCommandLine() const;

    // The range rules for values that come from outside (the file, the window).
    static std::uint8_t LanguageInRange(std::int32_t value);
    static std::int32_t RendererInRange(std::int32_t value);
    static std::int32_t ResolutionInRange(std::int32_t value);
};
