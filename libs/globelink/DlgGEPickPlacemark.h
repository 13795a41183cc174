#pragma once
// CDlgGEPickPlacemark (template 329): the placemarks clicked in the plug-in,
// one row each with its name and its point.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"

#include <vector>

class QListWidget;

class CDlgGEPickPlacemark : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 329;
    static constexpr UINT IDC_LIST = 1001;

    explicit CDlgGEPickPlacemark(QWidget* parent = nullptr);

    // Adds the placemark's row: "name  longitude,latitude".
    void AddText(CVec2Temp<double> point, const char* name);
    int GetCount() const;
    CString GetText(int row) const;

private:
    QListWidget* m_list;
};
