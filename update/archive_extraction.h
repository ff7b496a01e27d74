// Unpacking a downloaded archive into the game directory, and the names around it.
#pragma once

#include "core/path.h"

// The archive of a listed file: its path with ".zip" appended (SPRITES\x.pak.zip).
Path ArchivePathFor(const Path& file);
// The name an archive has on the wire: the archive path in "/" form (SPRITES/x.pak.zip).
std::string WireNameOf(const Path& archive);
// The directory an archive lies in, in backslash form; empty at the top (SPRITES).
Path ArchiveDirectoryOf(const Path& archive);

// Extracts every item of the archive below `directory` (the item's cleaned name joined
// to it; the name alone when `directory` is empty). Items that fail are passed over.
// False when the file is no archive: then nothing is written.
bool ExtractArchive(const Path& archive, const Path& directory);
