#include "update/sha256.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

static_assert(sizeof(crypto_hash_sha256_state) <= 128 && alignof(crypto_hash_sha256_state) <= 16,
              "Sha256::state_ must hold libsodium's state");

crypto_hash_sha256_state* StateOf(std::array<std::uint8_t, 128>& bytes) {
    return reinterpret_cast<crypto_hash_sha256_state*>(bytes.data());
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Sha256::Sha256() {
    crypto_hash_sha256_init(StateOf(state_));
}

void Sha256::Update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(StateOf(state_), static_cast<const unsigned char*>(data), size);
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    crypto_hash_sha256_final(StateOf(state_), digest.data());
    return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view text) {
    Sha256Digest digest{};
    if (text.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

std::optional<Sha256Digest> FileSha256(const std::string& name) {
    platform::InputFile file(name);
    if (!file.IsOpen()) return std::nullopt;
    std::vector<std::uint8_t> buffer(256 * 1024);
    Sha256 hash;
    for (;;) {
        const std::int64_t read = file.Read(buffer.data(), buffer.size());
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        hash.Update(buffer.data(), static_cast<std::size_t>(read));
    }
    return hash.Final();
}
