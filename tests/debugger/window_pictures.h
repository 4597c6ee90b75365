// Pictures of the debugger's windows as the screen shows them (real OpenGL
// under the suite's X server), compared with reviewed pictures in tests/golden.
// KAVEO_WRITE_GOLDEN=1 writes the pictures instead (look at them before committing).
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct WindowPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The whole X screen through ImageMagick, as a person would take it.
inline bool captureScreen(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        execlp("import", "import", "-window", "root", path.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool loadWindowPicture(const std::string& path, WindowPicture* picture) {
    int channels = 0;
    uint8_t* pixels = stbi_load(path.c_str(), &picture->width, &picture->height, &channels, 3);
    if (!pixels) return false;
    picture->rgb.assign(pixels, pixels + (size_t)picture->width * picture->height * 3);
    stbi_image_free(pixels);
    return true;
}

inline WindowPicture cropPicture(const WindowPicture& whole, int x, int y, int width, int height) {
    WindowPicture part;
    part.width = width;
    part.height = height;
    part.rgb.resize((size_t)width * height * 3);
    for (int row = 0; row < height; row++) {
        for (int column = 0; column < width; column++) {
            int sx = x + column, sy = y + row;
            bool inside = sx >= 0 && sy >= 0 && sx < whole.width && sy < whole.height;
            for (int c = 0; c < 3; c++) {
                part.rgb[((size_t)row * width + column) * 3 + c] =
                    inside ? whole.rgb[((size_t)sy * whole.width + sx) * 3 + c] : 0;
            }
        }
    }
    return part;
}

// Pixels whose colour is off by more than a rounding step.
inline int64_t differingPixels(const WindowPicture& a, const WindowPicture& b) {
    if (a.width != b.width || a.height != b.height) return INT64_MAX;
    int64_t count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        for (int c = 0; c < 3; c++) {
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > 8) {
                count++;
                break;
            }
        }
    }
    return count;
}

// The named Dear ImGui window of the SDL window at (windowX, windowY) against
// tests/golden/goldenName; the screen is captured into directory.
inline void expectWindowPicture(const char* windowName, const char* goldenName, int windowX, int windowY,
                                const std::string& directory) {
    ImGuiWindow* window = ImGui::FindWindowByName(windowName);
    ASSERT_NE(window, nullptr) << windowName;
    std::string shotPath = directory + "/screen.png";
    ASSERT_TRUE(captureScreen(shotPath));
    WindowPicture screen;
    ASSERT_TRUE(loadWindowPicture(shotPath, &screen));
    WindowPicture shown = cropPicture(screen, windowX + (int)window->Pos.x, windowY + (int)window->Pos.y,
                                      (int)window->Size.x, (int)window->Size.y);
    std::string goldenPath = std::string(KAVEO_TEST_SOURCE_DIR) + "/golden/" + goldenName;
    const char* write = getenv("KAVEO_WRITE_GOLDEN");
    if (write && write[0] == '1') {
        ASSERT_NE(stbi_write_png(goldenPath.c_str(), shown.width, shown.height, 3, shown.rgb.data(), shown.width * 3),
                  0);
        GTEST_SKIP() << "wrote " << goldenPath;
    }
    WindowPicture golden;
    ASSERT_TRUE(loadWindowPicture(goldenPath, &golden)) << goldenPath;
    int64_t differing = differingPixels(shown, golden);
    if (differing != 0) {
        std::string kept = std::string("/tmp/kaveo-last-") + goldenName;
        stbi_write_png(kept.c_str(), shown.width, shown.height, 3, shown.rgb.data(), shown.width * 3);
        ADD_FAILURE() << differing << " pixels differ from " << goldenPath << "; the capture is " << kept;
    }
}
