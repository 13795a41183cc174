/*
 * Fills a form with the attributes of the 2D map's selected item or, with none selected, with the
 * map's centre, zoom and the tile at the middle of each layer; edits go back to the item. Refresh
 * chooses between the two displays and puts the work off while the panel is hidden. An edit takes
 * one path: EditedItem confirms the item, an undo scope records it, the field changes under the
 * map's item lock, and AfterEdit repaints and refreshes. StyleOf serves both directions, so
 * display and editing agree on which style fields a kind has.
 */
#include "app/shell/AttrPanel.h"

#include "app/panels/DlgSidepaneDrawItems.h"
#include "app/shell/ItemUndoStack.h"
#include "app/shell/MapGeometry.h"
#include "app/shell/PDView.h"

#include "basekit/DialogEx.h"
#include "geodex/Math.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "paintkit/StcColor.h"
#include "planview/DIArrow.h"
#include "planview/DIEllipse.h"
#include "planview/DIFlow.h"
#include "planview/DIPolygon.h"
#include "planview/DialogControls.h"
#include "tilestore/LCMapItems.h"
#include "win/CriticalSection.h"
#include "win/WindowMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <vector>

// The constructor does not set this; the destructor clears it.
CAttrPanel* theAttrBar = nullptr;

namespace {

QString Q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

CPDView* Map()
{
    return dynamic_cast<CPDView*>(the2dMap);
}

// Falls back to unit 1 when there are no options or when LengthText refuses the unit set there, so
// a bad setting still gives a readable length.
QString LengthString(double km)
{
    CString text;
    if (!MapGeometry::LengthText(km, theOption ? theOption->m_nLengthUnit : 1, text))
        MapGeometry::LengthText(km, 1, text);
    return Q(text.GetString());
}

// Works as LengthString does, with the area unit, which is set apart from the length unit.
QString AreaString(double km2)
{
    CString text;
    if (!MapGeometry::AreaText(km2, theOption ? theOption->m_nAreaUnit : 1, text))
        MapGeometry::AreaText(km2, 1, text);
    return Q(text.GetString());
}

// What the panel shows of an item, read under the item lock.
struct ITEM_VIEW {
    int type = 0;
    CString name;
    int vertices = 0;
    std::vector<CVec2Temp<double>> points; // lines and polygons only
    // A polygon fills points too, so this flag is what tells it from an open line.
    bool polygon = false;
    // Kept apart from the values, because 0 is a valid width index and a valid fill state and
    // could not also mean that the field is absent.
    bool hasLine = false, hasWidth = false, hasFill = false, hasFillColor = false;
    Gdiplus::Color line, fillColor;
    int width = 0, fill = 0;
};

} // namespace

// Returns pointers into the item itself, with null for a field the kind does not have. They are
// for use under m_lockItems while the item lives, both to read and to write; do not keep them.
CAttrPanel::ITEM_STYLE CAttrPanel::StyleOf(CDI_Base* item)
{
    ITEM_STYLE style;
    // Must stay ahead of the CDILines test: a polygon is also a line item, and that branch would
    // report it as having no fill.
    if (auto* polygon = dynamic_cast<CDIPolygon*>(item)) {
        style = {&polygon->m_clrLine, &polygon->m_nLineWidth, &polygon->m_bFill, &polygon->m_clrFill};
    } else if (auto* lines = dynamic_cast<CDILines*>(item)) {
        style = {&lines->m_clrLine, &lines->m_nLineWidth, nullptr, nullptr};
    } else if (auto* ellipse = dynamic_cast<CDIEllipse*>(item)) {
        // Also the rectangle.
        style = {&ellipse->m_clrLine, &ellipse->m_nLineWidth, &ellipse->m_bFill, &ellipse->m_clrFill};
    } else if (auto* arrow = dynamic_cast<CDIArrow*>(item)) {
        style = {&arrow->m_clrColor, &arrow->m_nWidth, nullptr, nullptr};
    } else if (auto* flow = dynamic_cast<CDIFlow*>(item)) {
        style = {&flow->m_clrLine, &flow->m_nLineWidth, nullptr, nullptr};
    }
    return style;
}

