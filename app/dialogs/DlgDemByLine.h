#pragma once
// CDlgDemByLine: the options of sampling heights along polyline items
// (template 288): the order of the samples, the spacing in kilometres, how
// many markers a line gets (0: all) and whether the samples also go to a
// text file. Remembered in theRegFile.

#include "basekit/DialogEx.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CDlgDemByLine : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 288;
    static constexpr UINT IDC_SORT = 1308;
    static constexpr UINT IDC_SPACE = 1307;
    static constexpr UINT IDC_COUNT = 1309;
    static constexpr UINT IDC_FILE = 1337;
    static constexpr const char* KEY_SORT = "dembyline_sort";
    static constexpr const char* KEY_SPACE = "dembyline_space";
    static constexpr const char* KEY_COUNT = "dembyline_count";
    static constexpr const char* TOO_SMALL = "采样间距太小!";
    // The sort modes: line order, lowest first, highest first, and the
    // highest, the lowest and the middle one.
    enum { SORT_LINE = 0, SORT_ASCENDING = 1, SORT_DESCENDING = 2, SORT_HIGH_LOW_MIDDLE = 3 };

    explicit CDlgDemByLine(QWidget* parent = nullptr);

    int m_nSort = SORT_ASCENDING;
    float m_fSpace = 0.09f;
    int m_nCount = 1;
    int m_bFile = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    QComboBox* m_sort;
    QLineEdit* m_space;
    QLineEdit* m_count;
    QCheckBox* m_file;
};
