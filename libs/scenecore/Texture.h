#pragma once
// DirectX::CTexture: a texture made from a GDI+ bitmap, set into stage 0 when
// drawn.

#include "d3d/D3D9.h"
#include "scenecore/3DObject.h"

namespace Gdiplus {
class Bitmap;
}

namespace DirectX {

class CTexture : public C3DObject {
public:
    CTexture() = default;
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;
    ~CTexture() override;
    E3D_TYPE Type() override;
    void Render() override;
    // A texture of the bitmap's size and pixels (alpha kept); the texture
    // held before is released. Non-zero on success; any thread.
    BOOL SetImageTexture(Gdiplus::Bitmap* bitmap);

    IDirect3DTexture9* m_pTexture = nullptr;
};

} // namespace DirectX
