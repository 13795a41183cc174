#pragma once
// DirectX::CDXApp (the3dApp): the scene library's application object. It
// makes the one device all 3D windows draw with (they share one OpenGL
// context group), holds the fill and cull modes all 3D views share, keeps
// one material object per distinct material, and writes text over the window
// being drawn.

#include "d3d/D3D9.h"
#include "d3d/D3DXMesh.h"
#include "win/String.h"

#include <QSurfaceFormat>

#include <map>
#include <memory>
#include <vector>

class QWidget;
class QOpenGLContext;
class QOffscreenSurface;

namespace DirectX {

class CMaterial;

class CDXApp {
public:
    CDXApp();
    CDXApp(const CDXApp&) = delete;
    CDXApp& operator=(const CDXApp&) = delete;
    virtual ~CDXApp();

    // Makes the device, or leaves p3dDevice null when no context of the
    // compatibility profile (2.1 or later) can be made. Non-zero with a device.
    BOOL Create(QWidget* frame);
    // The same with the context it must get (a later version than the machine
    // has leaves the program without a device).
    BOOL Create(QWidget* frame, const QSurfaceFormat& required);

    // One object per distinct material (colours, power and texture file
    // name), its texture file read once; owned here. Null texture file names
    // and files that cannot be read give a material without texture.
    CMaterial* GetMaterial(const D3DXMATERIAL& material);
    // Whether the texture of a file was read already (or tried).
    bool HasTexture(const CString& file) const { return m_textures.count(file) != 0; }
    // A texture read from a file on a worker (the device makes textures on
    // any thread), kept as that file's so that GetMaterial does not read the
    // file on the interface thread. Takes the reference; a texture the file
    // has already stays, and this one is released.
    void AddTexture(const CString& file, IDirect3DTexture9* texture);
    // Text over the window being drawn (during its Render), at pixel (x, y),
    // colour ARGB.
    void PrintText(int x, int y, D3DCOLOR colour, const char* format, ...) __attribute__((format(printf, 5, 6)));

    // Set by the 3D windows while they draw.
    void SetTextTarget(QWidget* window) { m_pTextTarget = window; }

    int m_nFillMode = 3; // D3DRS_FILLMODE of every 3D view
    int m_nCullMode = 3; // D3DRS_CULLMODE of every 3D view

private:
    IDirect3DTexture9* LoadTexture(const CString& file);

    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context; // the device's own context of the group
    std::vector<std::unique_ptr<CMaterial>> m_materials;
    std::map<CString, IDirect3DTexture9*> m_textures;
    QWidget* m_pTextTarget = nullptr;
};

// Null until Create made them; the3dApp is made and deleted by the main frame.
extern CDXApp* the3dApp;
extern IDirect3DDevice9* p3dDevice;

} // namespace DirectX
