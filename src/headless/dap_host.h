// kaveo-headless as a debug adapter: DAP over standard input and output
// (the client launches the game), or a loopback port that clients attach to.
#pragma once

// Exit status: 0 after a disconnect, 1 when the client went away or broke the framing.
int runDapOverStandardStreams();
// Runs romPath and listens on 127.0.0.1:port; returns only when it cannot
// (status 1, with the reason on standard error).
int runDapOnPort(int port, const char* romPath, const char* symbolPath, const char* saveDirectory);
