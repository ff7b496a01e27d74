// The POSIX layer's one conversion: the launcher holds paths in backslash form, and the
// file system wants "/".
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

inline std::string NativePath(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

}  // namespace platform::posix
