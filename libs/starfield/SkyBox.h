#pragma once
// OpenGL::CSkyBox: the sky's background, a cube round the origin drawn first
// and without depth, shaded from black in the north to deep blue in the
// south.

#include "win/Types.h"

namespace OpenGL {

class CSkyBox {
public:
    CSkyBox() = default;
    CSkyBox(const CSkyBox&) = delete;
    CSkyBox& operator=(const CSkyBox&) = delete;
    virtual ~CSkyBox();
    virtual BOOL Create();
    // A cube of edge size round the origin.
    virtual void Render(float size);

    static constexpr float kHorizon[3] = {0.02f, 0.03f, 0.10f};
    static constexpr float kPole[3] = {0.0f, 0.0f, 0.02f};
};

} // namespace OpenGL
