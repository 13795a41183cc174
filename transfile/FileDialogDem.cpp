/*
 * Adds a remembered projection number to the extended file dialog: the constructor loads it,
 * Create runs the dialog and OnFileNameOK stores it on confirmation, so cancelling leaves the
 * stored value alone.
 */
#include "transfile/FileDialogDem.h"

#include "opt/RegFile.h"

#include <QCheckBox>

CFileDialogDem::CFileDialogDem(int open, const char* defaultExt, const char* fileName, unsigned long flags,
                               const char* filter, QWidget* parent)
    : CFileDialogEx(267u, open, defaultExt, fileName, flags, filter, parent)
{
    // ProjectionKey depends on m_bOpen, which the base constructor has already set.
    m_nProjection = theRegFile ? int(theRegFile->GetLong(ProjectionKey(), 0)) : 0;
    // Opening a file opens nothing afterwards. The template's projection
    // combo and option button are never offered, so they are not made.
    if (open && m_checkAutoOpen) {
        // The pointer must be cleared as well: the base class tests it on confirmation and then
        // keeps the flag it loaded.
        delete m_checkAutoOpen;
        m_checkAutoOpen = nullptr;
    }
}

std::unique_ptr<CFileDialogDem> CFileDialogDem::Create(int open, const char* defaultExt, const char* fileName,
                                                       const char* filter, QWidget* parent)
{
    auto dialog = std::make_unique<CFileDialogDem>(open, defaultExt, fileName, 6, filter, parent);
    if (dialog->exec() != QDialog::Accepted)
        return nullptr;
    return dialog;
}

bool CFileDialogDem::OnFileNameOK()
{
    if (theRegFile)
        theRegFile->SetLong(ProjectionKey(), m_nProjection);
    return CFileDialogEx::OnFileNameOK();
}
