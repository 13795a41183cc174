/*
 * Runs a save dialog with a combo for the item type to write. The type comes from QSettings in the
 * constructor, the combo follows the selected filter, and OK stores the choice again.
 */
#include "transfile/FileDialogKmzExport.h"

#include "basekit/FileFilter.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>

CFileDialogKmzExport::CFileDialogKmzExport(const char* defaultExt, const char* fileName, const char* filter,
                                           QWidget* parent)
    : CFileDialogEx(217u, FALSE, defaultExt, fileName, 6, GetSortFilter(fileName, filter), parent)
{
    QSettings settings;
    m_nExportType = settings.value("option/kmzexport", 0).toInt();
    m_combo = new QComboBox(this);
    m_combo->setObjectName("1209");
    m_combo->addItem(QString::fromUtf8("地标(点)"));
    m_combo->addItem(QString::fromUtf8("线条"));
    // A stored index outside the list leaves the combo on its first item; m_nExportType takes the
    // combo's index on OK.
    if (m_nExportType >= 0 && m_nExportType < m_combo->count())
        m_combo->setCurrentIndex(m_nExportType);
    AddRow(new QLabel(QString::fromUtf8("导出类型"), this), m_combo);
    connect(this, &QFileDialog::filterSelected, this, [this] { ApplyType(); });
    ApplyType();
}

// The confirmed dialog stays alive so that the caller can read its path and m_nExportType. With a
// parent given, release it before that parent is destroyed, since Qt deletes children with their
// parent.
std::unique_ptr<CFileDialogKmzExport> CFileDialogKmzExport::Create(const char* defaultExt, const char* fileName,
                                                                   const char* filter, QWidget* parent)
{
    auto dialog = std::make_unique<CFileDialogKmzExport>(defaultExt, fileName, filter, parent);
    if (dialog->exec() != QDialog::Accepted)
        return nullptr;
    return dialog;
}

void CFileDialogKmzExport::ApplyType()
{
    m_combo->setEnabled(GetCurrentExt() == "kml");
}

bool CFileDialogKmzExport::OnFileNameOK()
{
    m_nExportType = m_combo->currentIndex();
    QSettings settings;
    settings.setValue("option/kmzexport", m_nExportType);
    return CFileDialogEx::OnFileNameOK();
}
