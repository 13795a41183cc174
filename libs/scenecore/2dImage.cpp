/*
 * Reads a picture into a texture and draws it as two alpha-blended triangles placed in window
 * pixels. Create stores the placement and loads the file; SetWindowSize gives the size that
 * placement is measured against. Render asks GetScreenRect for the rectangle on each draw, so a
 * resize needs no reload. Without a texture or a positive window size, Render draws nothing.
 */
#include "scenecore/2dImage.h"

#include "d3d/D3DXMesh.h"
#include "scenecore/DXApp.h"

#include <cstring>

namespace DirectX {

C2dImage::~C2dImage()
{
    if (m_pTexture)
        m_pTexture->Release();
}

E3D_TYPE C2dImage::Type() { return E3D_2DIMAGE; }

BOOL C2dImage::Create(const char* path, const CRect& rect, ENUM_CORNER corner)
{
    m_strPath = path ? path : "";
    m_rect = rect;
    m_eCorner = corner;
    // The old texture goes before the new file is read, so a failed reload leaves no picture,
    // though path, rect and corner are already the new ones.
    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    if (!p3dDevice || FAILED(D3DXCreateTextureFromFileA(p3dDevice, m_strPath.GetString(), &m_pTexture))) {
        m_pTexture = nullptr;
        return FALSE;
    }
    return TRUE;
}

void C2dImage::SetWindowSize(int cx, int cy)
{
    m_cxWindow = cx;
    m_cyWindow = cy;
}

CRect C2dImage::GetScreenRect() const
{
    const int w = m_rect.Width(), h = m_rect.Height();
    const bool right = m_eCorner == CORNER_RIGHTTOP || m_eCorner == CORNER_RIGHTBOTTOM;
    const bool bottom = m_eCorner == CORNER_LEFTBOTTOM || m_eCorner == CORNER_RIGHTBOTTOM;
    // At a right or bottom corner the distance counts inwards from the far edge. With an 800 x 600
    // window, rect (10, 20, 110, 70) and CORNER_RIGHTBOTTOM, x = 800 - 10 - 100 = 690 and y = 600
    // - 20 - 50 = 530.
    const int x = right ? m_cxWindow - m_rect.left - w : m_rect.left;
    const int y = bottom ? m_cyWindow - m_rect.top - h : m_rect.top;
    return CRect(x, y, x + w, y + h);
}

void C2dImage::Render()
{
    if (!p3dDevice || !m_pTexture || m_cxWindow <= 0 || m_cyWindow <= 0)
        return;
    IDirect3DDevice9* d = p3dDevice;
    // Pixels to the screen: x right, y down, over everything.
    D3DXMATRIX identity, toScreen, world, view, projection;
    D3DXMatrixIdentity(&identity);
    // Row vectors: x becomes 2x / width - 1 and y becomes 1 - 2y / height, so in a window 800 wide
    // x = 0, 400 and 800 give -1, 0 and 1.
    toScreen = D3DXMATRIX(2.0f / float(m_cxWindow), 0, 0, 0, 0, -2.0f / float(m_cyWindow), 0, 0, 0, 0, 1, 0, -1, 1, 0, 1);
    // The device is shared, so each transform and render state set below is saved here and put
    // back at the end; a new one must join all three lists.
    d->GetTransform(D3DTS_WORLD, &world);
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    DWORD lighting, zenable, blend, src, dst, cull, fill;
    d->GetRenderState(D3DRS_LIGHTING, &lighting);
    d->GetRenderState(D3DRS_ZENABLE, &zenable);
    d->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    d->GetRenderState(D3DRS_SRCBLEND, &src);
    d->GetRenderState(D3DRS_DESTBLEND, &dst);
    d->GetRenderState(D3DRS_CULLMODE, &cull);
    d->GetRenderState(D3DRS_FILLMODE, &fill);

    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &toScreen);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With the depth test off the picture covers what was drawn before it; the quad's z of 0.5
    // only has to lie within the clip range 0 to 1.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

    const CRect r = GetScreenRect();
    const float l = float(r.left), t = float(r.top), rr = float(r.right), b = float(r.bottom);
    struct V {
        float x, y, z, u, v;
    } quad[6] = {{l, t, 0.5f, 0, 0}, {rr, t, 0.5f, 1, 0}, {l, b, 0.5f, 0, 1},
                 {rr, t, 0.5f, 1, 0}, {rr, b, 0.5f, 1, 1}, {l, b, 0.5f, 0, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    if (SUCCEEDED(d->CreateVertexBuffer(sizeof quad, 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb, nullptr))) {
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof quad);
        vb->Unlock();
        d->SetTexture(0, m_pTexture);
        d->SetStreamSource(0, vb, 0, sizeof(V));
        d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        d->SetStreamSource(0, nullptr, 0, 0);
        d->SetTexture(0, nullptr);
        vb->Release();
    }

    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetRenderState(D3DRS_LIGHTING, lighting);
    d->SetRenderState(D3DRS_ZENABLE, zenable);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    d->SetRenderState(D3DRS_SRCBLEND, src);
    d->SetRenderState(D3DRS_DESTBLEND, dst);
    d->SetRenderState(D3DRS_CULLMODE, cull);
    d->SetRenderState(D3DRS_FILLMODE, fill);
}

} // namespace DirectX
