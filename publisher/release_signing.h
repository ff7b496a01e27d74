// Signed releases: the operators' minisign secret key signs Patch.txt, which then gives
// every file's SHA-256 and may carry an expiry date; the signature, Patch.txt.minisig,
// lies beside it, and `minisign -V` checks it as well as the launcher does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "publisher/minisign_secret_key.h"

struct SigningRequest {
    std::filesystem::path secret_key_file;  // empty: the release is not signed
    std::filesystem::path password_file;    // empty: none given
    // Whether a protected key's password may be asked for on the terminal (standard input
    // is one); without it and without a password file, a protected key is an error.
    bool password_from_terminal = false;
    std::optional<std::int64_t> expires;  // seconds since 1970-01-01T00:00:00Z
};

// The key that `request` names, unlocked; nothing, with `error` set, when it cannot be
// had. The error never holds a byte of the key or of the password.
std::shared_ptr<const MinisignSecretKey> LoadSigningKey(const SigningRequest& request,
                                                        std::string& error);

// The trusted comment of a release's signature: "file:Patch.txt\tversion:N". It holds no
// time, so the same release always gets the same signature.
std::string PatchListTrustedComment(int version);

// The text of Patch.txt.minisig for the patch list's text: a prehashed signature, checked
// against the key's public half before it is given out.
std::optional<std::string> PatchListSignatureText(const MinisignSecretKey& key,
                                                  std::string_view patch_list, int version);