CAttrPanel::CAttrPanel(QWidget* parent) : QWidget(parent)
{
    SetDlgCtrlID(this, IDC_PANEL);
    m_form = new QFormLayout(this);
    auto label = [this](UINT id) {
        auto* out = new QLabel(this);
        out->setObjectName(ControlName(id));
        out->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return out;
    };
    m_kind = label(IDC_KIND);
    m_name = planview_dlg::MakeEdit(this, IDC_NAME);
    // The pickers tell their parent, the panel, of a new colour.
    m_lineColor = new CStcColor(this, IDC_LINE_COLOR);
    m_lineColor->setMinimumSize(40, 20);
    m_width = planview_dlg::MakeCombo(this, IDC_LINE_WIDTH);
    // The list index is itself the stored width: ShowItem and OnWidthChosen pass it across without
    // conversion, so reordering the entries would change what items mean.
    planview_dlg::FillWidthCombo(m_width);
    m_fill = planview_dlg::MakeCheck(this, IDC_FILL, "填充");
    m_fillColor = new CStcColor(this, IDC_FILL_COLOR);
    m_fillColor->setMinimumSize(40, 20);
    m_vertices = label(IDC_VERTICES);
    m_length = label(IDC_LENGTH);
    m_area = label(IDC_AREA);
    m_perimeter = label(IDC_PERIMETER);
    m_centre = label(IDC_CENTRE);
    m_zoom = label(IDC_ZOOM);
    m_layers = new QTreeWidget(this);
    m_layers->setObjectName(ControlName(IDC_LAYERS));
    m_layers->setRootIsDecorated(false);
    m_layers->setHeaderLabels({Q("图层"), Q("级"), Q("X"), Q("Y")});
    // Left on, this would widen the last column, Y; the spare width is meant for the layer names.
    m_layers->header()->setStretchLastSection(false);
    m_layers->header()->setSectionResizeMode(COL_LAYER, QHeaderView::Stretch);
    for (int column : {COL_LEVEL, COL_X, COL_Y})
        m_layers->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    m_form->addRow(Q("类型"), m_kind);
    m_form->addRow(Q("名称"), m_name);
    m_form->addRow(Q("线色"), m_lineColor);
    m_form->addRow(Q("线宽"), m_width);
    m_form->addRow(m_fill);
    m_form->addRow(Q("填充色"), m_fillColor);
    m_form->addRow(Q("顶点数"), m_vertices);
    m_form->addRow(Q("长度"), m_length);
    m_form->addRow(Q("面积"), m_area);
    m_form->addRow(Q("周长"), m_perimeter);
    m_form->addRow(Q("中心"), m_centre);
    m_form->addRow(Q("缩放级别"), m_zoom);
    m_form->addRow(m_layers);

    // These signals come from the user and not from setText, setCurrentIndex or setChecked.
    // ShowItem can therefore fill the fields without starting an edit.
    connect(m_name, &QLineEdit::editingFinished, this, &CAttrPanel::OnNameEdited);
    connect(m_width, &QComboBox::activated, this, &CAttrPanel::OnWidthChosen);
    connect(m_fill, &QCheckBox::clicked, this, &CAttrPanel::OnFillClicked);
    // Gives a blank but valid form before the first Refresh.
    ShowCentre(nullptr);
}

CAttrPanel::~CAttrPanel()
{
    // Another panel may have taken the pointer over by now; that one must stay.
    if (theAttrBar == this)
        theAttrBar = nullptr;
}

// Hides the row's label together with its field, which hiding the widget alone would not do.
void CAttrPanel::SetRowVisible(QWidget* field, bool visible)
{
    m_form->setRowVisible(field, visible);
}

