#pragma once
// CDlgShpField: dialog 318 "shp字段列表": the attribute table's columns with
// a preview of its first rows; the user picks the column that names the
// imported items.

#include "win/String.h"

#include <QDialog>

#include <vector>

class QTreeWidget;

class CDlgShpField : public QDialog {
public:
    static constexpr int IDD = 318;
    static constexpr int ID_LIST = 1402;
    static constexpr int ID_NO_FIELD = 3;

    // columns: the table's column names; preview: values in row order, one
    // row after the other (columns.size() values a row).
    CDlgShpField(const std::vector<CString>& columns, const std::vector<CString>& preview, QWidget* parent = nullptr);

    // After OK: the chosen column, or -1 for 不选 (default names).
    int m_nField = -1;

private:
    void OnOK();
    void OnNoField();

    QTreeWidget* m_list = nullptr;
};
