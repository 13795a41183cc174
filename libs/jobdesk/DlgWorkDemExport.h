#pragma once
// The work window of the elevation export (kind 5). It asks for the grid file
// of an export: a GeoTIFF (".tif") for COption::CONTOUR_OUTPUT::m_nMethod 0,
// a Surfer grid (".grd") for 1.

#include "jobdesk/DlgWork.h"
#include "jobdesk/StcWorkDemExport.h"

#include <functional>

class CDlgWorkDemExport : public CDlgWork {
public:
    explicit CDlgWorkDemExport(QWidget* parent = nullptr);
    ~CDlgWorkDemExport() override;

    CStcWorkDemExport* GetStcWork() override { return &m_work; }
    DW_TYPE Type() const override { return DW_DEM_EXPORT; }

    // The method of the options (0 without options).
    static int GetMethod();
    // Asks for the output of the method (a save dialog, overwrite prompt);
    // empty when cancelled. The last path is kept ("recent"/"demexp" of the
    // application profile).
    static CString AskOutput(int method);
    // Tests answer the save dialog here; an empty one restores the dialog.
    using FileAsker = std::function<CString(int method, const CString& start)>;
    static FileAsker SetFileAsker(FileAsker asker);

    // Asks for the output and writes the last extraction into it (sampling
    // on first when it was stopped); the window is shown. FALSE when
    // cancelled or when there is no extraction.
    BOOL LoadRecent();

private:
    CStcWorkDemExport m_work;
};
