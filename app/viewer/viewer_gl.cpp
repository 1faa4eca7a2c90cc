#include "app/viewer/viewer_gl.h"

#include <GL/glew.h>

#include <Eigen/Core>
#include <Eigen/LU>
#include <vector>

#include "app/viewer/viewer_core.h"
#include "app/viewer/viewer_data.h"

namespace {

// Smooth-shaded mesh: per-vertex colour as the diffuse colour, a small
// ambient share and a weak white highlight, from a point light just above
// the eye. Both sides of a triangle are lit.
const char* kMeshVertexShader = R"(#version 150
uniform mat4 view;
uniform mat4 model;
uniform mat4 proj;
uniform mat3 normal_matrix;
in vec3 position;
in vec3 normal;
in vec3 color;
out vec3 position_eye;
out vec3 normal_eye;
out vec3 color_frag;
void main() {
    vec4 p = view * model * vec4(position, 1.0);
    position_eye = p.xyz;
    normal_eye = normal_matrix * normal;
    color_frag = color;
    gl_Position = proj * p;
}
)";

const char* kMeshFragmentShader = R"(#version 150
uniform vec3 light_position_eye;
in vec3 position_eye;
in vec3 normal_eye;
in vec3 color_frag;
out vec4 out_color;
void main() {
    vec3 to_eye = normalize(-position_eye);
    vec3 n = length(normal_eye) > 1e-12 ? normalize(normal_eye) : to_eye;
    if (dot(n, to_eye) < 0.0) n = -n;
    vec3 to_light = normalize(light_position_eye - position_eye);
    float diffuse = max(dot(n, to_light), 0.0);
    float specular = pow(max(dot(reflect(-to_light, n), to_eye), 0.0), 35.0);
    vec3 c = 0.1 * color_frag + diffuse * color_frag + 0.2 * specular * vec3(1.0);
    out_color = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

// Unlit overlay; points are drawn as round discs of point_size pixels.
// A point is drawn whole or not at all: it is dropped (moved past the far
// plane) when its centre lies behind the surface depth at its centre pixel,
// and otherwise its whole disc is drawn over the surface. A disc is flat at
// the depth of its centre, so on a face sloping away from the eye the
// surface itself would cover part of the disc of a point lying on it.
const char* kOverlayVertexShader = R"(#version 150
uniform mat4 view;
uniform mat4 model;
uniform mat4 proj;
uniform float point_size;
uniform int drawing_points;
uniform sampler2D surface_depth;
uniform float depth_bias;
in vec3 position;
in vec3 color;
out vec3 color_frag;
void main() {
    color_frag = color;
    gl_PointSize = point_size;
    vec4 clip = proj * view * model * vec4(position, 1.0);
    gl_Position = clip;
    if (drawing_points != 0 && clip.w > 0.0) {
        vec3 ndc = clip.xyz / clip.w;
        ivec2 size = textureSize(surface_depth, 0);
        ivec2 texel = clamp(ivec2(floor((ndc.xy * 0.5 + 0.5) * vec2(size))), ivec2(0), size - 1);
        float surface = texelFetch(surface_depth, texel, 0).r;
        if (ndc.z * 0.5 + 0.5 > surface + depth_bias) gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
    }
}
)";

const char* kOverlayFragmentShader = R"(#version 150
uniform int drawing_points;
in vec3 color_frag;
out vec4 out_color;
void main() {
    if (drawing_points != 0 && length(gl_PointCoord - vec2(0.5)) > 0.5) discard;
    out_color = vec4(color_frag, 1.0);
}
)";

// Window-depth margin of the point-centre test, about a hundred steps of a
// 24-bit depth buffer: it absorbs rounding between the rasteriser and the
// shader, and is far below the thickness of any mesh (at the fitted distance
// it is some 1e-4 of the mesh size).
const float kPointDepthBias = 1.0f / 131072.0f;

bool compile(GLenum type, const char* source, GLuint& shader, std::string& error) {
    shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    char log[2048] = {0};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    error = std::string("shader does not compile: ") + log;
    glDeleteShader(shader);
    shader = 0;
    return false;
}

