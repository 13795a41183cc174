/*
 * Copies a bitmap into a managed Direct3D texture and holds one reference to it until it is
 * replaced or the object is destroyed.
 */
#include "scenecore/Texture.h"

#include "gdiplus/Image.h"
#include "scenecore/DXApp.h"

#include <cstring>

namespace DirectX {

CTexture::~CTexture()
{
    if (m_pTexture)
        m_pTexture->Release();
}

E3D_TYPE CTexture::Type() { return E3D_TEXTURE; }

void CTexture::Render()
{
    if (p3dDevice)
        p3dDevice->SetTexture(0, m_pTexture);
}

BOOL CTexture::SetImageTexture(Gdiplus::Bitmap* bitmap)
{
    if (!p3dDevice || !bitmap || bitmap->ToQImage().isNull())
        return FALSE;
    // In memory these pixels are laid out as in D3DFMT_A8R8G8B8, so rows copy unconverted.
    const QImage image = bitmap->ToQImage().convertToFormat(QImage::Format_ARGB32);
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(p3dDevice->CreateTexture(UINT(image.width()), UINT(image.height()), 1, 0, D3DFMT_A8R8G8B8,
                                        D3DPOOL_MANAGED, &texture, nullptr)))
        return FALSE;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Row by row, because Pitch may exceed the width times 4.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), image.constScanLine(y),
                    size_t(image.width()) * 4);
    texture->UnlockRect(0);
    // Released only once the new texture is filled, so the failures above keep the old picture.
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
    return TRUE;
}

} // namespace DirectX
