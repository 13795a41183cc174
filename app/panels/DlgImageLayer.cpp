/*
 * Manages the images laid over the map: adding, placing, centring and removing them, and saving or
 * loading the whole layer. theImageLayer holds the data; list rows carry an index into it, and
 * m_nEdit is the index being placed, or -1 for none. OnEditEntry loads an image's corners into
 * m_lt and m_br, after which typing and the nudge buttons go through TakeValues to SetCorners and
 * Relayout. Actions that change which image an index means must rebuild the list and end the
 * editing. Buttons and the context menu share OnCommand.
 */
#include "app/panels/DlgImageLayer.h"

#include "app/shell/FileAsk.h"
#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/PDView.h"

#include "basekit/AppProfile.h"
#include "basekit/FileUtil.h"
#include "basekit/ListCtrlEx.h"
#include "layerhub/LayerImage.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "win/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Column 0 asks the layer for the name when the text is needed, so rows store nothing that could
// go stale but their index. Column 1 stays empty, and so does the name when there is no layer.
class CImageLayerList : public CListCtrlEx {
public:
    using CListCtrlEx::CListCtrlEx;
    CString OnGetItemText(LPARAM data, int column) override
    {
        return column == 0 && theImageLayer ? theImageLayer->GetName(int(data)) : CString();
    }
};

// value is written only on success, so callers can preset it and keep it on failure. Empty text
// and a lone minus sign count as failures.
bool ParseNumber(const QLineEdit* edit, double& value)
{
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok); // always the C locale
    if (ok)
        value = v;
    return ok;
}

} // namespace

// The table gives the sign of the step for each coordinate in the order left, top, right, bottom.
// The first eight entries move one coordinate and so resize the image; the last four move both
// corners alike and keep its size. The ids must match those of the buttons the constructor makes.
const std::vector<CDlgImageLayer::NUDGE>& CDlgImageLayer::GetNudges()
{
    static const std::vector<NUDGE> nudges = {
        {1029, 1, 0, 0, 0},  {1028, -1, 0, 0, 0}, {1030, 0, 1, 0, 0},  {1027, 0, -1, 0, 0},
        {1006, 0, 0, 1, 0},  {1005, 0, 0, -1, 0}, {1007, 0, 0, 0, 1},  {1004, 0, 0, 0, -1},
        {1013, 1, 0, 1, 0},  {1012, -1, 0, -1, 0}, {1014, 0, 1, 0, 1}, {1011, 0, -1, 0, -1},
    };
    return nudges;
}

CDlgImageLayer::CDlgImageLayer(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(QString::fromUtf8("图像层"));
    m_list = new CImageLayerList(this);
    m_list->setObjectName(ControlName(IDC_LIST));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { OnRclick(at); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditEntry(); });

    auto edit = [this](UINT id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(ControlName(id));
        return e;
    };
    m_edtStepX = edit(IDC_STEP_X);
    m_edtStepY = edit(IDC_STEP_Y);
    // This order of left, top, right, bottom is shared with the label and button arrays below and
    // with the c arrays in TakeValues and ShowValues. They have to change together.
    const UINT corners[4] = {IDC_LT_X, IDC_LT_Y, IDC_BR_X, IDC_BR_Y};
    for (int i = 0; i < 4; ++i) {
        m_edtCorner[i] = edit(corners[i]);
        connect(m_edtCorner[i], &QLineEdit::textEdited, this, [this] { OnCornerEdited(); });
        m_editControls.push_back(m_edtCorner[i]);
    }

    // Corner rows: the value between its minus and plus buttons.
    auto* grid = new QGridLayout;
    const char* labels[4] = {"左上经度", "左上纬度", "右下经度", "右下纬度"};
    const UINT minus[4] = {1028, 1027, 1005, 1004}, plus[4] = {1029, 1030, 1006, 1007};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(labels[i]), this), i, 0);
        grid->addWidget(AddButton(minus[i], "-"), i, 1);
        grid->addWidget(m_edtCorner[i], i, 2);
        grid->addWidget(AddButton(plus[i], "+"), i, 3);
    }
    auto* moves = new QHBoxLayout;
    moves->addWidget(AddButton(1012, "左移"));
    moves->addWidget(AddButton(1013, "右移"));
    moves->addWidget(AddButton(1014, "上移"));
    moves->addWidget(AddButton(1011, "下移"));
    auto* steps = new QHBoxLayout;
    steps->addWidget(new QLabel(QString::fromUtf8("经度步长"), this));
    steps->addWidget(m_edtStepX);
    steps->addWidget(new QLabel(QString::fromUtf8("纬度步长"), this));
    steps->addWidget(m_edtStepY);
    // The buttons are found by name, so this loop must come after the AddButton calls above. It
    // also puts them among the controls that are disabled while no image is being edited.
    for (const NUDGE& n : GetNudges()) {
        auto* b = findChild<QPushButton*>(ControlName(n.id));
        m_editControls.push_back(b);
        connect(b, &QPushButton::clicked, this, [this, id = n.id] { OnNudge(id); });
    }

    auto* files = new QHBoxLayout;
    // These commands are not in m_editControls and stay enabled; their handlers check for a layer
    // or a selection themselves. Deleting is offered by the context menu alone.
    const std::pair<UINT, const char*> commands[] = {{ID_ADD, "加入"},   {ID_EDIT, "修改"}, {ID_CENTER, "居中"},
                                                     {ID_SAVE, "保存"},  {ID_OPEN, "打开"}, {ID_CLEAR, "清空"}};
    for (const auto& [id, text] : commands) {
        QPushButton* b = AddButton(id, text);
        connect(b, &QPushButton::clicked, this, [this, id = id] { OnCommand(id); });
        files->addWidget(b);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(files);
    layout->addLayout(steps);
    layout->addLayout(grid);
    layout->addLayout(moves);
    resize(420, 520);
}

