// Patch.txt as the update server, or whoever stands between it and the player, may send
// it: the reader must keep every file it lists inside the working directory, take a text
// only with a version that launcher.cfg can keep, and read back whatever it took as the
// writer writes it.
#include <string>

#include "core/text_file.h"
#include "core/tokenizer.h"
#include "fuzz/fuzz_support.h"
#include "update/patch_list.h"

namespace {

void CheckStaysInWorkingDirectory(const Path& path) {
    const std::string& text = path.Text();
    Require(!text.empty(), "a listed path is not empty");
    Require(text.find('/') == std::string::npos, "a listed path is in backslash form");
    Require(text[0] != '\\', "a listed path does not start at the root");
    Require(text.size() < 2 || text[1] != ':', "a listed path names no drive");
    for (const Path& component : path.Components()) {
        Require(component.Text() != "..", "a listed path has no parent step");
    }
}

// What the format cannot carry, so that the writer cannot give it back: a CR at the end
// of a field the writer puts last on its line (the expiry date, a SHA-256), which the
// reader keeps when more fields or the end of the text follow it, but which comes before
// the LF that the writer ends the line with, and CR LF is a line end; and a first line
// that begins like the server's error page (a list without a launcher line whose first
// file is named so). The publisher writes neither.
bool Writable(const PatchList& list, const std::string& written) {
    if (written.starts_with("<!DOCTYPE HTML PUBLIC")) return false;
    if (list.expiry.ends_with('\r')) return false;
    if (list.launcher && list.launcher->sha256.ends_with('\r')) return false;
    for (const PatchEntry& entry : list.files) {
        if (entry.sha256.ends_with('\r')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PatchListReading reading = ParsePatchList(TextModeTranslation(InputText(data, size)));
    const PatchList& list = reading.list;
    if (!reading.IsList()) {
        Require(list == PatchList{}, "a refused text gives no list");
        return 0;
    }
    Require(list.version >= 1 && list.version <= 32767, "a read list's version fits");
    for (const PatchEntry& entry : list.files) {
        CheckStaysInWorkingDirectory(entry.path);
        Require(entry.checksum.size() <= Tokenizer::kMaxTokenLength, "a field fits a token");
    }
    const std::string written = PatchListText(list);
    if (!Writable(list, written)) return 0;
    const PatchListReading again = ParsePatchList(written);
    Require(again.IsList() && again.list == list, "a list written and read again is the same");
    return 0;
}
