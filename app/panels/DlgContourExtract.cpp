/*
 * Turns a longitude and latitude box into contour lines and hands a chosen line to the map.
 * OnViewBound fills the box from the map, OnSample passes it to the preview as a grid, and
 * OnGenerate has the preview's m_maker build the lines that the list then shows by index. The
 * preview's maker is the shared state: list rows hold no data of their own, so they are dropped
 * before the lines change. Access to the map goes through the MAP callbacks, which SetMap can
 * replace and which may be empty.
 */
#include "app/panels/DlgContourExtract.h"

#include "app/panels/StcDemPreview.h"
#include "app/shell/PDView.h"

#include "basekit/ListCtrlEx.h"
#include "basekit/StcHyperlink.h"
#include "geodex/DataExchange.h"
#include "planview/ChildView.h"
#include "planview/DialogControls.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

using namespace planview_dlg;

namespace {

// Rows carry an index into the preview's m_maker, and the text is looked up there when the list
// asks for it. An index outside the current pieces gives empty text, so a row that outlives its
// line does not read past the end.
class CContourList : public CListCtrlEx {
public:
    CContourList(CStcDemPreview* preview, QWidget* parent) : CListCtrlEx(parent), m_preview(preview) {}

    CString OnGetItemText(LPARAM data, int column) override
    {
        const CContourMaker& maker = m_preview->m_maker;
        if (data < 0 || data >= maker.GetCount())
            return CString();
        const CContourPiece& piece = *maker.GetAt(int(data));
        CString text;
        if (column == 0)
            text.Format("%g", double(piece.level));
        else if (column == 1)
            text.Format("%d", int(piece.points.size()));
        return text;
    }

private:
    CStcDemPreview* m_preview;
};

// Builds the default callbacks. They look up the2dMap on each call instead of keeping a pointer,
// so a view that is created, replaced or closed later is handled. Without a CPDView they report
// false, an empty size or zoom 0, and addLines does nothing.
CDlgContourExtract::MAP ProgramMap()
{
    auto map = [] { return dynamic_cast<CPDView*>(the2dMap); };
    CDlgContourExtract::MAP m;
    m.viewBound = [map](CVec2Temp<double>& lt, CVec2Temp<double>& br) {
        CPDView* view = map();
        if (!view)
            return false;
        view->GetViewBound(lt, br);
        return true;
    };
    m.windowSize = [map] {
        CPDView* view = map();
        return view ? view->size() : QSize();
    };
    m.zoom = [map] {
        CPDView* view = map();
        return view ? int(view->GetViewCenter().z) : 0;
    };
    m.addLines = [map](const char* name, std::vector<CVec2Temp<double>>& points) {
        if (CPDView* view = map())
            view->AddLinesItem(name, points, nullptr);
    };
    return m;
}

} // namespace

CDlgContourExtract::CDlgContourExtract(QWidget* parent) : CDialogEx(IDD, parent), m_map(ProgramMap())
{
    setWindowTitle(Q("等高线提取"));
    setModal(false);
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* link = new CStcHyperlink("当前视图范围", this);
    link->setObjectName(ControlName(IDC_VIEW_BOUND));
    link->SetDlgCtrlID(IDC_VIEW_BOUND);
    left->addWidget(link);
    auto* box = new QFormLayout;
    box->addRow(Q("西经度"), MakeEdit(this, IDC_WEST));
    box->addRow(Q("北纬度"), MakeEdit(this, IDC_NORTH));
    box->addRow(Q("东经度"), MakeEdit(this, IDC_EAST));
    box->addRow(Q("南纬度"), MakeEdit(this, IDC_SOUTH));
    box->addRow(Q("采样点数"), MakeEdit(this, IDC_SAMPLES));
    left->addLayout(box);
    left->addWidget(MakeButton(this, this, IDC_SAMPLE, "采样"));
    auto* spacingRow = new QHBoxLayout;
    QLineEdit* spacing = MakeEdit(this, IDC_SPACING);
    m_spin = new QSpinBox(this);
    m_spin->setObjectName("spacingSpin");
    m_spin->setRange(SPACING_MIN, SPACING_MAX);
    m_spin->setSingleStep(SPACING_STEP);
    m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_spin->setFixedWidth(18);
    // The arrows set the edit; a typed value moves the arrows when it fits.
    connect(m_spin, &QSpinBox::valueChanged, this, [spacing](int v) { ShowInt(spacing, v); });
    connect(spacing, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok && v >= SPACING_MIN && v <= SPACING_MAX) {
            // Without the blocker setValue would emit valueChanged, and the connection above would
            // rewrite the edit while the user is typing in it. Typing 0100, for example, would
            // turn into 100.
            QSignalBlocker block(m_spin);
            m_spin->setValue(v);
        }
    });
    spacingRow->addWidget(new QLabel(Q("等高距"), this));
    spacingRow->addWidget(spacing);
    spacingRow->addWidget(m_spin);
    left->addLayout(spacingRow);
    left->addWidget(MakeButton(this, this, IDC_GENERATE, "生成"));
    m_preview = new CStcDemPreview(this);
    m_preview->setObjectName(ControlName(IDC_PREVIEW));
    m_preview->setMinimumSize(300, 300);
    m_list = new CContourList(m_preview, this);
    m_list->setObjectName(ControlName(IDC_LINES));
    m_list->InsertColumn(0, "海拔", 40);
    m_list->InsertColumn(1, "点数", 50);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The preview is told the line index stored with the row, not the row number. An empty
    // selection leaves the preview's current choice as it is.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        const std::vector<int> rows = m_list->GetSelectedRows();
        if (!rows.empty())
            m_preview->Select(int(m_list->GetItemData(rows.front())));
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClickLines(); });
    left->addWidget(m_list, 1);
    top->addLayout(left);
    top->addWidget(m_preview, 1);
}

