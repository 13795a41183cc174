#include "app/shell/AppViewMgr.h"

#include "app/shell/CmdTarget.h"

#include "basekit/Trace.h"

#include <QLayout>
#include <QStackedLayout>
#include <QWidget>

namespace {
constexpr DWORD kViewStyle = 0x40000000 | 0x00800000; // WS_CHILD | WS_BORDER
}

CAppViewMgr::~CAppViewMgr() = default;

const char* CAppViewMgr::GetViewCaption(VIEW_TYPE type)
{
    switch (type) {
    case VIEW_3D: return "三维地球";
    case VIEW_3DTILE: return "仿真地球";
    case VIEW_GEAPP: return "谷歌地球";
    case VIEW_GEPLUGIN: return "地球插件";
    case VIEW_VE: return "虚拟地球";
    default: return nullptr;
    }
}

void CAppViewMgr::SwitchView(VIEW_TYPE type)
{
    if (theActiveView && theActiveView->GetViewType() == type)
        return;
    CChildView* previous = theActiveView;
    CChildView* view = GetChildView(type);
    if (!view) {
        view = m_newView ? m_newView(type) : nullptr;
        if (!view)
            return;
        // A view whose window cannot be made (no GL context, no outside
        // program) is dropped: it is never listed nor activated.
        if (!view->CreateWnd(kViewStyle, m_pHost, AFX_IDW_PANE_OTHER) || !view->GetWnd()) {
            AfxTraceTime("the childview %s not created", view->GetViewName());
            delete view;
            return;
        }
        AfxTraceTime("the childview %s created", view->GetViewName());
        m_views.push_back(view);
        if (m_pHost && m_pHost->layout())
            m_pHost->layout()->addWidget(view->GetWnd());
    }
    theActiveView = view;
    if (previous) {
        SetDlgCtrlID(previous->GetWnd(), AFX_IDW_PANE_OTHER);
        previous->GetWnd()->hide();
    }
    QWidget* wnd = view->GetWnd();
    SetDlgCtrlID(wnd, AFX_IDW_PANE_FIRST);
    view->UpdateView(previous);
    if (auto* stack = m_pHost ? qobject_cast<QStackedLayout*>(m_pHost->layout()) : nullptr)
        stack->setCurrentWidget(wnd);
    wnd->show();
    wnd->setFocus();
    if (m_onSwitched)
        m_onSwitched(GetViewCaption(type));
}

void CAppViewMgr::DeleteViews()
{
    theActiveView = nullptr;
    // Newest first: a later view's workers use what the 2D map, made first,
    // owns (the elevation and coordinate tables), until that view has gone.
    for (auto view = m_views.rbegin(); view != m_views.rend(); ++view)
        delete *view;
    m_views.clear();
}
