#pragma once

#include <string>

class ViewerCore;
class ViewerData;

// The OpenGL side of a viewer window: shader programs, vertex arrays and
// buffers for the lit mesh and the unlit point and line overlay. A point is
// drawn as a whole disc when its centre is not behind the mesh, and not at
// all otherwise; lines are hidden wherever the mesh is in front. Needs a
// current OpenGL 3.2 core-profile context with GLEW initialised.
class ViewerGL {
public:
    ViewerGL();
    ~ViewerGL();
    ViewerGL(const ViewerGL&) = delete;
    ViewerGL& operator=(const ViewerGL&) = delete;

    // Compiles the shaders and creates the buffers.
    //   error  what went wrong (output, set on failure)
    // Returns false when a shader does not compile or link.
    bool init(std::string& error);

    // Releases every OpenGL object; the context must still be current.
    void free();

    // Clears to the background colour and draws the mesh and the overlay
    // with the matrices in core, uploading the mesh when it changed.
    //   pixel_ratio  framebuffer pixels per window pixel (point sizes)
    void draw(const ViewerCore& core, ViewerData& data, float pixel_ratio);

private:
    // Copies the depth buffer of the viewport into m_depth_texture.
    void copy_depth(const ViewerCore& core);

    bool m_ready;
    unsigned m_mesh_program, m_overlay_program;
    unsigned m_mesh_vao, m_overlay_vao;
    unsigned m_mesh_buffers[4];  // positions, normals, colours, triangle indices
    unsigned m_overlay_buffer;   // interleaved position and colour
    unsigned m_depth_texture;    // surface depth of the viewport, for point centres
    int m_depth_width, m_depth_height;
    int m_triangle_count;
};