void CAttrPanel::Refresh()
{
    // Nothing is read while hidden, however often the map changes; one flag remembers that
    // showEvent has to catch up.
    if (!isVisible()) {
        m_bStale = true;
        return;
    }
    m_bStale = false;
    CPDView* map = Map();
    if (CDI_Base* item = map ? map->m_pSelected.get() : nullptr)
        ShowItem(map, item);
    else
        ShowCentre(map);
}

// Qt already counts the widget as visible when this event arrives, so Refresh does the work now
// and does not postpone it again.
void CAttrPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_bStale)
        Refresh();
}

// Copies what it needs under the lock, then measures and fills the widgets after releasing it, so
// that the worker is not held up by the form.
void CAttrPanel::ShowItem(CPDView* map, CDI_Base* item)
{
    // Compared before m_pItem is overwritten. A new item resets the name and colours even where a
    // refresh of the same item would spare them.
    const bool same = item == m_pItem;
    m_pItem = item;
    ITEM_VIEW v;
    {
        // The update worker re-projects the vertices meanwhile.
        CSingleLock lock(&map->m_lockItems, TRUE);
        v.type = item->Type();
        v.name = item->m_strName;
        v.vertices = CLCMapItems::PointCount(item);
        if (auto* lines = dynamic_cast<CDILines*>(item)) {
            v.points = lines->m_vCoords;
            v.polygon = dynamic_cast<CDIPolygon*>(item) != nullptr;
        }
        const ITEM_STYLE style = StyleOf(item);
        if ((v.hasLine = style.line != nullptr))
            v.line = *style.line;
        if ((v.hasWidth = style.width != nullptr))
            v.width = *style.width;
        if ((v.hasFill = style.fill != nullptr))
            v.fill = *style.fill;
        if ((v.hasFillColor = style.fillColor != nullptr))
            v.fillColor = *style.fillColor;
    }
    m_kind->setText(Q(CLCMapItems::KindName(v.type)));
    // A name being typed stays as it is.
    if (!same || !m_name->hasFocus())
        m_name->setText(Q(v.name.GetString()));
    // A picker keeps a colour just chosen until its notice comes; it shows
    // the item's colour again once that changes.
    if (v.hasLine && (!same || v.line.GetValue() != m_shownLine.GetValue())) {
        m_lineColor->SetColor(v.line);
        m_shownLine = v.line;
    }
    if (v.hasWidth)
        m_width->setCurrentIndex(v.width);
    if (v.hasFill)
        m_fill->setChecked(v.fill != 0);
    if (v.hasFillColor && (!same || v.fillColor.GetValue() != m_shownFill.GetValue())) {
        m_fillColor->SetColor(v.fillColor);
        m_shownFill = v.fillColor;
    }
    m_vertices->setText(QString::number(v.vertices));
    // Polygons are excluded since they show area and perimeter instead of length.
    const bool lines = !v.points.empty() && !v.polygon;
    if (lines)
        m_length->setText(v.points.size() >= 2 ? LengthString(CMath::CalculateLongness(v.points)) : QString());
    if (v.polygon) {
        // An area needs three points and a perimeter two. A polygon with two vertices thus shows
        // its perimeter and a blank area; the rows stay in place.
        m_area->setText(v.points.size() >= 3 ? AreaString(CMath::CalculateAcreagePolygon(v.points)) : QString());
        m_perimeter->setText(v.points.size() >= 2 ? LengthString(CMath::CalculatePerimeter(v.points)) : QString());
    }

    // Each row is set on every call, because the form may last have shown the centre or an item of
    // another kind.
    for (QWidget* field : {static_cast<QWidget*>(m_kind), static_cast<QWidget*>(m_name),
                           static_cast<QWidget*>(m_vertices)})
        SetRowVisible(field, true);
    SetRowVisible(m_lineColor, v.hasLine);
    SetRowVisible(m_width, v.hasWidth);
    SetRowVisible(m_fill, v.hasFill);
    SetRowVisible(m_fillColor, v.hasFillColor);
    SetRowVisible(m_length, lines);
    SetRowVisible(m_area, v.polygon);
    SetRowVisible(m_perimeter, v.polygon);
    SetRowVisible(m_centre, false);
    SetRowVisible(m_zoom, false);
    SetRowVisible(m_layers, false);
}

