// The 3D view window: creation as a map view, and the fill and cull modes
// shared by every 3D view, seen in pixels.

#include "SpherendTestSupport.h"

#include "spherend/3DXWnd.h"

#include <QTest>

#include <cstring>
#include <gtest/gtest.h>

using namespace DirectX;

namespace {

// A view that draws one large white triangle, its left edge at a fifth of
// the window's width.
class TriangleView : public C3DXWnd {
public:
    VIEW_TYPE GetViewType() override { return VIEW_3D; }
    const char* GetViewName() override { return "3DView"; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(VIEW_3D); }
    void Perspective() override
    {
        // With three identity matrices the vertex coordinates are already clip coordinates. In a
        // 100 pixel window x = -0.6 falls at (1 - 0.6) / 2 * 100 = 20, and y = 0.8 at 10 from the
        // top.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        p3dDevice->SetTransform(D3DTS_WORLD, &identity);
        p3dDevice->SetTransform(D3DTS_VIEW, &identity);
        p3dDevice->SetTransform(D3DTS_PROJECTION, &identity);
    }
    void Render() override
    {
        // The field order must match the vertex format given below, position first and then
        // diffuse colour. The corners go bottom left, top left, bottom right, which is clockwise
        // on the screen; the cull test depends on that order.
        struct V {
            float x, y, z;
            D3DCOLOR c;
        } v[3] = {{-0.6f, -0.8f, 0.5f, 0xffffffff}, {-0.6f, 0.8f, 0.5f, 0xffffffff}, {0.8f, -0.8f, 0.5f, 0xffffffff}};
        // The vertices have no normals, so lighting must be off for their white to reach the
        // screen unchanged.
        p3dDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        IDirect3DVertexBuffer9* vb = nullptr;
        p3dDevice->CreateVertexBuffer(sizeof v, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb, nullptr);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, v, sizeof v);
        vb->Unlock();
        p3dDevice->SetStreamSource(0, vb, 0, sizeof(V));
        p3dDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        p3dDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        // Unbinding first leaves the device with no stream on the buffer that is released next.
        // The buffer lives for one frame only.
        p3dDevice->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }
};

// A null second argument carries the command out. With a CCmdUI the same call only reports the
// check mark and leaves the mode as it was.
int FillModeAfter(C3DXWnd& view, UINT id)
{
    view.OnCmdMsg(id, nullptr);
    return the3dApp->m_nFillMode;
}

} // namespace

TEST_F(SpherendTest, CreateWndTakesTheViewTypeAsControlId)
{
    QWidget parent;
    parent.resize(900, 700);
    TriangleView view;
    // The last argument, 59649, does not become the control id: the view type does. The size is
    // likewise the window's own 800 x 600, not the parent's 900 x 700.
    EXPECT_TRUE(view.CreateWnd(0x50000000, &parent, 59649));
    EXPECT_EQ(GetDlgCtrlID(view.GetWnd()), UINT(VIEW_3D));
    EXPECT_EQ(view.GetWnd(), &view);
    EXPECT_EQ(view.parentWidget(), &parent);
    EXPECT_EQ(view.windowTitle(), QString("3DView"));
    EXPECT_EQ(view.geometry(), QRect(0, 0, 800, 600));
}

TEST_F(SpherendTest, FillModeButtonCyclesAndTheChoiceHoldsForEveryView)
{
    TriangleView a, b;
    // The modes live in the application object and outlast a test, so each test sets its own
    // start. Culling is off here so that the triangle's winding cannot hide it.
    the3dApp->m_nFillMode = D3DFILL_SOLID;
    the3dApp->m_nCullMode = D3DCULL_NONE;
    EXPECT_EQ(FillModeAfter(a, C3DXWnd::ID_3D_FILLMODE), D3DFILL_POINT);
    EXPECT_EQ(FillModeAfter(a, C3DXWnd::ID_3D_FILLMODE), D3DFILL_WIREFRAME);
    EXPECT_EQ(FillModeAfter(a, C3DXWnd::ID_3D_FILLMODE), D3DFILL_SOLID);

    // The drop-down's items check the current mode.
    for (UINT id : {C3DXWnd::ID_FILL_POINT, C3DXWnd::ID_FILL_WIREFRAME, C3DXWnd::ID_FILL_SOLID}) {
        // The loop asks about point and wireframe before solid; solid still being checked at the
        // end shows that asking changed nothing.
        CCmdUI ui(id);
        EXPECT_TRUE(b.OnCmdMsg(id, &ui));
        EXPECT_EQ(ui.m_nCheck, id == C3DXWnd::ID_FILL_SOLID ? 1 : 0) << id;
    }

    b.resize(100, 100);
    QImage frame = Frame(b);
    // Pixel (30, 70) lies well inside: the slanted side runs from (20, 10) to (90, 90) and passes
    // x = 30 at about y = 21.
    EXPECT_TRUE(Near(frame.pixelColor(30, 70), QColor(255, 255, 255))) << "solid inside";

    // Wireframe chosen in one view: the other draws edges only.
    a.OnCmdMsg(C3DXWnd::ID_FILL_WIREFRAME, nullptr);
    EXPECT_EQ(the3dApp->m_nFillMode, D3DFILL_WIREFRAME);
    frame = Frame(b);
    EXPECT_TRUE(Near(frame.pixelColor(30, 70), QColor(0, 0, 0))) << "wireframe inside";
    int edge = 0;
    // Five columns around x = 20 are searched, since rasterisation may put the line a pixel to
    // either side. Row 50 is halfway down the edge.
    for (int x = 18; x <= 22; ++x)
        edge += frame.pixelColor(x, 50) == QColor(255, 255, 255);
    EXPECT_GE(edge, 1) << "the left edge at x = 20";
    CCmdUI ui(C3DXWnd::ID_FILL_WIREFRAME);
    b.OnCmdMsg(ui.m_nID, &ui);
    EXPECT_EQ(ui.m_nCheck, 1);
    the3dApp->m_nFillMode = D3DFILL_SOLID;
}

TEST_F(SpherendTest, CullModeCommandsAndTheirPixels)
{
    TriangleView view;
    view.resize(100, 100);
    the3dApp->m_nFillMode = D3DFILL_SOLID;
    // D3DCULL_CCW drops counterclockwise triangles and keeps this clockwise one. The button then
    // steps from CCW to NONE to CW, and CW drops it.
    the3dApp->m_nCullMode = D3DCULL_CCW;
    view.OnCmdMsg(C3DXWnd::ID_3D_CULLMODE, nullptr);
    EXPECT_EQ(the3dApp->m_nCullMode, D3DCULL_NONE);
    view.OnCmdMsg(C3DXWnd::ID_3D_CULLMODE, nullptr);
    EXPECT_EQ(the3dApp->m_nCullMode, D3DCULL_CW);
    // The triangle turns clockwise on the screen: culled now.
    EXPECT_TRUE(Near(Frame(view).pixelColor(30, 70), QColor(0, 0, 0)));
    view.OnCmdMsg(C3DXWnd::ID_CULL_CCW, nullptr);
    EXPECT_EQ(the3dApp->m_nCullMode, D3DCULL_CCW);
    EXPECT_TRUE(Near(Frame(view).pixelColor(30, 70), QColor(255, 255, 255)));
    CCmdUI ui(C3DXWnd::ID_CULL_CCW);
    view.OnCmdMsg(ui.m_nID, &ui);
    EXPECT_EQ(ui.m_nCheck, 1);
    // False tells the caller that the command was not handled here.
    EXPECT_FALSE(view.OnCmdMsg(32700, nullptr)) << "not a 3D window's command";
}