CDlgImageLayer::~CDlgImageLayer() = default;

QPushButton* CDlgImageLayer::AddButton(UINT id, const char* text)
{
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(ControlName(id));
    // In a QDialog push buttons are auto-default, and Enter in an edit would press one of them.
    // Turning this off keeps Enter in a coordinate field from starting a command.
    b->setAutoDefault(false);
    return b;
}

BOOL CDlgImageLayer::OnInitDialog()
{
    m_list->InsertColumn(0, "线路", 240);
    m_list->InsertColumn(1, "站名", 80);
    m_list->setAllColumnsShowFocus(true); // full-row select and grid lines
    m_edtStepX->setText(QString::fromUtf8(FloatToString(m_fStepX).GetString()));
    m_edtStepY->setText(QString::fromUtf8(FloatToString(m_fStepY).GetString()));
    FillList();
    return TRUE;
}

// Leaves the last corners in the edits but disables them. With m_nEdit at -1 the nudge and typing
// handlers return at once.
void CDlgImageLayer::EndEditing()
{
    m_nEdit = -1;
    EnableEditControls(FALSE);
}

// Rebuilds the rows with fresh indices, 0 to count - 1, and no rows without a layer. Editing ends
// as well, since m_nEdit may now mean another image or none.
void CDlgImageLayer::FillList()
{
    m_list->DeleteAllItems();
    const int count = theImageLayer ? theImageLayer->GetCount() : 0;
    for (int i = 0; i < count; ++i)
        m_list->InsertCallbackItem(i, LPARAM(i));
    EndEditing();
}

void CDlgImageLayer::EnableEditControls(BOOL enable)
{
    for (QWidget* w : m_editControls)
        w->setEnabled(enable != FALSE);
}

// Returns the layer index stored with the first selected row, or -1 with no selection.
int CDlgImageLayer::SelectedEntry() const
{
    const std::vector<int> rows = m_list->GetSelectedRows();
    return rows.empty() ? -1 : int(m_list->GetItemData(rows.front()));
}

// Reads the steps and, while an image is being edited, the four corners. Members change only after
// every needed field has parsed, so a half-typed number leaves the previous values in force.
BOOL CDlgImageLayer::TakeValues()
{
    double stepX = 0, stepY = 0;
    if (!ParseNumber(m_edtStepX, stepX) || !ParseNumber(m_edtStepY, stepY))
        return FALSE;
    // Presetting c with the current corners makes the assignment below harmless when nothing is
    // being edited and the corner fields are skipped.
    double c[4] = {m_lt.x, m_lt.y, m_br.x, m_br.y};
    if (m_nEdit >= 0)
        for (int i = 0; i < 4; ++i)
            if (!ParseNumber(m_edtCorner[i], c[i]))
                return FALSE;
    m_fStepX = stepX;
    m_fStepY = stepY;
    m_lt = CVec2Temp<double>(c[0], c[1]);
    m_br = CVec2Temp<double>(c[2], c[3]);
    return TRUE;
}

