/*
 * Runs a Viewer inside a GLFW window with an OpenGL 3.2 core-profile context. launch_init starts
 * GLFW, creates the window (fitted to the screen, or fullscreen), loads GLEW, installs the
 * callbacks and initialises m_gl, in that order; any failure unwinds through launch_shut.
 * launch_rendering then draws until the window is closed, and launch_shut, which the destructor
 * also calls, frees the GL resources and terminates GLFW. The callbacks find their viewer through
 * the window's user pointer and forward to the mouse methods, which drive core's camera drags. The
 * latest GLFW error text is kept in one process-wide string.
 */
#include "app/viewer/viewer.h"

#include <GL/glew.h>
// GLEW must come before GLFW's own OpenGL header.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace {

const int kWindowWidth = 1280;
const int kWindowHeight = 800;

// GLFW reports errors through a process-wide callback; the latest text is
// kept for the message of a failed launch.
std::string g_glfw_error;

void record_glfw_error(int, const char* description) {
    // GLFW may pass a null description, which would be undefined to assign to a std::string.
    g_glfw_error = description ? description : "unknown GLFW error";
}

// Shrinks a window (frame included) to the work area of the primary monitor
// when it is larger, and centres it there. A window reaching past the screen
// edge would show its drawing off the centre of what the user sees.
void fit_to_screen(GLFWwindow* window) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return;
    int area_x = 0, area_y = 0, area_width = 0, area_height = 0;
    glfwGetMonitorWorkarea(monitor, &area_x, &area_y, &area_width, &area_height);
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
    // This is the room left in the work area once the frame borders are taken off. A 1920 by 1080
    // area with a 30-pixel title bar leaves 1920 by 1050, so 1280 by 800 fits and is placed at x
    // 320, y 30 + 125 = 155.
    const int room_width = area_width - left - right, room_height = area_height - top - bottom;
    // When the frame is wider or taller than the work area, or the area comes back as zero, the
    // window is left as it was created.
    if (room_width <= 0 || room_height <= 0) return;
    const int width = std::min(kWindowWidth, room_width);
    const int height = std::min(kWindowHeight, room_height);
    glfwSetWindowSize(window, width, height);
    glfwSetWindowPos(window, area_x + left + (room_width - width) / 2,
                     area_y + top + (room_height - height) / 2);
}

Viewer* owner(GLFWwindow* window) {
    return static_cast<Viewer*>(glfwGetWindowUserPointer(window));
}

}  // namespace

// GLFW event handlers, forwarding to the viewer that owns the window.
struct ViewerCallbacks {
    static void cursor(GLFWwindow* w, double x, double y) {
        Viewer* v = owner(w);
        // GLFW reports the cursor in window coordinates; scaling by the pixel ratio (2 on a
        // double-density screen, for instance) puts it in the framebuffer pixels that
        // core.viewport and the pick use.
        v->mouse_move(int(x * v->m_pixel_ratio), int(y * v->m_pixel_ratio));
    }
    static void button(GLFWwindow* w, int button, int action, int mods) {
        Viewer* v = owner(w);
        // Every action other than a press is treated as a release.
        if (action == GLFW_PRESS)
            v->mouse_down(button, mods);
        else
            v->mouse_up(button, mods);
    }
    static void scroll(GLFWwindow* w, double, double dy) { owner(w)->mouse_scroll(float(dy)); }
    static void key(GLFWwindow* w, int key, int, int action, int) {
        // Escape only asks the window to close; launch_rendering sees the flag after the next
        // event and returns.
        if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(w, GLFW_TRUE);
    }
    static void framebuffer(GLFWwindow* w, int width, int height) {
        owner(w)->resize_framebuffer(width, height);
    }
};

Viewer::Viewer()
    : window(nullptr),
      current_mouse_x(0),
      current_mouse_y(0),
      m_pixel_ratio(1.0f),
      m_glfw_started(false) {}

Viewer::~Viewer() {
    launch_shut();
}

