/*
 * Keeps one InspectionViews record per Dear ImGui context, found through the context's
 * io.UserData. inspectionViews only looks it up, while takeInspectionViews makes it when absent.
 * Each frame buildInspectionViewWindows takes the record, brings the game's watches and
 * breakpoints up to date and builds the windows whose flags are set. uploadInspectionPictures
 * copies pictures marked dirty into textures and clears the mark, and releaseInspectionViews frees
 * the record.
 */
#include "debugger/inspection_views.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "debugger/interface_data.h"
#include "debugger/widgets.h"
#include "foundation/memory.h"

namespace {

// The picture borrows the pixels, which are arrays inside the same record. The record must
// therefore stay at its heap address: a byte copy would still point into the old one.
void setUpPicture(VideoPicture* picture, uint32_t* pixels, int32_t width, int32_t height) {
    picture->pixels = pixels;
    picture->width = width;
    picture->height = height;
}

}  // namespace

InspectionViews* inspectionViews() {
    // GetIO needs a current context, so this test has to come first.
    if (!ImGui::GetCurrentContext()) return nullptr;
    const DebuggerInterfaceData* data = (const DebuggerInterfaceData*)ImGui::GetIO().UserData;
    return data ? data->inspectionViews : nullptr;
}

InspectionViews* takeInspectionViews(ProgramState* program) {
    DebuggerInterfaceData* data = (DebuggerInterfaceData*)ImGui::GetIO().UserData;
    if (!data) return nullptr;
    InspectionViews* views = data->inspectionViews;
    if (!views) {
        views = (InspectionViews*)heapAllocOrExit(sizeof(InspectionViews));
        // Zero is the starting state the rest relies on: texture 0 means not made yet, and the
        // isLoaded and isDrawn flags begin false. Only fields that start otherwise are set below.
        memset(views, 0, sizeof *views);
        VideoMemoryViews* video = &views->video;
        setUpPicture(&video->pictures[PictureTileSheet], video->sheetPixels, TileSheetWidth, TileSheetHeight);
        setUpPicture(&video->pictures[PictureMap9800], video->mapPixels[0], MapPictureSize, MapPictureSize);
        setUpPicture(&video->pictures[PictureMap9C00], video->mapPixels[1], MapPictureSize, MapPictureSize);
        setUpPicture(&video->pictures[PictureSprites], video->spritePixels, SpriteStripWidth, SpriteStripHeight);
        video->zoom = 1;
        views->watchList.inputFormat = WatchByte;
        data->inspectionViews = views;
    }
    // Outside the branch above, so it runs for an existing record too and a change of game is
    // noticed.
    loadWatchesFor(&views->watchList, program);
    return views;
}

void releaseInspectionViews(ImGuiContext* context) {
    DebuggerInterfaceData* data = context ? (DebuggerInterfaceData*)context->IO.UserData : nullptr;
    if (!data || !data->inspectionViews) return;
    // The textures go with the OpenGL context.
    free(data->inspectionViews);
    // Cleared so that a second release does nothing and inspectionViews returns null instead of
    // freed memory.
    data->inspectionViews = nullptr;
}

void uploadInspectionPictures() {
    InspectionViews* views = inspectionViews();
    if (!views) return;
    for (VideoPicture& picture : views->video.pictures) {
        // Made as soon as the record is, so that a window opened later draws
        // with them from its first frame.
        if (picture.texture == 0) {
            // A new texture has no storage, so it is uploaded once even if its pixels have not
            // changed; without this the dirty test below would skip it.
            picture.dirty = true;
            glGenTextures(1, &picture.texture);
            // The filter settings go to the bound texture. The default minifying filter expects
            // mipmaps, and only level 0 is ever uploaded here.
            glBindTexture(GL_TEXTURE_2D, picture.texture);
            // Pixels stay square blocks at every zoom.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        if (!picture.dirty) continue;
        glBindTexture(GL_TEXTURE_2D, picture.texture);
        // Row length is state of the whole OpenGL context and may be left over from another
        // upload; 0 means rows of exactly picture.width pixels.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     picture.pixels);
        picture.dirty = false;
    }
}

void buildInspectionViewWindows(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program) {
    InspectionViews* views = takeInspectionViews(program);
    // Not tied to a window flag: the breakpoints are loaded even while all three windows are
    // closed.
    loadBreakpointsFor(&views->breakpointFile, debug, program);
    if (debug->showVideoMemory) buildVideoMemoryWindow(debug, cpu, mmu, program);
    if (debug->showWatches) buildWatchWindow(debug, cpu, mmu, program);
    if (debug->showMemorySearch) buildMemorySearchWindow(debug, cpu, mmu, program);
}

// Call it straight after the item, as Dear ImGui reports the rectangle of the last one only.
// Nothing is noted when the registry is not kept or is full.
void registerInspectionItem(const char* window, const char* label) {
    WidgetRegistry* registry = widgetRegistry();
    if (!registry->isKept || registry->widgetCount >= MaxRegisteredWidgets) return;
    RegisteredWidget* widget = &registry->widgets[registry->widgetCount++];
    snprintf(widget->window, sizeof widget->window, "%s", window);
    snprintf(widget->label, sizeof widget->label, "%s", label);
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    ImVec2 clipMin = drawList->GetClipRectMin(), clipMax = drawList->GetClipRectMax();
    // The noted rectangle is the part inside the clip rectangle. An item from x 10 to 200 clipped
    // to 50 to 150 is noted as 50 to 150; one wholly outside ends with min beyond max and counts
    // as not visible.
    widget->min = ImVec2(ImMax(min.x, clipMin.x), ImMax(min.y, clipMin.y));
    widget->max = ImVec2(ImMin(max.x, clipMax.x), ImMin(max.y, clipMax.y));
    widget->visible = ImGui::IsItemVisible() && widget->min.x < widget->max.x && widget->min.y < widget->max.y;
}
