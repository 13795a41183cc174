/*
 * Loads the shared interface font, image lists and cursors once, in the constructor, and hands out
 * pointers to the cursors it holds. Window icons are set through free functions that need no
 * manager. The global pointer starts null, and the binding lock tests it to choose between this
 * object's critical section and a lock of its own.
 */
#include "assetlib/ResMgr.h"

#include "basekit/Resource.h"

#include <QWidget>

CResMgr* theRes = nullptr;

namespace {

constexpr int kImageSize = 16;
constexpr COLORREF kMaskWhite = RGB(255, 255, 255);

HINSTANCE AssetlibModule()
{
    return AfxRegisterResourceModule("assetlib");
}

} // namespace

CResMgr::CResMgr()
{
    AssetlibModule();

    // Height -11 is a character height of 11 pixels; character set 134 (GB2312)
    // has no counterpart: the face resolves to a Chinese font by substitution.
    m_fontUI = QFont(QStringLiteral("Microsoft Sans Serif"));
    // A pixel size, unlike a point size, does not vary with the screen's dots per inch.
    m_fontUI.setPixelSize(11);
    m_fontUI.setWeight(QFont::Normal);

    m_imgList101.Create(IDB_RES_101, kImageSize, 1, kMaskWhite);
    m_imgList231.Create(IDB_RES_231, kImageSize, 0, kMaskWhite);
    m_imgList102.Create(IDB_RES_102, kImageSize, 0, kMaskWhite);
    m_imgList330.Create(IDB_RES_330, kImageSize, 0, kMaskWhite);

    m_hCursor113 = AfxLoadCursor(IDC_RES_113, 0, 0);
    m_hCursor111 = AfxLoadCursor(IDC_RES_111, 10, 8);
    m_hCursor112 = AfxLoadCursor(IDC_RES_112, 0, 0);
    m_hCursorHand = QCursor(Qt::PointingHandCursor);
    m_hCursor114 = AfxLoadCursor(IDC_RES_114, 0, 0);
    m_hCursor110 = AfxLoadCursor(IDC_RES_110, 1, 0);
    m_hCursor115 = AfxLoadCursor(IDC_RES_115, 16, 15);
}

CResMgr::~CResMgr()
{
    m_imgList330.DeleteImageList();
    m_imgList231.DeleteImageList();
    m_imgList101.DeleteImageList();
    m_imgList102.DeleteImageList();
}

void CResMgr::SetLogoIcon(QWidget* wnd)
{
    SetWindowIcon(wnd, m_hLogoIcon);
}

// A weather symbol under the pointer wins over the mode. The result points into this object, so it
// must not be used after the object is gone, and it is null for modes without a case here: 8 gives
// m_hCursor113, 5 gives null.
const HCURSOR* CResMgr::GetModeCursor(int mode, bool overWeatherSymbol) const
{
    if (overWeatherSymbol)
        return &m_hCursorHand;
    switch (mode) {
    case 1:
        return &m_hCursor111;
    case 2:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        return &m_hCursor113;
    case 3:
        return &m_hCursor114;
    case 4:
        return &m_hCursor112;
    case 14:
    case 15:
        return &m_hCursor110;
    case 17:
        return &m_hCursorHand;
    default:
        return nullptr;
    }
}

void SetWindowIcon(QWidget* wnd, const HICON& icon)
{
    // Qt keeps one window icon for both the big (ICON_BIG) and the small
    // (ICON_SMALL) size.
    if (wnd)
        wnd->setWindowIcon(icon);
}

void SetWindowIcon(QWidget* wnd, unsigned int id)
{
    // Only the low 16 bits count as the resource number: 0x10071 loads 0x0071.
    SetWindowIcon(wnd, AfxLoadIcon(id & 0xFFFFu));
}
