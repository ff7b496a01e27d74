#include "tests/faults/release_tampering.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "publisher/release_signing.h"
#include "tests/faults/fault_world.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

void FlipMiddleByte(const fs::path& file) {
    std::string bytes = ReadFile(file);
    bytes[bytes.size() / 2] ^= 0x01;
    WriteFile(file, bytes);
}

namespace {

unsigned LittleEndian16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Where the data of the archive's first item starts (after its local header) and ends,
// as its local header says.
std::pair<std::size_t, std::size_t> FirstItemData(const std::string& archive) {
    if (archive.size() < 30 || archive.compare(0, 4, "PK\x03\x04") != 0)
        throw std::runtime_error("no ZIP archive");
    const std::size_t start = 30 + LittleEndian16(archive, 26) + LittleEndian16(archive, 28);
    if (start > archive.size()) throw std::runtime_error("the first item's header is cut short");
    const std::size_t size = LittleEndian16(archive, 18) | LittleEndian16(archive, 20) << 16;
    return {start, std::min(archive.size(), start + size)};
}

// What the first item's raw deflate data, from `start` on, inflates to; nothing when it
// does not inflate.
std::optional<std::string> Inflated(const std::string& archive, std::size_t start) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
    std::string input = archive.substr(start);
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    std::string output;
    int status = Z_OK;
    while (status == Z_OK) {
        char chunk[16384];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        output.append(chunk, sizeof(chunk) - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return output;
}

}  // namespace

void FlipItemByte(const fs::path& archive) {
    std::string bytes = ReadFile(archive);
    const auto [start, end] = FirstItemData(bytes);
    const bool deflated = LittleEndian16(bytes, 8) == 8;
    const std::optional<std::string> genuine =
        deflated ? Inflated(bytes, start) : std::optional<std::string>();
    for (std::size_t at = start + (end - start) / 2; at < end; ++at) {
        bytes[at] ^= 0x01;
        if (!deflated || Inflated(bytes, start) != genuine) {
            WriteFile(archive, bytes);
            return;
        }
        bytes[at] ^= 0x01;
    }
    throw std::runtime_error("no byte of " + archive.string() + " changes its item");
}

// A valid archive of the same name and size as the genuine one's item, of other bytes:
// only the SHA-256 tells them apart.
void ReplaceWithOtherArchive(const fs::path& archive, const std::string& item,
                             const std::string& genuine) {
    std::string other = genuine;
    for (char& c : other)
        c = static_cast<char>(c ^ 0x5a);
    WriteFile(archive, ZipBuilder().Add(DeflatedItem(item, other)).Bytes());
}

namespace {

// The list's lines, each with its line end.
std::vector<std::string> ListLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// Splits a line (without its end) at '*'.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t star; (star = line.find('*', start)) != std::string::npos; start = star + 1)
        fields.push_back(line.substr(start, star - start));
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

// Patch.txt with the fields of the line that starts with `first_field` changed by `edit`
// (the line's end kept).
void EditList(const fs::path& dir, const std::string& first_field,
              const std::function<void(std::vector<std::string>&)>& edit) {
    std::string text;
    bool edited = false;
    for (std::string line : ListLines(ReadFile(dir / "Patch.txt"))) {
        std::string end;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            end.insert(end.begin(), line.back());
            line.pop_back();
        }
        std::vector<std::string> fields = Fields(line);
        if (fields.front() == first_field) {
            edit(fields);
            edited = true;
            line = fields.front();
            for (std::size_t i = 1; i < fields.size(); ++i)
                line += "*" + fields[i];
        }
        text += line + end;
    }
    if (!edited) throw std::runtime_error("no line of " + first_field);
    WriteFile(dir / "Patch.txt", text);
}

// Patch.txt.minisig for Patch.txt as it is now, by `key`, as the publisher signs.
void SignList(const fs::path& dir, const MinisignSecretKey& key, int version) {
    const auto signature = PatchListSignatureText(key, ReadFile(dir / "Patch.txt"), version);
    if (!signature) throw std::runtime_error("signing the list failed");
    WriteFile(dir / "Patch.txt.minisig", *signature);
}

std::shared_ptr<const MinisignSecretKey> TrustedKey() {
    SigningRequest request;
    request.secret_key_file = TestSecretKeyFile();
    std::string error;
    auto key = LoadSigningKey(request, error);
    if (!key) throw std::runtime_error("the tests' key: " + error);
    return key;
}

// A fresh key pair that no launcher trusts.
std::unique_ptr<const MinisignSecretKey> UntrustedKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_keypair(public_key.data(), secret_key.data());
    MinisignKeyId key_id{};
    randombytes_buf(key_id.data(), key_id.size());
    auto key = std::make_unique<const MinisignSecretKey>(key_id, secret_key.data());
    sodium_memzero(secret_key.data(), secret_key.size());
    return key;
}

// A base64 character of the signature line (the second) changed to another.
void ChangeSignatureCharacter(const fs::path& file) {
    std::string text = ReadFile(file);
    const std::size_t at = text.find('\n') + 20;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    WriteFile(file, text);
}
