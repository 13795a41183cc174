#pragma once
// DirectX::CMaterial: a Direct3D material with its texture, owned by the3dApp.

#include "d3d/D3D9.h"
#include "win/String.h"

namespace DirectX {

class CMaterial {
public:
    CMaterial(const D3DMATERIAL9& material, const CString& textureFile, IDirect3DTexture9* texture);
    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;
    virtual ~CMaterial();
    // Material and texture into the device.
    void Apply();

    D3DMATERIAL9 m_material;
    CString m_strTexture;
    IDirect3DTexture9* m_pTexture; // null without texture
};

} // namespace DirectX
