#include "publisher/release_signing.h"

#include <sodium.h>

#include <fstream>
#include <system_error>

#include "core/well_known_files.h"
#include "platform/platform.h"
#include "publisher/release_scan.h"

namespace fs = std::filesystem;

namespace {

// A key file of minisign has about 250 bytes; minisign takes passwords of up to 1024.
constexpr std::size_t kMostKeyFileBytes = 64 * 1024;
constexpr std::size_t kMostPasswordBytes = 1024;

// Text that holds a secret: its room is reserved up front so it never moves (a move would
// leave a copy behind), and all of it is wiped when it goes.
class SecretText {
public:
    explicit SecretText(std::size_t most) : most_(most) { text_.reserve(most + 1); }
    ~SecretText() {
        text_.resize(text_.capacity());
        sodium_memzero(text_.data(), text_.size());
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    std::string& text() { return text_; }
    std::size_t most() const { return most_; }

private:
    std::size_t most_;
    std::string text_;
};

std::string Named(const char* what, const fs::path& path) {
    return std::string(what) + " " + QuotedName(PathText(path));
}

// Reads the file into `secret` without a buffer that would keep a copy: all of it, or
// only its first line without the line end. An error text when it cannot.
std::string ReadSecretFile(const fs::path& path, const char* what, bool first_line_only,
                           SecretText& secret) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return Named(what, path) + " does not exist";
    if (!fs::is_regular_file(status)) return Named(what, path) + " is not a regular file";
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(path, std::ios::binary);
    if (!in) return Named(what, path) + " cannot be read";
    std::string& text = secret.text();
    for (char c; in.get(c);) {
        if (first_line_only && c == '\n') break;
        if (text.size() == secret.most()) {
            return Named(what, path) + " is longer than the " + std::to_string(secret.most()) +
                   " bytes it may have";
        }
        text.push_back(c);
    }
    if (in.bad()) return Named(what, path) + " cannot be read";
    if (first_line_only && !text.empty() && text.back() == '\r') text.pop_back();
    return {};
}

// The password of a protected key: from the password file, else typed on the terminal.
std::string ReadPassword(const SigningRequest& request, SecretText& password) {
    if (!request.password_file.empty()) {
        return ReadSecretFile(request.password_file, "password file", true, password);
    }
    const std::string key_file = Named("secret key file", request.secret_key_file);
    if (!request.password_from_terminal) {
        return key_file + " is protected by a password: give it with --password-file FILE, " +
               "or publish from a terminal to type it";
    }
    if (!platform::ReadHiddenLine("Password of the secret key: ", password.most(),
                                  password.text())) {
        return "the password of " + key_file + " could not be read from the terminal";
    }
    return {};
}

}  // namespace

std::shared_ptr<const MinisignSecretKey> LoadSigningKey(const SigningRequest& request,
                                                        std::string& error) {
    SecretText key_text(kMostKeyFileBytes);
    error = ReadSecretFile(request.secret_key_file, "secret key file", false, key_text);
    if (!error.empty()) return nullptr;
    const std::string key_file = Named("secret key file", request.secret_key_file);
    std::string why;
    const auto stored = StoredMinisignSecretKey::Parse(key_text.text(), why);
    if (!stored) {
        error = key_file + " is no minisign secret key: " + why;
        return nullptr;
    }
    SecretText password(kMostPasswordBytes);
    if (stored->IsProtected()) {
        error = ReadPassword(request, password);
        if (!error.empty()) return nullptr;
    }
    std::shared_ptr<const MinisignSecretKey> key = stored->Unlock(password.text(), why);
    if (!key) error = key_file + ": " + why;
    return key;
}

std::string PatchListTrustedComment(int version) {
    return "file:" + KnownFiles().patch_txt.Text() + "\tversion:" + std::to_string(version);
}

std::optional<std::string> PatchListSignatureText(const MinisignSecretKey& key,
                                                  std::string_view patch_list, int version) {
    const MinisignSignature signature = key.Sign(patch_list, PatchListTrustedComment(version));
    if (VerifyMinisignSignature(key.PublicKey(), signature, patch_list) != SignatureCheck::Valid) {
        return std::nullopt;
    }
    return MinisignSignatureText(signature, "signature from TarvekPublish secret key");
}
