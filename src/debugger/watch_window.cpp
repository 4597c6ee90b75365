// The "Watches" window: addresses, ranges and labels the user keeps an eye on,
// read through the side-effect-free peek every frame, a changed value
// highlighted. Kept per game in "<save name>.watches", one watch a line:
// "<byte|word|signed|text> <address, range or label>".
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/inspect.h"
#include "debugger/interface_data.h"
#include "debugger/inspection_views.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"

namespace {

const char* const WindowName = "Watches";
constexpr Colour ChangedColour{1.0f, 0.5f, 1.0f, 1.0f};
// How long a change stays highlighted while the game runs (interface frames).
constexpr int32_t HighlightFrames = 60;

// Rewrites the whole file from the list. Without a file it does nothing, so the watches last only
// as long as the list.
void saveWatches(WatchList* list) {
    if (!list->hasFile) return;
    // Room for a full list: a line takes at most 55 bytes (a 6-letter format, a space, 47
    // characters, a newline) of the 64 counted for it, and the header fits in the 128. So length
    // stays below the buffer size and the size passed to snprintf cannot wrap.
    char text[MaxWatches * (WatchTextSize + 16) + 128];
    int32_t length = snprintf(text, sizeof text, "# Kaveo watches: one a line, <byte|word|signed|text> <address, "
                                                 "range or label>\n");
    for (int32_t i = 0; i < list->count; i++) {
        const Watch* watch = &list->watches[i];
        length += snprintf(text + length, sizeof text - (size_t)length, "%s %s\n", watchFormatNames[watch->format],
                           watch->expression);
    }
    // A damaged file gets no message here: the window shows its own line for that case.
    if (!saveGameFile(&list->file, text, length) && !list->file.damaged) {
        snprintf(list->message, sizeof list->message, "Could not save %s", list->file.path);
    }
}

// Reads, compares and draws one row. A removal is only reported through removed, because the
// caller is still walking the list by index.
void showWatch(WatchList* list, int32_t index, const CPU* cpu, const MMU* mmu, bool* removed) {
    Watch* watch = &list->watches[index];
    uint8_t bytes[MaxWatchBytes];
    uint16_t start = 0;
    int32_t rangeLength = 0;
    int32_t count = readWatch(watch, &interfaceLabels()->table, mmu, bytes, &start, &rangeLength);
    bool resolved = count >= 0;
    if (resolved) {
        // A different count is a change too, as when a text grows from 3 to 5 characters. Testing
        // it first also keeps memcmp within the bytes stored last time.
        if (watch->hasSeen && (count != watch->seenLength || memcmp(bytes, watch->seen, (size_t)count) != 0)) {
            watch->changedAtCycle = cpu->totalCycles;
            watch->framesSinceChange = 0;
        } else if (watch->framesSinceChange < HighlightFrames) {
            watch->framesSinceChange++;
        }
        memcpy(watch->seen, bytes, (size_t)count);
        watch->seenLength = count;
        // The first reading only sets the value to compare with: starting at the limit keeps a new
        // watch from lighting up.
        if (!watch->hasSeen) watch->framesSinceChange = HighlightFrames;
        watch->hasSeen = true;
    }
    ImGui::PushID(index);
    debugText("%s", watch->expression);
    ImGui::SameLine(180);
    if (!resolved) {
        debugText("unknown label");
    } else if (rangeLength > 0) {
        debugText("%04X-%04X", start, start + rangeLength - 1);
    } else {
        debugText("%04X", start);
    }
    ImGui::SameLine(270);
    ImGui::SetNextItemWidth(80);
    char comboLabel[24];
    snprintf(comboLabel, sizeof comboLabel, "##format%d", index);
    if (debugCombo(comboLabel, &watch->format, watchFormatNames, WatchFormatCount)) {
        // The byte count can differ between formats, from 1 to 2 for byte to word, so the next
        // reading starts afresh instead of showing as a change.
        watch->hasSeen = false;
        saveWatches(list);
    }
    ImGui::SameLine();
    char removeLabel[24];
    snprintf(removeLabel, sizeof removeLabel, "Remove##%d", index);
    if (debugButton(removeLabel)) *removed = true;
    if (resolved) {
        ImGui::SameLine();
        char value[160];
        formatWatchValue(watch->format, bytes, count, rangeLength == 0, value, sizeof value);
        // A change is lit while its frame count goes from 0 to 59. While paused it stays lit
        // beyond that, until the cycle count moves on; the test against 0 leaves out a watch that
        // has never changed.
        bool highlighted = watch->framesSinceChange < HighlightFrames ||
                           (cpu->isPaused && watch->changedAtCycle == cpu->totalCycles && watch->changedAtCycle != 0);
        if (highlighted) {
            debugTextColoured(ChangedColour, "%s", value);
        } else {
            debugText("%s", value);
        }
    }
    ImGui::PopID();
}

}  // namespace

