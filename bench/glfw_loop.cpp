// glfw_loop.cpp: the pyramid scene drawn by plain GLFW and OpenGL, a peer of
// build/pyramid in the benchmark. GLFW chooses the GLX config closest to the
// request itself, so its window gets the 16-bit depth buffer asked.
// Each pass polls GLFW's events, draws and swaps. Escape or closing the
// window ends it. Options: peer.h.
// Our windows.h first: OpenGL's headers keep the APIENTRY it defines.
#include <windows.h>

#include <GLFW/glfw3.h>

#include "bench/peer.h"
#include "scene/scene.h"

namespace {

void OnFramebufferSize(GLFWwindow *, int width, int height) { ResizeScene(width, height); }

void OnKey(GLFWwindow *window, int key, int, int action, int) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
}

}  // namespace

int main(int argc, char **argv) {
    bench::PeerOptions options;
    options.title = "pyramid glfw loop";
    if (!bench::ParsePeerOptions(argc, argv, &options)) {
        return 2;
    }
    if (!glfwInit()) {
        std::fprintf(stderr, "glfwInit failed\n");
        return 1;
    }
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 16);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    GLFWmonitor *monitor = options.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    GLFWwindow *window =
        glfwCreateWindow(options.width, options.height, options.title, monitor, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "glfwCreateWindow failed\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    glfwSetFramebufferSizeCallback(window, OnFramebufferSize);
    glfwSetKeyCallback(window, OnKey);
    int width = options.width, height = options.height;
    glfwGetFramebufferSize(window, &width, &height);
    ResizeScene(width, height);
    SetupSceneState();

    unsigned long long frames = 0;
    while (true) {
        glfwPollEvents();
        if (glfwWindowShouldClose(window)) {
            break;
        }
        DrawSceneFrame();
        glfwSwapBuffers(window);
        ++frames;
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    bench::WriteFrames(options, frames);
    return 0;
}
