// The message sink installed at start-up, and the switch for unattended runs.
#pragma once

// True when KAVEO_UNATTENDED is "1": every box then goes to standard error
// instead of waiting for a user who is not there.
bool isUnattended();

// A modal error box titled "Error" with no parent window.
void showErrorMessageBox(const char* text);
