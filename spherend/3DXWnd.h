#pragma once
// DirectX::C3DXWnd: a Direct3D window that is one of the program's map
// views. The globe and tile views derive from it and give the view type,
// name, layers and drawing; it creates the window and handles the fill-mode
// and cull-mode commands that all 3D views share (the modes are the3dApp's).

#include "planview/ChildView.h"
#include "scenecore/DXWnd.h"

namespace DirectX {

class C3DXWnd : public CDXWnd, public CChildView {
public:
    static constexpr UINT ID_3D_FILLMODE = 32924;   // button: the next fill mode
    static constexpr UINT ID_FILL_POINT = 32925;    // "点"
    static constexpr UINT ID_FILL_WIREFRAME = 32926; // "线"
    static constexpr UINT ID_FILL_SOLID = 32927;    // "面"
    static constexpr UINT ID_3D_CULLMODE = 32955;   // button: the next cull mode
    static constexpr UINT ID_CULL_NONE = 32956;     // "双面"
    static constexpr UINT ID_CULL_CW = 32957;       // "反面"
    static constexpr UINT ID_CULL_CCW = 32958;      // "正面"

    C3DXWnd();
    ~C3DXWnd() override;

    // The window: named after the view, 800 x 600 at (0, 0) in parent, its
    // control id the view type (id is not used). Non-zero on success.
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override;

    // The message map: the fill and cull commands, then CDXWnd's.
    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
    void OnFillMode(UINT id);
    void OnUpdateFillMode(CCmdUI* ui);
    void On3dFillMode();
    void OnCullMode(UINT id);
    void OnUpdateCullMode(CCmdUI* ui);
    void On3dCullMode();
};

} // namespace DirectX
