#pragma once
// CAppViewMgr: the program's view manager (theViewMgr). It creates each kind
// of map view on first use, keeps it until the application's exit and shows
// exactly one of them, theActiveView, in the frame's view area.

#include "planview/ChildView.h"

#include <functional>

class QWidget;

class CAppViewMgr : public CViewMgr {
public:
    // Makes the view object of a kind (no window yet), or null for a kind
    // that is not part of the program.
    using VIEW_FACTORY = std::function<CChildView*(VIEW_TYPE)>;

    CAppViewMgr() = default;
    ~CAppViewMgr() override;

    void SwitchView(VIEW_TYPE type) override;

    // The frame's view area that the view windows are children of.
    void SetHost(QWidget* host) { m_pHost = host; }
    QWidget* GetHost() const { return m_pHost; }

    // Deletes every view through the interface, in creation order; the
    // active view pointer goes back to null.
    void DeleteViews();

    // The title caption of a kind, or null.
    static const char* GetViewCaption(VIEW_TYPE type);

    VIEW_FACTORY m_newView;
    // Called with the caption after every switch (the application's title).
    std::function<void(const char*)> m_onSwitched;

private:
    QWidget* m_pHost = nullptr;
};
