// The "Messages" window: the texts a program leaves with LD D,D, oldest first,
// following the newest as they come.
#include <imgui.h>

#include "core/debug_state.h"
#include "debugger/inspection_views.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"

// Shows the message log, a ring of MaxMessages texts, by walking from its oldest entry to its
// newest. views->messagesShown remembers the log's total at the last drawing, and a difference
// scrolls the list down.
void buildMessagesWindow(DebugState* debug, CPU*, MMU*, ProgramState* program) {
    InspectionViews* views = takeInspectionViews(program);
    placeNewWindow("Messages");
    ImGui::SetNextWindowSize(ImVec2(360, 240), ImGuiCond_FirstUseEver);
    if (beginDebugWindow("Messages", &debug->showMessages, 0)) {
        MessageLog* log = &debug->messages;
        debugText("%d messages (the last %d are kept)", log->count, MaxMessages);
        ImGui::SameLine();
        if (debugButton("Clear##messages")) {
            // total is left alone, so clearing doesn't pass for a new message.
            log->count = 0;
            log->writeIndex = 0;
        }
        if (beginDebugChild("##messages_scrolling", ImVec2(0, 0), true)) {
            // Adding MaxMessages keeps the sum from going negative. With room for 8, writeIndex 3
            // and count 8 give 3; writeIndex 5 and count 5 give 0.
            int32_t oldest = (log->writeIndex - log->count + MaxMessages) % MaxMessages;
            ImGuiListClipper clipper;
            clipper.Begin(log->count);
            while (clipper.Step()) {
                for (int32_t i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
                    debugText("%s", log->text[(oldest + i) % MaxMessages]);
                }
            }
            clipper.End();
            // A new message brings the newest into view.
            if (log->total != views->messagesShown) ImGui::SetScrollHereY(1.0f);
            views->messagesShown = log->total;
        }
        endDebugChild();
    }
    endDebugWindow();
}
