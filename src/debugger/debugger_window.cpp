/*
 * Shows the debugger interface in its own window. createDebuggerWindow builds the window, its
 * OpenGL context, the GL objects and the interface context on the caller's thread, then lets go of
 * the GL context and starts a render thread that takes it over. For each frame beginDebuggerFrame
 * takes the lock, the caller builds the interface, and endDebuggerFrame sets frameReady, wakes the
 * render thread and unlocks, so drawing and building exclude each other. SDL events go through
 * collectDebuggerInput, which leaves them for the next frame start. destroyDebuggerWindow ends and
 * joins the thread before it takes anything apart.
 */
#include "debugger/debugger_window.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "debugger/debugger_interface.h"
#include "debugger/inspection_views.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/threads.h"
#include "snapshots/program_state.h"

namespace {

// Distance right and down from the main window's position: a main window at (100, 60) asks for the
// debugger at (120, 80), before placeOnDisplay adjusts it.
constexpr int32_t WindowOffset = 20;
// Serves as the starting size and, through SDL_SetWindowMinimumSize, as the smallest size the user
// can choose. A display with less room lowers both.
constexpr int32_t MinimumWindowSize = 800;
// gl3w's codes, which the failure text keeps.
constexpr int32_t NoOpenGLLibrary = -2;
// Reported in two cases: the driver gave no context at all, or the context's version is below 3.0.
constexpr int32_t OpenGLTooOld = -3;

// Positions arrive in display units and ProjMtx turns them into clip space.
// createShadersAndBuffers looks up the names Position, UV, Color and ProjMtx as strings, so
// renaming one here needs the same change there.
const char* const VertexShaderSource =
    "#version 330\n"
    "uniform mat4 ProjMtx;\n"
    "in vec2 Position;\n"
    "in vec2 UV;\n"
    "in vec4 Color;\n"
    "out vec2 Frag_UV;\n"
    "out vec4 Frag_Color;\n"
    "void main()\n"
    "{\n"
    "\tFrag_UV = UV;\n"
    "\tFrag_Color = Color;\n"
    "\tgl_Position = ProjMtx * vec4(Position.xy,0,1);\n"
    "}\n";

// Multiplies the vertex colour by the texture sample. One shader thus serves text, pictures and
// plain shapes, the last by sampling a white spot of Dear ImGui's font atlas.
const char* const FragmentShaderSource =
    "#version 330\n"
    "uniform sampler2D Texture;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "out vec4 Out_Color;\n"
    "void main()\n"
    "{\n"
    "\tOut_Color = Frag_Color * texture( Texture, Frag_UV.st);\n"
    "}\n";

// The loader's check: 0 when the context is usable, else gl3w's code.
int32_t checkOpenGL() {
    // epoxy resolves entry points itself; what remains to check is the version.
    return epoxy_gl_version() >= 30 ? 0 : OpenGLTooOld;
}

// Leaves the new texture bound, which uploadFontAtlas relies on when it fills it right afterwards.
// The filters are set because GL's default minifying filter expects mipmaps, and a texture without
// them would not be sampled properly.
void createTexture(uint32_t* name) {
    glGenTextures(1, name);
    glBindTexture(GL_TEXTURE_2D, *name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Zero means the source rows are exactly as long as the image is wide, the way the font atlas
    // and the tile pictures are laid out.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Needs the new context to be current. It leaves its vertex array and vertex buffer bound, and
// createDebuggerWindow puts the earlier bindings back.
void createShadersAndBuffers(DebuggerWindow* debugger) {
    debugger->vertexShader = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(debugger->vertexShader, 1, &VertexShaderSource, nullptr);
    glCompileShader(debugger->vertexShader);
    debugger->fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(debugger->fragmentShader, 1, &FragmentShaderSource, nullptr);
    glCompileShader(debugger->fragmentShader);
    debugger->shaderProgram = glCreateProgram();
    glAttachShader(debugger->shaderProgram, debugger->vertexShader);
    glAttachShader(debugger->shaderProgram, debugger->fragmentShader);
    glLinkProgram(debugger->shaderProgram);
    debugger->textureLocation = glGetUniformLocation(debugger->shaderProgram, "Texture");
    debugger->projMtxLocation = glGetUniformLocation(debugger->shaderProgram, "ProjMtx");
    debugger->positionLocation = glGetAttribLocation(debugger->shaderProgram, "Position");
    debugger->uvLocation = glGetAttribLocation(debugger->shaderProgram, "UV");
    debugger->colorLocation = glGetAttribLocation(debugger->shaderProgram, "Color");

    glGenBuffers(1, &debugger->vertexBuffer);
    glGenBuffers(1, &debugger->elementBuffer);
    glGenVertexArrays(1, &debugger->vertexArray);
    // The vertex array records the attribute set-up that follows, so drawInterface only has to
    // bind it again. Each glVertexAttribPointer also records the buffer bound to GL_ARRAY_BUFFER
    // at that moment, so the vertex buffer must be bound before those calls.
    glBindVertexArray(debugger->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, debugger->vertexBuffer);
    glEnableVertexAttribArray((GLuint)debugger->positionLocation);
    glEnableVertexAttribArray((GLuint)debugger->uvLocation);
    glEnableVertexAttribArray((GLuint)debugger->colorLocation);
    // Dear ImGui's 20-byte vertex: position, texture coordinate, packed colour.
    glVertexAttribPointer((GLuint)debugger->positionLocation, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          (void*)IM_OFFSETOF(ImDrawVert, pos));
    glVertexAttribPointer((GLuint)debugger->uvLocation, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          (void*)IM_OFFSETOF(ImDrawVert, uv));
    // GL_TRUE scales the four colour bytes to 0..1, so 255 reaches the shader as 1.0.
    glVertexAttribPointer((GLuint)debugger->colorLocation, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          (void*)IM_OFFSETOF(ImDrawVert, col));
}

// Stores the GL texture name as the atlas's TexID. Dear ImGui copies that into its draw commands,
// and drawInterface casts it back to a name to bind. The interface context must be current
// already, as GetIO reads from it.
void uploadFontAtlas(DebuggerWindow* debugger) {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    createTexture(&debugger->fontTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    io.Fonts->TexID = (ImTextureID)(intptr_t)debugger->fontTexture;
}

// Sends the pictures of changed tiles to their textures. It runs on the render thread inside the
// lock, so the pixels and the dirty flags cannot change under it while a frame is being built.
void uploadDirtyTiles(DebugState* debug) {
    // RGBA greys from white for colour number 0 to black for 3. The mask with 3 below keeps the
    // index inside this table.
    static const uint8_t shades[4][4] = {{255, 255, 255, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}, {0, 0, 0, 255}};
    uint8_t image[32 * 32 * 4];
    for (TileTexture& tile : debug->tileTextures) {
        if (!tile.tileDirty) continue;
        // Each colour number becomes a 4 x 4 block.
        for (int32_t y = 0; y < 32; y++) {
            for (int32_t x = 0; x < 32; x++) {
                // Example: x = 9, y = 5 reads tilePixels[8 * 1 + 2], the third pixel of the second
                // row. A 2 there gives the grey 85, written at byte 4 * (32 * 5 + 9) = 676 of the
                // image.
                memcpy(image + 4 * (32 * y + x), shades[tile.tilePixels[8 * (y / 4) + x / 4] & 3], 4);
            }
        }
        glBindTexture(GL_TEXTURE_2D, tile.tileTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
        // Cleared only after the upload, so a tile is sent once per change and an unchanged one
        // costs nothing.
        tile.tileDirty = false;
    }
}

// The GL state that drawInterface changes, taken by saveGLState and put back by restoreGLState. A
// new state change in drawInterface needs a field here and a line in both functions.
struct SavedGLState {
    GLint activeTexture, program, texture, arrayBuffer, elementArrayBuffer, vertexArray;
    GLint blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha, blendEquationRgb, blendEquationAlpha;
    GLint viewport[4], scissorBox[4];
    GLboolean blend, cullFace, depthTest, scissorTest;
};

SavedGLState saveGLState() {
    SavedGLState s;
    // The active unit is read before the switch to unit 0. The texture binding read below is
    // therefore that of unit 0, the unit drawInterface draws with.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementArrayBuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquationRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEquationAlpha);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
    s.blend = glIsEnabled(GL_BLEND);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    return s;
}

// Takes the answer of glIsEnabled, so a capability goes back to exactly the state it was found in.
void setEnabled(GLenum capability, GLboolean on) {
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

void restoreGLState(const SavedGLState& s) {
    // A program deleted since it was saved cannot be made current again.
    if (s.program == 0 || glIsProgram((GLuint)s.program)) glUseProgram((GLuint)s.program);
    // Bound while unit 0 is still active, since that is where the binding was read. Only then does
    // the saved unit become active again.
    glBindTexture(GL_TEXTURE_2D, (GLuint)s.texture);
    glActiveTexture((GLenum)s.activeTexture);
    // The element buffer binding belongs to the bound vertex array, so the vertex array has to
    // come back before the element buffer. The other way round the buffer would be attached to the
    // debugger's own array.
    glBindVertexArray((GLuint)s.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)s.arrayBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)s.elementArrayBuffer);
    glBlendEquationSeparate((GLenum)s.blendEquationRgb, (GLenum)s.blendEquationAlpha);
    glBlendFuncSeparate((GLenum)s.blendSrcRgb, (GLenum)s.blendDstRgb, (GLenum)s.blendSrcAlpha,
                        (GLenum)s.blendDstAlpha);
    setEnabled(GL_BLEND, s.blend);
    setEnabled(GL_CULL_FACE, s.cullFace);
    setEnabled(GL_DEPTH_TEST, s.depthTest);
    setEnabled(GL_SCISSOR_TEST, s.scissorTest);
    glViewport(s.viewport[0], s.viewport[1], (GLsizei)s.viewport[2], (GLsizei)s.viewport[3]);
    glScissor(s.scissorBox[0], s.scissorBox[1], (GLsizei)s.scissorBox[2], (GLsizei)s.scissorBox[3]);
}

// Draws the frame last rendered by Dear ImGui. Before the first such frame there is no valid draw
// data, and a window without area has nothing to draw into, so both cases return before any GL
// state is touched.
void drawInterface(DebuggerWindow* debugger) {
    ImDrawData* drawData = ImGui::GetDrawData();
    if (!drawData || !drawData->Valid) return;
    ImGuiIO& io = ImGui::GetIO();
    int32_t framebufferWidth = (int32_t)(io.DisplaySize.x * io.DisplayFramebufferScale.x);
    int32_t framebufferHeight = (int32_t)(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    if (framebufferWidth <= 0 || framebufferHeight <= 0) return;
    // Clip rectangles become framebuffer pixels, which glScissor expects. The vertices stay in
    // display units, because the projection below is built from DisplaySize.
    drawData->ScaleClipRects(io.DisplayFramebufferScale);

    SavedGLState saved = saveGLState();
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glViewport(0, 0, framebufferWidth, framebufferHeight);

    float width = io.DisplaySize.x;
    float height = io.DisplaySize.y;
    // Maps (0, 0) at the top left to (-1, 1) and the bottom right to (1, -1), with y turned over.
    // In an 800 x 800 display, x = 400 gives 2 / 800 * 400 - 1 = 0 and y = 600 gives -2 / 800 *
    // 600 + 1 = -0.5. Each inner row is one column of the matrix as GL reads it, which is why the
    // translation stands in the last row.
    const float projection[4][4] = {
        {2.0f / width, 0.0f, 0.0f, 0.0f},
        {0.0f, -2.0f / height, 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {-1.0f, 1.0f, 0.0f, 1.0f},
    };
    glUseProgram(debugger->shaderProgram);
    // The sampler reads unit 0, which saveGLState has made the active one.
    glUniform1i(debugger->textureLocation, 0);
    glUniformMatrix4fv(debugger->projMtxLocation, 1, GL_FALSE, &projection[0][0]);
    glBindVertexArray(debugger->vertexArray);

    for (int list = 0; list < drawData->CmdListsCount; list++) {
        const ImDrawList* commands = drawData->CmdLists[list];
        // With an element buffer bound, glDrawElements takes this pointer as a byte offset into
        // the buffer. It restarts at zero because every list uploads its own indices.
        const ImDrawIdx* indexOffset = nullptr;
        glBindBuffer(GL_ARRAY_BUFFER, debugger->vertexBuffer);
        // The same two buffers serve all lists. glBufferData replaces their contents, and GL keeps
        // the earlier data alive for draws that still need it.
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)commands->VtxBuffer.Size * (GLsizeiptr)sizeof(ImDrawVert),
                     commands->VtxBuffer.Data, GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, debugger->elementBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)commands->IdxBuffer.Size * (GLsizeiptr)sizeof(ImDrawIdx),
                     commands->IdxBuffer.Data, GL_STREAM_DRAW);
        for (int i = 0; i < commands->CmdBuffer.Size; i++) {
            const ImDrawCmd* command = &commands->CmdBuffer[i];
            if (command->UserCallback) {
                command->UserCallback(commands, command);
            } else {
                glBindTexture(GL_TEXTURE_2D, (GLuint)(intptr_t)command->TextureId);
                const ImVec4& clip = command->ClipRect;
                // GL counts the scissor box from the bottom left, Dear ImGui from the top left. In
                // a framebuffer 800 high, a clip rectangle from (10, 20) to (110, 70) becomes the
                // corner (10, 730) with size 100 x 50.
                glScissor((GLint)clip.x, (GLint)(framebufferHeight - clip.w), (GLsizei)(clip.z - clip.x),
                          (GLsizei)(clip.w - clip.y));
                glDrawElements(GL_TRIANGLES, (GLsizei)command->ElemCount,
                               sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indexOffset);
            }
            // Typed pointer arithmetic turns elements into bytes: after a command of 6 two-byte
            // indices the offset is 12.
            indexOffset += command->ElemCount;
        }
    }
    restoreGLState(saved);
}

// Runs on the render thread with the lock held, as it reads the draw data and the tiles that the
// main thread writes while building a frame.
void drawFrame(DebuggerWindow* debugger) {
    SDL_GL_MakeCurrent(debugger->window, debugger->glContext);
    // GetDrawData and GetIO work on Dear ImGui's current context, so it is chosen before
    // drawInterface asks for either.
    ImGui::SetCurrentContext((ImGuiContext*)debugger->program->imguiContext);
    // Red shows wherever the interface covers nothing.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Both uploads come before the drawing, so the commands sample this frame's pictures and not
    // the previous ones.
    uploadDirtyTiles(debugger->debugState);
    uploadInspectionPictures();
    drawInterface(debugger);
    SDL_GL_SwapWindow(debugger->window);
}

// The thread sleeps until a frame is handed over, draws it inside the lock and repeats. Since the
// running flag is looked at only after the drawing, the wake-up from destroyDebuggerWindow leads
// to one last frame.
void runRenderThread(void* argument) {
    DebuggerWindow* debugger = (DebuggerWindow*)argument;
    // A GL context can be current on only one thread at a time. createDebuggerWindow has released
    // it before starting this thread.
    SDL_GL_MakeCurrent(debugger->window, debugger->glContext);
    // The swap happens inside the lock; waiting there for the display would
    // hold the main thread's next frame.
    SDL_GL_SetSwapInterval(0);
    for (;;) {
        // The wait gives up the lock while sleeping and holds it again on return. The flag is
        // tested in a loop because a condition variable may wake without a signal, and because the
        // frame may have been handed over before this thread began to wait.
        lockMutex(debugger->lock);
        while (!debugger->frameReady) waitConditionVariable(debugger->frameReadyCondition, debugger->lock);
        // A flag and not a count: if the main thread finishes two frames before this thread gets
        // the lock, only the newer one is drawn.
        debugger->frameReady = false;
        drawFrame(debugger);
        // Copied while the lock is held, since destroyDebuggerWindow changes it under the same
        // lock.
        bool keepGoing = debugger->running;
        unlockMutex(debugger->lock);
        if (!keepGoing) break;
    }
    // Released here so that destroyDebuggerWindow can make the context current on its own thread
    // after the join.
    SDL_GL_MakeCurrent(debugger->window, nullptr);
}

// The window's place: 800 x 800 at the given corner, made smaller to fit the
// usable area of the display that corner lies on (a 768-line laptop screen),
// and moved back onto it when it would reach past its edges.
SDL_Rect placeOnDisplay(int32_t x, int32_t y) {
    SDL_Point corner = {x, y};
    int display = SDL_GetPointDisplayIndex(&corner);
    SDL_Rect usable = {0, 0, MinimumWindowSize, MinimumWindowSize};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        // Without bounds for the corner's display the first display is used. If that one gives
        // none either, the window keeps the wished corner and full size.
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
            return {x, y, MinimumWindowSize, MinimumWindowSize};
        }
    }
    SDL_Rect place = {x, y, MinimumWindowSize < usable.w ? MinimumWindowSize : usable.w,
                      MinimumWindowSize < usable.h ? MinimumWindowSize : usable.h};
    // Example: a usable area of 1366 x 728 at (0, 0) and the corner (600, 50). The size becomes
    // 800 x 728, the right edge at 1400 moves x back to 566, and the bottom edge at 778 moves y
    // back to 0.
    if (place.x + place.w > usable.x + usable.w) place.x = usable.x + usable.w - place.w;
    if (place.y + place.h > usable.y + usable.h) place.y = usable.y + usable.h - place.h;
    // Catches corners left of or above the usable area. The size never exceeds that area, so these
    // moves cannot push the window past the opposite edges.
    if (place.x < usable.x) place.x = usable.x;
    if (place.y < usable.y) place.y = usable.y;
    return place;
}

void reportOpenGLFailure(int32_t code) { reportError("Cannot init gl3w.  Error num: %d", code); }

}  // namespace

