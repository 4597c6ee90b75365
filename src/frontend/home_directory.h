// The one writable directory Kaveo keeps its files in: from KAVEO_HOME, from
// the pointer file "kaveo_home_path.txt" in the user's home directory, or
// asked once and remembered in that file.
#pragma once
#include <cstdint>

struct ProgramState;

enum HomeDirectoryChoice : int32_t {
    HomeDirectory_Default = 0,
    HomeDirectory_Custom = 1,
    HomeDirectory_Exit = 2,
};

// False: start-up must end with exit status 1 (the reason has been shown).
bool settleHomeDirectory(ProgramState* program);
HomeDirectoryChoice askHomeDirectoryChoice(const char* defaultPath, const char* pointerFilePath);
// out holds 1040 bytes.
bool pickFolder(char* out);
