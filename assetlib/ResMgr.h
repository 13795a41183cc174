#pragma once
// The user-interface resources every deliverable shares, and the lock that
// serialises the run-time binding of the outside libraries (the binders take
// theRes' CCriticalSection; it is re-entrant).

#include "basekit/Handles.h"
#include "basekit/ImageList.h"
#include "win/CriticalSection.h"

#include <QFont>

class QWidget;

// Image lists and cursors by resource id.
constexpr UINT IDB_RES_102 = 102;
constexpr UINT IDB_RES_101 = 101;
constexpr UINT IDB_RES_231 = 231;
constexpr UINT IDB_RES_330 = 330;
constexpr UINT IDC_RES_110 = 110;
constexpr UINT IDC_RES_111 = 111;
constexpr UINT IDC_RES_112 = 112;
constexpr UINT IDC_RES_113 = 113;
constexpr UINT IDC_RES_114 = 114;
constexpr UINT IDC_RES_115 = 115;
// The first drawing-item kind of m_imgList101: image index = DI_TYPE - this.
constexpr int DI_TYPE_IMAGE_BASE = 40017;

class CResMgr : public CCriticalSection {
public:
    CResMgr();
    virtual ~CResMgr();

    // Sets the window's big and small icon to m_hLogoIcon.
    void SetLogoIcon(QWidget* wnd);

    // The cursor of a mouse-tool mode of the 2D map window, or null where the
    // window keeps its default cursor; over a pickable weather symbol every
    // mode shows the hand.
    const HCURSOR* GetModeCursor(int mode, bool overWeatherSymbol = false) const;

    HICON m_hLogoIcon;             // null until the application sets it
    QFont m_fontUI;                // "Microsoft Sans Serif", 11 pixels, normal weight
    CImageList m_imgList102;       // 7 images
    CImageList m_imgList101;       // 16 drawing-item kind icons
    CImageList m_imgList231;       // 5 side-bar tree images
    CImageList m_imgList330;       // 4 images
    HCURSOR m_hCursor111;          // hot spot (10, 8)
    HCURSOR m_hCursor113;          // (0, 0)
    HCURSOR m_hCursor112;          // (0, 0)
    HCURSOR m_hCursorHand;         // the system's hand
    HCURSOR m_hCursor114;          // (0, 0)
    HCURSOR m_hCursor110;          // (1, 0)
    HCURSOR m_hCursor115;          // (16, 15)
};

extern CResMgr* theRes;

// The window's big and small icon; the caller keeps the icon.
void SetWindowIcon(QWidget* wnd, const HICON& icon);
// The icon resource of that id (low 16 bits) along the resource chain; a null
// icon when no module holds it.
void SetWindowIcon(QWidget* wnd, unsigned int id);
