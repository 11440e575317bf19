/*
 * Opens a path without waiting, looks at what kind of file it is and reads at most one byte more
 * than the limit. Regular files are read in blocking mode; FIFOs and devices go through poll, so
 * that a silent one is given up after kQuietMs. Every failure leaves a phrase in *error and closes
 * the descriptor if one was opened.
 */
#include "tools/file_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

namespace {
// How long a FIFO or a device may keep back its next bytes.
constexpr int kQuietMs = 10000;
}  // namespace

bool ReadBounded(const std::string& path, size_t limit, const char* what, std::string* data,
                 std::string* error) {
    // Not blocking in open: a FIFO without a writer would hold the command
    // for ever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    // Refuses a large regular file by its size, before the buffer is made. Other kinds are caught
    // by counting the bytes read.
    if (S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(limit)) {
        close(fd);
        *error = too_big;
        return false;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The extra byte tells a full file from one too long: with a limit of 3642, got reaches 3643
    // only when there is more than allowed.
    data->assign(limit + 1, '\0');
    size_t got = 0;
    while (got <= limit) {
        const ssize_t n = read(fd, data->data() + got, limit + 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && !regular) {
            pollfd p{fd, POLLIN, 0};
            int ready;
            do {
                ready = poll(&p, 1, kQuietMs);
            } while (ready < 0 && errno == EINTR);
            // The wait starts anew for each gap, so a slow source may take longer in all as long
            // as it keeps sending.
            if (ready == 0) {
                close(fd);
                *error = "sent nothing for " + std::to_string(kQuietMs / 1000) +
                         " seconds; it is not " + what;
                return false;
            }
            // poll only says that reading is worth another try; data, end or error is for read to
            // tell.
            continue;
        }
        if (n < 0) {
            *error = std::string("cannot read: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // A FIFO that no program holds open for writing reads as its end at once.
    if (got == 0 && !regular) {
        *error = std::string(S_ISFIFO(st.st_mode) ? "is a FIFO that nobody writes to"
                                                  : "gave no bytes") +
                 "; it is not " + what;
        return false;
    }
    if (got > limit) {
        *error = too_big;
        return false;
    }
    // Cuts off the zero bytes that filled the unused part of the buffer.
    data->resize(got);
    return true;
}

}  // namespace tools
