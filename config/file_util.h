// Small file helpers shared by the settings file and the recording file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace ostrel {

// Writes all bytes, resuming after interruptions and short writes. Returns 0
// or the errno of the failure (ENOSPC for a write that makes no progress).
inline int WriteAll(int fd, const void* data, std::size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t w = ::write(fd, p, bytes);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        p += w;
        bytes -= static_cast<std::size_t>(w);
    }
    return 0;
}

// The last component of a path ("a/b.ini" -> "b.ini").
inline std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace ostrel
