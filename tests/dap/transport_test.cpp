// The bytes around a session, as both hosts use them: the write loop, the
// refusal of a second client, the loopback listener and the version line.
#include <gtest/gtest.h>
#include <jansson.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "dap/framing.h"
#include "dap/transport.h"
#include "foundation/version.h"

namespace {

std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, (size_t)count);
    return bytes;
}

}  // namespace

TEST(DapTransport, WritesEverythingRefusesASecondClientAndListensOnLoopbackOnly) {
    signal(SIGPIPE, SIG_IGN);
    // The write loop: all of it arrives and the output is emptied.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    DapBytes output = {};
    std::string big(100000, 'x');  // more than a pipe holds at once
    dapWriteFrame(&output, big.data(), (int64_t)big.size());
    int64_t framed = output.length;
    pid_t reader = fork();
    if (reader == 0) {
        close(pipeFds[1]);
        _exit(readAll(pipeFds[0]).size() == (size_t)framed ? 0 : 1);
    }
    close(pipeFds[0]);
    EXPECT_TRUE(dapWriteAll(pipeFds[1], &output));
    EXPECT_EQ(output.length, 0);
    close(pipeFds[1]);
    int status = -1;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw every byte";
    // A gone reader: false, and the output is emptied all the same.
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    dapWriteFrame(&output, "{}", 2);
    EXPECT_FALSE(dapWriteAll(pipeFds[1], &output));
    EXPECT_EQ(output.length, 0);
    close(pipeFds[1]);
    dapReleaseBytes(&output);

    // A refused client reads one output event that says why, then the end.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    dapRefuseClient(pair[1]);
    std::string refusal = readAll(pair[0]);
    close(pair[0]);
    DapReader frames = {};
    dapFeed(&frames, refusal.data(), (int64_t)refusal.size());
    const char* body = nullptr;
    int64_t size = 0;
    ASSERT_EQ(dapNextFrame(&frames, &body, &size), DapFrameReady);
    json_t* event = json_loadb(body, (size_t)size, 0, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(json_string_value(json_object_get(event, "event")), "output");
    EXPECT_STREQ(json_string_value(json_object_get(json_object_get(event, "body"), "output")),
                 "Another client is attached to this Kaveo; this connection is refused.\n");
    json_decref(event);
    EXPECT_EQ(dapNextFrame(&frames, &body, &size), DapFrameIncomplete);
    dapReleaseReader(&frames);

    // The listener takes the loopback address; a second one on its port is refused.
    int listener = dapOpenLoopbackListener(0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, (sockaddr*)&address, &length), 0);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    errno = 0;
    EXPECT_EQ(dapOpenLoopbackListener(ntohs(address.sin_port)), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    close(listener);

    char line[64];
    dapVersionLine(line, sizeof line);
    EXPECT_EQ(std::string(line), std::string("Kaveo -- Version ") + KaveoVersion + "\n");
}