void CAttrPanel::ShowCentre(CPDView* map)
{
    // Cleared before the rows are hidden: a name field that loses its focus by this may still
    // signal an edit, and EditedItem then finds no item to match.
    m_pItem = nullptr;
    for (QWidget* field : {static_cast<QWidget*>(m_kind), static_cast<QWidget*>(m_name),
                           static_cast<QWidget*>(m_lineColor), static_cast<QWidget*>(m_width),
                           static_cast<QWidget*>(m_fill), static_cast<QWidget*>(m_fillColor),
                           static_cast<QWidget*>(m_vertices), static_cast<QWidget*>(m_length),
                           static_cast<QWidget*>(m_area), static_cast<QWidget*>(m_perimeter)})
        SetRowVisible(field, false);
    SetRowVisible(m_centre, true);
    SetRowVisible(m_zoom, true);
    SetRowVisible(m_layers, true);
    m_layers->clear();
    if (!map) {
        m_centre->clear();
        m_zoom->clear();
        return;
    }
    const CVec3Temp<double> centre = map->GetViewCenter();
    double lon = centre.x, lat = centre.y;
    MapGeometry::WrapCoord(lon, lat);
    m_centre->setText(QString::asprintf("%.6f, %.6f", lon, lat));
    m_zoom->setText(QString::asprintf("%.1f", centre.z));
    // The tile of each shown layer at the middle of the window, top layer first.
    struct LAYER_TILE {
        MAPSERVER_PTR server;
        // Separates a layer without a tile at that point from a real tile with level, X and Y of
        // 0; the former gets blank columns.
        bool known;
        int level;
        long x, y;
    };
    std::vector<LAYER_TILE> tiles;
    {
        // In pixels of the client area, with halves dropped: 801 by 600 gives 400, 300.
        const CPoint middle(map->m_szClient.cx / 2, map->m_szClient.cy / 2);
        CSingleLock lock(&map->m_lockLayers, TRUE);
        for (auto it = map->m_layers.rbegin(); it != map->m_layers.rend(); ++it) {
            // The row's name comes from the server, so a layer without one cannot be listed.
            if (!(*it)->m_pServer)
                continue;
            const CMapItem* cell = map->GetCellAt(*it, middle);
            // The numbers are copied while the lock is held, so no cell pointer is used after its
            // release, when the tree is filled.
            tiles.push_back({(*it)->m_pServer, cell != nullptr, cell ? cell->m_nLevel : 0, cell ? cell->m_nX : 0,
                             cell ? cell->m_nY : 0});
        }
    }
    for (const LAYER_TILE& tile : tiles) {
        auto* row = new QTreeWidgetItem(m_layers);
        row->setText(COL_LAYER, Q(tile.server->GetFullName().GetString()));
        if (tile.known) {
            row->setText(COL_LEVEL, QString::number(tile.level));
            row->setText(COL_X, QString::number(tile.x));
            row->setText(COL_Y, QString::number(tile.y));
        }
    }
}

// Gives the item an edit may change, and the map through the reference, or null after refreshing
// the panel. Suppose the panel shows A and a click selects B: the name field loses focus and
// signals with B selected, and A's text must not land on B. The typed text is then dropped.
CDI_Base* CAttrPanel::EditedItem(CPDView*& map)
{
    map = Map();
    CDI_Base* selected = map ? map->m_pSelected.get() : nullptr;
    if (!selected || selected != m_pItem) {
        // The selection moved on before its notice came: nothing to edit.
        Refresh();
        return nullptr;
    }
    return selected;
}

