// The files the launcher knows by name. Each is a bare name relative to the current
// directory, with its kind preset to File, so Path::Kind answers without the disk.
#pragma once

#include "core/path.h"

struct WellKnownFiles {
    const Path tarvek_launcher{"TarvekLauncher.exe", PathKind::File};      // the launcher itself
    const Path tarvek_launcher_2{"TarvekLauncher_2.exe", PathKind::File};  // a new launcher
    const Path tarvek{"Tarvek.exe", PathKind::File};                       // the game client
    const Path web_launcher{"WebLauncher.exe", PathKind::File};            // companion program
    const Path launcher_cfg{"launcher.cfg", PathKind::File};               // the player's settings
    const Path patch_txt{"Patch.txt", PathKind::File};                     // the patch list
};

// Created on first use (main makes that the first thing the process does), then only
// read, from any thread.
const WellKnownFiles& KnownFiles();
