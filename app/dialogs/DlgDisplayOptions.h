#pragma once
// CDlgDisplayOptions: display options of theOption (template 324): the
// distance method, the logo, the layer names in the title, the snapshot's
// format, extent and cursor, the contour output's view choice, and the
// recording's format and frame rate. Read from theOption when it opens and
// written back on OK; the caller saves the options and redraws.

#include "basekit/DialogEx.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CDlgDisplayOptions : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 324;
    static constexpr UINT IDC_DISTANCE = 1451;
    static constexpr UINT IDC_LOGO = 1139;
    static constexpr UINT IDC_LAYER_TITLE = 1284;
    static constexpr UINT IDC_SNAP_FORMAT = 1409;
    static constexpr UINT IDC_SNAP_WINDOW = 1449;
    static constexpr UINT IDC_SNAP_CURSOR = 1502;
    static constexpr UINT IDC_VIEW_CHOICE = 1452;
    static constexpr UINT IDC_VIDEO_FORMAT = 1410;
    static constexpr UINT IDC_FRAME_RATE = 1501;

    explicit CDlgDisplayOptions(QWidget* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    QComboBox* m_distance;
    QCheckBox* m_logo;
    QCheckBox* m_layerTitle;
    QComboBox* m_snapFormat;
    QCheckBox* m_snapWindow;
    QCheckBox* m_snapCursor;
    QComboBox* m_viewChoice;
    QComboBox* m_videoFormat;
    QLineEdit* m_frameRate;
};
