/*
 * Edits offset records that live in the image file of the layer chosen in the combo. m_pCurrent is
 * the record found for the map's centre; edits go from the controls through TakeValues into it,
 * then to the map by Relayout and to the list by a repaint. Handlers that alter records set
 * m_bChanged, and SaveChanges writes the file when the layer changes, the window closes or the
 * dialog is destroyed. The offset type is kept in the map and decides which pair of fields the two
 * offset edits stand for, so it must not change between showing and taking values.
 */
#include "app/panels/DlgLayerOffset.h"

#include "app/panels/ListImageOffset.h"
#include "app/shell/PDView.h"

#include "basekit/FileUtil.h"
#include "layerhub/LayerMgr.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "tilestore/ImageMgr.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Leaves value alone unless the whole trimmed text parses, so callers keep the old number for an
// empty or half-typed field such as "-".
bool ParseNumber(const QLineEdit* edit, double& value)
{
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok); // always the C locale
    if (ok)
        value = v;
    return ok;
}

QString Number(double value) { return QString::fromUtf8(FloatToString(value).GetString()); }

} // namespace

CDlgLayerOffset::CDlgLayerOffset(CPDView* map, QWidget* parent) : CDialogEx(IDD, parent), m_pMap(map)
{
    setWindowTitle(QString::fromUtf8("偏移设定"));
    auto edit = [this](UINT id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(ControlName(id));
        return e;
    };
    m_edtName = edit(IDC_NAME);
    m_edtRange = edit(IDC_RANGE);
    m_edtOffset[0] = edit(IDC_OFFSET_X);
    m_edtOffset[1] = edit(IDC_OFFSET_Y);
    m_chkApplies = new QCheckBox(QString::fromUtf8("偏移有效"), this);
    m_chkApplies->setObjectName(ControlName(IDC_APPLIES));
    m_cmbLayer = new QComboBox(this);
    m_cmbLayer->setObjectName(ControlName(IDC_LAYER));
    m_cmbType = new QComboBox(this);
    m_cmbType->setObjectName(ControlName(IDC_OFFSET_TYPE));
    m_cmbType->addItem(QString::fromUtf8("像素"));
    m_cmbType->addItem(QString::fromUtf8("经纬度"));
    for (int i = 0; i < 2; ++i) {
        m_spin[i] = new QSpinBox(this);
        m_spin[i]->setObjectName(QString::fromUtf8(i == 0 ? SPIN_X : SPIN_Y));
        // The spin box serves as an up and a down button: it rests at 50 within 0 to 100, and
        // OnSpin looks only at which side of 50 it moved to.
        m_spin[i]->setRange(0, 2 * SPIN_MIDDLE);
        m_spin[i]->setValue(SPIN_MIDDLE);
        m_spin[i]->setFixedWidth(20 + m_spin[i]->sizeHint().height());
        connect(m_spin[i], &QSpinBox::valueChanged, this, [this, i](int position) { OnSpin(i, position); });
    }
    m_list = new CListImageOffset(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromUtf8("图层"), this), 0, 0);
    grid->addWidget(m_cmbLayer, 0, 1, 1, 3);
    grid->addWidget(m_cmbType, 0, 4);
    grid->addWidget(new QLabel(QString::fromUtf8("名称"), this), 1, 0);
    grid->addWidget(m_edtName, 1, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("范围"), this), 1, 2);
    grid->addWidget(m_edtRange, 1, 3);
    grid->addWidget(m_chkApplies, 1, 4);
    grid->addWidget(new QLabel(QString::fromUtf8("偏移量"), this), 2, 0);
    auto* x = new QHBoxLayout;
    x->addWidget(m_edtOffset[0]);
    x->addWidget(m_spin[0]);
    auto* y = new QHBoxLayout;
    y->addWidget(m_edtOffset[1]);
    y->addWidget(m_spin[1]);
    grid->addLayout(x, 2, 1);
    grid->addLayout(y, 2, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(IDC_ADD, "添加"));
    buttons->addWidget(AddButton(IDC_DELETE, "删除"));
    buttons->addWidget(AddButton(IDC_SAME, "各级"));
    buttons->addWidget(AddButton(IDC_NAME_SELECTED, "⊙"));
    buttons->addWidget(AddButton(IDC_DRAG, "导出..."));
    buttons->addWidget(AddButton(IDC_FOLD, "※"));
    buttons->addWidget(AddButton(IDCANCEL, "关闭"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(m_list, 1);
    resize(560, 390); // 265 x 182 dialog units

    // textEdited and clicked fire for the user's actions only, so ShowValues can fill these
    // controls without coming back here and marking the record as changed.
    connect(m_edtOffset[0], &QLineEdit::textEdited, this, [this] { OnOffsetEdited(); });
    connect(m_edtOffset[1], &QLineEdit::textEdited, this, [this] { OnOffsetEdited(); });
    connect(m_edtName, &QLineEdit::textEdited, this, [this] { OnNameEdited(); });
    connect(m_edtRange, &QLineEdit::textEdited, this, [this] { OnRangeEdited(); });
    connect(m_chkApplies, &QCheckBox::clicked, this, [this] { OnAppliesClicked(); });
    // currentIndexChanged also fires for changes made by the program, so both combos are guarded
    // by m_bFilling while Show refills them.
    connect(m_cmbLayer, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_bFilling)
            OnLayerChanged();
    });
    connect(m_cmbType, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_bFilling)
            OnOffsetTypeChanged();
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblClk(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_list->GetSelectedRows().empty())
            return;
        QMenu menu(this);
        menu.addAction(QString::fromUtf8("删除"))->setData(ID_DELETE_SELECTED);
        if (menu.exec(m_list->viewport()->mapToGlobal(at)))
            OnDeleteSelected();
    });
    EnableControls();
}

