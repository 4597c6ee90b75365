// Many ROMs at once: N machines on N threads, each ROM's lines kept apart and
// printed in the order the ROMs were named, each line after the ROM's path and
// a tab.
#pragma once
#include <cstdint>

#include "headless/run_output.h"

struct JunitReport;

// Runs one ROM, writing its lines to the output; returns its exit status. It
// may set the time its run took (a job that waited for its turn counts from
// when it began); else the time of the whole call counts.
using RomJob = int (*)(const char* romPath, RunOutput* out, void* context, int64_t* runMicroseconds);

// Returns the highest of the ROMs' exit statuses. With a report, each ROM
// becomes one of its test cases, in order.
int runJobs(const char* const* romPaths, int64_t romCount, int32_t threadCount, RomJob job, void* context,
            JunitReport* junit);
