// libFuzzer target: any bytes as config.txt. The parse, the failure messages,
// the bindings and the controls help must never crash or read past the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "foundation/memory.h"
#include "foundation/report.h"

static void discardMessage(const char*) {}

static void freeMap(BindingMap* map) {
    for (BindingPair*& slot : map->slots) {
        if (slot) free(arrayHeaderOf(slot));
        slot = nullptr;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        if (!reserveMemory(TotalMemorySize, GeneralStackSize)) abort();
        setMessageCallback(discardMessage);
        // The log lines would only slow the fuzzer down.
        if (!freopen("/dev/null", "w", stdout)) abort();
        return true;
    }();
    (void)ready;
    MemoryStack* general = generalStack();
    void* mark = general->current;

    // An exact-size copy with the NUL after it, so any read past the text is caught.
    char* text = (char*)malloc(size + 1);
    if (size) memcpy(text, data, size);
    text[size] = 0;

    ConfigParseResult result;
    parseConfigText(&result, text, (int64_t)size);
    if (result.status == ConfigStatus_UnexpectedNewLine) {
        reportConfigNewLineError(&result);
    } else if (result.status != ConfigStatus_OK) {
        reportConfigParseError(configStatusReason(result.status), &result);
    } else {
        ProgramState* program = (ProgramState*)calloc(1, sizeof(ProgramState));
        for (int64_t i = 0; i < result.entryCount; i++) {
            const ConfigEntry* entry = &result.entries[i];
            if (entry->option == ConfigOption::ScreenScale) continue;
            Action action = (Action)((int)entry->option % NumActions);
            if (!applyBindings(&program->input, action, entry, entry->values, entry->valueCount)) break;
        }
        Input* input = &program->input;
        freeHeapString(buildControlsHelpText(&input->keyBindings, &input->ctrlKeyBindings, &input->gamepadBindings));
        freeMap(&input->keyBindings);
        freeMap(&input->ctrlKeyBindings);
        freeMap(&input->gamepadBindings);
        free(program);
    }
    freeConfigParse(&result);
    free(text);
    popTo(general, mark);
    return 0;
}
