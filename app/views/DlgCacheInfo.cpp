/*
 * Shows how one layer's cached tiles spread over the zoom levels. OnInitDialog sorts the tile keys
 * into one list per level, fills the level list with the counts and picks a first level. From then
 * on a change of row or a click on the globe check box goes through OnLevelChange, which hands
 * that level's keys to the coverage picture. The layer must be set before the dialog runs, since
 * its keys are read only at the start.
 */
#include "app/views/DlgCacheInfo.h"

#include "app/views/TileCoverageGlobe.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppHelp.h"
#include "spherend/TileScheme.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QResizeEvent>

namespace {
// Dialog units of the dialog's font ("宋体" 9 pt) in pixels.
constexpr double DLU_X = 1.5, DLU_Y = 1.625;
// Products are cut to whole pixels, not rounded: Dlu(472, 0, 56, 244) gives x 708, width 84 and
// height 396 (from 396.5).
QRect Dlu(int x, int y, int w, int h)
{
    return QRect(int(x * DLU_X), int(y * DLU_Y), int(w * DLU_X), int(h * DLU_Y));
}
} // namespace

CDlgCacheInfo::CDlgCacheInfo(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(QString::fromUtf8("图层离线缓存信息"));
    setFont(QFont(QStringLiteral("宋体"), 9));
    resize(Dlu(0, 0, 528, 244).size());
    m_pInfo = new QLabel(QStringLiteral("info"), this);
    m_pInfo->setObjectName(ControlName(IDC_INFO));
    m_pInfo->setGeometry(Dlu(0, 0, 258, 8));
    m_pCoverage = new CTileCoverageGlobe(this);
    m_pCoverage->setObjectName(ControlName(IDC_COVERAGE));
    m_pCoverage->setGeometry(Dlu(0, 9, 470, 235));
    m_p3D = new QCheckBox(QString::fromUtf8("三维地球"), this);
    m_p3D->setObjectName(ControlName(IDC_3D));
    m_p3D->setGeometry(Dlu(422, 0, 48, 10));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(ControlName(IDC_LEVELS));
    m_pList->setGeometry(Dlu(472, 0, 56, 244));
    m_pCoverage->PreSubclassWindow();
    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { OnLevelChange(); });
    connect(m_p3D, &QCheckBox::clicked, this, [this](bool on) {
        m_pCoverage->m_b3D = on ? 1 : 0;
        OnLevelChange();
    });
}

CDlgCacheInfo::~CDlgCacheInfo() = default;

BOOL CDlgCacheInfo::OnInitDialog()
{
    SetWindowIcon(this, 123u);
    SetContextHelpId(this, 10048);
    CImageFile* file = theImageMgr && m_pServer ? theImageMgr->GetImageFile(m_pServer.get()) : nullptr;
    m_strInfo.Format("%s: %d", m_pServer ? m_pServer->GetFullName().GetString() : "",
                     file ? file->GetImageCount() : 0);
    m_pInfo->setText(QString::fromUtf8(m_strInfo.GetString()));
    m_p3D->setChecked(m_pCoverage->m_b3D != 0);
    // Set ahead of the first OnLevelChange, so the picture has the layer's scheme when it gets the
    // keys.
    if (m_pServer)
        m_pCoverage->m_nScheme = m_pServer->coord;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::vector<unsigned __int64> keys;
        if (file)
            file->GetAllUrlids(keys);
        for (auto& level : m_levels)
            level.clear();
        for (unsigned __int64 key : keys)
            m_levels[size_t(DirectX::KeyLevel(key))].push_back(key);
        QApplication::restoreOverrideCursor();
    }
    // Choosing the row would fire currentRowChanged; with signals blocked, the one call of
    // OnLevelChange below does the painting.
    m_pList->blockSignals(true);
    m_pList->clear();
    for (int i = 0; i < LEVELS; ++i)
        m_pList->addItem(QString::asprintf("%2d : %d", i, int(m_levels[size_t(i)].size())));
    m_pList->setCurrentRow(FIRST_LEVEL);
    m_pList->blockSignals(false);
    OnLevelChange();
    m_nListWidth = m_pList->width();
    m_nCheckWidth = m_p3D->width();
    m_nCheckHeight = m_p3D->height();
    OnSize(width(), height());
    return TRUE;
}

void CDlgCacheInfo::OnLevelChange()
{
    const int row = m_pList->currentRow();
    // currentRow is -1 when nothing is chosen; the picture then gets this empty list.
    static const std::vector<unsigned __int64> none;
    m_pCoverage->ShowLevel(row >= 0 && row < LEVELS ? m_levels[size_t(row)] : none);
}

void CDlgCacheInfo::resizeEvent(QResizeEvent* event)
{
    CDialogEx::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void CDlgCacheInfo::OnSize(int cx, int cy)
{
    // A resize event can come before OnInitDialog has recorded the widths; until then the
    // constructor's layout stands.
    if (m_nListWidth <= 0)
        return;
    // The list and the check box keep their widths at the right and the picture takes the rest: at
    // 792 wide, with widths 84 and 72, the list starts at 708, the check box at 636, and the
    // picture is 708 wide.
    m_pList->setGeometry(cx - m_nListWidth, 0, m_nListWidth, cy);
    m_p3D->setGeometry(cx - m_nCheckWidth - m_nListWidth, 0, m_nCheckWidth, m_nCheckHeight);
    m_pCoverage->setGeometry(m_pCoverage->x(), m_pCoverage->y(), cx - m_nListWidth, cy - m_nCheckHeight);
    m_pCoverage->update();
}

int ShowCacheInfo(QWidget* parent, MAPSERVER_PTR server)
{
    CDlgCacheInfo dialog(parent);
    dialog.m_pServer = std::move(server);
    return dialog.DoModal();
}