bool link(const char* vertex_source, const char* fragment_source, GLuint& program,
          std::string& error) {
    GLuint vs = 0, fs = 0;
    if (!compile(GL_VERTEX_SHADER, vertex_source, vs, error)) return false;
    if (!compile(GL_FRAGMENT_SHADER, fragment_source, fs, error)) {
        glDeleteShader(vs);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "color");
    glBindAttribLocation(program, 2, "normal");
    glBindFragDataLocation(program, 0, "out_color");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    char log[2048] = {0};
    glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
    error = std::string("shader program does not link: ") + log;
    glDeleteProgram(program);
    program = 0;
    return false;
}

void set_matrices(GLuint program, const ViewerCore& core) {
    glUniformMatrix4fv(glGetUniformLocation(program, "view"), 1, GL_FALSE, core.view.data());
    glUniformMatrix4fv(glGetUniformLocation(program, "model"), 1, GL_FALSE, core.model.data());
    glUniformMatrix4fv(glGetUniformLocation(program, "proj"), 1, GL_FALSE, core.proj.data());
}

void upload_floats(GLuint buffer, const Eigen::MatrixXd& M) {
    // Row-major floats: one vertex (or overlay row) after another.
    const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> rows =
        M.cast<float>();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float) * rows.size()), rows.data(),
                 GL_DYNAMIC_DRAW);
}

// Unrolls an overlay of point or segment rows into one vertex (x, y, z, r, g,
// b) per drawn vertex.
std::vector<float> overlay_vertices(const Eigen::MatrixXd& rows, int ends) {
    std::vector<float> out;
    out.reserve(size_t(rows.rows()) * size_t(ends) * 6);
    const int colour = 3 * ends;
    for (Eigen::Index r = 0; r < rows.rows(); ++r)
        for (int e = 0; e < ends; ++e) {
            for (int k = 0; k < 3; ++k) out.push_back(float(rows(r, 3 * e + k)));
            for (int k = 0; k < 3; ++k) out.push_back(float(rows(r, colour + k)));
        }
    return out;
}

void draw_overlay(GLuint vao, GLuint buffer, const std::vector<float>& vertices, GLenum mode) {
    if (vertices.empty()) return;
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float) * vertices.size()), vertices.data(),
                 GL_STREAM_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(mode, 0, GLsizei(vertices.size() / 6));
}

}  // namespace

ViewerGL::ViewerGL()
    : m_ready(false),
      m_mesh_program(0),
      m_overlay_program(0),
      m_mesh_vao(0),
      m_overlay_vao(0),
      m_mesh_buffers{0, 0, 0, 0},
      m_overlay_buffer(0),
      m_depth_texture(0),
      m_depth_width(0),
      m_depth_height(0),
      m_triangle_count(0) {}

ViewerGL::~ViewerGL() {
    // The context may already be gone; the owner calls free() while it exists.
}

