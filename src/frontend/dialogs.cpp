/*
 * Asks the player for a path by running an external dialog program and reading what it prints.
 * openROMDialog builds the command line and runChooser starts it, collects its output through a
 * pipe and turns the exit status into a result. In unattended runs answerFromEnvironment supplies
 * the answer and no process is started. While a dialog is up, its process id is shared with the
 * signal code, so that ending the program ends the dialog too.
 */
#include "frontend/dialogs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/files.h"
#include "foundation/report.h"
#include "frontend/message_box.h"
#include "frontend/signals.h"

// POSIX leaves this declaration to the program; it hands the dialog the program's own environment.
extern char** environ;

// An unset, empty or overlong answer counts as a cancel and leaves out untouched. The limit
// includes the final zero, so a limit of 8 admits 7 characters.
ChooserResult answerFromEnvironment(const char* variable, const char* title, char* out, int64_t limit) {
    const char* answer = getenv(variable);
    if (!answer || !answer[0] || (int64_t)strlen(answer) >= limit) {
        fprintf(stderr, "%s: cancelled\n", title);
        return Chooser_Cancelled;
    }
    fprintf(stderr, "%s: %s\n", title, answer);
    snprintf(out, (size_t)limit, "%s", answer);
    return Chooser_Chosen;
}

// argv must end with a null pointer, and argv[0] is looked up on PATH. No shell is involved, so
// spaces and quotes in arguments arrive unchanged. Use out only after Chooser_Chosen, since
// failures may leave partial text in it.
ChooserResult runChooser(const char* const* argv, char* out, int64_t limit) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        reportError("Could not show the file dialog. Reason: %s", strerror(errno));
        return Chooser_Failed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end must become standard output before the two original descriptors are closed in
    // the child.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    // The dialog starts with the signals' usual meaning, whatever the program holds.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ending;
    sigemptyset(&none);
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    posix_spawnattr_setsigmask(&attributes, &none);
    // An ignored signal stays ignored across exec, so clearing the mask alone would not be enough.
    posix_spawnattr_setsigdefault(&attributes, &ending);
    // Without these flags the mask and the default set stored above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child;
    // A signal that ends the program takes the dialog with it, even one that
    // arrives while it is being started.
    holdEndingSignals();
    int spawnError = posix_spawnp(&child, argv[0], &actions, &attributes, (char* const*)argv, environ);
    // Recorded while the signals are still held, so a handler cannot run between the start and the
    // moment the child is known.
    if (spawnError == 0) setDialogChild(child);
    beginBlockingWait();
    releaseEndingSignals();
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or the read loop would never see the end of
    // the output.
    close(pipeEnds[1]);
    if (spawnError != 0) {
        // The wait began before the result was looked at, so this path has to end it as well.
        endBlockingWait();
        close(pipeEnds[0]);
        reportError("Could not show the file dialog: %s could not be started (%s). Install zenity, or name the "
                    "ROM on the command line and set KAVEO_HOME.",
                    argv[0], strerror(spawnError));
        return Chooser_Failed;
    }

    // Keep reading to the end even past the limit, so the dialog never blocks on a full pipe.
    int64_t length = 0;
    bool isTooLong = false;
    char chunk[512];
    for (;;) {
        ssize_t n = read(pipeEnds[0], chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; i++) {
            // One byte is reserved for the final zero: with a limit of 8, seven bytes are stored
            // and an eighth sets isTooLong.
            if (length < limit - 1) {
                out[length++] = chunk[i];
            } else {
                isTooLong = true;
            }
        }
    }
    close(pipeEnds[0]);
    out[length] = 0;

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared once the child is reaped, because the system may give its process id to another
    // program.
    setDialogChild(0);
    endBlockingWait();
    if (!WIFEXITED(status)) {
        reportError("The file dialog ended unexpectedly.");
        return Chooser_Failed;
    }
    // zenity exits with 1 when the player cancels or closes the window, so nothing is reported.
    if (WEXITSTATUS(status) == 1) return Chooser_Cancelled;
    if (WEXITSTATUS(status) != 0) {
        reportError("The file dialog failed (zenity exit status %d).", WEXITSTATUS(status));
        return Chooser_Failed;
    }
    // zenity ends the path with a newline. Only one is removed, so a newline belonging to the file
    // name itself stays.
    if (length > 0 && out[length - 1] == '\n') out[--length] = 0;
    if (isTooLong || length == 0) {
        logError("ERROR: Could not convert path to widechar\n");
        return Chooser_Failed;
    }
    return Chooser_Chosen;
}

// romPath must hold PATH_CAPACITY bytes. False covers both a cancel and a failure.
bool openROMDialog(const char* initialDirectory, char* romPath) {
    const char* title = "Open Game Boy ROM File";
    if (isUnattended()) {
        return answerFromEnvironment("KAVEO_TEST_ROM_DIALOG", title, romPath, PATH_CAPACITY) == Chooser_Chosen;
    }
    // zenity opens a directory only when the name ends in a separator.
    char filename[PATH_CAPACITY + 16];
    size_t length = strlen(initialDirectory);
    // Avoids a doubled separator; an empty directory becomes "/".
    bool hasSeparator = length > 0 && initialDirectory[length - 1] == '/';
    snprintf(filename, sizeof(filename), "--filename=%s%s", initialDirectory, hasSeparator ? "" : "/");
    const char* argv[] = {
        "zenity",
        "--file-selection",
        "--title=Open Game Boy ROM File",
        filename,
        "--file-filter=Game Boy ROMs | *.gb *.gbc *.sgb *.zip",
        "--file-filter=All Files | *",
        nullptr,
    };
    return runChooser(argv, romPath, PATH_CAPACITY) == Chooser_Chosen;
}
