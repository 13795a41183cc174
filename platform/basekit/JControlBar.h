#pragma once
// CJControlBar: a docking bar of the main frame, over QDockWidget. The bar's
// side comes from its CBRS_ALIGN_... style; its object name is its id.

#include "win/String.h"
#include "win/Types.h"

#include <QDockWidget>
#include <QSize>

class QMainWindow;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;

class CJControlBar : public QDockWidget {
    Q_OBJECT
public:
    explicit CJControlBar(QWidget* parent = nullptr);
    ~CJControlBar() override;

    // Docks the bar into the frame on its style's side with its initial size.
    virtual BOOL Create(QMainWindow* frame, UINT id, const char* title, QSize size, DWORD style);
    UINT GetDlgCtrlID() const { return m_nID; }
    Qt::DockWidgetArea GetDockArea() const;

protected:
    UINT m_nID = 0;
    DWORD m_dwStyle = 0;
};