bool resolveWatch(const char* expression, uint16_t* start, int32_t* length) {
    return resolveWatchWith(&interfaceLabels()->table, expression, start, length);
}

// Does nothing when called again for the same save name, which keeps the watches and their
// highlight state from frame to frame.
void loadWatchesFor(WatchList* list, ProgramState* program) {
    if (list->isLoaded && strcmp(list->game, program->saveName) == 0) return;
    // parseWatchLine appends, so the former game's watches must go first.
    list->count = 0;
    list->message[0] = 0;
    snprintf(list->game, sizeof list->game, "%s", program->saveName);
    list->isLoaded = true;
    list->hasFile = program->saveName[0] != 0 && openGameFile(&list->file, program->saveName, "watches", "Watches");
    if (!list->hasFile) return;
    // A damaged file is dropped whole: the game starts without its watches.
    if (loadGameFile(&list->file, parseWatchLine, list, &program->notifications) == GameFileDamaged) list->count = 0;
}

// Stricter than the file parser: a label has to be known at the moment it is added. Duplicates are
// accepted, and an out-of-range format becomes byte.
bool addWatch(WatchList* list, const char* expression, int32_t format) {
    char trimmed[WatchTextSize];
    while (*expression == ' ') expression++;
    snprintf(trimmed, sizeof trimmed, "%s", expression);
    for (size_t length = strlen(trimmed); length > 0 && trimmed[length - 1] == ' '; length--) trimmed[length - 1] = 0;
    uint16_t start = 0;
    int32_t length = 0;
    if (!isWellFormedWatch(trimmed) || !resolveWatch(trimmed, &start, &length)) {
        snprintf(list->message, sizeof list->message, "Not an address, a range of at most %d bytes or a label: %s",
                 MaxWatchBytes, trimmed);
        return false;
    }
    if (list->count >= MaxWatches) {
        snprintf(list->message, sizeof list->message, "At most %d watches", MaxWatches);
        return false;
    }
    Watch* watch = &list->watches[list->count++];
    memset(watch, 0, sizeof *watch);
    snprintf(watch->expression, sizeof watch->expression, "%s", trimmed);
    watch->format = format >= 0 && format < WatchFormatCount ? format : WatchByte;
    list->message[0] = 0;
    saveWatches(list);
    return true;
}

void removeWatch(WatchList* list, int32_t index) {
    if (index < 0 || index >= list->count) return;
    // Closes the gap and keeps the order; the seen bytes of the later rows move with them. For the
    // last row the size is 0.
    memmove(&list->watches[index], &list->watches[index + 1], sizeof(Watch) * (size_t)(list->count - index - 1));
    list->count--;
    saveWatches(list);
}

void buildWatchWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program) {
    WatchList* list = &takeInspectionViews(program)->watchList;
    ImGui::SetNextWindowPos(ImVec2(80, 420), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(560, 300), ImGuiCond_FirstUseEver);
    if (!beginDebugWindow(WindowName, &debug->showWatches, 0)) {
        // Dear ImGui wants End even when Begin returns false, and the name pushed by
        // beginDebugWindow has to be popped as well.
        endDebugWindow();
        return;
    }
    ImGui::SetNextItemWidth(170);
    bool entered = debugInputText("##watch", list->input, sizeof list->input, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    debugCombo("##newformat", &list->inputFormat, watchFormatNames, WatchFormatCount);
    ImGui::SameLine();
    if ((debugButton("Add") || entered) && list->input[0]) {
        // Cleared only after success, so a refused entry stays in the field for correction.
        if (addWatch(list, list->input, list->inputFormat)) list->input[0] = 0;
    }
    debugText("Address (C0A0), range (C0A0-C0AF) or label");
    if (list->hasFile && list->file.damaged) {
        debugTextColoured(ChangedColour, "%s is damaged: left as it is, watches not saved", list->file.path);
    }
    if (list->message[0]) debugTextColoured(ChangedColour, "%s", list->message);
    ImGui::Separator();
    int32_t removeIndex = -1;
    for (int32_t i = 0; i < list->count; i++) {
        bool removed = false;
        showWatch(list, i, cpu, mmu, &removed);
        if (removed) removeIndex = i;
    }
    if (list->count == 0) debugText("No watches");
    // Removal waits until the loop is over: done inside it, the following row would move into the
    // current index and be skipped in this frame.
    if (removeIndex >= 0) removeWatch(list, removeIndex);
    endDebugWindow();
}