// The child widgets still exist here, as QObject deletes them later, so IsFolded can ask the list.
// The edits are already in the record, because each keystroke takes them; just the file may still
// have to be written.
CDlgLayerOffset::~CDlgLayerOffset()
{
    StoreFoldState();
    SaveChanges();
}

QPushButton* CDlgLayerOffset::AddButton(UINT id, const char* text)
{
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(ControlName(id));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, id] {
        switch (id) {
        case IDC_ADD: OnAdd(); break;
        case IDC_DELETE: OnDelete(); break;
        case IDC_SAME: OnAddSame(); break;
        case IDC_NAME_SELECTED: OnNameSelected(); break;
        case IDC_DRAG: OnDrag(); break;
        case IDC_FOLD: OnFold(); break;
        default: OnCancel(); break;
        }
    });
    return b;
}

// Fills m_layers and the combo in the same order, so a combo index is also an index into m_layers.
// The layer is then loaded by one direct call to OnLayerChanged, after the filling has ended.
void CDlgLayerOffset::Show()
{
    // The layers the map shows now, top first.
    m_bFilling = true;
    m_layers.clear();
    m_cmbLayer->clear();
    {
        CSingleLock lock(&m_pMap->m_lockLayers, TRUE);
        for (auto it = m_pMap->m_layers.rbegin(); it != m_pMap->m_layers.rend(); ++it)
            if ((*it)->m_pServer && (*it)->m_pServer->id != MAPSERVER_ID_IMAGE_LAYER)
                m_layers.push_back((*it)->m_pServer);
    }
    for (const MAPSERVER_PTR& server : m_layers)
        m_cmbLayer->addItem(QString::fromUtf8(server->GetFullName().GetString()));
    const int kept = theRegFile ? int(theRegFile->GetLong("offset_layer", 0)) : 0;
    // The kept index may come from a time with more layers: 7 with three layers becomes 2. The
    // empty case is tested first because std::clamp needs its upper bound not to be below the
    // lower one.
    m_cmbLayer->setCurrentIndex(m_layers.empty() ? -1 : std::clamp(kept, 0, int(m_layers.size()) - 1));
    m_cmbType->setCurrentIndex(std::clamp(m_pMap->m_nOffsetType, -1, 1));
    m_bFilling = false;
    // Must be worked out before show(), which makes the window visible. A height of 0 means that
    // it has not been folded yet.
    const bool first = !isVisible() && m_nUnfoldedHeight == 0;
    OnLayerChanged();
    show();
    raise();
    // Folding waits until the window is shown, because OnFold reads the list's geometry and the
    // layout has set it by then.
    if (first && theRegFile && theRegFile->GetLong("offset_expand", 0) == 1 && !IsFolded())
        OnFold();
}

BOOL CDlgLayerOffset::SpinStep(IMAGE_OFFSET& offset, int spin, BOOL up, int type, double zoom)
{
    const double sign = up ? 1 : -1;
    // The zoom is cut to a whole number, so 10.7 counts as 10: 1024 tiles, and a step of 1.40625 /
    // 1024, about 0.00137 degrees of longitude.
    const double tiles = std::ldexp(1.0, int(zoom));
    if (type == 0) {
        (spin == 0 ? offset.px : offset.py) += up ? 1 : -1;
        return TRUE;
    }
    if (type == 1) {
        if (spin == 0)
            offset.dlon += sign * 1.40625 / tiles; // 360 / 256
        else
            offset.dlat += sign * 0.703125 / tiles; // 180 / 256
        return TRUE;
    }
    return FALSE;
}

