/*
 * Refuses a name that lies below a foreign link before creating anything, so a refusal leaves no
 * file behind.
 */
#include "update/download_file.h"

#include "core/directory_links.h"
#include "platform/platform.h"

std::FILE* CreateDownloadFile(const std::string& name, std::string& failure) {
    const std::string link = ForeignLinkAbove("", name);
    if (!link.empty()) {
        failure = "Cannot create the file " + name + ": " + ForeignLinkRefusal(link);
        return nullptr;
    }
    std::FILE* file = platform::CreateNewFile(name);
    if (!file) failure = "Cannot create the file " + name;
    return file;
}

std::FILE* CreateDownloadFileWith(const std::string& name, std::string_view bytes,
                                  std::string& failure) {
    std::FILE* file = CreateDownloadFile(name, failure);
    // A null file goes straight back with the reason CreateDownloadFile gave; empty `bytes` count
    // as written, 0 of 0.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return file;
    // The caller gets only null and could not close it.
    std::fclose(file);
    failure = "Cannot write the file " + name;
    return nullptr;
}
