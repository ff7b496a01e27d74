// minisign's secret key files, and signing with their key.
//
// The file's second line is base64 of 158 bytes:
//   "Ed" | kdf ("Sc": scrypt, or two zero bytes: no password) | "B2" | salt (32)
//   | opslimit (8, little-endian) | memlimit (8, little-endian)
//   | key id (8) | Ed25519 secret key (64) | checksum (32)
// With a password, the last 104 bytes are XORed with as many bytes of scrypt (libsodium's
// crypto_pwhash_scryptsalsa208sha256) of the password, the salt and the two limits. The
// checksum is BLAKE2b-256 of "Ed" | key id | secret key, so a wrong password shows.
//
// Every object that holds key bytes wipes them when it goes. No message names any of them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/minisign.h"

class MinisignSecretKey {
public:
    MinisignSecretKey(const MinisignKeyId& key_id, const std::uint8_t* secret_key);
    ~MinisignSecretKey();
    MinisignSecretKey(const MinisignSecretKey&) = delete;
    MinisignSecretKey& operator=(const MinisignSecretKey&) = delete;

    const MinisignKeyId& key_id() const { return key_id_; }
    MinisignPublicKey PublicKey() const;
    // A prehashed ("ED") signature of `message`, as minisign -S makes it.
    MinisignSignature Sign(std::string_view message, std::string trusted_comment) const;

private:
    MinisignKeyId key_id_;
    std::array<std::uint8_t, 64> secret_key_;
};

// A key file as it was read: the key may still be locked by its password.
class StoredMinisignSecretKey {
public:
    static constexpr std::size_t kSize = 158;

    // The key of a secret key file's text; nothing, with `why` set, when it is none.
    static std::optional<StoredMinisignSecretKey> Parse(std::string_view text, std::string& why);
    ~StoredMinisignSecretKey();
    StoredMinisignSecretKey(const StoredMinisignSecretKey& other);
    StoredMinisignSecretKey& operator=(const StoredMinisignSecretKey&) = delete;

    bool IsProtected() const;
    // The key, unlocked with `password` when it is protected (else the password is not
    // used). Nothing, with `why` set, for a wrong password or a damaged key.
    std::unique_ptr<const MinisignSecretKey> Unlock(std::string_view password,
                                                    std::string& why) const;

private:
    StoredMinisignSecretKey() = default;

    std::array<std::uint8_t, kSize> bytes_{};
};
