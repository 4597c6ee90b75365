// The open-file dialog and the folder picker, shown by zenity (started without
// a shell). Unattended runs never show them: they take the answer a test gives
// in KAVEO_TEST_ROM_DIALOG or KAVEO_TEST_FOLDER_DIALOG (unset or empty = cancelled).
#pragma once
#include <cstdint>

enum ChooserResult : int32_t {
    Chooser_Chosen = 0,
    Chooser_Cancelled = 1,
    Chooser_Failed = 2,  // zenity missing or broken; already reported
};

// argv is a null-terminated argument vector for zenity; the chosen path goes to
// out (limit bytes) without its line break.
ChooserResult runChooser(const char* const* argv, char* out, int64_t limit);
// Takes the test's answer from the environment variable (unattended runs).
ChooserResult answerFromEnvironment(const char* variable, const char* title, char* out, int64_t limit);

// True when a file was chosen; its path is in romPath (1040 bytes).
bool openROMDialog(const char* initialDirectory, char* romPath);
