// The real games' button scripts (bench/games.txt): which file each line runs
// and which buttons are held in each frame, shared by the benchmarks that play
// the games of the shared bench-games folder.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "headless/machine.h"

// Holds from firstFrame for holdFrames frames; again every `every` frames when every > 0.
struct GamePress {
    HeadlessButton button;
    int64_t firstFrame;
    int64_t holdFrames;
    int64_t every;
};

struct GameScript {
    std::string file;
    std::vector<GamePress> presses;
};

inline bool parseScriptNumber(const char** text, int64_t* out) {
    char* end = nullptr;
    long long value = strtoll(*text, &end, 10);
    if (end == *text || value < 0) return false;
    *out = value;
    *text = end;
    return true;
}

// BUTTON@FRAME[+N][/EVERY]
inline bool parsePress(const std::string& word, GamePress* press) {
    static const char* const buttonNames[HeadlessButtonCount] = {"start", "select", "b",    "a",
                                                                 "down",  "up",     "left", "right"};
    size_t at = word.find('@');
    if (at == std::string::npos) return false;
    int button = -1;
    for (int i = 0; i < HeadlessButtonCount; i++) {
        if (word.compare(0, at, buttonNames[i]) == 0) button = i;
    }
    if (button < 0) return false;
    const char* text = word.c_str() + at + 1;
    *press = {(HeadlessButton)button, 0, 1, 0};
    if (!parseScriptNumber(&text, &press->firstFrame)) return false;
    if (*text == '+' && (++text, !parseScriptNumber(&text, &press->holdFrames) || press->holdFrames == 0)) return false;
    if (*text == '/' && (++text, !parseScriptNumber(&text, &press->every) || press->every == 0)) return false;
    return *text == 0;
}

inline bool isHeld(const GameScript& script, HeadlessButton button, int64_t frame) {
    for (const GamePress& press : script.presses) {
        if (press.button != button || frame < press.firstFrame) continue;
        int64_t into = frame - press.firstFrame;
        if (press.every > 0) into %= press.every;
        if (into < press.holdFrames) return true;
    }
    return false;
}

// The buttons held in a frame, one bit per HeadlessButton.
inline uint8_t heldButtons(const GameScript& script, int64_t frame) {
    uint8_t held = 0;
    for (int b = 0; b < HeadlessButtonCount; b++) {
        if (isHeld(script, (HeadlessButton)b, frame)) held |= (uint8_t)(1 << b);
    }
    return held;
}

// Every script of the file; false with the reason in problem when the file
// cannot be read or a word is no press.
inline bool readGameScripts(const char* path, std::vector<GameScript>* scripts, std::string* problem) {
    FILE* file = fopen(path, "r");
    if (!file) {
        *problem = std::string("cannot read ") + path;
        return false;
    }
    char line[4096];
    while (problem->empty() && fgets(line, sizeof(line), file)) {
        if (line[0] == '#') continue;
        GameScript script;
        for (char* word = strtok(line, " \t\r\n"); word; word = strtok(nullptr, " \t\r\n")) {
            if (script.file.empty()) {
                script.file = word;
                continue;
            }
            GamePress press;
            if (!parsePress(word, &press)) {
                *problem = std::string(path) + ": '" + word + "' is not BUTTON@FRAME[+N][/EVERY]";
                break;
            }
            script.presses.push_back(press);
        }
        if (!script.file.empty()) scripts->push_back(script);
    }
    fclose(file);
    return problem->empty();
}
