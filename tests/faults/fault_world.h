// The releases the fault cases update between, and a game directory holding the first of
// them as the launcher installed it. Publishing and installing take a while, so each world
// is made once, at its first use, and shared by every case of the program.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/nginx_fixture.h"

struct Release {
    int version = 0;
    std::map<std::string, std::string> files;  // "DATA/a.pak" -> its bytes
    std::vector<std::string> list_order;       // the names in Patch.txt's order
    std::string launcher;                      // the launcher the list names
    NginxSite site;                            // where it is published
    std::filesystem::path dir;                 // the publisher's output: Patch.txt, archives
    std::string url;                           // nginx's URL of `dir`, ending in "/"
};

struct FaultWorld {
    Release old_release;              // installed in `installed`
    Release new_release;              // most files changed, one file added, the same launcher
    Release new_launcher;             // the new release's files, naming another launcher
    std::filesystem::path installed;  // a game directory: the old release, launcher.cfg
};

// A handful of files of a few KiB to 1 MiB: DATA/c.pak, random and the largest archive,
// lies in the middle of the list; DATA/z.pak is 1 MiB that deflates to a few KiB.
const FaultWorld& SmallWorld();
// The small world's releases signed with the tests' key (TestSecretKeyFile), installed by
// the launcher that trusts it, which the old and new releases name.
const FaultWorld& SignedWorld();
// The small world's new release with DATA/c.pak of 64 MiB, random: an archive large
// enough to be cut off half-way and continued. It updates the small world's installation.
const Release& BigArchiveRelease();
// The signed world's files with DATA/big.pak added: 8 MiB of random bytes, which the new
// release edits in eight places and grows by 64 KiB in the middle. The content store
// serves its update as about a dozen chunks instead of its 8 MiB archive.
const FaultWorld& DeltaWorld();
// A few hundred files, for updates that are interrupted at random moments.
const FaultWorld& LargeWorld();

// The launcher and the game client as the tests run them (host paths under Wine).
const std::string& LauncherBytes();
const std::string& GameClientBytes();
// The launcher built to trust the tests' key, and that key's secret half (unprotected).
const std::string& SignedLauncherBytes();
std::filesystem::path TestSecretKeyFile();

// Puts a stand-in browser opener on PATH for the rest of the program: the launcher opens
// the updater page at every start.
void KeepBrowsersShut();

// Removes everything the worlds made; the program's last environment calls it.
void RemoveFaultWorlds();
