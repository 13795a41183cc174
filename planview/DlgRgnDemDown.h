#pragma once
// CDlgRgnDemDown: the region of an elevation download, with an optional grid
// of equal cells and the choice to continue the last download.

#include "planview/DlgRgnDemExp.h"
#include "win/Rect.h"

class CDlgRgnDemDown : public CDlgRgnDemExp {
    Q_OBJECT
public:
    static constexpr UINT IDD = 250;
    static constexpr UINT IDC_GRID = 2001;
    static constexpr UINT IDC_COLS = 2002;
    static constexpr UINT IDC_ROWS = 2003;
    static constexpr UINT IDC_EXPORT_FILE = 2004;
    static constexpr UINT IDC_CONTINUE = 2005;

    CDlgRgnDemDown(CChildView* view, QWidget* parent);

    void OnGrid();
    BOOL OnCommand(UINT id) override;

    int m_bExportFile = 0;
    int m_bGrid;
    int m_bContinue;
    CPoint m_ptGrid;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool TakeFields(bool report) override;

private:
    QCheckBox* m_exportFile;
    QCheckBox* m_grid;
    QCheckBox* m_continue;
    class QLineEdit* m_cols;
    class QLineEdit* m_rows;
};
