/*
 * Shares a texture by holding a counted reference for the material's lifetime, and sets both into
 * the device.
 */
#include "scenecore/Material.h"

#include "scenecore/DXApp.h"

namespace DirectX {

CMaterial::CMaterial(const D3DMATERIAL9& material, const CString& textureFile, IDirect3DTexture9* texture)
    : m_material(material), m_strTexture(textureFile), m_pTexture(texture)
{
    if (m_pTexture)
        m_pTexture->AddRef();
}

CMaterial::~CMaterial()
{
    if (m_pTexture)
        m_pTexture->Release();
}

void CMaterial::Apply()
{
    if (!p3dDevice)
        return;
    p3dDevice->SetMaterial(&m_material);
    // Null clears the stage, so an earlier texture does not linger.
    p3dDevice->SetTexture(0, m_pTexture);
}

} // namespace DirectX
