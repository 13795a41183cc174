#pragma once
// CDlgBusStyle: "公交线路显示设置", the bus-line page's display options edited
// in place: the 2D map redraws with every change, OK keeps them and Cancel
// puts back the options the dialog started with.

#include "basekit/DialogEx.h"
#include "planview/OptionBusline.h"

class CStcColor;
class CStcFont;
class QCheckBox;
class QComboBox;

class CDlgBusStyle : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT TEMPLATE_ID = 204;
    static constexpr UINT IDC_FONT = 1515;
    static constexpr UINT IDC_NAMES = 1131;
    static constexpr UINT IDC_LINE_COLOR = 1521;
    static constexpr UINT IDC_LINE_WIDTH = 1210;
    static constexpr UINT IDC_STATION_COLOR = 1529;
    static constexpr UINT IDC_STATION_SIZE = 1214;
    static constexpr int MAX_WIDTH = 10;

    CDlgBusStyle(COptionBusline* option, QWidget* parent = nullptr);
    ~CDlgBusStyle() override;

    // A picker's notice: its value into the options, then the map redraws.
    void OnPickerChanged(UINT id);
    // The check and the two lists into the options, then the map redraws.
    void OnFieldChanged();

    CStcColor* m_stcStation = nullptr;
    CStcColor* m_stcLine = nullptr;
    CStcFont* m_stcFont = nullptr;
    COptionBusline* m_pOption;
    QCheckBox* m_chkNames = nullptr;
    QComboBox* m_cmbWidth = nullptr;
    QComboBox* m_cmbSize = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    bool event(QEvent* e) override;

private:
    static void RedrawMap();
    COptionBusline m_original;
};
