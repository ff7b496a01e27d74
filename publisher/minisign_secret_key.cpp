/*
 * Turns the text of a minisign secret key file into a key that can sign, in two stages. Parse
 * decodes the key line and checks its length and its three two-byte markers, but leaves the
 * encrypted part as it is. Unlock then undoes the scrypt stream where there is one, verifies the
 * checksum and the key's two halves, and hands out a MinisignSecretKey with its own copy of the
 * key bytes, so the stored key may go first. A failure in either stage is an empty result with the
 * reason in why.
 */
#include "publisher/minisign_secret_key.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "update/base64.h"
#include "update/sodium_ready.h"

namespace {

// Where the fields lie in the decoded file.
constexpr std::size_t kKdfAt = 2;
constexpr std::size_t kChecksumAlgorithmAt = 4;
constexpr std::size_t kSaltAt = 6;
constexpr std::size_t kOpsLimitAt = 38;
constexpr std::size_t kMemLimitAt = 46;
// Bytes 54 to 157 are what a password covers: 8 of key id, 64 of secret key and 32 of checksum,
// 104 in all. Once copied out, offsets count from here, so the secret key lies at 62 - 54 = 8 and
// the checksum at 126 - 54 = 72.
constexpr std::size_t kKeyIdAt = 54;  // the encrypted part begins here
constexpr std::size_t kSecretKeyAt = 62;
constexpr std::size_t kChecksumAt = 126;
constexpr std::size_t kEncryptedSize = StoredMinisignSecretKey::kSize - kKeyIdAt;
constexpr std::size_t kChecksumSize = 32;

// minisign makes its keys with at most 1 GiB and 2^25 operations of scrypt; a key that
// asks for four times as much is damaged, and would tie the machine up to find out.
constexpr std::uint64_t kMostScryptMemory = std::uint64_t{4} << 30;
constexpr std::uint64_t kMostScryptOps = std::uint64_t{1} << 27;

// The view points into bytes and owns nothing, so it must not outlive that buffer.
std::string_view TextAt(const std::uint8_t* bytes, std::size_t at) {
    return {reinterpret_cast<const char*>(bytes + at), 2};
}

// Takes the highest byte first, so the result does not depend on the machine's byte order: 00 00
// 00 02 followed by four zero bytes gives 0x02000000, which is 2^25.
std::uint64_t LittleEndian64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Key bytes on the stack: wiped when they go.
template <std::size_t N>
struct WipedBytes {
    std::array<std::uint8_t, N> bytes{};
    // Runs on every way out of the enclosing function, early failures included. Unlike a plain
    // memset, sodium_memzero is not optimised away for a buffer about to end.
    ~WipedBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

// The checksum a key file carries: BLAKE2b-256 of "Ed" | key id | secret key.
void ComputeChecksum(const std::uint8_t* decrypted, std::uint8_t* checksum) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kChecksumSize);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
    // These 72 bytes are the key id and the secret key, which lie side by side.
    crypto_generichash_update(&state, decrypted, kChecksumAt - kKeyIdAt);
    crypto_generichash_final(&state, checksum, kChecksumSize);
    sodium_memzero(&state, sizeof state);
}

// Whether the secret key's second half is the public key of its first (the seed).
bool HalvesBelongTogether(const std::uint8_t* secret_key) {
    WipedBytes<32> public_key;
    // Only the public key is wanted, but the call writes the secret key too, so that copy has to
    // be wiped as well.
    WipedBytes<64> derived;
    crypto_sign_seed_keypair(public_key.bytes.data(), derived.bytes.data(), secret_key);
    // Ed25519 signing mixes the stored public half into the signature, so a half from another key
    // would give signatures that do not verify and could expose the secret.
    return sodium_memcmp(public_key.bytes.data(), secret_key + 32, 32) == 0;
}

bool IsAllZero(const std::uint8_t* bytes, std::size_t size) {
    return sodium_is_zero(bytes, size) == 1;
}

}  // namespace

// Reads 64 bytes and copies them, because Unlock passes a pointer into a buffer that is wiped when
// it returns. Nothing is verified here: Unlock makes its checks before it calls this.
MinisignSecretKey::MinisignSecretKey(const MinisignKeyId& key_id, const std::uint8_t* secret_key)
    : key_id_(key_id) {
    std::memcpy(secret_key_.data(), secret_key, secret_key_.size());
}

MinisignSecretKey::~MinisignSecretKey() {
    sodium_memzero(secret_key_.data(), secret_key_.size());
}

// Needs no curve arithmetic: libsodium keeps a secret key as the 32-byte seed followed by the
// 32-byte public key.
MinisignPublicKey MinisignSecretKey::PublicKey() const {
    MinisignPublicKey key;
    key.key_id = key_id_;
    std::memcpy(key.key.data(), secret_key_.data() + 32, key.key.size());
    return key;
}

// The order matters: the second signature covers the first one together with the trusted comment,
// so both fields must be filled before global is built. The length pointers are null because an
// Ed25519 signature is 64 bytes long.
MinisignSignature MinisignSecretKey::Sign(std::string_view message,
                                          std::string trusted_comment) const {
    MinisignSignature signature;
    signature.prehashed = true;
    signature.key_id = key_id_;
    signature.trusted_comment = std::move(trusted_comment);
    const std::array<std::uint8_t, 64> hash = MinisignPrehash(message);
    crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(),
                         secret_key_.data());
    const std::string global =
        MinisignGlobalSignedBytes(signature.signature, signature.trusted_comment);
    crypto_sign_detached(signature.global_signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                         secret_key_.data());
    return signature;
}

