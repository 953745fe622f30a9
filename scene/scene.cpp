// scene.cpp: the pyramid and the OpenGL state it is drawn with.
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

float pyramidAngle = 0.0f;

namespace {

struct Corner {
    GLfloat position[3];
    GLfloat colour[3];
};

constexpr Corner kApex = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
constexpr Corner kFrontLeft = {{-1.0f, -1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
constexpr Corner kFrontRight = {{1.0f, -1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
constexpr Corner kBackRight = {{1.0f, -1.0f, -1.0f}, {0.0f, 1.0f, 0.0f}};
constexpr Corner kBackLeft = {{-1.0f, -1.0f, -1.0f}, {0.0f, 0.0f, 1.0f}};

// The four side faces, each apex first; there is no base.
constexpr const Corner *kTriangles[12] = {
    &kApex, &kFrontLeft,  &kFrontRight,  // front
    &kApex, &kFrontRight, &kBackRight,   // right
    &kApex, &kBackRight,  &kBackLeft,    // back
    &kApex, &kBackLeft,   &kFrontLeft,   // left
};

}  // namespace

BOOL SetupSceneState() {
    // No texture image is ever given, so the default texture stays incomplete
    // and texturing leaves the vertex colours untouched.
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    return TRUE;
}

void ResizeScene(std::int32_t width, std::int32_t height) {
    if (height == 0) {
        height = 1;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const GLfloat zNear = 0.1f;  // widened as a float, not the double 0.1
    gluPerspective(45.0, static_cast<GLdouble>(width) / static_cast<GLdouble>(height),
                   static_cast<GLdouble>(zNear), 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

BOOL DrawSceneFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -6.0f);
    pyramidAngle += 1.0f;
    glRotatef(pyramidAngle, 1.0f, 0.0f, 0.0f);
    glBegin(GL_TRIANGLES);
    for (const Corner *corner : kTriangles) {
        glColor3f(corner->colour[0], corner->colour[1], corner->colour[2]);
        glVertex3f(corner->position[0], corner->position[1], corner->position[2]);
    }
    glEnd();
    return TRUE;
}
