#pragma once
// OpenGL::CAxis: the three axes of the sky's frame from the origin, x red
// (towards the vernal equinox), y green, z blue (the celestial north).

namespace OpenGL {

class CAxis {
public:
    CAxis() = default;
    CAxis(const CAxis&) = delete;
    CAxis& operator=(const CAxis&) = delete;
    virtual ~CAxis();
    virtual void Render(float length);
};

} // namespace OpenGL
