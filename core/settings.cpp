/*
 * Reads launcher.cfg into a Settings, writes it back, and turns the same fields into the game's
 * command line. Load fetches the text and LoadText takes it key by key, bringing numbers into
 * range on the way. A load touches only the fields whose keys have a value, so whatever the object
 * held before serves as the default.
 */
#include "core/settings.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "core/file_replace.h"
#include "core/text_file.h"
#include "core/tokenizer.h"
#include "core/well_known_files.h"

namespace {

// launcher.cfg is a handful of bytes; anything beyond this is not ours to read.
constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

// The token stream of launcher.cfg.
class ConfigReader {
public:
    explicit ConfigReader(const std::string& text) : tokens_(text.c_str(), "= \t\n") {}

    std::optional<std::string_view> NextToken() { return tokens_.NextToken(); }
    // Takes the next token whatever it is, even another key: in "run_language run_windowed = 1"
    // the second key is used up as the language's value, and run_windowed stays unchanged.
    std::optional<std::int32_t> NextInt() {
        const auto token = tokens_.NextToken();
        if (!token) return std::nullopt;
        return ParseDecimal(*token);
    }
    std::optional<bool> NextFlag() {
        const auto value = NextInt();
        if (!value) return std::nullopt;
        // Any positive number is true; zero and negative numbers are false.
        return *value > 0;
    }

private:
    Tokenizer tokens_;
};

template <typename Field, typename Value>
void SetIfPresent(Field& field, const std::optional<Value>& value) {
    if (value) field = static_cast<Field>(*value);
}

}  // namespace

void Settings::SetDefaults() {
    upd_version = -1;
    run_language = 0;
    run_renderer = 0;
    run_windowed = false;
    run_doublesz = false;
}

std::uint8_t Settings::LanguageInRange(std::int32_t value) {
    // Only the low byte is judged, so 257 becomes 1, while 258 and -1 (low bytes 2 and 255) become
    // 0.
    const auto low_byte = static_cast<std::uint8_t>(value & 0xFF);
    return low_byte >= 2 ? 0 : low_byte;
}

std::int32_t Settings::RendererInRange(std::int32_t value) {
    return value >= 0 && value <= 2 ? value : 0;
}

std::int32_t Settings::ResolutionInRange(std::int32_t value) {
    return value == 0 || value == 1 ? value : 0;
}

void Settings::Load() {
    const std::string& path = KnownFiles().launcher_cfg.Text();
    const std::optional<std::string> text = ReadTextModeFile(path, kMaxSettingsFileSize);
    if (text) LoadText(*text);
}

void Settings::LoadText(const std::string& text) {
    ConfigReader reader(text);
    while (const auto token = reader.NextToken()) {
        if (*token == "run_windowed") {
            SetIfPresent(run_windowed, reader.NextFlag());
        } else if (*token == "run_language") {
            const auto value = reader.NextInt();
            if (value) run_language = LanguageInRange(*value);
        } else if (*token == "run_renderer") {
            const auto value = reader.NextInt();
            if (value) run_renderer = RendererInRange(*value);
        } else if (*token == "run_doublesz") {
            SetIfPresent(run_doublesz, reader.NextFlag());
        } else if (*token == "run_resolution") {
            const auto value = reader.NextInt();
            // Any positive number gives 1 here, so 5 loads as 1, while ResolutionInRange(5) gives
            // 0; the two rules are not interchangeable.
            if (value) run_resolution = *value > 0 ? 1 : 0;
        } else if (*token == "upd_version") {
            const auto value = reader.NextInt();
            // Keeps the low 16 bits as a signed number: 65548 loads as 12, and 65535 as -1, which
            // means no update yet.
            if (value) upd_version = static_cast<std::int16_t>(*value & 0xFFFF);
        }
    }
}

std::string Settings::Serialize() const {
    // Even with the widest value in each field the text has 129 characters, so it is not cut
    // short. A new key needs this sum checked again.
    char text[256];
    std::snprintf(text, sizeof(text),
                  "run_windowed = %d\nrun_language = %d\nrun_renderer = %d\nrun_doublesz = "
                  "%d\nrun_resolution = %d\nupd_version = %d",
                  run_windowed ? 1 : 0, static_cast<int>(run_language), run_renderer,
                  run_doublesz ? 1 : 0, run_resolution, static_cast<int>(upd_version));
    return text;
}

FileWriteResult Settings::Save() {
    // This changes the object itself, not just the file, and the flag stays cleared even when the
    // write fails.
    if (!run_windowed) run_doublesz = false;
    return WriteFileAtomically(KnownFiles().launcher_cfg.Text(), Serialize(), /*text_mode=*/true);
}

std::string Settings::BuildCommandLine() const {
    std::string line = "noupd ";
    if (run_windowed) {
        // "double " depends on windowed mode here as well, because the line may be built without a
        // Save having cleared the flag.
        line += "window ";
        if (run_doublesz) line += "double ";
    }
    if (run_language == 1) line += "esp ";
    // Renderers 0 and 1 add no word, nor does the resolution. Windowed, Spanish and OpenGL without
    // doubling give "noupd window esp sfml ".
    if (run_renderer == 2) line += "sfml ";
    return line;
}
