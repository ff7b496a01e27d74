// Whose a directory link below the game directory is, with the Windows security calls.
#include <aclapi.h>
#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// A security descriptor with its owner, freed when done.
class OwnerDescriptor {
public:
    OwnerDescriptor() = default;
    ~OwnerDescriptor() {
        if (descriptor_) LocalFree(descriptor_);
    }
    OwnerDescriptor(const OwnerDescriptor&) = delete;
    OwnerDescriptor& operator=(const OwnerDescriptor&) = delete;

    // The owner of the file system object `handle` is open on.
    bool ReadFrom(HANDLE handle) {
        return GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner_, nullptr,
                               nullptr, nullptr, &descriptor_) == ERROR_SUCCESS &&
               owner_ != nullptr;
    }
    PSID owner() const { return owner_; }

private:
    PSID owner_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Opens `path` to read its owner: the reparse point itself, not what it points to, when
// `as_itself` is set.
bool ReadOwner(const std::string& path, bool as_itself, OwnerDescriptor& owner) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (as_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE handle = CreateFileA(path.c_str(), READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool read = owner.ReadFrom(handle);
    CloseHandle(handle);
    return read;
}

// One piece of the process token (the user, the default owner of what it creates).
std::vector<BYTE> TokenPart(TOKEN_INFORMATION_CLASS part) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetTokenInformation(token, part, data.data(), size, &size)) data.clear();
    CloseHandle(token);
    return data;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(buffer);
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// The process's user, the owner it gives what it creates (the administrators, when it
// runs elevated), and the administrators and the system: no other user can make a link
// that belongs to one of them.
bool IsOwnSid(PSID sid) {
    const std::vector<BYTE> user = TokenPart(TokenUser);
    if (!user.empty() &&
        EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) {
        return true;
    }
    const std::vector<BYTE> owner = TokenPart(TokenOwner);
    if (!owner.empty() &&
        EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner)) {
        return true;
    }
    return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid);
}

}  // namespace

LinkTrust QueryLinkTrust(const std::string& path, const std::string& root) {
    // GetFileAttributes describes a link itself.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return LinkTrust::NotALink;
    }
    OwnerDescriptor link;
    if (!ReadOwner(path, /*as_itself=*/true, link)) return LinkTrust::Foreign;
    if (IsOwnSid(link.owner())) return LinkTrust::Trusted;
    OwnerDescriptor game;
    if (!ReadOwner(root.empty() ? "." : root, /*as_itself=*/false, game)) return LinkTrust::Foreign;
    return EqualSid(link.owner(), game.owner()) ? LinkTrust::Trusted : LinkTrust::Foreign;
}

}  // namespace platform