// On failure everything made so far is undone and outWindow is left as it was. On success no GL
// context is current on the calling thread any more, so a caller that draws with GL itself must
// make its own context current again. The record keeps outWindow and writes null through it on
// destruction, so the pointer must stay valid that long.
DebuggerWindow* createDebuggerWindow(DebugState* debug, ProgramState* program, SDL_Window** outWindow,
                                     int32_t mainWindowX, int32_t mainWindowY) {
    // Only a library that can be opened tells apart "no OpenGL at all".
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        reportOpenGLFailure(NoOpenGLLibrary);
        return nullptr;
    }
    SDL_GL_UnloadLibrary();  // the window takes its own reference
    // SDL reads these attributes when the window and the context are created, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);

    SDL_Rect place = placeOnDisplay(mainWindowX + WindowOffset, mainWindowY + WindowOffset);
    SDL_Window* window = SDL_CreateWindow("Debugger", place.x, place.y, place.w, place.h,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        reportError("Could not create debugger window. Reason %s", SDL_GetError());
        return nullptr;
    }
    // The placed size and not a fixed 800, so that a window shrunk for a small display is not
    // forced larger than it.
    SDL_SetWindowMinimumSize(window, place.w, place.h);

    // A driver that cannot give the requested version gives no context at all.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    int32_t failure = context ? 0 : OpenGLTooOld;
    if (context) {
        // The version check asks the current context, so the new one must be current first.
        SDL_GL_MakeCurrent(window, context);
        failure = checkOpenGL();
    }
    if (failure != 0) {
        reportOpenGLFailure(failure);
        if (context) {
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
        return nullptr;
    }

    DebuggerWindow* debugger = (DebuggerWindow*)heapAllocOrExit(sizeof(DebuggerWindow));
    // Zeroing leaves holder null until the owner of the record fills it in; destroyDebuggerWindow
    // tests it before writing through it.
    memset(debugger, 0, sizeof *debugger);
    *outWindow = window;

    GLint lastTexture, lastArrayBuffer, lastVertexArray;
    // The set-up below binds its own objects, and these three bindings are put back once it is
    // done.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);

    createShadersAndBuffers(debugger);
    // Creates the interface context and makes it current. The GetIO call below and the font upload
    // both depend on that.
    createDebuggerInterfaceContext(program, "layout.ini");
    // Replaces the context's starting size with the real one, which is smaller than 800 on a small
    // display.
    ImGui::GetIO().DisplaySize = ImVec2((float)place.w, (float)place.h);
    setDebuggerWindowId(program, SDL_GetWindowID(window));
    // If the window already has the keyboard, this notes it without waiting for a focus event.
    if (SDL_GetKeyboardFocus() == window) noteDebuggerFocus(program, true);
    // An empty text with the cursor at its start, the state from which collectDebuggerInput
    // appends.
    debug->imguiTextInput[0] = 0;
    debug->imguiTextCursor = debug->imguiTextInput;
    uploadFontAtlas(debugger);

    glBindTexture(GL_TEXTURE_2D, (GLuint)lastTexture);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)lastArrayBuffer);
    glBindVertexArray((GLuint)lastVertexArray);
    debugger->window = window;
    debugger->glContext = context;

    // The textures have names but no picture yet. Marking every tile dirty makes the first drawn
    // frame fill them all.
    for (TileTexture& tile : debug->tileTextures) {
        createTexture(&tile.tileTexture);
        tile.tileDirty = true;
    }

    debugger->debugState = debug;
    debugger->program = program;
    debugger->windowOut = outWindow;
    // The context must be free before the render thread asks for it.
    SDL_GL_MakeCurrent(window, nullptr);
    // Everything the thread reads is set before it starts. With running still false it would stop
    // after its first frame.
    debugger->running = true;
    debugger->lock = createMutex();
    debugger->frameReadyCondition = createConditionVariable();
    debugger->frameReady = false;
    // Lets the window's close event find this record through interfaceWindow.
    setInterfaceWindow(program, debugger);
    debugger->renderThread = createThread(runRenderThread, debugger);
    return debugger;
}

