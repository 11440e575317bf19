/*
 * Loads a whole file into a string, up to a byte limit, and reports failure through the return
 * value and a message in *error.
 */
#include "tools/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

bool ReadBounded(const std::string& path, size_t limit, const char* what, std::string* data,
                 std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        *error = std::string("is a directory, not ") + what;
        return false;
    }
    const std::string too_big = "holds more than " + std::to_string(limit) + " bytes, more than " +
                                what + " can; it is not " + what;
    // Rejects a large regular file before allocating or reading; other kinds, and files that grow
    // meanwhile, are caught by the count after the loop.
    if (S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(limit)) {
        close(fd);
        *error = too_big;
        return false;
    }
    // The one extra byte tells a file of exactly limit bytes from a longer one, without reading
    // further.
    data->assign(limit + 1, '\0');
    size_t got = 0;
    while (got <= limit) {
        const ssize_t n = read(fd, data->data() + got, limit + 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read: ") + std::strerror(errno);
            // Closed only after the message is built, because close may change errno.
            close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > limit) {
        *error = too_big;
        return false;
    }
    data->resize(got);
    return true;
}

}  // namespace tools
