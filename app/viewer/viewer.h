#pragma once

#include <functional>

#include "app/viewer/viewer_core.h"
#include "app/viewer/viewer_data.h"
#include "app/viewer/viewer_gl.h"

struct GLFWwindow;

// A mesh viewer window on GLFW with an OpenGL 3.2 core-profile context.
// Left drag rotates, right drag pans, the wheel zooms, Esc closes the window.
// Mouse buttons and modifier keys are GLFW's codes (GLFW_MOUSE_BUTTON_LEFT,
// GLFW_MOD_SHIFT, ...).
class Viewer {
public:
    Viewer();
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Opens the window and its context and fits the camera to data's mesh.
    //   resizable   whether the user may resize the window
    //   fullscreen  whether the window covers the primary monitor
    // Returns false, with one line on standard error saying why, when no
    // window or OpenGL 3.2 context can be had (no display, for instance).
    bool launch_init(bool resizable = true, bool fullscreen = false);

    // Draws frames until the window is closed (loop true), or draws one frame
    // and handles pending events (loop false). Returns false without a window.
    bool launch_rendering(bool loop = true);

    // Closes the window and releases the windowing system.
    void launch_shut();

    // Updates the camera matrices and, with a window, draws one frame into the
    // back buffer (not swapped).
    void draw();

    // Event handling, positions in framebuffer pixels with y from the top.
    // mouse_down first offers the press to callback_mouse_down; a true result
    // consumes it, otherwise it starts rotation (left) or panning (right).
    bool mouse_down(int button, int modifier);
    bool mouse_up(int button, int modifier);
    bool mouse_move(int x, int y);
    bool mouse_scroll(float notches);

    ViewerCore core;
    ViewerData data;
    // Called on every press of a mouse button with the viewer, the button and
    // the modifier keys, before the viewer's own handling.
    std::function<bool(Viewer&, int, int)> callback_mouse_down;
    GLFWwindow* window;   // null while no window is open
    int current_mouse_x;  // last cursor position, framebuffer pixels
    int current_mouse_y;  // from the top edge

private:
    void resize_framebuffer(int width, int height);

    ViewerGL m_gl;
    float m_pixel_ratio;  // framebuffer pixels per window pixel
    bool m_glfw_started;

    friend struct ViewerCallbacks;
};