std::optional<StoredMinisignSecretKey> StoredMinisignSecretKey::Parse(std::string_view text,
                                                                      std::string& why) {
    const auto line = MinisignKeyFileLine(text, &why);
    if (!line) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> decoded = DecodeBase64(*line);
    if (!decoded) {
        why = "the key line is not base64";
        return std::nullopt;
    }
    StoredMinisignSecretKey key;
    const bool fits = decoded->size() == kSize;
    if (fits) std::memcpy(key.bytes_.data(), decoded->data(), kSize);
    // Wiped before any check can return. The vector keeps its size, which the message below still
    // needs.
    sodium_memzero(decoded->data(), decoded->size());
    const std::uint8_t* bytes = key.bytes_.data();
    if (!fits) {
        why = "the key line holds " + std::to_string(decoded->size()) + " bytes, not " +
              std::to_string(kSize);
    } else if (TextAt(bytes, 0) != "Ed") {
        why = "the key is not an Ed25519 key (\"Ed\")";
    } else if (TextAt(bytes, kKdfAt) != "Sc" && !IsAllZero(bytes + kKdfAt, 2)) {
        why = "the key is protected by a method other than scrypt (\"Sc\")";
    } else if (TextAt(bytes, kChecksumAlgorithmAt) != "B2") {
        why = "the key's checksum is not BLAKE2b (\"B2\")";
    } else {
        return key;
    }
    return std::nullopt;
}

// Declaring a copy constructor leaves the class without an implicit move, so a returned key is
// copied and the source's destructor still wipes its bytes.
StoredMinisignSecretKey::StoredMinisignSecretKey(const StoredMinisignSecretKey& other)
    : bytes_(other.bytes_) {}

StoredMinisignSecretKey::~StoredMinisignSecretKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

bool StoredMinisignSecretKey::IsProtected() const {
    return TextAt(bytes_.data(), kKdfAt) == "Sc";
}

std::unique_ptr<const MinisignSecretKey> StoredMinisignSecretKey::Unlock(std::string_view password,
                                                                         std::string& why) const {
    if (!SodiumReady()) {
        why = "libsodium cannot work on this system";
        return nullptr;
    }
    WipedBytes<kEncryptedSize> decrypted;
    // Works on a copy, so bytes_ stays encrypted and Unlock can be called again with another
    // password.
    std::memcpy(decrypted.bytes.data(), bytes_.data() + kKeyIdAt, kEncryptedSize);
    if (IsProtected()) {
        const std::uint64_t ops = LittleEndian64(bytes_.data() + kOpsLimitAt);
        const std::uint64_t memory = LittleEndian64(bytes_.data() + kMemLimitAt);
        // Where size_t has 32 bits, a limit of exactly 4 GiB passes the memory bound but is cut to
        // 0 here; the comparison with memory catches that.
        const auto addressable = static_cast<std::size_t>(memory);
        if (ops > kMostScryptOps || memory > kMostScryptMemory || addressable != memory) {
            why = "damaged key: it asks scrypt for more work than minisign ever gives it";
            return nullptr;
        }
        WipedBytes<kEncryptedSize> stream;
        // Fails when the memory cannot be had, not when the password is wrong: a wrong one gives a
        // different stream, which shows only in the checksum.
        if (crypto_pwhash_scryptsalsa208sha256(stream.bytes.data(), kEncryptedSize, password.data(),
                                               password.size(), bytes_.data() + kSaltAt, ops,
                                               addressable) != 0) {
            why = "scrypt could not derive the key from the password (it needs " +
                  std::to_string(memory >> 20) + " MiB of memory)";
            return nullptr;
        }
        for (std::size_t i = 0; i < kEncryptedSize; ++i)
            decrypted.bytes[i] ^= stream.bytes[i];
    }

    const std::uint8_t* secret_key = decrypted.bytes.data() + (kSecretKeyAt - kKeyIdAt);
    const std::uint8_t* stored_checksum = decrypted.bytes.data() + (kChecksumAt - kKeyIdAt);
    WipedBytes<kChecksumSize> checksum;
    ComputeChecksum(decrypted.bytes.data(), checksum.bytes.data());
    const bool checksum_matches =
        sodium_memcmp(checksum.bytes.data(), stored_checksum, kChecksumSize) == 0;
    // minisign 0.11 leaves the checksum of a key without password empty.
    const bool checksum_holds =
        checksum_matches || (!IsProtected() && IsAllZero(stored_checksum, kChecksumSize));
    if (!checksum_holds) {
        // With a password the two causes look alike, since either one leaves bytes that do not
        // match their checksum.
        why = IsProtected() ? "wrong password or damaged key"
                            : "damaged key: its checksum does not match";
        return nullptr;
    }
    if (!HalvesBelongTogether(secret_key)) {
        why = "damaged key: its public half does not belong to its secret half";
        return nullptr;
    }
    MinisignKeyId key_id;
    std::memcpy(key_id.data(), decrypted.bytes.data(), key_id.size());
    return std::make_unique<const MinisignSecretKey>(key_id, secret_key);
}
