/*
 * Fills a combo box with the coordinate system names and gives two of its rows a right-click
 * action. A press goes from mousePressEvent to OnRButtonDown, which opens the zone dialog or asks
 * for a projection file, and then on to QComboBox. A chosen projection is kept in theRegFile and
 * shown as the row's text.
 */
#include "geodex/CmbProj.h"

#include "assetlib/OSR.h"
#include "basekit/FileUtil.h"
#include "geodex/Coordinate.h"
#include "geodex/DlgProjZone.h"
#include "opt/RegFile.h"

#include <QFileDialog>
#include <QMouseEvent>

namespace {

constexpr const char* PRJ_FILTER = "坐标投影文件(*.prj)";

// The question is the one of the custom system's first use, so its answerer
// (SetPrjFileAsker) serves here too.
bool AskPrjFile(QWidget* parent, CString& path)
{
    // Setting an asker hands back the previous one, so it is read by swapping in an empty one and
    // is put back at once.
    PrjFileAsker asker = SetPrjFileAsker({});
    SetPrjFileAsker(asker);
    if (asker)
        return asker(path);
    QFileDialog dialog(parent, QString(), QString(), QString::fromUtf8(PRJ_FILTER));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("prj");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = CString(dialog.selectedFiles().first().toUtf8().toStdString());
    return true;
}

} // namespace

CCmbProj::CCmbProj(QWidget* parent) : QComboBox(parent)
{
    PreSubclassWindow();
}

CCmbProj::~CCmbProj() = default;

void CCmbProj::PreSubclassWindow()
{
    CCoordinate::GetCoordinate(this);
}

void CCmbProj::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        OnRButtonDown(UINT(event->modifiers()), event->position().toPoint());
    QComboBox::mousePressEvent(event);
}

void CCmbProj::OnRButtonDown(UINT, const QPoint&)
{
    // Acts on the selected row, not on the one under the pointer. The custom row comes right after
    // the last built-in system, so its index equals the count.
    const int row = currentIndex();
    if (row == ROW_UTM) {
        CDlgProjZone dlg(row, m_nSlot, this);
        dlg.DoModal();
    } else if (row >= 0 && row == CCoordinate::GetCoordinateCount()) {
        CString path;
        CString proj;
        // A cancelled question, a failed conversion or an empty result leaves both the stored
        // projection and the row's text as they were.
        if (AskPrjFile(this, path) && OSR::EsriToProj4(path, proj) && !proj.IsEmpty()) {
            // The same name the custom system's first use stores: the file
            // name without its folder.
            const CString title = GetFileName(path);
            if (theRegFile) {
                theRegFile->SetString("PRJD", proj);
                theRegFile->SetString("PRJN", title);
            }
            setItemText(row, QString::fromUtf8(title.GetString()));
            setCurrentIndex(row);
        }
    }
}