bool ViewerGL::init(std::string& error) {
    if (m_ready) return true;
    if (!link(kMeshVertexShader, kMeshFragmentShader, m_mesh_program, error)) return false;
    if (!link(kOverlayVertexShader, kOverlayFragmentShader, m_overlay_program, error)) {
        glDeleteProgram(m_mesh_program);
        m_mesh_program = 0;
        return false;
    }
    glGenVertexArrays(1, &m_mesh_vao);
    glGenVertexArrays(1, &m_overlay_vao);
    glGenBuffers(4, m_mesh_buffers);
    glGenBuffers(1, &m_overlay_buffer);
    glGenTextures(1, &m_depth_texture);
    glBindTexture(GL_TEXTURE_2D, m_depth_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_depth_width = m_depth_height = 0;
    m_triangle_count = 0;
    m_ready = true;
    return true;
}

void ViewerGL::free() {
    if (!m_ready) return;
    glDeleteBuffers(4, m_mesh_buffers);
    glDeleteBuffers(1, &m_overlay_buffer);
    glDeleteTextures(1, &m_depth_texture);
    glDeleteVertexArrays(1, &m_mesh_vao);
    glDeleteVertexArrays(1, &m_overlay_vao);
    glDeleteProgram(m_mesh_program);
    glDeleteProgram(m_overlay_program);
    m_ready = false;
    m_mesh_program = m_overlay_program = 0;
    m_mesh_vao = m_overlay_vao = 0;
    for (unsigned& b : m_mesh_buffers) b = 0;
    m_overlay_buffer = 0;
    m_depth_texture = 0;
    m_depth_width = m_depth_height = 0;
    m_triangle_count = 0;
}

void ViewerGL::draw(const ViewerCore& core, ViewerData& data, float pixel_ratio) {
    const Eigen::Vector4f& c = core.background_color;
    glClearColor(c(0), c(1), c(2), c(3));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!m_ready) return;
    glViewport(GLint(core.viewport(0)), GLint(core.viewport(1)), GLsizei(core.viewport(2)),
               GLsizei(core.viewport(3)));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glDisable(GL_CULL_FACE);

    if (data.m_mesh_changed) {
        const Eigen::Index nv = data.m_V.rows();
        const bool shaped = data.m_V.cols() == 3 && data.m_normals.rows() == nv &&
                            data.m_colors.rows() == nv && data.m_F.cols() == 3;
        std::vector<unsigned> indices;
        if (shaped) {
            indices.reserve(size_t(data.m_F.rows()) * 3);
            for (Eigen::Index f = 0; f < data.m_F.rows(); ++f) {
                const int a = data.m_F(f, 0), b = data.m_F(f, 1), cc = data.m_F(f, 2);
                if (a < 0 || b < 0 || cc < 0 || a >= nv || b >= nv || cc >= nv) continue;
                indices.push_back(unsigned(a));
                indices.push_back(unsigned(b));
                indices.push_back(unsigned(cc));
            }
        }
        glBindVertexArray(m_mesh_vao);
        const Eigen::MatrixXd* sources[3] = {&data.m_V, &data.m_colors, &data.m_normals};
        for (int k = 0; k < 3; ++k) {
            upload_floats(m_mesh_buffers[k], shaped ? *sources[k] : Eigen::MatrixXd(0, 3));
            glVertexAttribPointer(GLuint(k), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glEnableVertexAttribArray(GLuint(k));
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_mesh_buffers[3]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(sizeof(unsigned) * indices.size()),
                     indices.data(), GL_STATIC_DRAW);
        m_triangle_count = int(indices.size() / 3);
        data.m_mesh_changed = false;
    }

    if (m_triangle_count > 0) {
        glUseProgram(m_mesh_program);
        set_matrices(m_mesh_program, core);
        const Eigen::Matrix3f normal_matrix =
            (core.view * core.model).topLeftCorner<3, 3>().inverse().transpose();
        glUniformMatrix3fv(glGetUniformLocation(m_mesh_program, "normal_matrix"), 1, GL_FALSE,
                           normal_matrix.data());
        glUniform3f(glGetUniformLocation(m_mesh_program, "light_position_eye"), 0.0f, 0.3f, 0.0f);
        // Push the surface back a little so that overlays lying on it win
        // the depth test.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        glBindVertexArray(m_mesh_vao);
        glDrawElements(GL_TRIANGLES, 3 * m_triangle_count, GL_UNSIGNED_INT, nullptr);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    // The surface depth, for the test of the point centres.
    const bool have_points = data.points.cols() == 6 && data.points.rows() > 0;
    if (have_points) copy_depth(core);

    glUseProgram(m_overlay_program);
    set_matrices(m_overlay_program, core);
    glUniform1f(glGetUniformLocation(m_overlay_program, "point_size"),
                core.point_size * pixel_ratio);
    glUniform1i(glGetUniformLocation(m_overlay_program, "surface_depth"), 0);
    glUniform1f(glGetUniformLocation(m_overlay_program, "depth_bias"), kPointDepthBias);
    // A core-profile context may refuse widths above 1, so lines stay thin.
    glLineWidth(1.0f);
    if (data.lines.cols() == 9) {
        glUniform1i(glGetUniformLocation(m_overlay_program, "drawing_points"), 0);
        draw_overlay(m_overlay_vao, m_overlay_buffer, overlay_vertices(data.lines, 2), GL_LINES);
    }
    if (have_points) {
        // Points whose centre is seen are drawn whole over everything drawn
        // so far; among themselves the nearer point wins.
        glClear(GL_DEPTH_BUFFER_BIT);
        glUniform1i(glGetUniformLocation(m_overlay_program, "drawing_points"), 1);
        draw_overlay(m_overlay_vao, m_overlay_buffer, overlay_vertices(data.points, 1), GL_POINTS);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ViewerGL::copy_depth(const ViewerCore& core) {
    const GLint x = GLint(core.viewport(0)), y = GLint(core.viewport(1));
    const GLsizei width = GLsizei(core.viewport(2)), height = GLsizei(core.viewport(3));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_depth_texture);
    if (width != m_depth_width || height != m_depth_height) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, x, y, width, height, 0);
        m_depth_width = width;
        m_depth_height = height;
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    }
}
