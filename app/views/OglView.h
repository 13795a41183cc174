#pragma once
// COglView: the sky view (view type 6): a sky box, the stars, the axes and
// the solar system with its planets on their orbits, the frame rate in the
// top left corner. The scene objects live from the window's creation to its
// destruction.

#include "planview/ChildView.h"
#include "starfield/Axis.h"
#include "starfield/SkyBox.h"
#include "starfield/SolarSystem.h"
#include "starfield/Star.h"
#include "starfield/VRWnd.h"

class COglView : public OpenGL::CVRWnd, public CChildView {
public:
    COglView();
    ~COglView() override;
    void RenderScene() override;

    VIEW_TYPE GetViewType() override { return VIEW_OGL; }
    const char* GetViewName() override { return "OglView"; }
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override { return this; }
    void GetViewLayers(std::vector<int>& out) override;

    int OnCreate() override;
    void OnDestroy() override;

    OpenGL::CAxis* m_pAxis = nullptr;
    OpenGL::CSkyBox* m_pSkyBox = nullptr;
    OpenGL::CStar* m_pStar = nullptr;
    OpenGL::CSolarSystem* m_pSolarSystem = nullptr;

protected:
    // The scene objects are made here, so that a view can draw others.
    virtual OpenGL::CSkyBox* NewSkyBox() { return new OpenGL::CSkyBox; }
    virtual OpenGL::CStar* NewStar() { return new OpenGL::CStar; }
    virtual OpenGL::CAxis* NewAxis() { return new OpenGL::CAxis; }
    virtual OpenGL::CSolarSystem* NewSolarSystem() { return new OpenGL::CSolarSystem; }

private:
    bool m_bDestroyed = false;
};
