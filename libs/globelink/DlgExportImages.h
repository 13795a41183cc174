#pragma once
// The picture of a finished snapshot mosaic made again: the cell list
// "<name>.lst" of the temporary folder names the cells and the picture; the
// user may choose another picture (any format the joiner writes), and the
// cells are joined into it under a progress dialog.

#include "basekit/DialogEx.h"
#include "globelink/GPWorkFiles.h"
#include "win/String.h"

class QLabel;
class QLineEdit;

class CDlgExportImages : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDC_PATH = 1001;
    static constexpr UINT IDC_BROWSE = 1002;
    static constexpr const char* NO_TASK = "没有已完成的拼图任务.";

    explicit CDlgExportImages(const char* name, QWidget* parent = nullptr);

    // The folder of the list and the cells; the options' temporary folder
    // unless set.
    void SetFolder(const char* folder) { m_strFolder = folder; }
    // Without a readable list the user is told so and IDCANCEL comes back.
    int DoModal() override;

    GP_CELL_LIST m_list;
    CString m_strPath; // the picture made, after IDOK

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void OnBrowse();
    // Joins the cells into path under a progress dialog; the reason of a
    // failure in *error (empty for a cancel).
    BOOL Join(const CString& path, CString* error);

    CString m_strName;
    CString m_strFolder;
    QLabel* m_cells;
    QLineEdit* m_path;
};
