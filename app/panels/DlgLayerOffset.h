#pragma once
// CDlgLayerOffset: "偏移设定", the image offset records of one layer of the
// 2D map (its cache file's records): added at the map's centre, nudged by
// two spin controls while the map follows, named, ranged, copied to the
// other levels and deleted; saved into the layer's cache file. One modeless
// window of the 2D map (command 32759), open while the user drags.
//
// The cache file owns the records: before one is freed the list, the map's
// layers and this dialog let go of it.

#include "basekit/DialogEx.h"
#include "layerhub/MapServer.h"
#include "tilestore/ImageFile.h"

#include <vector>

class CListImageOffset;
class CPDView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class CDlgLayerOffset : public CDialogEx {
    Q_OBJECT
public:
    using IMAGE_OFFSET = CImageFile::IMAGE_OFFSET;
    static constexpr UINT IDD = 238;
    static constexpr UINT IDC_NAME = 1339, IDC_RANGE = 1347, IDC_OFFSET_X = 1340, IDC_OFFSET_Y = 1341;
    static constexpr UINT IDC_APPLIES = 1135, IDC_LAYER = 1208, IDC_OFFSET_TYPE = 1216;
    static constexpr UINT IDC_ADD = 1000, IDC_DELETE = 1015, IDC_FOLD = 1019, IDC_NAME_SELECTED = 1036;
    static constexpr UINT IDC_SAME = 1312, IDC_DRAG = 1020;
    static constexpr UINT ID_DELETE_SELECTED = 57632;
    static constexpr UINT ID_LAYER_OFFSET = 32977;
    static constexpr int SPIN_MIDDLE = 50;
    static constexpr const char* SPIN_X = "SpinX";
    static constexpr const char* SPIN_Y = "SpinY";

    explicit CDlgLayerOffset(CPDView* map, QWidget* parent = nullptr);
    ~CDlgLayerOffset() override;

    // The layers shown on the map into combo 1208 (the one kept in
    // "offset_layer" chosen) and the window shown.
    void Show();

    // One spin step on a record: spin 0 moves x, 1 y; up: a position above
    // the middle. Type 0 moves a pixel, type 1 a pixel of a 256-pixel tile
    // at the whole zoom in degrees; FALSE (nothing moved) for another type.
    static BOOL SpinStep(IMAGE_OFFSET& offset, int spin, BOOL up, int type, double zoom);

    // The layer's cache file, the current record.
    CImageFile* GetImageFile() const { return m_pFile; }
    IMAGE_OFFSET* GetCurrent() const { return m_pCurrent; }
    BOOL IsChanged() const { return m_bChanged; }
    BOOL IsFolded() const;

    // The edits into the current record / the record into the edits.
    void TakeValues();
    void ShowValues();
    void EnableControls();
    // Pending changes into the layer's cache file.
    void SaveChanges();
    // Every record of the layer's cache file, group after group, later
    // groups above earlier ones.
    void FillList();

    void OnFold();
    void OnOffsetEdited();
    void OnNameEdited();
    void OnRangeEdited();
    void OnAppliesClicked();
    void OnAdd();
    void OnDelete();
    void OnDeleteSelected();
    void OnListDblClk();
    void OnLayerChanged();
    void OnNameSelected();
    void OnAddSame();
    void OnOffsetTypeChanged();
    void OnSpin(int spin, int position);
    void OnDrag();

    CListImageOffset* m_list;
    QLineEdit* m_edtName;
    QLineEdit* m_edtRange;
    QLineEdit* m_edtOffset[2];
    QCheckBox* m_chkApplies;
    QComboBox* m_cmbLayer;
    QComboBox* m_cmbType;
    QSpinBox* m_spin[2];

protected:
    void closeEvent(QCloseEvent* event) override;
    void OnCancel() override;

private:
    QPushButton* AddButton(UINT id, const char* text);
    // The map's centre (longitude, latitude, zoom) and offset type.
    CVec3Temp<double> MapCentre() const;
    int OffsetType() const;
    void Relayout();
    // Lets go of a record and frees it.
    void DeleteRecord(IMAGE_OFFSET* offset);
    void StoreFoldState();

    CPDView* m_pMap;
    std::vector<MAPSERVER_PTR> m_layers; // combo 1208's item data
    CImageFile* m_pFile = nullptr;
    IMAGE_OFFSET* m_pCurrent = nullptr;
    BOOL m_bChanged = FALSE;
    int m_nUnfoldedHeight = 0;
    bool m_bFilling = false;
};
