#pragma once
// DirectX::C2dImage: a picture file drawn flat over the scene, a rectangle of
// pixels held to one corner of the window, so that it follows the window's
// size.

#include "d3d/D3D9.h"
#include "scenecore/3DObject.h"
#include "win/Rect.h"

namespace DirectX {

class C2dImage : public C3DObject {
public:
    enum ENUM_CORNER : int { CORNER_LEFTTOP = 0, CORNER_RIGHTTOP = 1, CORNER_LEFTBOTTOM = 2, CORNER_RIGHTBOTTOM = 3 };

    C2dImage() = default;
    C2dImage(const C2dImage&) = delete;
    C2dImage& operator=(const C2dImage&) = delete;
    ~C2dImage() override;
    E3D_TYPE Type() override;
    // rect: left and top are the distances from the corner's two window
    // edges, its width and height the picture's size on the screen. Non-zero
    // when the file was read.
    BOOL Create(const char* path, const CRect& rect, ENUM_CORNER corner);
    // The window's new client size.
    void SetWindowSize(int cx, int cy);
    // Where the picture lies in the window now.
    CRect GetScreenRect() const;
    void Render() override;

    CString m_strPath;
    CRect m_rect;
    ENUM_CORNER m_eCorner = CORNER_LEFTTOP;
    int m_cxWindow = 0, m_cyWindow = 0;
    IDirect3DTexture9* m_pTexture = nullptr;
};

} // namespace DirectX
