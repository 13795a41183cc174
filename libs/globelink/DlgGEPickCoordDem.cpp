/*
 * Shows picked points as text rows and keeps their exact values beside them. AddCoord appends each
 * point to both m_coords and the list widget, so a row and its vector element share one index. The
 * ground-only check box is merely a setting that can be read and set here; it filters nothing in
 * AddCoord.
 */
#include "globelink/DlgGEPickCoordDem.h"

#include <QCheckBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

QListWidget* MakeList(QWidget* parent, UINT id)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(ControlName(id));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

} // namespace

CDlgGEPickCoordDem::CDlgGEPickCoordDem(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(QStringLiteral("拾取坐标高程"));
    auto* layout = new QVBoxLayout(this);
    m_groundOnly = new QCheckBox(QStringLiteral("只取地面上的点"), this);
    m_groundOnly->setObjectName(ControlName(IDC_GROUND_ONLY));
    layout->addWidget(m_groundOnly);
    m_list = MakeList(this, IDC_LIST);
    layout->addWidget(m_list);
    resize(320, 240);
}

void CDlgGEPickCoordDem::AddCoord(CVec3Temp<double> coord)
{
    // The vector keeps the full doubles while the row is rounded: a height of 43.27 is shown as
    // 43.3. Calculations should take GetCoords, not the row text.
    m_coords.push_back(coord);
    CString row;
    row.Format("%.6f,%.6f,%.1f", coord.x, coord.y, coord.z);
    m_list->addItem(QString::fromUtf8(row.GetString()));
    m_list->scrollToBottom();
}

BOOL CDlgGEPickCoordDem::IsGroundOnly() const { return m_groundOnly->isChecked(); }

// Any non-zero BOOL checks the box, so 2 works like TRUE.
void CDlgGEPickCoordDem::SetGroundOnly(BOOL on) { m_groundOnly->setChecked(on != FALSE); }
