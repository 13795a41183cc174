#pragma once
// CDlgLayerShow: "显示图层设置", the layers of the catalogue in display order
// with their shown flags and the single-layer switch. Run modally by the
// application's command 32743.

#include "basekit/DialogEx.h"

class CListLayers;
class QCheckBox;

class CDlgLayerShow : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 231;
    static constexpr UINT IDC_SINGLE_LAYER = 1124;
    static constexpr UINT HELP_ID = 10046;

    explicit CDlgLayerShow(QWidget* parent = nullptr);
    ~CDlgLayerShow() override;

    // Check 1124: the single-layer option, saved at once.
    void OnSingleLayer();

    CListLayers* m_list;
    QCheckBox* m_chkSingle;

protected:
    BOOL OnInitDialog() override;
};
