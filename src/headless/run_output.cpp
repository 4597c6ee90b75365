/*
 * Routes a run's bytes to the standard streams, to memory, or to both. Lines, log lines and
 * messages all end in writeOutput, which appends kept bytes of both streams to one array and
 * records in pieces which stretch belongs to which stream. keptText and lastKeptLine pick one
 * stream out of the pieces, while printKeptWithPrefix replays both in the order written. The
 * arrays belong to the RunOutput until clearOutput frees them.
 */
#include "headless/run_output.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/text.h"

static FILE* streamFile(OutputStream stream) { return stream == OutputError ? stderr : stdout; }

void writeOutput(RunOutput* output, OutputStream stream, const char* bytes, int64_t count) {
    if (count <= 0) return;
    // Updated even when nothing is printed or kept, since writeOutputLineV relies on it to decide
    // whether a line end must come first.
    if (stream == OutputStandard) output->standardMidLine = bytes[count - 1] != '\n';
    if (output->direct) fwrite(bytes, 1, (size_t)count, streamFile(stream));
    if (!output->keep) return;
    int64_t start = arrayCount(output->bytes);
    if (arrayCapacity(output->bytes) < start + count) {
        output->bytes = (char*)arrayGrow(heapAllocOrExit, heapReallocOrExit, output->bytes, start + count, 1);
    }
    memcpy(output->bytes + start, bytes, (size_t)count);
    arrayHeaderOf(output->bytes)->count = start + count;
    int64_t pieceCount = arrayCount(output->pieces);
    // Serial output comes a byte at a time: one piece per stretch of a stream.
    if (pieceCount > 0 && output->pieces[pieceCount - 1].stream == stream) {
        output->pieces[pieceCount - 1].length += count;
        return;
    }
    // The piece holds an offset, not a pointer, because growing the byte array may move it.
    output->pieces = arrayPush(heapAllocOrExit, heapReallocOrExit, output->pieces, OutputPiece{stream, start, count});
}

void writeOutputLine(RunOutput* output, OutputStream stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeOutputLineV(output, stream, format, args);
    va_end(args);
}

void writeOutputLineV(RunOutput* output, OutputStream stream, const char* format, va_list args) {
    if (stream == OutputStandard && output->standardMidLine) writeOutput(output, OutputStandard, "\n", 1);
    char* text = stringAppendFormatV(heapAllocOrExit, heapReallocOrExit, nullptr, format, args);
    text = stringAppend(heapAllocOrExit, heapReallocOrExit, text, "\n");
    // The line goes out in one call with its line end, so it lands in a single piece. The count
    // leaves out the terminating NUL.
    writeOutput(output, stream, text, arrayCount(text));
    free(arrayHeaderOf(text));
}

void flushOutput(RunOutput* output) {
    if (!output->direct) return;
    fflush(stdout);
    fflush(stderr);
}

void clearOutput(RunOutput* output) {
    if (output->bytes) free(arrayHeaderOf(output->bytes));
    if (output->pieces) free(arrayHeaderOf(output->pieces));
    // Nulling the pointers makes a second call harmless and lets the next write start new arrays;
    // direct and keep stay as set.
    output->bytes = nullptr;
    output->pieces = nullptr;
    output->standardMidLine = false;
}

static void takeLogLine(const char* line, void* context) {
    RunOutput* output = (RunOutput*)context;
    writeOutput(output, OutputStandard, line, (int64_t)strlen(line));
    flushOutput(output);
}

static void takeMessage(const char* text, void* context) {
    RunOutput* output = (RunOutput*)context;
    // Passing the text as an argument keeps a percent sign in it from being read as a format.
    writeOutputLine(output, OutputError, "%s", text);
    flushOutput(output);
}

// The sink points at the output, so the output must outlive the capture.
void captureReports(RunOutput* output, ReportSink* sink) {
    *sink = ReportSink{takeLogLine, takeMessage, output};
    setThreadReportSink(sink);
}

void releaseReports() { setThreadReportSink(nullptr); }

void lastKeptLine(const RunOutput* output, OutputStream stream, char* line, int64_t capacity) {
    // Needs a capacity of at least 1, as the NUL is written even when nothing was kept.
    line[0] = 0;
    char* text = keptText(output, stream);
    int64_t end = arrayCount(text);
    // Skips the final line end so that the search stops at the one before: for "ab\ncd\n" end goes
    // from 6 to 5, start stops at 3, and "cd" is copied.
    if (end > 0 && text[end - 1] == '\n') end--;
    int64_t start = end;
    while (start > 0 && text[start - 1] != '\n') start--;
    int64_t length = end - start;
    if (length > capacity - 1) length = capacity - 1;
    if (length > 0) memcpy(line, text + start, (size_t)length);
    line[length > 0 ? length : 0] = 0;
    freeKeptText(text);
}

char* keptText(const RunOutput* output, OutputStream stream) {
    char* text = stringAppend(heapAllocOrExit, heapReallocOrExit, nullptr, "");
    int64_t pieceCount = arrayCount(output->pieces);
    for (int64_t i = 0; i < pieceCount; i++) {
        const OutputPiece* piece = &output->pieces[i];
        if (piece->stream != stream) continue;
        int64_t count = arrayCount(text);
        // The extra byte is room for the NUL, which is written after each piece but not counted.
        if (arrayCapacity(text) < count + piece->length + 1) {
            text = (char*)arrayGrow(heapAllocOrExit, heapReallocOrExit, text, count + piece->length + 1, 1);
        }
        memcpy(text + count, output->bytes + piece->start, (size_t)piece->length);
        text[count + piece->length] = 0;
        arrayHeaderOf(text)->count = count + piece->length;
    }
    return text;
}

void freeKeptText(char* text) {
    if (text) free(arrayHeaderOf(text));
}

void printKeptWithPrefix(const RunOutput* output, const char* prefix) {
    // Indexed by the stream's value and kept across pieces: a line cut in two by the other
    // stream's output gets its prefix once, at its first half.
    bool lineStart[2] = {true, true};
    size_t prefixLength = strlen(prefix);
    int64_t pieceCount = arrayCount(output->pieces);
    for (int64_t i = 0; i < pieceCount; i++) {
        const OutputPiece* piece = &output->pieces[i];
        FILE* file = streamFile(piece->stream);
        const char* bytes = output->bytes + piece->start;
        int64_t at = 0;
        while (at < piece->length) {
            if (lineStart[piece->stream]) fwrite(prefix, 1, prefixLength, file);
            const char* lineEnd = (const char*)memchr(bytes + at, '\n', (size_t)(piece->length - at));
            int64_t end = lineEnd ? lineEnd - bytes + 1 : piece->length;
            fwrite(bytes + at, 1, (size_t)(end - at), file);
            lineStart[piece->stream] = lineEnd != nullptr;
            at = end;
        }
        // The two streams may share a terminal: keep their order there.
        fflush(file);
    }
    // Another ROM's lines follow: nothing of this one may run into them.
    for (OutputStream stream : {OutputStandard, OutputError}) {
        if (!lineStart[stream]) fputc('\n', streamFile(stream));
    }
    fflush(stdout);
    fflush(stderr);
}
