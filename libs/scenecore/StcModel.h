#pragma once
// DirectX::CStcModel: a dialog's 3D control that shows a model node tree,
// framed so that the whole model is in sight; the mouse turns it.

#include "scenecore/DXWnd.h"

namespace DirectX {

class C3DNode;

class CStcModel : public C3DXStatic {
public:
    explicit CStcModel(QWidget* parent = nullptr);
    // Shows the model (not owned): the camera looks at its centre from five
    // times its radius. Null clears the picture and keeps the camera.
    void SetModel(C3DNode* model);
    C3DNode* GetModel() const { return m_pModel; }
    void Perspective() override;
    void Render() override;

private:
    C3DNode* m_pModel = nullptr;
};

} // namespace DirectX
