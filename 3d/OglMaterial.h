#pragma once
// COglMaterial: the front-face material of a triangle set drawn with OpenGL.

#include <array>

class COglMaterial {
public:
    COglMaterial() = default;
    virtual ~COglMaterial() = default;
    void Render() const;

    std::array<float, 4> m_emission{0, 0, 0, 1};
    std::array<float, 4> m_diffuse{0, 0, 0, 1};
    std::array<float, 4> m_specular{0, 0, 0, 1};
    std::array<float, 4> m_ambient{0, 0, 0, 1};
    float m_shininess = 128;
};
