// Which compression functions this processor runs, found once on first use.
#include <vector>

#include "update/sha256_blocks.h"

#if defined(TARVEK_SHA256_X86)
#include "update/sha256_x86.h"
#endif

std::span<const Sha256Implementation> Sha256Implementations() {
    static const std::vector<Sha256Implementation> available = [] {
        std::vector<Sha256Implementation> found;
#if defined(TARVEK_SHA256_X86)
        if (Sha256X86Supported()) found.push_back({"x86_sha", Sha256X86Blocks});
#endif
        found.push_back({"portable", Sha256PortableBlocks});
        return found;
    }();
    return available;
}
