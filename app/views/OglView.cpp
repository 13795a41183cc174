/*
 * Draws a sky scene whose objects live between OnCreate and OnDestroy. RenderScene scales the sky
 * box and the axes with the eye's distance from the origin, so zooming out does not leave them
 * behind.
 */
#include "app/views/OglView.h"

#include <cmath>

COglView::COglView() = default;

COglView::~COglView()
{
    // The window goes with the view: its destruction runs first.
    if (!m_bDestroyed)
        OnDestroy();
}

int COglView::CreateWnd(unsigned long style, QWidget* parent, unsigned int)
{
    // The control id is the view type, whatever id was given.
    return Create(nullptr, "OglView", style, RECT{0, 0, 0, 0}, parent, VIEW_OGL);
}

void COglView::GetViewLayers(std::vector<int>& out) { out.push_back(VIEW_OGL); }

int COglView::OnCreate()
{
    // When the base fails, nothing is made and the scene pointers stay null, which RenderScene
    // tests for.
    if (CVRWnd::OnCreate() == -1)
        return -1;
    m_bDestroyed = false;
    m_pSkyBox = NewSkyBox();
    m_pSkyBox->Create();
    m_pStar = NewStar();
    m_pStar->Create();
    m_pAxis = NewAxis();
    m_pSolarSystem = NewSolarSystem();
    m_pSolarSystem->Create();
    return 0;
}

void COglView::OnDestroy()
{
    // Set first, so that the destructor does not tear the scene down a second time.
    m_bDestroyed = true;
    delete m_pSkyBox;
    m_pSkyBox = nullptr;
    delete m_pSolarSystem;
    m_pSolarSystem = nullptr;
    delete m_pStar;
    m_pStar = nullptr;
    delete m_pAxis;
    m_pAxis = nullptr;
    CVRWnd::OnDestroy();
}

void COglView::RenderScene()
{
    const double d = std::sqrt(m_vEye.x * m_vEye.x + m_vEye.y * m_vEye.y + m_vEye.z * m_vEye.z);
    if (m_pSkyBox)
        m_pSkyBox->Render(float(3 * d));
    if (m_pStar)
        m_pStar->Render(6378.137f);
    if (m_pSolarSystem) {
        m_pSolarSystem->CalcPlanetOrbit();
        m_pSolarSystem->Render();
    }
    // With the eye at distance 10000 the axes get 1250 and the sky box 30000.
    if (m_pAxis)
        m_pAxis->Render(float(d * 0.125));
    TextOutA(0, 0, "fps: %.1f", GetFrameRate());
}