// Returns with the lock held, so endDebuggerFrame has to follow on the same thread. Until then the
// render thread cannot see a half-built interface.
void beginDebuggerFrame(DebuggerWindow* debugger, uint64_t elapsedMicroseconds) {
    lockMutex(debugger->lock);
    startDebuggerInterfaceFrame(debugger->debugState, debugger->program, elapsedMicroseconds);
}

// The flag changes under the lock, so the render thread cannot miss it between its test and its
// wait. The woken thread goes on once the lock is released below.
void endDebuggerFrame(DebuggerWindow* debugger) {
    debugger->frameReady = true;
    wakeAllConditionVariable(debugger->frameReadyCondition);
    unlockMutex(debugger->lock);
}

// Not to be called between beginDebuggerFrame and endDebuggerFrame: the render thread could not
// get the lock for its last frame, and the join would wait forever.
void destroyDebuggerWindow(DebuggerWindow* debugger) {
    if (!debugger || !debugger->running) return;
    lockMutex(debugger->lock);
    debugger->running = false;
    // No new frame is ready, but without the flag the thread would go back to sleep and never look
    // at running.
    debugger->frameReady = true;
    wakeAllConditionVariable(debugger->frameReadyCondition);
    unlockMutex(debugger->lock);
    // It draws once more and ends, releasing the context.
    joinThread(debugger->renderThread);

    // Dear ImGui writes "layout.ini" as its context goes.
    destroyDebuggerInterfaceContext(debugger->program);
    // Deleting textures needs the context to be current, which is possible here because the render
    // thread released it before it ended.
    SDL_GL_MakeCurrent(debugger->window, debugger->glContext);
    for (TileTexture& tile : debugger->debugState->tileTextures) {
        glDeleteTextures(1, &tile.tileTexture);
        // DebugState outlives the window, so no name of the deleted context may stay in it. The
        // next window creates new ones.
        tile.tileTexture = 0;
    }
    SDL_GL_MakeCurrent(debugger->window, nullptr);
    SDL_GL_DeleteContext(debugger->glContext);
    SDL_DestroyWindow(debugger->window);
    debugger->debugState->debuggerShown = false;
    // Unwatched, the game runs unrecorded: the history could not go on. It
    // ends now, the battery file catching up, and its memory goes back (an
    // attached editor keeps it).
    if (!debugger->debugState->clientAttached) releaseHistory(debugger->debugState);
    if (debugger->windowOut) *debugger->windowOut = nullptr;
    // Nobody can be waiting on the lock or the condition any more, as the thread has been joined.
    destroyMutex(debugger->lock);
    destroyConditionVariable(debugger->frameReadyCondition);
    if (debugger->holder) *debugger->holder = nullptr;
    // Comes last, since the lines above still read the record. Code that kept the pointer must not
    // use it after this.
    free(debugger);
}

