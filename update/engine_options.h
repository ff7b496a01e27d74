// What the update engine is told once, before its first run: where the server is, how
// its transfers behave, and which key signs releases. Made from the system settings by
// EngineOptionsFrom, the one place that copies them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SystemSettings;

// Limits of every transfer, so that a server that stops sending cannot freeze the
// launcher forever.
struct TransferOptions {
    long connect_timeout_s = 30;
    // Abort when less than this arrives per second (a trickle holds a player as a stall
    // does)...
    long low_speed_limit_bytes = 1024;
    long low_speed_time_s = 60;  // ...for this long
    std::string ca_file;         // extra certificate authorities (PEM); empty: the system's
    std::int64_t max_speed = 0;  // bytes per second; 0: no limit
    std::string proxy;           // empty: libcurl's proxy variables decide
    std::string no_proxy;        // hosts reached directly; empty: libcurl's variable decides
    // How many times a transfer that failed on the way is tried again (retry_policy.h).
    int retries = 3;
};

struct EngineOptions {
    std::string update_url;  // http:// or https:// URL ending in "/"
    // Tried in order when the update URL fails a download (after its retries); each like
    // the update URL.
    std::vector<std::string> mirrors;
    TransferOptions transfer;
    // How many archives the file update fetches at once (1 to 16); 1: one after the other.
    int parallel_downloads = 1;
    // The minisign public key line releases must be signed with; empty: lists are taken
    // unsigned.
    std::string trusted_key;
};

EngineOptions EngineOptionsFrom(const SystemSettings& system);