// isHidden tells the list's own state even when the whole window is hidden; isVisible would be
// false then, and the fold state stored on destruction would be wrong.
BOOL CDlgLayerOffset::IsFolded() const { return m_list->isHidden(); }

CVec3Temp<double> CDlgLayerOffset::MapCentre() const { return m_pMap->GetViewCenter(); }

int CDlgLayerOffset::OffsetType() const { return m_pMap->m_nOffsetType; }

void CDlgLayerOffset::Relayout() { m_pMap->CalcLayout(1); }

// Does not set m_bChanged, since it also runs when the layer or the type changes without an edit.
// The name is taken as it stands, even empty; numbers that do not parse keep the record's value.
void CDlgLayerOffset::TakeValues()
{
    if (!m_pCurrent)
        return;
    m_pCurrent->name = CString(m_edtName->text().toUtf8().toStdString());
    double range = m_pCurrent->range;
    if (ParseNumber(m_edtRange, range))
        m_pCurrent->range = range;
    double x = 0, y = 0;
    // Each axis is taken on its own: with "12.6" and "-" in pixels, px becomes 13 and py stays as
    // it was.
    const bool gotX = ParseNumber(m_edtOffset[0], x), gotY = ParseNumber(m_edtOffset[1], y);
    const int type = OffsetType();
    if (type == 0) {
        if (gotX)
            m_pCurrent->px = int(std::lround(x));
        if (gotY)
            m_pCurrent->py = int(std::lround(y));
        // The check box stands for the flag of the type shown; the record's flag for the other
        // type is left alone.
        m_pCurrent->bPixel = m_chkApplies->isChecked() ? 1 : 0;
    } else if (type == 1) {
        if (gotX)
            m_pCurrent->dlon = x;
        if (gotY)
            m_pCurrent->dlat = y;
        m_pCurrent->bDegree = m_chkApplies->isChecked() ? 1 : 0;
    }
}

// Call this after every change of m_pCurrent: it also moves the list's mark and enables the
// controls. The typing handlers leave it out, since it would rewrite the text under the user's
// cursor.
void CDlgLayerOffset::ShowValues()
{
    const IMAGE_OFFSET* o = m_pCurrent;
    const int type = OffsetType();
    m_edtName->setText(o ? QString::fromUtf8(o->name.GetString()) : QString());
    m_edtRange->setText(o ? Number(o->range) : QString());
    if (o && type == 0) {
        m_edtOffset[0]->setText(QString::number(o->px));
        m_edtOffset[1]->setText(QString::number(o->py));
    } else if (o && type == 1) {
        m_edtOffset[0]->setText(Number(o->dlon));
        m_edtOffset[1]->setText(Number(o->dlat));
    } else {
        m_edtOffset[0]->clear();
        m_edtOffset[1]->clear();
    }
    m_chkApplies->setChecked(o && (type == 0 ? o->bPixel : type == 1 ? o->bDegree : 0));
    m_list->SetCurrent(m_pCurrent);
    EnableControls();
}

void CDlgLayerOffset::EnableControls()
{
    const bool current = m_pCurrent != nullptr;
    auto enable = [this](UINT id, bool on) {
        if (auto* w = findChild<QWidget*>(ControlName(id)))
            w->setEnabled(on);
    };
    // Adding is offered only where no record was found for the centre; OnAdd tests the same again.
    enable(IDC_ADD, !current && m_pFile);
    for (UINT id : {IDC_DELETE, IDC_SAME, IDC_OFFSET_X, IDC_OFFSET_Y, IDC_APPLIES})
        enable(id, current);
    bool top = false;
    if (current) {
        // Dragging needs the map's last layer to use this very record, so the pointers are
        // compared, under the lock that guards the layers.
        CSingleLock lock(&m_pMap->m_lockLayers, TRUE);
        const CMapLayer* layer = m_pMap->GetLastLayer();
        top = layer && layer->m_pOffset && layer->m_pOffset == m_pCurrent;
    }
    enable(IDC_DRAG, top);
}

// Writes to whatever m_pFile is at the moment, so it must run before m_pFile is switched to
// another layer.
void CDlgLayerOffset::SaveChanges()
{
    if (m_bChanged && m_pFile)
        m_pFile->SaveOffset();
    m_bChanged = FALSE;
}

