/*
 * Settles which directory the program stores its files in before start-up goes on.
 * settleHomeDirectory tries the sources in a fixed order: the environment variable, then the
 * pointer file, then a question to the user. A source that exists but names an unusable directory
 * ends start-up instead of falling through to the next. The path is built and checked in place in
 * program->homeDirectory, and only an answer to the question is written to the pointer file.
 * Unattended runs follow the same path, with environment variables standing in for the message box
 * and the folder picker.
 */
#include "frontend/home_directory.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/files.h"
#include "foundation/report.h"
#include "foundation/text.h"
#include "frontend/dialogs.h"
#include "frontend/message_box.h"
#include "frontend/signals.h"
#include "snapshots/program_state.h"

static const char* const HomeVariable = "KAVEO_HOME";
static const char* const PointerFileName = "kaveo_home_path.txt";

// Takes three strings in this order: default path, variable name, pointer file path.
// askHomeDirectoryChoice passes them in that order, so a change here has to be matched there.
static const char* const ChoiceText =
    "Kaveo has no home directory set. This is a required directory that will be used for storage of ROMs, save "
    "states, and other files.\nTo set the Kaveo home directory, you have 3 options:\n\n1) 'Default': Use and, if "
    "needed, create the default Kaveo home directory at %s.\n2) 'Custom': Select a custom Kaveo home "
    "directory.\n3) 'Exit': Exit Kaveo and set the %s environment variable to a directory of your choice.\n\nIf "
    "options 1) or 2) are selected, a small text file with the Kaveo home directory path will be created at "
    "%s.\nThe path in this file can be changed at any time. You can avoid creation of this text file by choosing "
    "option 3).";

// Unattended runs answer with the default button unless a test names another.
static HomeDirectoryChoice unattendedChoice() {
    // The comparison is exact: "Custom" and "Exit" are recognised, while "custom", any other text
    // or an unset variable gives Default.
    const char* answer = getenv("KAVEO_TEST_HOME_CHOICE");
    if (answer && strcmp(answer, "Custom") == 0) return HomeDirectory_Custom;
    if (answer && strcmp(answer, "Exit") == 0) return HomeDirectory_Exit;
    return HomeDirectory_Default;
}

// Both branches show the same text; only the source of the answer differs. The choice starts as
// Exit, so a box that fails to show, or is closed without a button, ends start-up and creates
// nothing.
HomeDirectoryChoice askHomeDirectoryChoice(const char* defaultPath, const char* pointerFilePath) {
    char* text = stringAppendFormat(generalAllocUnzeroed, generalResize, nullptr, ChoiceText, defaultPath,
                                    HomeVariable, pointerFilePath);
    HomeDirectoryChoice choice = HomeDirectory_Exit;
    if (isUnattended()) {
        fprintf(stderr, "Attention!: %s\n", text);
        fflush(stderr);
        choice = unattendedChoice();
    } else {
        // The button ids are the HomeDirectoryChoice values themselves, which is what lets the
        // pressed id be cast straight back below.
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, HomeDirectory_Default, "Default"},
            {0, HomeDirectory_Custom, "Custom"},
            {0, HomeDirectory_Exit, "Exit"},
        };
        SDL_MessageBoxData box = {};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.window = nullptr;
        box.title = "Attention!";
        box.message = text;
        box.numbuttons = 3;
        box.buttons = buttons;
        box.colorScheme = nullptr;
        int pressed = -1;
        beginBlockingWait();
        bool shown = SDL_ShowMessageBox(&box, &pressed) == 0;
        endBlockingWait();
        // SDL reports -1 when the box is closed without a button. The range test keeps that out of
        // the cast and leaves the choice at Exit.
        if (shown && pressed >= HomeDirectory_Default && pressed <= HomeDirectory_Exit) {
            choice = (HomeDirectoryChoice)pressed;
        }
    }
    // The string is a growable array with its header in front of the characters, so the block is
    // freed through the header and not through text.
    generalFree(arrayHeaderOf(text));
    return choice;
}

// True only when a folder was chosen. Cancelling is silent, while a failed picker adds a message
// that start-up is ending.
bool pickFolder(char* out) {
    const char* title = "Choose Kaveo Home Directory";
    if (isUnattended()) {
        return answerFromEnvironment("KAVEO_TEST_FOLDER_DIALOG", title, out, PATH_CAPACITY) == Chooser_Chosen;
    }
    const char* argv[] = {"zenity", "--file-selection", "--directory", "--title=Choose Kaveo Home Directory",
                          nullptr};
    // The picker writes to a local buffer, so out keeps its old content when the dialog is
    // cancelled or fails.
    char chosen[PATH_CAPACITY];
    ChooserResult result = runChooser(argv, chosen, PATH_CAPACITY);
    if (result == Chooser_Cancelled) return false;
    if (result != Chooser_Chosen) {
        reportError("Error with path chosen. Exiting...");
        return false;
    }
    snprintf(out, PATH_CAPACITY, "%s", chosen);
    return true;
}

