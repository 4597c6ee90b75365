// Ending on SIGTERM, SIGINT and SIGHUP in every state, with exit status 128
// plus the signal's number, as shells expect. While the main loop runs, a
// signal asks it to quit cleanly; anywhere else (a message box or a dialog
// that waits for a person, start-up, shutdown) the handler itself syncs the
// battery mappings, ends the dialog's zenity child and ends the process.
// No SDL here: the battery file registers its mapping from the headless runner too.
#pragma once
#include <sys/types.h>

#include <cstdint>

constexpr int SignalExitBase = 128;

// Installs the handlers; once, first thing at start-up.
void installSignalEnding();

// A mapping the handler flushes (msync) before the process ends.
void registerSyncedMapping(uint8_t* view, int64_t size);
void unregisterSyncedMapping(uint8_t* view);

// The zenity child that shows a dialog; 0 when none is up.
void setDialogChild(pid_t child);
// Held around starting a child: a signal that arrives meanwhile waits until
// the child is registered, so it is never left behind.
void holdEndingSignals();
void releaseEndingSignals();

// While on, a signal only asks the main loop to quit (see endingSignal); a
// loop that does not get there within a grace period is ended all the same.
void setLoopQuitsOnSignal(bool on);
// A modal box or dialog is up: a signal ends the process at once.
void beginBlockingWait();
void endBlockingWait();

// The signal that asked the program to end, or 0.
int endingSignal();
