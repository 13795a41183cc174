#pragma once
// CAttrPanel (theAttrBar): the attribute panel inside the frame's right-hand
// bar. It follows the 2D map: for the selected drawing item its kind, name,
// style, vertex count and its length, or area and perimeter, measured as the
// map's own measuring tools do; with nothing selected the view centre and,
// for each shown layer, the tile under it. Name, colours, line width and fill
// are edited here as in the item's property dialog: the item changes in
// place under the map's item lock, is marked for the item database, and the
// map and the item list of "图元库" show it at once.

#include "gdiplus/GdiplusTypes.h"
#include "win/String.h"
#include "win/Types.h"

#include <QWidget>

class CDI_Base;
class CPDView;
class CStcColor;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QTreeWidget;

class CAttrPanel : public QWidget {
    Q_OBJECT
public:
    // The panel's control in the bar.
    static constexpr UINT IDC_PANEL = 0xE900;
    // Controls (object names through ControlName); the editable ones carry
    // the ids of the item dialogs' fields.
    static constexpr UINT IDC_KIND = 1600;
    static constexpr UINT IDC_NAME = 1339;
    static constexpr UINT IDC_LINE_COLOR = 1521;
    static constexpr UINT IDC_LINE_WIDTH = 1210;
    static constexpr UINT IDC_FILL = 1118;
    static constexpr UINT IDC_FILL_COLOR = 1514;
    static constexpr UINT IDC_VERTICES = 1601;
    static constexpr UINT IDC_LENGTH = 1602;
    static constexpr UINT IDC_AREA = 1603;
    static constexpr UINT IDC_PERIMETER = 1604;
    static constexpr UINT IDC_CENTRE = 1605;
    static constexpr UINT IDC_ZOOM = 1606;
    static constexpr UINT IDC_LAYERS = 1607;
    // The columns of the layer list.
    enum { COL_LAYER, COL_LEVEL, COL_X, COL_Y };

    explicit CAttrPanel(QWidget* parent = nullptr);
    ~CAttrPanel() override;

    // Shows the 2D map's selection again, or its centre when nothing is
    // selected; a hidden panel does it when it shows.
    void Refresh();
    // The item shown, null when the centre is.
    CDI_Base* GetItem() const { return m_pItem; }

    // The style fields a kind has; null for those it has not.
    struct ITEM_STYLE {
        Gdiplus::Color* line = nullptr;
        int* width = nullptr; // an index of the width lists: 0 "无", then 1 to 10
        int* fill = nullptr;
        Gdiplus::Color* fillColor = nullptr;
    };
    static ITEM_STYLE StyleOf(CDI_Base* item);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowItem(CPDView* map, CDI_Base* item);
    void ShowCentre(CPDView* map);
    void SetRowVisible(QWidget* field, bool visible);
    // The shown item when it is still the map's selection, else null (and
    // the panel shows what is selected now).
    CDI_Base* EditedItem(CPDView*& map);
    // What the property dialog does after a change: the item marked for the
    // database, the map and the item list redrawn.
    void AfterEdit(CPDView* map, CDI_Base* item);
    void OnNameEdited();
    void OnWidthChosen();
    void OnFillClicked();
    void OnColorPicked(UINT id);

    QFormLayout* m_form;
    QLabel* m_kind;
    QLineEdit* m_name;
    CStcColor* m_lineColor;
    QComboBox* m_width;
    QCheckBox* m_fill;
    CStcColor* m_fillColor;
    QLabel* m_vertices;
    QLabel* m_length;
    QLabel* m_area;
    QLabel* m_perimeter;
    QLabel* m_centre;
    QLabel* m_zoom;
    QTreeWidget* m_layers;
    CDI_Base* m_pItem = nullptr;
    Gdiplus::Color m_shownLine, m_shownFill; // the item's colours the pickers were last given
    bool m_bStale = true;
};

extern CAttrPanel* theAttrBar;