void CDlgLayerOffset::FillList()
{
    m_list->RemoveAll();
    if (!m_pFile)
        return;
    for (int group = 0; group < CImageFile::OFFSET_GROUPS; ++group) {
        // Starting each group at row 0 pushes the earlier groups down: a group a, b followed by a
        // group c is listed as c, a, b.
        int row = 0;
        for (IMAGE_OFFSET* o : m_pFile->GetOffsets(group))
            m_list->InsertCallbackItem(row++, LPARAM(o));
    }
    m_list->SetCurrent(m_pCurrent);
}

void CDlgLayerOffset::OnFold()
{
    const int margin = m_list->geometry().left();
    if (!IsFolded()) {
        m_nUnfoldedHeight = height();
        m_list->hide();
        // The hidden list keeps its last geometry, so its top still marks the end of the controls
        // above it.
        resize(width(), m_list->geometry().top() + margin);
    } else {
        m_list->show();
        // Leaves at least 100 pixels for the list: with its top at 150 and a margin of 9 the
        // window gets no lower than 259.
        resize(width(), std::max(m_nUnfoldedHeight, m_list->geometry().top() + margin + 100));
    }
}

// The record is updated first, since the map's layout and the repainted rows take their values
// from it.
void CDlgLayerOffset::OnOffsetEdited()
{
    TakeValues();
    Relayout();
    m_list->viewport()->update();
    m_bChanged = TRUE;
}

void CDlgLayerOffset::OnNameEdited()
{
    TakeValues();
    m_list->viewport()->update();
    m_bChanged = TRUE;
}

// The record is not looked up again here, so it stays current while a range is half typed.
void CDlgLayerOffset::OnRangeEdited()
{
    TakeValues();
    m_list->viewport()->update();
    Relayout();
    m_bChanged = TRUE;
}

void CDlgLayerOffset::OnAppliesClicked()
{
    TakeValues();
    Relayout();
    m_bChanged = TRUE;
}

void CDlgLayerOffset::OnAdd()
{
    if (!m_pFile || m_pCurrent)
        return;
    const CVec3Temp<double> centre = MapCentre();
    if (!m_pFile->AddOffset(centre))
        return; // a zoom level without a group of records
    // AddOffset reports only success, so the new record is fetched by asking for the same centre.
    IMAGE_OFFSET* o = m_pFile->GetOffset(centre);
    if (!o)
        return;
    // A new record takes effect at once, but only for the offset type in use.
    if (OffsetType() == 0)
        o->bPixel = 1;
    else if (OffsetType() == 1)
        o->bDegree = 1;
    m_pCurrent = o;
    m_pMap->OnCalcLayout(1);
    m_pMap->update();
    // The row goes to the end until the next FillList puts it with its group. It must exist before
    // ShowValues, which marks the current record in the list.
    m_list->InsertCallbackItem(m_list->GetItemCount(), LPARAM(o));
    ShowValues();
    m_bChanged = TRUE;
}

// The pointer is given by value, so the member can be cleared here while the record is still to be
// freed. Freeing comes last; the callers then look up a new current record and set m_bChanged.
void CDlgLayerOffset::DeleteRecord(IMAGE_OFFSET* offset)
{
    if (!offset || !m_pFile)
        return;
    m_list->RemoveRecord(offset);
    m_pMap->ForgetOffset(offset);
    if (m_pCurrent == offset)
        m_pCurrent = nullptr;
    m_pFile->DeleteOffset(offset);
}

void CDlgLayerOffset::OnDelete()
{
    if (!m_pCurrent || !m_pFile)
        return;
    DeleteRecord(m_pCurrent);
    Relayout();
    // Another record may apply at the centre once this one is gone.
    m_pCurrent = m_pFile->GetOffset(MapCentre());
    ShowValues();
    m_bChanged = TRUE;
}

void CDlgLayerOffset::OnDeleteSelected()
{
    if (!m_pFile)
        return;
    // The records are collected before any is deleted, because each deletion moves the rows below
    // it up and the row numbers no longer fit.
    std::vector<IMAGE_OFFSET*> selected;
    for (int row : m_list->GetSelectedRows())
        selected.push_back(m_list->GetRecord(row));
    for (IMAGE_OFFSET* o : selected)
        DeleteRecord(o);
    Relayout();
    m_pCurrent = m_pFile->GetOffset(MapCentre());
    m_bChanged = TRUE;
    FillList();
    ShowValues();
}

