/*
 * Keeps windows as tab pages and finds them by caption through one linear search, which GetView
 * and SetActiveView share. Icons go by tab position, so the whole row is assigned again whenever a
 * page is added or the image list changes.
 */
#include "basekit/JTabCtrlBar.h"

#include <QIcon>
#include <QTabWidget>

CJTabCtrlBar* theLeftBar = nullptr;

CJTabCtrlBar::CJTabCtrlBar(QWidget* parent) : CJControlBar(parent), m_tabs(new QTabWidget(this))
{
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setTabPosition(QTabWidget::South);
    setWidget(m_tabs);
}

CJTabCtrlBar::~CJTabCtrlBar() = default;

// The match is exact, case included; of two pages with the same caption the leftmost is found.
int CJTabCtrlBar::IndexOf(const char* caption) const
{
    const QString text = QString::fromUtf8(caption ? caption : "");
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabText(i) == text)
            return i;
    return -1;
}

BOOL CJTabCtrlBar::AddView(const char* caption, QWidget* view, const char* tooltip)
{
    if (!view)
        return FALSE;
    const int i = m_tabs->addTab(view, QString::fromUtf8(caption ? caption : ""));
    if (tooltip)
        m_tabs->setTabToolTip(i, QString::fromUtf8(tooltip));
    ApplyIcons();
    return TRUE;
}

QWidget* CJTabCtrlBar::GetView(const char* caption) const
{
    const int i = IndexOf(caption);
    return i < 0 ? nullptr : m_tabs->widget(i);
}

BOOL CJTabCtrlBar::SetActiveView(const char* caption)
{
    const int i = IndexOf(caption);
    if (i < 0)
        return FALSE;
    m_tabs->setCurrentIndex(i);
    return TRUE;
}

const char* CJTabCtrlBar::GetActiveViewLabel() const
{
    const int i = m_tabs->currentIndex();
    if (i < 0)
        return nullptr;
    // The pointer handed out points into this member, so it holds only until the next call
    // overwrites the text.
    m_strActive = CString(m_tabs->tabText(i).toUtf8().toStdString());
    return m_strActive.GetString();
}

int CJTabCtrlBar::GetViewCount() const
{
    return m_tabs->count();
}

void CJTabCtrlBar::RemoveAllView()
{
    // Hidden meanwhile: each removal would otherwise show the next page, and a
    // page shown for the first time builds itself (a web page among them)
    // while the program is closing.
    const bool wasHidden = m_tabs->isHidden();
    m_tabs->hide();
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        // removeTab only takes the page out of the widget, so it is deleted separately. The later
        // pages move down, which is why index 0 is used each time.
        m_tabs->removeTab(0);
        delete page;
    }
    m_tabs->setHidden(wasHidden);
}

void CJTabCtrlBar::SetTabImageList(CImageList* images)
{
    m_pImageList = images;
    ApplyIcons();
}

void CJTabCtrlBar::ApplyIcons()
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        // With 3 images and 5 pages, pages 3 and 4 get an empty icon, which also clears one left
        // by an earlier list.
        if (m_pImageList && i < m_pImageList->GetImageCount())
            m_tabs->setTabIcon(i, QIcon(m_pImageList->GetPixmap(i)));
        else
            m_tabs->setTabIcon(i, QIcon());
    }
}
