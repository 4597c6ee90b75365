// The harness over tests/roms/video_scene.s: the scene set up, the machine
// paused, and a window opened through its "Debug data" button.
#pragma once
#include <cstring>
#include <string>

#include "core/inspect.h"
#include "debugger/inspection_views.h"
#include "debugger/labels.h"
#include "interface_test_support.h"

class VideoSceneTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        buildScene();
    }

    // The ROM sets the scene up within its first ten frames; the counter at
    // 0xC123 then counts frames.
    void buildScene() {
        buildMachine("video_scene");
        runFrames(12);
        ASSERT_EQ(peekByte(0xFF40, mmu()), 0xE7) << "the scene is not set up";
    }

    void runFrames(int count) {
        setPaused(false, program(), cpu());
        frames(count);
        setPaused(true, program(), cpu());
    }

    void openWindow(const char* name, ImVec2 position, ImVec2 size) {
        frames(2);
        click("Debug data", name);
        ImGui::SetWindowPos(name, position);
        ImGui::SetWindowSize(name, size);
        frames(2);
    }

    InspectionViews* views() { return inspectionViews(); }

    // A widget of window whose label ends with suffix.
    const RegisteredWidget* findWidgetEndingWith(const char* window, const char* suffix) {
        const WidgetRegistry* registry = widgetRegistry();
        size_t suffixLength = strlen(suffix);
        for (int32_t i = 0; i < registry->widgetCount; i++) {
            const RegisteredWidget* widget = &registry->widgets[i];
            size_t length = strlen(widget->label);
            if (strcmp(widget->window, window) == 0 && length >= suffixLength &&
                strcmp(widget->label + length - suffixLength, suffix) == 0) {
                return widget;
            }
        }
        return nullptr;
    }
};
