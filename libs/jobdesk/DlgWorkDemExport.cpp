/*
 * Runs the elevation export from its window: it picks the grid format from the options, asks for
 * an output path and hands both to the job. LoadRecent is the entry point and calls GetMethod,
 * AskOutput and the job's SetOutput in that order before the job's own LoadRecent. The file
 * question can be answered by a replaceable function instead of the dialog.
 */
#include "jobdesk/DlgWorkDemExport.h"

#include "basekit/AppProfile.h"
#include "opt/Option.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

CDlgWorkDemExport::FileAsker& Asker()
{
    static CDlgWorkDemExport::FileAsker asker;
    return asker;
}

} // namespace

CDlgWorkDemExport::CDlgWorkDemExport(QWidget* parent) : CDlgWork(parent)
{
    setWindowTitle(QString::fromUtf8("高程导出"));
}

// The job ends before the window's fields go.
CDlgWorkDemExport::~CDlgWorkDemExport()
{
    m_work.Close();
}

// Any stored number other than METHOD_SURFER falls back to GeoTIFF.
int CDlgWorkDemExport::GetMethod()
{
    return theOption && theOption->m_ContourOutput.m_nMethod == CStcWorkDemExport::METHOD_SURFER
               ? CStcWorkDemExport::METHOD_SURFER
               : CStcWorkDemExport::METHOD_GEOTIFF;
}

// The former asker is handed back so that the caller can put it in place again afterwards.
CDlgWorkDemExport::FileAsker CDlgWorkDemExport::SetFileAsker(FileAsker asker)
{
    FileAsker previous = std::move(Asker());
    Asker() = std::move(asker);
    return previous;
}

CString CDlgWorkDemExport::AskOutput(int method)
{
    const bool surfer = method == CStcWorkDemExport::METHOD_SURFER;
    const char* ext = surfer ? "grd" : "tif";
    const auto profile = OpenAppProfile();
    QString start = profile->value("recent/demexp").toString();
    if (start.isEmpty())
        start = QStringLiteral("dem.") + ext;
    const QFileInfo info(start);
    // The last path may have come from the other format, so its extension is replaced:
    // "/a/b.v2.tif" is offered as "/a/b.v2.grd" for Surfer.
    start = info.path() + "/" + info.completeBaseName() + "." + ext;
    CString path;
    if (Asker()) {
        path = Asker()(method, CString(start.toUtf8().constData()));
    } else {
        const QString filter = surfer ? QString::fromUtf8("Surfer 网格(*.grd)") : QString::fromUtf8("GeoTIFF 文件(*.tif)");
        QString chosen = QFileDialog::getSaveFileName(nullptr, QString(), start, filter);
        if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
            chosen += QStringLiteral(".") + ext;
        path = chosen.toUtf8().constData();
    }
    // A cancelled question leaves the remembered path as it was.
    if (!path.IsEmpty())
        profile->setValue("recent/demexp", QString::fromUtf8(path.GetString()));
    return path;
}

BOOL CDlgWorkDemExport::LoadRecent()
{
    // The output of a running job must not change, so the window is only brought to the front.
    if (m_work.IsRunning()) {
        Show();
        return TRUE;
    }
    const int method = GetMethod();
    const CString path = AskOutput(method);
    if (path.IsEmpty())
        return FALSE;
    m_work.SetOutput(path, method);
    Show();
    const BOOL ok = m_work.LoadRecent();
    UpdateData(FALSE);
    return ok;
}