void CDlgLayerOffset::OnListDblClk()
{
    const std::vector<int> rows = m_list->GetSelectedRows();
    const IMAGE_OFFSET* o = rows.empty() ? nullptr : m_list->GetRecord(rows.front());
    if (!o || !m_pFile)
        return;
    if (theActiveView)
        theActiveView->Locate(CVec3Temp<double>(o->lon, o->lat, o->level), 1);
    // Keeps the rule that the current record is the one found at this map's centre, which need not
    // be the row clicked, for instance when the active view is another one.
    m_pCurrent = m_pFile->GetOffset(MapCentre());
    ShowValues();
}

// The old layer's edits are taken and saved before m_pFile and m_pCurrent are replaced. Without a
// server or image manager both become null, which empties the list and disables the controls.
void CDlgLayerOffset::OnLayerChanged()
{
    TakeValues();
    SaveChanges();
    const int index = m_cmbLayer->currentIndex();
    const MAPSERVER_PTR server = index >= 0 && size_t(index) < m_layers.size() ? m_layers[size_t(index)] : nullptr;
    m_pFile = server && theImageMgr ? theImageMgr->GetImageFile(server.get()) : nullptr;
    m_pCurrent = m_pFile ? m_pFile->GetOffset(MapCentre()) : nullptr;
    FillList();
    ShowValues();
    // An index of -1 is not stored, so a map without layers leaves the remembered choice alone.
    if (theRegFile && index >= 0)
        theRegFile->SetLong("offset_layer", index);
}

// Gives the selected records the name and range in the edits and moves them to the map's centre;
// their level and offsets stay. A range that does not parse stops it before any record is touched.
void CDlgLayerOffset::OnNameSelected()
{
    const CString name(m_edtName->text().toUtf8().toStdString());
    double range = 0;
    if (!ParseNumber(m_edtRange, range))
        return;
    const CVec3Temp<double> centre = MapCentre();
    bool any = false;
    for (int row : m_list->GetSelectedRows())
        if (IMAGE_OFFSET* o = m_list->GetRecord(row)) {
            o->name = name;
            o->lon = centre.x;
            o->lat = centre.y;
            o->range = range;
            any = true;
        }
    m_list->viewport()->update();
    if (any) {
        // Records moved: they are to be saved, and the map lays them out.
        m_bChanged = TRUE;
        Relayout();
    }
}

void CDlgLayerOffset::OnAddSame()
{
    if (!m_pCurrent || !m_pFile)
        return;
    m_pFile->AddSameOffset(m_pCurrent, OffsetType());
    m_bChanged = TRUE;
    // The copies belong to other groups, so the list is filled anew instead of being appended to.
    FillList();
}

void CDlgLayerOffset::OnOffsetTypeChanged()
{
    // Must come before the type is switched: otherwise a pixel offset of 12 still in the edit
    // would be stored as 12 degrees.
    TakeValues();
    m_pMap->m_nOffsetType = m_cmbType->currentIndex();
    ShowValues();
}

void CDlgLayerOffset::OnSpin(int spin, int position)
{
    if (position == SPIN_MIDDLE)
        return;
    if (m_pCurrent && SpinStep(*m_pCurrent, spin, position > SPIN_MIDDLE, OffsetType(), MapCentre().z)) {
        ShowValues();
        Relayout();
        m_list->viewport()->update();
        m_bChanged = TRUE;
    }
    // Goes back to the middle even without a record, with signals blocked so that this is not
    // taken for a step. Without it repeated ups would stop at 100.
    QSignalBlocker block(m_spin[spin]);
    m_spin[spin]->setValue(SPIN_MIDDLE);
}

void CDlgLayerOffset::OnDrag()
{
    CPDView* map = m_pMap;
    // Queued, so the command runs after this click has been handled. The lambda holds the map and
    // not the dialog, and Qt drops the call if the map is destroyed first.
    QMetaObject::invokeMethod(map, [map] { map->OnCmdMsg(ID_LAYER_OFFSET, nullptr); }, Qt::QueuedConnection);
}

void CDlgLayerOffset::StoreFoldState()
{
    // A value of 1 means folded, and Show reads it in the same sense.
    if (theRegFile)
        theRegFile->SetLong("offset_expand", IsFolded() ? 1 : 0);
}

// The window is only hidden, so its state stays for the next Show. Closing it by the title bar
// takes this way too.
void CDlgLayerOffset::OnCancel()
{
    TakeValues();
    StoreFoldState();
    SaveChanges();
    hide();
}

void CDlgLayerOffset::closeEvent(QCloseEvent* event)
{
    OnCancel();
    event->accept();
}
