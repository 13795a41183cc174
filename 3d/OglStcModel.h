#pragma once
// COglStcModel: an OpenGL control that draws a model with the corner marks
// of its bound; the mouse turns it.

#include "3d/OglBoxCorner.h"
#include "3d/OglWindow.h"

class COglNode;

class COglStcModel : public COglStatic {
public:
    explicit COglStcModel(QWidget* parent = nullptr);
    // Shows the model (not owned) and frames it: the camera looks at its
    // centre from five times its radius. Null clears the picture and keeps
    // the camera.
    void SetModel(COglNode* model);
    COglNode* GetModel() const { return m_pModel; }

protected:
    void Render() override;

    COglBoxCorner m_boxCorner;
    COglNode* m_pModel = nullptr;
};
