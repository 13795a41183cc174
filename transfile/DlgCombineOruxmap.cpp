#include "transfile/DlgCombineOruxmap.h"

#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "basekit/StcHyperlink.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "transfile/FileDialogEx.h"
#include "transfile/TCOruxMapFiles.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr UINT IDC_TREE = 1439, IDC_ADD = 1000, IDC_COMBINE = 1001, IDC_FOLDER_LINK = 1249, IDC_FOLDER = 1344;
}

CDlgCombineOruxmap::CDlgCombineOruxmap(QWidget* parent) : CDialogEx(IDD, parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle("OruxMaps多地图合并");
    const CString cache = theOption ? theOption->m_strCachePath : CString();
    m_strFolder = theRegFile ? theRegFile->GetString("OmcPth", cache + "exp/") : cache + "exp/";
    if (!m_strFolder.IsEmpty() && m_strFolder.Right(1) != "/")
        m_strFolder += "/";
    CreatePath(m_strFolder);

    auto* layout = new QVBoxLayout(this);
    m_tree = new CTCOruxMapFiles(this);
    m_tree->setObjectName(QString::number(IDC_TREE));
    layout->addWidget(m_tree, 1);
    auto* folderRow = new QHBoxLayout;
    m_link = new CStcHyperlink("输出目录...", this);
    m_link->setObjectName(QString::number(IDC_FOLDER_LINK));
    m_link->SetDlgCtrlID(IDC_FOLDER_LINK);
    folderRow->addWidget(m_link);
    m_editFolder = new QLineEdit(QString::fromStdString(m_strFolder.str()), this);
    m_editFolder->setObjectName(QString::number(IDC_FOLDER));
    folderRow->addWidget(m_editFolder, 1);
    layout->addLayout(folderRow);
    auto* buttons = new QHBoxLayout;
    auto button = [&](UINT id, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        buttons->addWidget(b);
    };
    button(IDC_ADD, "添加...");
    button(IDC_COMBINE, "合并");
    button(IDOK, "关闭");
    layout->addLayout(buttons);
}

CDlgCombineOruxmap::~CDlgCombineOruxmap() = default;

int CDlgCombineOruxmap::DoModal()
{
    return CDialogEx::DoModal();
}

void CDlgCombineOruxmap::Merge()
{
    CDlgProgress progress("OruxMaps离线地图合并...", this);
    const CString output = m_strFolder + OUTPUT_NAME;
    CTCOruxMapFiles* tree = m_tree;
    // The tree and its records are left alone by this thread while the
    // progress dialog runs modally.
    if (!progress.m_thread.StartThread("CombineThread", [&progress, tree, output]() -> UINT {
            progress.m_thread.ReportReady();
            tree->Combine(&progress, output);
            progress.m_thread.OnThreadExit();
            progress.PostCommand(IDOK);
            return 0;
        }))
        return;
    progress.DoModal();
    progress.m_thread.CloseThread(INFINITE);
}

BOOL CDlgCombineOruxmap::OnCommand(UINT id)
{
    switch (id) {
    case IDC_ADD: {
        CFileDialogEx dialog(0U, TRUE, "otrk2.xml", "", 4, "OruxMaps 轨迹文件(*.otrk2.xml)|*.otrk2.xml||", this);
        if (dialog.exec() == QDialog::Accepted)
            m_tree->AddFile(dialog.GetPathName());
        return TRUE;
    }
    case IDC_COMBINE:
        Merge();
        return TRUE;
    case IDC_FOLDER_LINK: {
        CString folder = m_strFolder;
        if (BrowseFolder(folder, "合并地图保存路径", this)) {
            m_strFolder = folder;
            if (theRegFile)
                theRegFile->SetString("OmcPth", m_strFolder);
            m_editFolder->setText(QString::fromStdString(m_strFolder.str()));
        }
        return TRUE;
    }
    default:
        return CDialogEx::OnCommand(id);
    }
}
