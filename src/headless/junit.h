// The JUnit XML report of a run: one test case per ROM, written to a temporary
// file beside the report's name and renamed over it when complete, so a reader
// never sees half a report.
#pragma once
#include <cstdint>

#include "headless/run_output.h"

struct JunitReport {
    char* path;          // growable strings in the heap
    char* temporaryPath;
    int fileDescriptor;
    char* cases;         // the test case elements so far
    int64_t tests;
    int64_t failures;
    int64_t errors;
    int64_t microseconds;
};

// Creates the temporary file; false (errno set) when it cannot be written there.
bool beginJunitReport(JunitReport* report, const char* path);
// A ROM's outcome: status 0 passes, 1 is a failure (the result line its
// message), 2 an error (a refused ROM: the refusal its message). The output
// must have been kept.
void addJunitCase(JunitReport* report, const char* romPath, int status, const RunOutput* output,
                  int64_t microseconds);
// Writes the report and renames it into place; false (errno set) on failure,
// and the temporary file is removed.
bool finishJunitReport(JunitReport* report);
// Removes the temporary file without writing the report.
void abandonJunitReport(JunitReport* report);

// Appends the text with what XML cannot carry replaced: markup characters as
// entities (quotes and line ends too inside an attribute), control characters
// XML 1.0 forbids and bytes that are not UTF-8 as U+FFFD.
char* appendXmlEscaped(char* handle, const char* text, int64_t length, bool attribute);
