// The last word on where an archive item may be written, checked before anything is.
//
// Item names come from a download, so from whoever can tamper with one. CleanItemName
// already drops what would lead out of the extraction root at the front of a name; this
// check looks at the whole target that results and refuses what is left over: anything
// that would land outside the root, and names that Windows reads otherwise than they are
// written (devices, streams, dropped trailing dots). The game is a Windows game, and one
// archive must unpack alike on every system, so these names are refused everywhere.
#pragma once

#include <string>
#include <string_view>

enum class ItemKind { File, Directory };

struct ItemTarget {
    // The target below the root, "." and ".." steps resolved, its components joined with
    // backslashes. Empty for the root itself, which only a directory item may name.
    std::string below_root;
    // Why the target is refused, in words for a message; empty when it is accepted.
    std::string refusal;

    bool Accepted() const { return refusal.empty(); }
};

// Checks `target`, relative to `root` (which ends in a separator) or absolute. An
// absolute target must start with the root as written (either separator matching
// either); the rest of it is then checked as a relative target is.
ItemTarget CheckItemTarget(std::string_view root, std::string_view target, ItemKind kind);

// Text from an archive made fit for a message: control characters as \xNN, and no longer
// than a long file name.
std::string PrintableName(std::string_view text);