// Turns one SDL event into state for the next startDebuggerInterfaceFrame to pick up. A close
// event destroys the window right here, so events have to be handled outside the span between
// beginDebuggerFrame and endDebuggerFrame.
void collectDebuggerInput(DebugState* debug, ProgramState* program, const SDL_Event* event) {
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Only the debugger window's keys are the interface's.
        if (!isDebuggerWindowEvent(program, event->key.windowID)) break;
        // SDL marks keys without a character by a high bit on top of the scancode. Clearing it
        // gives small numbers: the right arrow 0x4000004F becomes 0x4F, while the letter a stays
        // 97.
        debug->imguiKey = event->key.keysym.sym & ~SDLK_SCANCODE_MASK;
        debug->imguiKeyDown = event->type == SDL_KEYDOWN;
        // The event's own state: by the time a queued key is read the keyboard
        // may already have the modifier released.
        uint16_t modifiers = event->key.keysym.mod;
        debug->imguiShift = (modifiers & KMOD_SHIFT) != 0;
        debug->imguiCtrl = (modifiers & KMOD_CTRL) != 0;
        debug->imguiAlt = (modifiers & KMOD_ALT) != 0;
        debug->imguiSuper = (modifiers & KMOD_GUI) != 0;
        // A held key's repeats are no transitions; Dear ImGui repeats by itself.
        if (event->key.repeat == 0) queueDebuggerKey(program, debug->imguiKey, debug->imguiKeyDown, modifiers);
        break;
    }
    case SDL_TEXTINPUT: {
        if (!isDebuggerWindowEvent(program, event->text.windowID)) break;
        // The last byte is kept for the terminator.
        char* end = debug->imguiTextInput + sizeof debug->imguiTextInput - 1;
        // A cursor that is null or outside the buffer is set to the end of the stored text, so the
        // room computed below can neither be negative nor exceed the buffer.
        if (!debug->imguiTextCursor || debug->imguiTextCursor < debug->imguiTextInput || debug->imguiTextCursor > end) {
            debug->imguiTextCursor = debug->imguiTextInput + strlen(debug->imguiTextInput);
        }
        size_t room = (size_t)(end - debug->imguiTextCursor);
        size_t length = strlen(event->text.text);
        // Bytes of the form 10xxxxxx continue a UTF-8 character. With room for 4 and the text
        // "abc" plus a three-byte character, byte 4 is a continuation, so the length steps back to
        // 3, where a character begins, and "abc" is kept.
        if (length > room) {
            // What does not fit is dropped, whole characters only.
            length = room;
            while (length > 0 && ((uint8_t)event->text.text[length] & 0xC0) == 0x80) length--;
        }
        // Several text events before one frame add up, each starting where the last one ended.
        memcpy(debug->imguiTextCursor, event->text.text, length);
        debug->imguiTextCursor += length;
        *debug->imguiTextCursor = 0;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = event->type == SDL_MOUSEBUTTONDOWN;
        // The slots follow Dear ImGui's order of left, right, middle; SDL numbers the middle
        // button before the right one.
        if (event->button.button == SDL_BUTTON_LEFT) debug->imguiMouseButtons[0] = down;
        if (event->button.button == SDL_BUTTON_RIGHT) debug->imguiMouseButtons[1] = down;
        if (event->button.button == SDL_BUTTON_MIDDLE) debug->imguiMouseButtons[2] = down;
        break;
    }
    case SDL_MOUSEWHEEL:
        // Each event counts as one notch however far it scrolled. A purely horizontal scroll has y
        // = 0 and leaves the value alone.
        if (event->wheel.y > 0) debug->imguiMouseWheel = 1;
        if (event->wheel.y < 0) debug->imguiMouseWheel = -1;
        break;
    case SDL_WINDOWEVENT: {
        if (!isDebuggerWindowEvent(program, event->window.windowID)) break;
        switch (event->window.event) {
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL can send both events for one resize. They carry the new width and height, so
            // taking both does no harm.
            noteDebuggerResize(program, event->window.data1, event->window.data2);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: noteDebuggerFocus(program, true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys now go to the game window, whatever field was active here.
            noteDebuggerFocus(program, false);
            debug->debuggerCapturesKeyboard = false;
            // Text that no frame has taken yet goes with the focus, so it cannot turn up in a
            // field when the focus returns.
            debug->imguiTextInput[0] = 0;
            debug->imguiTextCursor = debug->imguiTextInput;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // The game continues without the debugger.
            if (DebuggerWindow* open = interfaceWindow(program); open && open->running) destroyDebuggerWindow(open);
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
}
