// launcher.cfg as any program, or a player with an editor, may leave it: whatever it
// holds, every option comes out in its range, and what Save would write reads back the
// same.
#include <string>

#include "core/text_file.h"
#include "fuzz/fuzz_support.h"
#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Settings loaded;
    loaded.SetDefaults();
    loaded.LoadText(TextModeTranslation(InputText(data, size)));
    Require(loaded.run_language <= 1, "the language is English or Spanish");
    Require(loaded.run_renderer >= 0 && loaded.run_renderer <= 2, "the renderer is one of three");
    Require(loaded.run_resolution == 0 || loaded.run_resolution == 1,
            "the resolution is one of two");

    const std::string written = loaded.Serialize();
    Settings reread;
    reread.SetDefaults();
    reread.LoadText(written);
    Require(reread.Serialize() == written, "the settings read back as they were written");
    return 0;
}
