// Where the lines of one ROM's run go: straight to the standard streams, kept
// for later (several ROMs at once print in order, a JUnit report quotes them),
// or both.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

enum OutputStream : int32_t {
    OutputStandard = 0,
    OutputError = 1,
};

// A run of bytes written to one stream.
struct OutputPiece {
    OutputStream stream;
    int64_t start;
    int64_t length;
};

struct RunOutput {
    bool direct;  // write through to stdout and stderr as the bytes come
    bool keep;    // keep the bytes in pieces
    // Serial bytes may leave standard output in the middle of a line; the
    // next line still starts on a line of its own.
    bool standardMidLine;
    char* bytes;          // growable array in the heap
    OutputPiece* pieces;  // growable array in the heap, in the order written
};

void writeOutput(RunOutput* output, OutputStream stream, const char* bytes, int64_t count);
// Writes a whole line (the line end is added), starting a new one first when
// standard output was left mid-line.
void writeOutputLine(RunOutput* output, OutputStream stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void writeOutputLineV(RunOutput* output, OutputStream stream, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void flushOutput(RunOutput* output);
// Frees the kept bytes; the record can be used again.
void clearOutput(RunOutput* output);

// Sends this thread's log lines (to standard output) and messages (to standard
// error) into the output until the returned sink is taken back.
struct ReportSink;
void captureReports(RunOutput* output, ReportSink* sink);
void releaseReports();

// The last complete line kept for a stream, without its line end; empty when none.
// Writes at most capacity - 1 bytes and a NUL.
void lastKeptLine(const RunOutput* output, OutputStream stream, char* line, int64_t capacity);
// Every byte kept for a stream, in order, NUL-ended, in a growable heap string
// (free with freeKeptText).
char* keptText(const RunOutput* output, OutputStream stream);
void freeKeptText(char* text);

// Prints the kept pieces to the standard streams, each line after the prefix.
void printKeptWithPrefix(const RunOutput* output, const char* prefix);
