/*
 * Creates single-level textures and moves their texels to and from picture files. Loading decodes
 * the file through Gdiplus::Bitmap into a QImage and copies it into a managed texture; saving
 * copies the locked texels into a QImage, encodes that in memory and writes the bytes out in one
 * call.
 */
#include "d3d/D3DXMesh.h"

#include "basekit/FileUtil.h"
#include "gdiplus/Image.h"

#include <QBuffer>
#include <QImage>

#include <cstring>
#include <memory>
#include <string>

// The requested number of mip levels is ignored and one level is made.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    return device->CreateTexture(width, height, 1, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture)
{
    if (!device || !path || !texture)
        return D3DERR_INVALIDCALL;
    const std::string utf8(path);
    // The narrow path is taken as UTF-8.
    const std::wstring wide = QString::fromUtf8(utf8.c_str()).toStdWString();
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromFile(wide.c_str()));
    if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->ToQImage().isNull())
        return D3DERR_INVALIDCALL;
    // ARGB32 lies in memory as B, G, R, A: the texture's own layout.
    const QImage image = bitmap->ToQImage().convertToFormat(QImage::Format_ARGB32);
    IDirect3DTexture9* t = nullptr;
    const HRESULT hr = device->CreateTexture(UINT(image.width()), UINT(image.height()), 1, 0, D3DFMT_A8R8G8B8,
                                             D3DPOOL_MANAGED, &t, nullptr);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked;
    t->LockRect(0, &locked, nullptr, 0);
    // Rows are copied one by one because the texture's pitch may be larger than width * 4.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), image.constScanLine(y),
                    size_t(image.width()) * 4);
    t->UnlockRect(0);
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DTexture9* texture,
                               const void*)
{
    if (!path || !texture)
        return D3DERR_INVALIDCALL;
    const char* kind = format == D3DXIFF_JPG ? "JPG" : format == D3DXIFF_PNG ? "PNG" : format == D3DXIFF_BMP ? "BMP" : nullptr;
    if (!kind)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    // RGB32 makes Qt treat the texels as opaque, whatever the unused top byte holds.
    const QImage::Format qformat = desc.Format == D3DFMT_X8R8G8B8 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
    // The inner QImage merely points at the locked memory, so copy() has to take the pixels before
    // UnlockRect.
    const QImage image = QImage(static_cast<const uchar*>(locked.pBits), int(desc.Width), int(desc.Height),
                                locked.Pitch, qformat).copy();
    texture->UnlockRect(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is written at quality 90; -1 selects Qt's default for the other kinds.
    if (!image.save(&buffer, kind, format == D3DXIFF_JPG ? 90 : -1))
        return E_FAIL;
    return FileBufferWrite(bytes.constData(), size_t(bytes.size()), path) ? D3D_OK : E_FAIL;
}
