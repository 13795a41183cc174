/*
 * Searches the stations of the panel's current city by name, circle or rectangle and lists the
 * hits, each row carrying its line and station index in one int. Typed text goes through OnOK,
 * where Classify picks the kind and RunSearch tests the stations. A region search hides the dialog
 * and watches the whole application's mouse events for one drag on the map; EndWaiting undoes the
 * event filter and the cursor before the dialog shows again. The text is loaded from the profile
 * on opening and stored by OnCancel.
 */
#include "app/panels/DlgBusStationSearch.h"

#include "app/panels/DlgSidepaneBusline.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppProfile.h"
#include "geodex/Math.h"
#include "planview/ChildView.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QTreeWidget>

#include <cstdio>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
CString C(const QString& text) { return CString(text.toUtf8().toStdString()); }

} // namespace

CDlgBusStationSearch::CDlgBusStationSearch(CDlgSidepaneBusline* panel)
    : CDialogEx(TEMPLATE_ID, panel), m_pPanel(panel)
{
    setWindowTitle(Q("站名搜索"));
    setProperty("helpId", CDlgSidepaneBusline::HELP_ID);
    m_edtText = new QLineEdit(this);
    m_edtText->setObjectName(ControlName(IDC_TEXT));
    auto* search = new QPushButton(Q("搜索"), this);
    search->setObjectName(ControlName(IDOK));
    search->setDefault(true);
    connect(search, &QPushButton::clicked, this, [this] { OnOK(); });
    auto* region = new QPushButton(Q("区域搜索"), this);
    region->setObjectName(ControlName(IDC_REGION));
    // An auto-default button takes over Enter while it has the focus; with this off, Enter stays
    // with "搜索".
    region->setAutoDefault(false);
    connect(region, &QPushButton::clicked, this, [this] { OnRegionSearch(); });
    m_lstResults = new QTreeWidget(this);
    m_lstResults->setObjectName(ControlName(IDC_RESULTS));
    m_lstResults->setColumnCount(2);
    m_lstResults->setHeaderLabels({Q("线路"), Q("站名")});
    m_lstResults->setRootIsDecorated(false);
    m_lstResults->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstResults->setColumnWidth(0, 300);
    m_lstResults->setColumnWidth(1, 150);
    connect(m_lstResults, &QTreeWidget::itemDoubleClicked, this, [this] { OnResultDoubleClicked(); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(Q("站名"), this), 0, 0);
    grid->addWidget(m_edtText, 0, 1);
    grid->addWidget(search, 0, 2);
    grid->addWidget(region, 0, 3);
    grid->addWidget(m_lstResults, 1, 0, 1, 4);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    resize(480, 360);
}

CDlgBusStationSearch::~CDlgBusStationSearch()
{
    // Qt drops the filter of a destroyed object by itself, but the override cursor would stay on
    // for the whole application.
    if (m_bWaiting)
        EndWaiting();
}

BOOL CDlgBusStationSearch::OnInitDialog()
{
    if (theRes)
        theRes->SetLogoIcon(this);
    {
        const auto profile = OpenAppProfile();
        m_strText = C(profile->value(QStringLiteral("%1/%2").arg(PROFILE_SECTION, PROFILE_KEY), QString()).toString());
    }
    m_edtText->setText(Q(m_strText));
    // Runs the search for the stored text straight away; an empty text just leaves the list empty.
    OnOK();
    return TRUE;
}

CDlgBusStationSearch::KIND CDlgBusStationSearch::Classify(const char* text, float values[4])
{
    // sscanf returns how many numbers it read. For "(116.3,39.9:2.5)" this pattern stops at the
    // colon with 2, and the next one reads 3, a circle of radius 2.5. The count is complete before
    // the last bracket, so a missing one is accepted. Text that matches neither is a name, for
    // which the values go unused.
    if (std::sscanf(text, "(%f,%f)-(%f,%f)", &values[0], &values[1], &values[2], &values[3]) == 4)
        return BY_BOX;
    if (std::sscanf(text, "(%f,%f:%f)", &values[0], &values[1], &values[2]) == 3)
        return BY_CIRCLE;
    return BY_NAME;
}

void CDlgBusStationSearch::ClearResults() { m_lstResults->clear(); }
int CDlgBusStationSearch::GetResultCount() const { return m_lstResults->topLevelItemCount(); }

CString CDlgBusStationSearch::GetResultText(int row, int column) const
{
    QTreeWidgetItem* item = m_lstResults->topLevelItem(row);
    return item ? C(item->text(column)) : CString();
}

int CDlgBusStationSearch::GetResultData(int row) const
{
    QTreeWidgetItem* item = m_lstResults->topLevelItem(row);
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void CDlgBusStationSearch::AddRow(int line, int station)
{
    // Neither pointer is tested here; RunSearch has already made sure of the city and the line.
    BUSCITY* city = m_pPanel->CurrentCity();
    BUSLINE* bus = m_pPanel->m_cities.LineOf(line);
    auto* item = new QTreeWidgetItem({Q(city->m_arrLines[line]), Q(bus->m_stations[station].m_strName)});
    item->setData(0, Qt::UserRole, PackItem(line, station));
    m_lstResults->addTopLevelItem(item);
}

void CDlgBusStationSearch::OnOK()
{
    // The base OnOK is not called, so the dialog stays open with its results.
    m_strText = C(m_edtText->text());
    m_lstResults->clear();
    if (m_strText.IsEmpty())
        return;
    float v[4] = {0, 0, 0, 0};
    const KIND kind = Classify(m_strText, v);
    RunSearch(kind, double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}

// Adds to the rows already there, so callers clear the list first.
void CDlgBusStationSearch::RunSearch(KIND kind, double a, double b, double c, double d)
{
    BUSCITY* city = m_pPanel->CurrentCity();
    if (!city)
        return;
    const int lines = city->m_arrLines.GetSize();
    for (int j = 0; j < lines; ++j) {
        const BUSLINE* line = m_pPanel->m_cities.LineOf(j);
        if (!line)
            continue;
        for (int i = 0; i < line->m_stations.GetSize(); ++i) {
            const STATION& station = line->m_stations[i];
            // Positions are stored without the line's offset, which has to be added before
            // comparing with map coordinates.
            const double lon = station.m_vPos.x + line->m_vOffset.x;
            const double lat = station.m_vPos.y + line->m_vOffset.y;
            bool found = false;
            // b is the top and d the bottom, edges included. For (116.2,40.0)-(116.5,39.8) a
            // station at 116.3, 39.9 is found, as 39.8 <= 39.9 <= 40.0. With the lower corner
            // given first, the latitude test would ask for a value above 40.0 and below 39.8 and
            // find nothing.
            if (kind == BY_BOX)
                found = a <= lon && lon <= c && d <= lat && lat <= b;
            else if (kind == BY_CIRCLE)
                found = c >= CMath::CalculateDistance(a, b, lon, lat);
            else
                found = station.m_strName.Find(m_strText) >= 0;
            if (found)
                AddRow(j, i);
        }
    }
}

void CDlgBusStationSearch::SearchBox(double left, double top, double right, double bottom)
{
    m_lstResults->clear();
    // The corners go in as doubles, not by way of the text. A later "搜索" reads the text back as
    // floats, which near 116 are about 0.0000076 apart, so a station right on the edge may come
    // out differently.
    RunSearch(BY_BOX, left, top, right, bottom);
    m_strText.Format("(%f,%f)-(%f,%f)", left, top, right, bottom);
    m_edtText->setText(Q(m_strText));
}

void CDlgBusStationSearch::Search(const char* text)
{
    m_strText = text;
    m_edtText->setText(Q(m_strText));
    OnOK();
}

void CDlgBusStationSearch::OnCancel()
{
    m_strText = C(m_edtText->text());
    const auto profile = OpenAppProfile();
    profile->setValue(QStringLiteral("%1/%2").arg(PROFILE_SECTION, PROFILE_KEY), Q(m_strText));
    // Only hidden, so the text and rows are still there when it is shown again.
    hide();
}

void CDlgBusStationSearch::OnResultDoubleClicked()
{
    QTreeWidgetItem* item = m_lstResults->currentItem();
    if (!item)
        return;
    const int data = item->data(0, Qt::UserRole).toInt();
    m_pPanel->ShowStationOf(data & 0xFFFF, (data >> 16) & 0xFFFF);
}

void CDlgBusStationSearch::OnRegionSearch()
{
    hide();
    if (QWidget* main = m_pPanel->window()) {
        main->raise();
        main->activateWindow();
    }
    m_bWaiting = true;
    m_bDragging = false;
    // Installed on the application, so presses on other widgets are seen too and can end the wait.
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(theRes ? theRes->m_hCursor113 : QCursor(Qt::CrossCursor));
}

void CDlgBusStationSearch::EndWaiting()
{
    m_bWaiting = false;
    m_bDragging = false;
    m_pBand.reset();
    m_pMapWnd = nullptr;
    qApp->removeEventFilter(this);
    // Takes off one override cursor, the one set by OnRegionSearch, so each start needs exactly
    // one EndWaiting.
    QApplication::restoreOverrideCursor();
}

bool CDlgBusStationSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_bWaiting)
        return CDialogEx::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return CDialogEx::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt also hands mouse events to window objects that are not widgets. Swallowing them here
    // would stop the event before it reached the widget.
    if (!widget)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* mapWnd = the2dMap ? the2dMap->GetWnd() : nullptr;
    if (type == QEvent::MouseButtonPress) {
        // Another button pressed during a drag must not restart the box.
        if (m_bDragging)
            return true;
        // The widget that received the press is the one under the point.
        if (!mapWnd || (widget != mapWnd && !mapWnd->isAncestorOf(widget)) || !mapWnd->isVisible()) {
            // A press off the map gives up the region search. It is swallowed, so the widget under
            // it does not react.
            EndWaiting();
            show();
            return true;
        }
        m_pMapWnd = mapWnd;
        // Goes through global coordinates, because the press may have landed on a child of the map
        // with its own origin.
        m_ptStart = mapWnd->mapFromGlobal(mouse->globalPosition().toPoint());
        m_bDragging = true;
        m_pBand = std::make_unique<QRubberBand>(QRubberBand::Rectangle, mapWnd);
        m_pBand->setGeometry(QRect(m_ptStart, QSize()));
        m_pBand->show();
        return true;
    }
    if (!m_bDragging || !m_pMapWnd)
        return true;
    const QPoint at = m_pMapWnd->mapFromGlobal(mouse->globalPosition().toPoint());
    // Normalized, so dragging up or to the left also gives a proper rectangle.
    const QRect box = QRect(m_ptStart, at).normalized();
    if (type == QEvent::MouseMove) {
        m_pBand->setGeometry(box);
        return true;
    }
    // Plain differences, since a QRect built from two points counts both ends: from 100 to 110 is
    // 10 here but 11 as a box width. At 10 the drag is too small, at 11 it counts.
    const int width = std::abs(at.x() - m_ptStart.x());
    const int height = std::abs(at.y() - m_ptStart.y());
    // Leaves m_ptStart untouched, which the corners below still need.
    EndWaiting();
    if (width > MIN_BOX_PIXELS && height > MIN_BOX_PIXELS && the2dMap) {
        CVec2Temp<double> lt, br;
        // Pixel y grows downwards, so the smallest x and y make the upper left corner that
        // SearchBox expects first, whichever way the drag went.
        CPoint topLeft(std::min(m_ptStart.x(), at.x()), std::min(m_ptStart.y(), at.y()));
        CPoint bottomRight(std::max(m_ptStart.x(), at.x()), std::max(m_ptStart.y(), at.y()));
        // The map's own conversion: its centre, size and scheme as it
        // draws them now.
        the2dMap->GetCroodByPos(lt, topLeft);
        the2dMap->GetCroodByPos(br, bottomRight);
        SearchBox(lt.x, lt.y, br.x, br.y);
    }
    // Also reached after a drag that was too small; the earlier rows and text are then unchanged.
    show();
    return true;
}
