// The one path by which failures reach the user, and the log-only path.
#include "foundation/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "foundation/memory.h"
#include "foundation/text.h"

static MessageCallback messageCallback;
static LogObserver logObserver;
static thread_local const ReportSink* threadSink;

// A log line holds at most 510 characters and its NUL.
constexpr int LogLineBufferSize = 512;
constexpr int LogLineLimit = 511;

void setMessageCallback(MessageCallback callback) { messageCallback = callback; }
MessageCallback getMessageCallback() { return messageCallback; }

void setThreadReportSink(const ReportSink* sink) { threadSink = sink; }

void showMessageDirect(const char* text) {
    if (threadSink) {
        threadSink->message(text, threadSink->context);
    } else if (messageCallback) {
        messageCallback(text);
    } else {
        // Nothing installed yet: standard error is the only place left to say it.
        fprintf(stderr, "%s\n", text);
        fflush(stderr);
    }
}

void setLogObserver(LogObserver observer) { logObserver = observer; }

static void writeLogLine(const char* line) {
    if (threadSink) {
        threadSink->logLine(line, threadSink->context);
    } else {
        printf("%s", line);
        fflush(stdout);
    }
    if (logObserver) logObserver(line);
}

static void reportText(const char* userText) {
    // The log copy is the same text behind "ERROR: ", cut to the line buffer.
    char line[LogLineBufferSize];
    if (snprintf(line, LogLineLimit, "ERROR: %s\n", userText) < 0) line[0] = 0;
    writeLogLine(line);
    showMessageDirect(userText);
}

void reportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    MemoryStack* general = generalStack();
    if (general) {
        char* userText = stringAppendFormatV(generalAllocUnzeroed, generalResize, nullptr, format, args);
        va_end(args);
        reportText(userText ? userText : "");
        if (userText) generalFree(arrayHeaderOf(userText));
        return;
    }

    // Start-up may report before the general stack exists: the text then lives
    // in the C heap, or is cut to a local buffer when even that is gone (the
    // heap wrappers report through here, so they cannot be used).
    va_list measure;
    va_copy(measure, args);
    int needed = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* heapText = needed >= 0 ? (char*)malloc((size_t)needed + 1) : nullptr;
    char localText[LogLineBufferSize];
    char* userText = heapText ? heapText : localText;
    vsnprintf(userText, heapText ? (size_t)needed + 1 : sizeof(localText), format, args);
    va_end(args);
    reportText(userText);
    free(heapText);
}

void logError(const char* format, ...) {
    char line[LogLineBufferSize];
    va_list args;
    va_start(args, format);
    if (vsnprintf(line, LogLineLimit, format, args) < 0) line[0] = 0;
    va_end(args);
    writeLogLine(line);
}
