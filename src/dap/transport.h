// What both hosts of a session (the desktop program and the headless runner)
// do with the bytes around it: standard output taken over for the protocol,
// the whole of a session's output written, a loopback listener, a second
// client refused, the version line each client sees.
#pragma once
#include <cstddef>

#include "dap/framing.h"

// Standard output becomes the protocol's alone: printed lines go to standard
// error from now on, and the returned descriptor is the real standard output
// (-1 on failure).
int dapTakeStandardOutput();
// Writes all of output to fd and empties it (written or not); false when the
// other end is gone.
bool dapWriteAll(int fd, DapBytes* output);
// A listener on 127.0.0.1 (never reachable from other machines) port; -1 with
// errno set on failure.
int dapOpenLoopbackListener(int port);
// Tells a client that another is attached, and closes its connection.
void dapRefuseClient(int fd);
// "Kaveo -- Version N\n": the line each client's console shows first.
void dapVersionLine(char* text, size_t size);
