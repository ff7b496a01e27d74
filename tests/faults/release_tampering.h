// Changes made to a copy of a published release, as someone between the update server and
// the player could make them: bytes flipped, archives swapped, the patch list edited and
// signed anew with any key the tests hold.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "publisher/minisign_secret_key.h"

void FlipMiddleByte(const std::filesystem::path& file);

// Flips a bit of the data of `archive`'s first item, from the middle of that data on, at the
// first place where that changes what the item unpacks to (or makes it unpackable).
// Not every bit of deflated data counts: in a run of zeros, a distance one off copies the
// same zeros.
void FlipItemByte(const std::filesystem::path& archive);

// Replaces `archive` with a valid archive of one item, `item`, as large as `genuine` but of
// other bytes: only the SHA-256 tells them apart.
void ReplaceWithOtherArchive(const std::filesystem::path& archive, const std::string& item,
                             const std::string& genuine);

// Changes the fields of the line of `dir`/Patch.txt that starts with `first_field`, the
// line's end kept; throws when there is no such line.
void EditList(const std::filesystem::path& dir, const std::string& first_field,
              const std::function<void(std::vector<std::string>&)>& edit);

// Writes `dir`/Patch.txt.minisig for Patch.txt as it is now, by `key`, as the publisher
// signs.
void SignList(const std::filesystem::path& dir, const MinisignSecretKey& key, int version);

// The tests' key, which the signed launcher trusts.
std::shared_ptr<const MinisignSecretKey> TrustedKey();
// A fresh key pair that no launcher trusts.
std::unique_ptr<const MinisignSecretKey> UntrustedKey();

// Changes a base64 character of the signature line (the second) of a signature file.
void ChangeSignatureCharacter(const std::filesystem::path& file);