// setText does not emit textEdited, so filling the corner fields does not call OnCornerEdited. The
// corners are blanked when no image is being edited.
void CDlgImageLayer::ShowValues()
{
    m_edtStepX->setText(QString::fromUtf8(FloatToString(m_fStepX).GetString()));
    m_edtStepY->setText(QString::fromUtf8(FloatToString(m_fStepY).GetString()));
    const double c[4] = {m_lt.x, m_lt.y, m_br.x, m_br.y};
    for (int i = 0; i < 4; ++i)
        m_edtCorner[i]->setText(m_nEdit >= 0 ? QString::fromUtf8(FloatToString(c[i]).GetString()) : QString());
}

void CDlgImageLayer::Relayout()
{
    if (the2dMap)
        the2dMap->CalcLayout(theOption ? theOption->m_bQualityFirst : 0);
}

// Starts from what the fields say now, so a step typed just before the click counts. With an x
// step of 0.5, button 1013 moves a left edge of 116 to 116.5 and a right edge of 117 to 117.5, and
// the latitudes stay.
void CDlgImageLayer::OnNudge(UINT id)
{
    if (m_nEdit < 0 || !theImageLayer || !TakeValues())
        return;
    for (const NUDGE& n : GetNudges()) {
        if (n.id != id)
            continue;
        m_lt.x += n.ltx * m_fStepX;
        m_lt.y += n.lty * m_fStepY;
        m_br.x += n.brx * m_fStepX;
        m_br.y += n.bry * m_fStepY;
        // A refusal from the layer means the edited entry cannot be placed, so editing ends
        // without a new layout.
        if (!theImageLayer->SetCorners(m_nEdit, m_lt, m_br)) {
            EndEditing();
            return;
        }
        Relayout();
        ShowValues();
        return;
    }
}

// Runs on each keystroke. Text that does not parse yet is passed over, and the map follows once
// all fields are numbers again. The fields are not refreshed here, because rewriting them would
// disturb the text being typed.
void CDlgImageLayer::OnCornerEdited()
{
    if (m_nEdit < 0 || !theImageLayer || !TakeValues())
        return;
    if (!theImageLayer->SetCorners(m_nEdit, m_lt, m_br)) {
        EndEditing();
        return;
    }
    Relayout();
}

void CDlgImageLayer::OnEditEntry()
{
    const int entry = SelectedEntry();
    if (entry < 0 || !theImageLayer || !theImageLayer->GetCorners(entry, m_lt, m_br))
        return;
    // m_nEdit has to be set before ShowValues, which blanks the corner fields while it is -1.
    m_nEdit = entry;
    EnableEditControls(TRUE);
    ShowValues();
}

void CDlgImageLayer::OnCenterEntry()
{
    // Local corners are used so that centring one image does not overwrite m_lt and m_br while
    // another is being edited.
    CVec2Temp<double> lt, br;
    const int entry = SelectedEntry();
    if (entry < 0 || !theImageLayer || !theImageLayer->GetCorners(entry, lt, br))
        return;
    if (auto* map = dynamic_cast<CPDView*>(the2dMap))
        map->LocateBound(lt, br, 1);
}

void CDlgImageLayer::OnDeleteEntry()
{
    const int entry = SelectedEntry();
    if (entry < 0 || !theImageLayer)
        return;
    // Removing an entry can shift the indices after it, so the list is rebuilt and editing ends
    // before the map is laid out again.
    theImageLayer->Remove(entry);
    FillList();
    Relayout();
}

