// What one debugger interface keeps beside its Dear ImGui context: the key
// queue of the input hand-over and the inspection views' record. Reached
// through the context's io.UserData, so it lives and dies with the context.
#pragma once

struct DebuggerInputQueue;
struct InspectionViews;

struct DebuggerInterfaceData {
    DebuggerInputQueue* inputQueue;
    InspectionViews* inspectionViews;  // made on the first frame that needs it
};
