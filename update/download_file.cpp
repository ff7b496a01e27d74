/*
 * Refuses a path that runs through a foreign link before anything is created, so a refusal leaves
 * no file behind; both failures name the file.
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