CDlgContourExtract::~CDlgContourExtract() = default;

// Looks the edit up by the object name made from its id. findChild returns null when no such child
// exists, so ids passed here must belong to edits made in the constructor.
QLineEdit* CDlgContourExtract::Edit(UINT id) const { return findChild<QLineEdit*>(ControlName(id)); }

BOOL CDlgContourExtract::OnInitDialog()
{
    OnViewBound();
    return TRUE;
}

BOOL CDlgContourExtract::OnCommand(UINT id)
{
    switch (id) {
    case IDC_VIEW_BOUND: OnViewBound(); return TRUE;
    case IDC_SAMPLE: OnSample(); return TRUE;
    case IDC_GENERATE: OnGenerate(); return TRUE;
    default: return CDialogEx::OnCommand(id);
    }
}

void CDlgContourExtract::ShowFields()
{
    ShowDouble(Edit(IDC_WEST), m_lt.x);
    ShowDouble(Edit(IDC_NORTH), m_lt.y);
    ShowDouble(Edit(IDC_EAST), m_br.x);
    ShowDouble(Edit(IDC_SOUTH), m_br.y);
    ShowInt(Edit(IDC_SAMPLES), m_nSamples);
    ShowInt(Edit(IDC_SPACING), m_nSpacing);
    // The edit already shows the spacing, so the arrows are moved silently. Otherwise their signal
    // would write the edit a second time.
    QSignalBlocker block(m_spin);
    m_spin->setValue(m_nSpacing);
}

// Reads the edits into local copies and stores them once all six have passed their ranges. On a
// false return the members still hold the last accepted values, and the callers stop there.
bool CDlgContourExtract::TakeFields()
{
    geodex::CDataExchange dx(true);
    CVec2Temp<double> lt = m_lt, br = m_br;
    int spacing = m_nSpacing, samples = m_nSamples;
    if (!dx.Double(Edit(IDC_WEST), lt.x, -180, 180) || !dx.Double(Edit(IDC_NORTH), lt.y, -90, 90) ||
        !dx.Double(Edit(IDC_EAST), br.x, -180, 180) || !dx.Double(Edit(IDC_SOUTH), br.y, -90, 90) ||
        !dx.Int(Edit(IDC_SPACING), spacing, SPACING_MIN, SPACING_MAX) ||
        !dx.Int(Edit(IDC_SAMPLES), samples, SAMPLES_MIN, SAMPLES_MAX))
        return false;
    m_lt = lt;
    m_br = br;
    m_nSpacing = spacing;
    m_nSamples = samples;
    return true;
}

// When no view answers, the default callback leaves both corners untouched, and the fields show
// the previous box again.
void CDlgContourExtract::OnViewBound()
{
    if (m_map.viewBound)
        m_map.viewBound(m_lt, m_br);
    ShowFields();
}

// Gives the grid the proportions of the map window. 200 samples over 800 x 600 give 200 * 600 /
// 800 = 150 rows; 2000 samples over 500 x 1000 would give 4000 and are cut to 2000. The product is
// taken in 64 bits so that it cannot overflow an int.
int CDlgContourExtract::RowsWanted(int samples, const QSize& map)
{
    // A map without width asks for a square grid.
    if (map.width() <= 0)
        return samples;
    // A tall narrow map would ask for rows beyond what columns may have.
    return int(std::min<qint64>(qint64(samples) * map.height() / map.width(), SAMPLES_MAX));
}

void CDlgContourExtract::OnSample()
{
    if (!TakeFields())
        return;
    // The listed lines belong to the previous grid, so the list stays empty until OnGenerate runs
    // on the new one.
    m_list->DeleteAllItems();
    m_preview->m_nZoom = m_map.zoom ? m_map.zoom() : 0;
    const QSize map = m_map.windowSize ? m_map.windowSize() : QSize();
    m_preview->SetBound(m_lt, m_br, m_nSamples, RowsWanted(m_nSamples, map));
}

// Only the spacing is passed on from the fields. A changed box or sample count takes effect in the
// preview through OnSample, not here.
void CDlgContourExtract::OnGenerate()
{
    if (!TakeFields())
        return;
    // The rows go before Generate replaces the pieces they point to by index. Select(-1) then
    // drops the preview's choice, which was an index into the old set.
    m_list->DeleteAllItems();
    m_preview->m_maker.Generate(m_nSpacing);
    m_preview->FillScreenPoints();
    m_preview->Select(-1);
    for (int i = 0; i < m_preview->m_maker.GetCount(); ++i)
        m_list->InsertCallbackItem(i, LPARAM(i));
    update();
}

void CDlgContourExtract::OnDblClickLines()
{
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.empty())
        return;
    const LPARAM index = m_list->GetItemData(rows.front());
    if (index < 0 || index >= m_preview->m_maker.GetCount())
        return;
    const CContourPiece& piece = *m_preview->m_maker.GetAt(int(index));
    // The points are converted from grid to geographic coordinates in place, so this works on a
    // copy. The maker's own points must stay in grid coordinates for the preview and for a later
    // double click.
    std::vector<CVec2Temp<double>> points = piece.points;
    for (CVec2Temp<double>& p : points)
        m_preview->GridToGeo(p);
    CString name;
    name.Format("%g", double(piece.level));
    if (m_map.addLines)
        m_map.addLines(name, points);
}
