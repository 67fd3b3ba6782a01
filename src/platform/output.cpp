/*
 * Encodes the text once, then passes the bytes straight to write(2), with no buffer of its own to
 * flush.
 */
#include "platform/output.h"

#include <unistd.h>
#include <QByteArray>
#include <cerrno>

namespace jikuvane {

namespace {

void writeAll(int fd, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // After 3 of 10 bytes, the next write starts at byte 3 with 7 left.
        data += n;
        left -= size_t(n);
    }
}

}  // namespace

void writeStdout(const QString& text) { writeAll(STDOUT_FILENO, text); }

void writeStderr(const QString& text) { writeAll(STDERR_FILENO, text); }

}  // namespace jikuvane
