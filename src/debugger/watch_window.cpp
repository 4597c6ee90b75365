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
#include "debugger/inspection_views.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"

const char* const watchFormatNames[WatchFormatCount] = {"byte", "word", "signed", "text"};

namespace {

const char* const WindowName = "Watches";
const ImVec4 ChangedColour(1.0f, 0.5f, 1.0f, 1.0f);
// How long a change stays highlighted while the game runs (interface frames).
constexpr int32_t HighlightFrames = 60;
// A single address shown as text: up to this many bytes, to the first zero.
constexpr int32_t SingleTextBytes = 16;

bool isExpressionCharacter(char c) { return isalnum((unsigned char)c) || c == '_' || c == '.' || c == '$' || c == '@'; }

// One side of a range: "C0A0", "$C0A0", "0xC0A0" or a label.
bool parseWatchAddress(const char* text, uint16_t* address) {
    if (text[0] == 0) return false;
    for (const char* c = text; *c; c++) {
        if (!isExpressionCharacter(*c)) return false;
    }
    const SymbolTable* table = &debuggerLabels()->table;
    if (parseAddressOrSymbol(table, text, address)) return true;
    if (text[0] == '$') return parseAddressOrSymbol(table, text + 1, address);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return parseAddressOrSymbol(table, text + 2, address);
    return false;
}

// The expression's form, whether or not its labels are known now.
bool isWellFormed(const char* expression) {
    size_t length = strlen(expression);
    if (length == 0 || length >= WatchTextSize) return false;
    int32_t dashes = 0;
    for (const char* c = expression; *c; c++) {
        if (*c == '-') {
            dashes++;
        } else if (!isExpressionCharacter(*c)) {
            return false;
        }
    }
    return dashes == 0 || (dashes == 1 && expression[0] != '-' && expression[length - 1] != '-');
}

int32_t formatByName(const char* name) {
    for (int32_t format = 0; format < WatchFormatCount; format++) {
        if (strcmp(name, watchFormatNames[format]) == 0) return format;
    }
    return -1;
}

bool parseWatchLine(void* context, const char* line, int32_t) {
    WatchList* list = (WatchList*)context;
    const char* space = strchr(line, ' ');
    if (!space || list->count >= MaxWatches) return false;
    char name[16];
    size_t nameLength = (size_t)(space - line);
    if (nameLength >= sizeof name) return false;
    memcpy(name, line, nameLength);
    name[nameLength] = 0;
    int32_t format = formatByName(name);
    const char* expression = space + 1;
    if (format < 0 || !isWellFormed(expression)) return false;
    Watch* watch = &list->watches[list->count++];
    memset(watch, 0, sizeof *watch);
    snprintf(watch->expression, sizeof watch->expression, "%s", expression);
    watch->format = format;
    return true;
}

void saveWatches(WatchList* list) {
    if (!list->hasFile) return;
    char text[MaxWatches * (WatchTextSize + 16) + 128];
    int32_t length = snprintf(text, sizeof text, "# Kaveo watches: one a line, <byte|word|signed|text> <address, "
                                                 "range or label>\n");
    for (int32_t i = 0; i < list->count; i++) {
        const Watch* watch = &list->watches[i];
        length += snprintf(text + length, sizeof text - (size_t)length, "%s %s\n", watchFormatNames[watch->format],
                           watch->expression);
    }
    if (!saveGameFile(&list->file, text, length) && !list->file.damaged) {
        snprintf(list->message, sizeof list->message, "Could not save %s", list->file.path);
    }
}

// The bytes a watch shows now; returns their count, or -1 when its labels are not known now.
int32_t readWatch(const Watch* watch, const MMU* mmu, uint8_t* bytes, uint16_t* start, int32_t* rangeLength) {
    if (!resolveWatch(watch->expression, start, rangeLength)) return -1;
    int32_t count = *rangeLength;
    if (count == 0) {
        count = watch->format == WatchWord ? 2 : watch->format == WatchText ? SingleTextBytes : 1;
    }
    for (int32_t i = 0; i < count; i++) bytes[i] = peekByte((uint16_t)(*start + i), mmu);
    if (*rangeLength == 0 && watch->format == WatchText) {
        for (int32_t i = 0; i < count; i++) {
            if (bytes[i] == 0) return i;
        }
    }
    return count;
}

void formatValue(int32_t format, const uint8_t* bytes, int32_t count, bool isSingle, char* text, size_t size) {
    size_t used = 0;
    text[0] = 0;
    auto append = [&](const char* piece) {
        size_t length = strlen(piece);
        if (used + length + 1 > size) return;
        memcpy(text + used, piece, length + 1);
        used += length;
    };
    char piece[24];
    switch (format) {
    case WatchByte:
        if (isSingle) {
            snprintf(piece, sizeof piece, "$%02X (%u)", bytes[0], bytes[0]);
            append(piece);
            return;
        }
        for (int32_t i = 0; i < count; i++) {
            snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
            append(piece);
        }
        return;
    case WatchWord:
        if (isSingle) {
            uint16_t word = (uint16_t)(bytes[1] << 8 | bytes[0]);
            snprintf(piece, sizeof piece, "$%04X (%u)", word, word);
            append(piece);
            return;
        }
        for (int32_t i = 0; i < count; i += 2) {
            if (i + 1 < count) {
                snprintf(piece, sizeof piece, i ? " %04X" : "%04X", bytes[i + 1] << 8 | bytes[i]);
            } else {
                snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
            }
            append(piece);
        }
        return;
    case WatchSigned:
        for (int32_t i = 0; i < count; i++) {
            snprintf(piece, sizeof piece, i ? " %+d" : "%+d", (int8_t)bytes[i]);
            append(piece);
        }
        return;
    default: {
        append("\"");
        char characters[MaxWatchBytes + 1];
        for (int32_t i = 0; i < count; i++) characters[i] = bytes[i] >= 32 && bytes[i] < 127 ? (char)bytes[i] : '.';
        characters[count] = 0;
        append(characters);
        append("\"");
        return;
    }
    }
}

void showWatch(WatchList* list, int32_t index, const CPU* cpu, const MMU* mmu, bool* removed) {
    Watch* watch = &list->watches[index];
    uint8_t bytes[MaxWatchBytes];
    uint16_t start = 0;
    int32_t rangeLength = 0;
    int32_t count = readWatch(watch, mmu, bytes, &start, &rangeLength);
    bool resolved = count >= 0;
    if (resolved) {
        if (watch->hasSeen && (count != watch->seenLength || memcmp(bytes, watch->seen, (size_t)count) != 0)) {
            watch->changedAtCycle = cpu->totalCycles;
            watch->framesSinceChange = 0;
        } else if (watch->framesSinceChange < HighlightFrames) {
            watch->framesSinceChange++;
        }
        memcpy(watch->seen, bytes, (size_t)count);
        watch->seenLength = count;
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
        formatValue(watch->format, bytes, count, rangeLength == 0, value, sizeof value);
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
    if (!isWellFormed(expression)) return false;
    const char* dash = strchr(expression, '-');
    if (!dash) {
        *length = 0;
        return parseWatchAddress(expression, start);
    }
    char first[WatchTextSize];
    size_t firstLength = (size_t)(dash - expression);
    memcpy(first, expression, firstLength);
    first[firstLength] = 0;
    uint16_t end = 0;
    if (!parseWatchAddress(first, start) || !parseWatchAddress(dash + 1, &end) || end < *start) return false;
    if (end - *start + 1 > MaxWatchBytes) return false;
    *length = end - *start + 1;
    return true;
}

void loadWatchesFor(WatchList* list, ProgramState* program) {
    if (list->isLoaded && strcmp(list->game, program->saveName) == 0) return;
    list->count = 0;
    list->message[0] = 0;
    snprintf(list->game, sizeof list->game, "%s", program->saveName);
    list->isLoaded = true;
    list->hasFile = program->saveName[0] != 0 && openGameFile(&list->file, program->saveName, "watches", "Watches");
    if (!list->hasFile) return;
    // A damaged file is dropped whole: the game starts without its watches.
    if (loadGameFile(&list->file, parseWatchLine, list, &program->notifications) == GameFileDamaged) list->count = 0;
}

bool addWatch(WatchList* list, const char* expression, int32_t format) {
    char trimmed[WatchTextSize];
    while (*expression == ' ') expression++;
    snprintf(trimmed, sizeof trimmed, "%s", expression);
    for (size_t length = strlen(trimmed); length > 0 && trimmed[length - 1] == ' '; length--) trimmed[length - 1] = 0;
    uint16_t start = 0;
    int32_t length = 0;
    if (!isWellFormed(trimmed) || !resolveWatch(trimmed, &start, &length)) {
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
    memmove(&list->watches[index], &list->watches[index + 1], sizeof(Watch) * (size_t)(list->count - index - 1));
    list->count--;
    saveWatches(list);
}

void buildWatchWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program) {
    WatchList* list = &takeInspectionViews(program)->watchList;
    ImGui::SetNextWindowPos(ImVec2(80, 420), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(560, 300), ImGuiCond_FirstUseEver);
    if (!beginDebugWindow(WindowName, &debug->showWatches, 0)) {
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
    if (removeIndex >= 0) removeWatch(list, removeIndex);
    endDebugWindow();
}