void CDlgImageLayer::OnAddImage()
{
    if (!theImageLayer)
        return;
    const auto profile = OpenAppProfile();
    FILE_ASK ask;
    ask.open = 1;
    ask.defaultExt = "jpg";
    // The dialog opens at the path of the last image added, or at a default name the first time.
    // The path is stored at the end of this method, so a cancelled or failed add does not change
    // it.
    ask.initialName = CString(profile->value(PROFILE_KEY, "kelvar").toString().toUtf8().toStdString());
    ask.filter = IMAGE_FILTER;
    const CString path = AskFileName(ask, this);
    if (path.IsEmpty())
        return;
    // The image goes in with both corners at 0, 0. Its real place is set afterwards through
    // OnEditEntry.
    if (!theImageLayer->AddImage(path, CVec2Temp<double>(0, 0), CVec2Temp<double>(0, 0))) {
        CString text;
        text.Format(CANNOT_ADD, path.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    EndEditing();
    // The new row takes the layer's last index. Existing rows keep theirs, so the list need not be
    // rebuilt.
    m_list->InsertCallbackItem(m_list->GetItemCount(), LPARAM(theImageLayer->GetCount() - 1));
    profile->setValue(PROFILE_KEY, QString::fromUtf8(path.GetString()));
}

void CDlgImageLayer::OnSaveLayer()
{
    if (!theImageLayer)
        return;
    FILE_ASK ask;
    ask.open = 0;
    ask.defaultExt = "iml";
    // Proposes the layer's current path, so saving again to the same file takes one confirmation.
    ask.initialName = theImageLayer->GetPathName();
    ask.filter = FILTER;
    const CString path = AskFileName(ask, this);
    if (path.IsEmpty())
        return;
    if (!theImageLayer->Save(path)) {
        CString text;
        text.Format(CANNOT_SAVE, path.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    if (theApp)
        theApp->UpdateTitle(nullptr);
}

void CDlgImageLayer::OnOpenLayer()
{
    if (!theImageLayer)
        return;
    FILE_ASK ask;
    ask.open = 1;
    ask.defaultExt = "iml";
    ask.initialName = "kelvar";
    ask.filter = FILTER;
    const CString path = AskFileName(ask, this);
    if (path.IsEmpty())
        return;
    // The rows are emptied first because they fetch their text from the layer by index, and a
    // repaint while it is being replaced would use old indices.
    m_list->DeleteAllItems();
    EndEditing();
    const BOOL opened = theImageLayer->Open(path);
    // A file that does not open leaves the layer as it was: the list shows it.
    FillList();
    if (!opened) {
        CString text;
        text.Format(CANNOT_OPEN, path.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
    Relayout();
    if (theApp)
        theApp->UpdateTitle(nullptr);
}

void CDlgImageLayer::OnClearLayer()
{
    if (!theImageLayer)
        return;
    // As in OnOpenLayer, rows and editing state go before the images they refer to.
    m_list->DeleteAllItems();
    EndEditing();
    theImageLayer->Clear();
    Relayout();
    if (theApp)
        theApp->UpdateTitle(nullptr);
}

// Over empty space the menu offers adding alone; over a row it also offers the commands that need
// an image.
void CDlgImageLayer::OnRclick(const QPoint& point)
{
    QMenu menu(this);
    auto add = [&](UINT id, const char* text) { menu.addAction(QString::fromUtf8(text))->setData(id); };
    add(ID_ADD, "加入");
    if (QTreeWidgetItem* item = m_list->itemAt(point)) {
        // Those commands work on the selected entry, so the row under the pointer has to be
        // selected before one of them runs.
        m_list->setCurrentItem(item);
        add(ID_DELETE, "删除");
        menu.addSeparator();
        add(ID_EDIT, "修改");
        add(ID_CENTER, "居中");
    }
    // exec waits for a choice and returns null when the menu is dismissed. The command id travels
    // in the action's data.
    if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(point)))
        OnCommand(chosen->data().toUInt());
}

// Both the command buttons and the context menu end here, so they act alike. The nudge buttons
// call OnNudge directly, and ids not listed go to the base class.
BOOL CDlgImageLayer::OnCommand(UINT id)
{
    switch (id) {
    case ID_ADD:
        OnAddImage();
        return TRUE;
    case ID_DELETE:
        OnDeleteEntry();
        return TRUE;
    case ID_EDIT:
        OnEditEntry();
        return TRUE;
    case ID_CENTER:
        OnCenterEntry();
        return TRUE;
    case ID_SAVE:
        OnSaveLayer();
        return TRUE;
    case ID_OPEN:
        OnOpenLayer();
        return TRUE;
    case ID_CLEAR:
        OnClearLayer();
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}