// Callers release m_lockItems first, as Refresh takes it again in ShowItem. The map must not be
// null. The panel is refreshed only if the item is still the selected one.
void CAttrPanel::AfterEdit(CPDView* map, CDI_Base* item)
{
    map->update();
    if (CDlgSidepaneDrawItems* page = map->ItemPanel())
        page->m_lstItems->RedrawItems();
    if (item == map->m_pSelected)
        Refresh();
}

void CAttrPanel::OnNameEdited()
{
    CPDView* map = nullptr;
    CDI_Base* item = EditedItem(map);
    if (!item)
        return;
    const CString name = m_name->text().toUtf8().constData();
    CItemUndoStack::Scope edit(map->ItemUndo());
    // Must precede the change, while the item still has its old values for the undo.
    edit.Touch(item);
    {
        CSingleLock lock(&map->m_lockItems, TRUE);
        // Leaving the field signals too, even if nothing was typed. An equal name therefore ends
        // here, without marking the item modified.
        if (item->m_strName == name)
            return;
        item->m_strName = name;
        item->m_bModified = 1;
    }
    AfterEdit(map, item);
}

void CAttrPanel::OnWidthChosen()
{
    CPDView* map = nullptr;
    CDI_Base* item = EditedItem(map);
    // An index of -1 means that nothing is chosen and must not be stored as a width.
    if (!item || m_width->currentIndex() < 0)
        return;
    CItemUndoStack::Scope edit(map->ItemUndo());
    edit.Touch(item);
    {
        CSingleLock lock(&map->m_lockItems, TRUE);
        const ITEM_STYLE style = StyleOf(item);
        if (!style.width || *style.width == m_width->currentIndex())
            return;
        *style.width = m_width->currentIndex();
        item->m_bModified = 1;
    }
    AfterEdit(map, item);
}

void CAttrPanel::OnFillClicked()
{
    CPDView* map = nullptr;
    CDI_Base* item = EditedItem(map);
    if (!item)
        return;
    CItemUndoStack::Scope edit(map->ItemUndo());
    edit.Touch(item);
    {
        CSingleLock lock(&map->m_lockItems, TRUE);
        const ITEM_STYLE style = StyleOf(item);
        // The row is hidden for kinds without a fill, but the pointer decides, not the form.
        if (!style.fill)
            return;
        *style.fill = m_fill->isChecked() ? 1 : 0;
        item->m_bModified = 1;
    }
    AfterEdit(map, item);
}

// Takes the new colour from the picker named by id. The shown colour is updated along with the
// item's, so the Refresh in AfterEdit sees no difference and leaves the picker as it is.
void CAttrPanel::OnColorPicked(UINT id)
{
    CPDView* map = nullptr;
    CDI_Base* item = EditedItem(map);
    if (!item)
        return;
    CItemUndoStack::Scope edit(map->ItemUndo());
    edit.Touch(item);
    {
        CSingleLock lock(&map->m_lockItems, TRUE);
        const ITEM_STYLE style = StyleOf(item);
        // Null for an id of neither picker or for a kind without that colour; the item then stays
        // unchanged.
        Gdiplus::Color* target = id == IDC_LINE_COLOR ? style.line : id == IDC_FILL_COLOR ? style.fillColor : nullptr;
        if (!target)
            return;
        *target = (id == IDC_LINE_COLOR ? m_lineColor : m_fillColor)->m_color;
        (id == IDC_LINE_COLOR ? m_shownLine : m_shownFill) = *target;
        item->m_bModified = 1;
    }
    AfterEdit(map, item);
}

// The pickers' notice arrives as a window message whose wParam is the control id of the picker. It
// is consumed here; other events go on to QWidget, which the widget needs for painting, input and
// showEvent.
bool CAttrPanel::event(QEvent* event)
{
    if (const CWindowMessageEvent* message = AsWindowMessage(event)) {
        if (message->m_message == WM_PICKER_CHANGED) {
            OnColorPicked(UINT(message->m_wParam));
            return true;
        }
    }
    return QWidget::event(event);
}
