/*
 * Moves a session's bytes through plain file descriptors, for a client on standard output as well
 * as one on a loopback socket. Output is collected in a DapBytes buffer and written in full by
 * dapWriteAll, which dapRefuseClient also uses for its single framed message.
 */
#include "dap/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/version.h"

int dapTakeStandardOutput() {
    // The copy must be made first, because dup2 then replaces the original descriptor.
    int fd = dup(STDOUT_FILENO);
    if (fd < 0) return -1;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool dapWriteAll(int fd, DapBytes* output) {
    int64_t sent = 0;
    bool written = true;
    while (sent < output->length) {
        ssize_t count = write(fd, output->data + sent, (size_t)(output->length - sent));
        // A signal interrupted the write before any byte went out, so it is simply tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            written = false;
            break;
        }
        sent += count;
    }
    output->length = 0;
    return written;
}

int dapOpenLoopbackListener(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr*)&address, sizeof(address)) != 0 || listen(fd, 4) != 0) {
        // close may overwrite errno, and callers read the cause of the failure from it.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void dapRefuseClient(int fd) {
    static const char body[] =
        "{\"seq\":1,\"type\":\"event\",\"event\":\"output\",\"body\":{\"category\":\"console\",\"output\":"
        "\"Another client is attached to this Kaveo; this connection is refused.\\n\"}}";
    DapBytes frame = {};
    // The terminating zero is not part of the message, hence the 1 taken off.
    dapWriteFrame(&frame, body, (int64_t)sizeof(body) - 1);
    dapWriteAll(fd, &frame);
    dapReleaseBytes(&frame);
    close(fd);
}

void dapVersionLine(char* text, size_t size) { snprintf(text, size, "Kaveo -- Version %s\n", KaveoVersion); }
