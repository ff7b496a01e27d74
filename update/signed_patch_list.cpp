// UpdateWorker's checks of a signed patch list.
//
// With a trusted key the patch list counts only when Patch.txt.minisig, fetched right
// after it, is a signature of its exact bytes by that key; and once read, only when every
// file line and the launcher line carry a SHA-256, the list has not expired, its version
// is the one the signature's trusted comment names (so a signature made for one version
// never vouches for a list of another), and it is not older than the one a complete
// update recorded. The SHA-256 values then
// decide which archive items may replace a file (see file_update.cpp, self_update.cpp).
//
// Every refusal ends the run as a patch list that cannot be processed does, with the
// reason after the usual text.
#include "update/signed_patch_list.h"

#include <algorithm>
#include <string>

#include "core/settings.h"
#include "core/text_file.h"
#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/expiry_date.h"
#include "update/minisign.h"
#include "update/sha256.h"
#include "update/update_worker.h"

namespace {

constexpr char kSignatureName[] = "Patch.txt.minisig";
constexpr std::string_view kVersionField = "version:";

// A decimal number of digits only, from kLowestListVersion to kHighestListVersion.
std::optional<std::int32_t> VersionNumber(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < kLowestListVersion || value > kHighestListVersion) return std::nullopt;
    return value;
}

std::string Refusal(const std::string& detail) {
    return "Failed to process patch file! " + detail;
}

}  // namespace

bool UpdateWorker::VerifyPatchListSignature() {
    std::string why;
    const auto key = ParseMinisignPublicKey(options_.trusted_key, &why);
    if (!key) {
        error_text_ = Refusal("The launcher's trusted key is damaged: " + why);
        return false;
    }
    const bool fetched = Download(kSignatureName, SignatureLimit());
    const auto text =
        ReadFileBytes(kSignatureName, static_cast<std::size_t>(SignatureLimit().bytes));
    platform::RemoveFile(kSignatureName);
    if (!fetched) {
        error_text_ =
            Refusal("The signature (Patch.txt.minisig) could not be fetched: " + error_text_);
        return false;
    }
    const auto signature = text ? ParseMinisignSignature(*text, &why) : std::nullopt;
    if (!signature) {
        error_text_ = Refusal("The signature (Patch.txt.minisig) is missing or damaged: " + why);
        return false;
    }
    const auto list = ReadFileBytes(KnownFiles().patch_txt.Text(),
                                    static_cast<std::size_t>(PatchListLimit().bytes));
    switch (list ? VerifyMinisignSignature(*key, *signature, *list) : SignatureCheck::Mismatch) {
        case SignatureCheck::Valid:
            signature_comment_ = signature->trusted_comment;
            return true;
        case SignatureCheck::OtherKey:
            error_text_ = Refusal(
                "The patch list is signed with key " + MinisignKeyIdText(signature->key_id) +
                ", not with the trusted key " + MinisignKeyIdText(key->key_id) + ".");
            return false;
        case SignatureCheck::Mismatch:
            break;
    }
    error_text_ = Refusal("The signature does not match the patch list.");
    return false;
}

std::string SignedListProblem(const SignedListFacts& facts) {
    const PatchList& list = facts.list;
    if (!ParseSha256Hex(facts.launcher.sha256))
        return Refusal("The launcher's line has no SHA-256.");
    for (const PatchEntry& entry : list.files) {
        if (!ParseSha256Hex(entry.sha256)) {
            return Refusal("The line of " + entry.path.Text() + " has no SHA-256.");
        }
    }
    if (!list.expiry.empty()) {
        const auto expires = ParseExpiryDate(list.expiry);
        if (!expires) return Refusal("The expiry date \"" + list.expiry + "\" is no date.");
        if (facts.now >= *expires) {
            return Refusal("The patch list expired on " + ExpiryDateText(*expires) + ".");
        }
    }
    const std::optional<std::int32_t> signed_version = SignedListVersion(facts.signature_comment);
    if (!signed_version) return Refusal("The signature's trusted comment names no version.");
    if (*signed_version != list.version) {
        return Refusal("The signature was made for version " + std::to_string(*signed_version) +
                       ", not for the list's version " + std::to_string(list.version) + ".");
    }
    if (list.version < facts.installed_version) {
        return Refusal("The patch list's version " + std::to_string(list.version) +
                       " is older than the installed version " +
                       std::to_string(facts.installed_version) + ".");
    }
    return {};
}

bool UpdateWorker::CheckSignedPatchList() {
    error_text_ = SignedListProblem(
        {list_, launcher_, signature_comment_, settings_->upd_version, SecondsNow()});
    return error_text_.empty();
}

ListedFile ListedFileOf(const PatchEntry& entry) {
    return ListedFile{
        entry.path, ItemDigest{entry.size, ParseSha256Hex(entry.sha256).value_or(Sha256Digest{})}};
}

std::optional<std::int32_t> SignedListVersion(std::string_view trusted_comment) {
    std::optional<std::int32_t> version;
    bool seen = false;
    for (std::size_t start = 0; start <= trusted_comment.size();) {
        const std::size_t tab = std::min(trusted_comment.find('\t', start), trusted_comment.size());
        const std::string_view field = trusted_comment.substr(start, tab - start);
        if (field.starts_with(kVersionField)) {
            if (seen) return std::nullopt;  // two versions vouch for neither
            seen = true;
            version = VersionNumber(field.substr(kVersionField.size()));
        }
        start = tab + 1;
    }
    return version;
}
