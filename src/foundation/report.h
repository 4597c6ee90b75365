// The one path by which failures reach the user, and the log-only path.
#pragma once

using MessageCallback = void (*)(const char* text);

void setMessageCallback(MessageCallback callback);
MessageCallback getMessageCallback();

// Formats the message for the user (message box through the callback) and,
// prefixed with "ERROR: " and cut after 510 characters, for the log (stdout).
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The format already carries "ERROR: " and the line end.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sees every log line after it is written (a debugging client's console).
using LogObserver = void (*)(const char* line);
void setLogObserver(LogObserver observer);
// Calls the installed callback directly (texts that must not allocate).
void showMessageDirect(const char* text);

// Takes this thread's log lines and user messages in place of standard output
// and the installed callback (the log observer still sees the lines), so a
// runner of several programs at once can keep each one's lines together.
// Null gives them back to the usual places.
struct ReportSink {
    void (*logLine)(const char* line, void* context);
    void (*message)(const char* text, void* context);
    void* context;
};
void setThreadReportSink(const ReportSink* sink);