bool Viewer::launch_init(bool resizable, bool fullscreen) {
    // A second call while a window is open does nothing and succeeds.
    if (window) return true;
    g_glfw_error.clear();
    glfwSetErrorCallback(record_glfw_error);
    // fail prints the reason and then calls launch_shut, which destroys any window created so far
    // and terminates GLFW if it was started. Each failure therefore leaves the viewer without a
    // window.
    auto fail = [this](const std::string& reason) {
        std::cerr << "cannot open the viewer window: " << reason << std::endl;
        launch_shut();
        return false;
    };
    if (!glfwInit()) return fail(g_glfw_error.empty() ? "no windowing system" : g_glfw_error);
    // This flag tells launch_shut, including the one run by fail, that glfwTerminate is owed.
    m_glfw_started = true;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
    GLFWmonitor* monitor = fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (mode) {
        window = glfwCreateWindow(mode->width, mode->height, "viewer", monitor, nullptr);
    } else {
        // Created hidden, so that it appears already fitted to the screen.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(kWindowWidth, kWindowHeight, "viewer", nullptr, nullptr);
        // The hints are reset so that the hidden-window hint does not carry over to windows
        // created later in the process.
        glfwDefaultWindowHints();
        if (window) {
            fit_to_screen(window);
            glfwShowWindow(window);
        }
    }
    if (!window)
        return fail(g_glfw_error.empty() ? "no OpenGL 3.2 core-profile context" : g_glfw_error);
    glfwMakeContextCurrent(window);

    // On a core profile, GLEW needs glewExperimental set to load the modern entry points.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    // GLEW may leave a harmless error flag behind on core profiles.
    glGetError();
    if (glew != GLEW_OK)
        return fail(std::string("GLEW: ") +
                    reinterpret_cast<const char*>(glewGetErrorString(glew)));

    // The user pointer must be in place before any callback can fire, because each callback reads
    // it through owner.
    glfwSetWindowUserPointer(window, this);
    glfwSetCursorPosCallback(window, ViewerCallbacks::cursor);
    glfwSetMouseButtonCallback(window, ViewerCallbacks::button);
    glfwSetScrollCallback(window, ViewerCallbacks::scroll);
    glfwSetKeyCallback(window, ViewerCallbacks::key);
    glfwSetFramebufferSizeCallback(window, ViewerCallbacks::framebuffer);
    glfwSwapInterval(1);

    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    // The framebuffer callback fires only on later changes, so the first viewport and pixel ratio
    // are taken here.
    resize_framebuffer(fb_width, fb_height);
    // The camera fits the mesh that data already holds, so set_mesh has to come before
    // launch_init.
    core.align_camera_center(data.m_V);

    std::string error;
    // m_gl.init relies on the context made current above.
    if (!m_gl.init(error)) return fail(error);
    return true;
}

bool Viewer::launch_rendering(bool loop) {
    if (!window) return false;
    for (;;) {
        draw();
        glfwSwapBuffers(window);
        if (!loop) {
            glfwPollEvents();
            return true;
        }
        // glfwWaitEvents blocks until input arrives, so frames are redrawn only after events,
        // never continuously.
        glfwWaitEvents();
        if (glfwWindowShouldClose(window)) return true;
    }
}

void Viewer::launch_shut() {
    if (window) {
        // The context is made current so that m_gl.free releases its objects in this window's
        // context before the window goes away.
        glfwMakeContextCurrent(window);
        m_gl.free();
        glfwDestroyWindow(window);
        window = nullptr;
    }
    if (m_glfw_started) {
        glfwTerminate();
        m_glfw_started = false;
    }
}

void Viewer::draw() {
    core.update_matrices();
    if (window) m_gl.draw(core, data, m_pixel_ratio);
}

bool Viewer::mouse_down(int button, int modifier) {
    // A callback returning true consumes the press. Otherwise the left or right button starts a
    // drag at the last cursor position; any other button does nothing but is still reported as
    // handled.
    if (callback_mouse_down && callback_mouse_down(*this, button, modifier)) return true;
    if (button == GLFW_MOUSE_BUTTON_LEFT)
        core.start_rotation(float(current_mouse_x), float(current_mouse_y));
    else if (button == GLFW_MOUSE_BUTTON_RIGHT)
        core.start_pan(float(current_mouse_x), float(current_mouse_y));
    return true;
}

bool Viewer::mouse_up(int, int) {
    // Any button release ends whichever drag is active.
    core.end_drag();
    return true;
}

bool Viewer::mouse_move(int x, int y) {
    current_mouse_x = x;
    current_mouse_y = y;
    // drag_to ignores the move when no drag is active, so plain cursor motion only updates the
    // stored position.
    core.drag_to(float(x), float(y));
    return true;
}

bool Viewer::mouse_scroll(float notches) {
    core.zoom_by_notches(notches);
    return true;
}

void Viewer::resize_framebuffer(int width, int height) {
    core.viewport = Eigen::Vector4f(0.0f, 0.0f, float(width), float(height));
    int window_width = 0, window_height = 0;
    if (window) glfwGetWindowSize(window, &window_width, &window_height);
    // Before a window exists, or while the window width is zero, the ratio falls back to 1.
    m_pixel_ratio = window_width > 0 ? float(width) / float(window_width) : 1.0f;
}
