#pragma once
// CJTabCtrlBar (theLeftBar): a docking bar whose pages are tabs, found by
// their captions.

#include "basekit/ImageList.h"
#include "basekit/JControlBar.h"
#include "win/String.h"

class QTabWidget;

class CJTabCtrlBar : public CJControlBar {
    Q_OBJECT
public:
    explicit CJTabCtrlBar(QWidget* parent = nullptr);
    ~CJTabCtrlBar() override;

    // The bar takes the window as a page (and owns it from then on).
    BOOL AddView(const char* caption, QWidget* view, const char* tooltip = nullptr);
    QWidget* GetView(const char* caption) const;
    BOOL SetActiveView(const char* caption);
    // The active page's caption, or null when there is no page.
    const char* GetActiveViewLabel() const;
    int GetViewCount() const;
    // Removes and deletes every page.
    void RemoveAllView();
    // Tab icons by page order; shown, not owned.
    void SetTabImageList(CImageList* images);
    QTabWidget* GetTabWidget() const { return m_tabs; }

private:
    int IndexOf(const char* caption) const;
    void ApplyIcons();

    QTabWidget* m_tabs;
    CImageList* m_pImageList = nullptr;
    mutable CString m_strActive; // holds the text GetActiveViewLabel hands out
};

// Created and deleted by the main frame.
extern CJTabCtrlBar* theLeftBar;
