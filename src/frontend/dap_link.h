// `kaveo --dap`: the desktop program as a debug adapter over its standard
// input and output. A reader thread only collects bytes; every request is
// applied on the main thread, in the pass's locked section.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;
struct SymbolTable;

// Moves standard output aside for the protocol (everything printed goes to
// standard error from now on), starts the reader, and answers requests until
// a launch names a ROM that can be opened: its path goes to romPath. False
// when the client went away or disconnected first.
// greeting (the version line) reaches the client as a console output event.
bool beginDapLink(char* romPath, int32_t romPathSize, const char* greeting);
// `kaveo --dap-port N`: listens on 127.0.0.1 port N for clients that attach
// to the game, one at a time. False, with the reason on standard error, when
// the port cannot be had.
bool beginDapPortLink(int port);
// Each pass, on the main thread: before the frame the requests that came,
// after it the stops it reached. False when the program is to end (the
// client disconnected or went away).
bool dapPass(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program, const SymbolTable* labels,
             bool afterFrame);
