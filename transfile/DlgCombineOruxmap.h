#pragma once
// CDlgCombineOruxmap (dialog 320, "OruxMaps多地图合并"): the packages to
// merge, the output folder ("OmcPth") and the merge on the worker
// "CombineThread" behind a progress dialog.

#include "basekit/DialogEx.h"
#include "win/String.h"

class CTCOruxMapFiles;
class CStcHyperlink;
class QLineEdit;

class CDlgCombineOruxmap : public CDialogEx {
public:
    static constexpr UINT IDD = 320;
    // The output package's calibration file in the output folder.
    static constexpr const char* OUTPUT_NAME = "merv.otrk2.xml";

    explicit CDlgCombineOruxmap(QWidget* parent = nullptr);
    ~CDlgCombineOruxmap() override;

    int DoModal() override;
    BOOL OnCommand(UINT id) override;

    CTCOruxMapFiles* Tree() const { return m_tree; }
    const CString& OutputFolder() const { return m_strFolder; }
    // The merge into the output folder (button 合并).
    void Merge();

private:
    CTCOruxMapFiles* m_tree = nullptr;
    CStcHyperlink* m_link = nullptr;
    QLineEdit* m_editFolder = nullptr;
    CString m_strFolder; // ends with '/'
};
