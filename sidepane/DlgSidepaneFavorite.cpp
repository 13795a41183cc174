/*
 * Holds two trees in the same area and shows one at a time. The favourites tree exists from
 * construction, the city tree from the first Select3D call with a non-zero value, and both last
 * until OnDestroy.
 */
#include "sidepane/DlgSidepaneFavorite.h"

#include "sidepane/TC3dCity.h"
#include "sidepane/TCFavorite.h"

#include <QResizeEvent>

CDlgSidepaneFavorite::CDlgSidepaneFavorite(QWidget* parent, const char* folder) : QWidget(parent)
{
    setObjectName(QStringLiteral("DlgSidepaneFavorite"));
    setProperty("helpId", HELP_ID);
    m_pFavorite = new CTCFavorite(this, folder);
    m_pFavorite->OnCreate();
    m_pFavorite->setGeometry(rect());
    m_pFavorite->show();
}

CDlgSidepaneFavorite::~CDlgSidepaneFavorite()
{
    OnDestroy();
}

// Each tree's own closing call must come before its delete. Nulling the pointers makes a second
// call, such as the destructor's after an explicit one, do nothing.
void CDlgSidepaneFavorite::OnDestroy()
{
    if (m_pFavorite) {
        m_pFavorite->DestroyWindow();
        delete m_pFavorite;
        m_pFavorite = nullptr;
    }
    if (m_pCity) {
        m_pCity->OnDestroy();
        delete m_pCity;
        m_pCity = nullptr;
    }
}

void CDlgSidepaneFavorite::Select3D(int show)
{
    if (show) {
        if (m_pFavorite)
            m_pFavorite->hide();
        if (!m_pCity) {
            m_pCity = new CTC3dCity(this);
            m_pCity->OnCreate();
            // Earlier resize events could not reach this tree, so it takes the page's present
            // size.
            m_pCity->setGeometry(rect());
        }
        m_pCity->show();
    } else {
        if (m_pCity)
            m_pCity->hide();
        if (m_pFavorite)
            m_pFavorite->show();
    }
}

void CDlgSidepaneFavorite::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the trees; the hidden one is resized too, so it fits when shown again.
    for (QWidget* tree : {static_cast<QWidget*>(m_pFavorite), static_cast<QWidget*>(m_pCity)})
        if (tree)
            tree->resize(event->size());
}