// Writes the bare path bytes with no line break, because settleHomeDirectory takes the file's
// content literally and adds the terminator itself.
static bool persistHomeDirectory(const ProgramState* program, const char* pointerFilePath) {
    int64_t length = stringLengthBounded(program->homeDirectory, PATH_CAPACITY);
    FileResultCode code = writeEntireFile(program->homeDirectory, length, pointerFilePath);
    if (code == FileResult_OK) return true;
    if (code == FileResult_PermissionDenied) {
        reportError("Could not persist the Kaveo home directory path to %s. Permission Denied. Please make sure "
                    "your user home directory is writable. Exiting...",
                    pointerFilePath);
    } else {
        reportError("Could not persist the Kaveo home directory path to %s. Exiting...", pointerFilePath);
    }
    return false;
}

// An existing writable directory is used as it is; otherwise it is created. Writability is tested
// again afterwards, since a successful creation alone does not prove that files can be stored
// there.
static bool useDefaultDirectory(const char* path) {
    if (isWritable(path)) return true;
    FileResultCode code = createDirectory(path);
    if (code != FileResult_OK) {
        // A code outside the message table, such as a negative one, is shown with the
        // FileResult_Unknown text instead of indexing past the table.
        reportError("Cannot create Kaveo home directory (%s). Reason: %s. Exiting...", path,
                    fileResultMessages[code >= 0 && code <= FileResult_Unknown ? code : FileResult_Unknown]);
        return false;
    }
    if (!isWritable(path)) {
        reportError("Cannot create Kaveo home directory (%s). Exiting...", path);
        return false;
    }
    return true;
}

static bool useCustomDirectory(ProgramState* program) {
    char userHome[PATH_CAPACITY];
    if (!makeHomePath("", userHome)) {
        reportError("Could not get user home directory! Exiting...");
        return false;
    }
    // Each pick overwrites program->homeDirectory, which held the default path until now. The loop
    // ends with a writable folder or when the picker returns false, so a user can correct a bad
    // pick but can also give up.
    for (;;) {
        if (!pickFolder(program->homeDirectory)) return false;
        if (isWritable(program->homeDirectory)) return true;
        reportError("Selected directory (%s) is not writable.  Please choose a writable directory for the Kaveo "
                    "home directory.",
                    program->homeDirectory);
        // An unattended run gives one answer; asking again would only repeat it forever.
        if (isUnattended()) return false;
    }
}

bool settleHomeDirectory(ProgramState* program) {
    const char* environmentHome = getenv(HomeVariable);
    // A variable that is set, even to nothing, is the only source consulted: a bad value is
    // reported and never replaced by the pointer file or the question.
    if (environmentHome) {
        stringCopyBounded(environmentHome, program->homeDirectory, PATH_CAPACITY);
        if (isWritable(program->homeDirectory)) return true;
        reportError("The specified Kaveo home directory, %s, either does not exist or is not writable.\nPlease "
                    "correct or unset the %s environment variable and rerun Kaveo. Exiting...",
                    program->homeDirectory, HomeVariable);
        return false;
    }

    char pointerFilePath[PATH_CAPACITY];
    if (!makeHomePath(PointerFileName, pointerFilePath)) {
        reportError("Could not get user home directory! Exiting...");
        return false;
    }
    MemoryStack* fileMem = &program->fileMem;
    // The file's bytes live on fileMem only until the scope ends, so they are copied out first.
    // Both ways out of the read close the scope.
    TempMemory scope = beginTempMemory(fileMem, fileMem->current);
    FileResult read = readEntireFile(pointerFilePath, fileMem);
    // A read that fails for whatever reason counts as no remembered choice and leads to the
    // question, not to an error.
    if (read.code == FileResult_OK && read.dataSize <= PATH_CAPACITY) {
        // Byte for byte: a trailing line break is part of the path (and makes it unusable).
        copyMemory(read.data, program->homeDirectory, read.dataSize);
        program->homeDirectory[read.dataSize] = 0;
        endTempMemory(scope);
        if (isWritable(program->homeDirectory)) return true;
        reportError("The specified Kaveo home directory, %s, either does not exist or is not writable.\nPlease "
                    "correct the contents or delete the %s file and rerun Kaveo. Exiting...",
                    program->homeDirectory, pointerFilePath);
        return false;
    }
    endTempMemory(scope);

    // Built directly in program->homeDirectory, so the Default choice needs no further copy and
    // Custom simply overwrites it.
    if (!makeHomePath("kaveo_home", program->homeDirectory)) {
        reportError("Could not get user home directory! Exiting...");
        return false;
    }
    switch (askHomeDirectoryChoice(program->homeDirectory, pointerFilePath)) {
        case HomeDirectory_Default:
            if (!useDefaultDirectory(program->homeDirectory)) return false;
            break;
        case HomeDirectory_Custom:
            if (!useCustomDirectory(program)) return false;
            break;
        // Exit returns without a message, since the user asked for it; main then ends with its
        // failure status.
        default:
            return false;
    }
    // Reached only once the directory has proved usable, so a rejected path is never remembered.
    // If the write fails, start-up ends even though the directory itself is fine.
    return persistHomeDirectory(program, pointerFilePath);
}
