/*
 * Looks up bus lines by city and line name through a script window and shows the chosen one on the
 * 2D map. OnQuery or OnEnumerate starts a request, a timer polls for the reply while the inputs
 * are disabled, and ParseReply hands the text to m_cities, reloads the city and selects the line
 * received. m_strCity and m_strLine hold the choice, and UpdateData moves them to and from the
 * controls. The lines belong to m_cities, while the map and the station rows keep plain pointers
 * to them, so both must let go before lines are released.
 */
#include "app/panels/DlgSidepaneBusline.h"

#include "app/panels/DlgBusStationSearch.h"
#include "app/panels/DlgBusStyle.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"

#include "basekit/AppProfile.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/StcHyperlink.h"
#include "opt/WebParts.h"
#include "opt/Option.h"
#include "opt/Services.h"
#include "planview/ChildView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimerEvent>
#include <QTreeWidget>

#include <cmath>
#include <cstdlib>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
CString C(const QString& text) { return CString(text.toUtf8().toStdString()); }

// Sorted insertion, as a sorted combo box keeps its entries; no duplicates.
void AddSorted(QComboBox* combo, const char* text)
{
    const QString entry = Q(text);
    if (combo->findText(entry, Qt::MatchExactly) >= 0)
        return;
    int at = 0;
    // Compared as UTF-8 bytes, so the order follows the code points and not the language or the
    // number: "10" comes before "9".
    while (at < combo->count() && combo->itemText(at).toUtf8() < entry.toUtf8())
        ++at;
    combo->insertItem(at, entry);
}

QPushButton* Button(QWidget* parent, UINT id, const char* text, const char* tip)
{
    auto* button = new QPushButton(Q(text), parent);
    button->setObjectName(ControlName(id));
    button->setAutoDefault(false);
    if (tip)
        button->setToolTip(Q(tip));
    return button;
}

} // namespace

CDlgSidepaneBusline::CDlgSidepaneBusline(QWidget* parent, const char* cacheFolder)
    : CDialogEx(TEMPLATE_ID, parent),
      m_cities(cacheFolder ? cacheFolder : (theOption ? theOption->m_strCachePath.GetString() : ""))
{
    // Makes the dialog a plain child widget, shown inside its parent instead of as a window of its
    // own.
    setWindowFlags(Qt::Widget);
    setProperty("helpId", HELP_ID);
    {
        const auto profile = OpenAppProfile();
        m_strCity = C(profile->value(QStringLiteral("%1/city").arg(PROFILE_SECTION), Q("北京")).toString());
        m_bAutoCentre = profile->value(QStringLiteral("%1/layout").arg(PROFILE_SECTION), 0).toInt();
    }
    // The map draws the line through a plain pointer, so m_cities is given a way to take it off
    // the map. Both callbacks are set before anything is loaded.
    m_cities.m_onRelease = [this] { HideShownLine(); };
    m_cities.m_onWriteError = [this](const CString& path, const CString& reason) { ReportWriteError(path, reason); };

    m_cmbCity = new QComboBox(this);
    m_cmbCity->setObjectName(ControlName(IDC_CITY));
    m_cmbLine = new QComboBox(this);
    m_cmbLine->setObjectName(ControlName(IDC_LINE));
    for (QComboBox* combo : {m_cmbCity, m_cmbLine}) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // An editable combo completes typed text by default, which could turn a new line "1" into
        // a listed "10" before it is queried.
        combo->setCompleter(nullptr);
        // The focus may land on the combo or on its inner edit, so both are watched; eventFilter
        // notes which combo was used last for OnDelete.
        combo->installEventFilter(this);
        combo->lineEdit()->installEventFilter(this);
        connect(combo->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnQuery(); });
    }
    connect(m_cmbCity, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The combo also reports its text as chosen when the focus leaves
        // it: the city shown already is not chosen again.
        const CString city = C(m_cmbCity->itemText(index));
        // The path is compared as well as the name, so choosing the same city still reloads it
        // when the loaded lines are not its own. An unknown city counts as -1.
        if (city == m_strCity && m_cities.m_strLinesPath == m_cities.LinesPath(CurrentCity() ? CurrentCity()->m_nId : -1))
            return;
        m_strCity = city;
        SelectCity();
    });
    // Each keystroke selects again. A half-typed name matches no city, and the line list then
    // stays empty until the name is complete.
    connect(m_cmbCity->lineEdit(), &QLineEdit::textEdited, this, [this] {
        UpdateData(TRUE);
        SelectCity();
    });
    connect(m_cmbLine, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSelectLine(); });

    m_pStationsLink = new CStcHyperlink("线路", this);
    m_pStationsLink->SetDlgCtrlID(IDC_STATIONS_LINK);
    m_pStationsLink->setObjectName(ControlName(IDC_STATIONS_LINK));
    m_pStationsLink->setToolTip(Q("所经站点线路查询"));

    m_edtLon = new QLineEdit(this);
    m_edtLon->setObjectName(ControlName(IDC_OFFSET_LON));
    m_edtLat = new QLineEdit(this);
    m_edtLat->setObjectName(ControlName(IDC_OFFSET_LAT));
    for (QLineEdit* edit : {m_edtLon, m_edtLat})
        connect(edit, &QLineEdit::textEdited, this, [this] { OnOffsetEdited(); });
    m_spinLon = new QSpinBox(this);
    m_spinLat = new QSpinBox(this);
    int which = 0;
    for (QSpinBox* spin : {m_spinLon, m_spinLat}) {
        spin->setObjectName(QStringLiteral("spin%1").arg(which));
        spin->setRange(-SPIN_RANGE, SPIN_RANGE);
        spin->setValue(0);
        spin->setFixedWidth(20);
        spin->setGroupSeparatorShown(false);
        // which is captured by value, so the longitude spin keeps 0 and the latitude spin 1 after
        // the increment.
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, which](int v) { OnSpin(which, v); });
        ++which;
    }

    m_btnAll = Button(this, IDC_ALL, "All", "全部线路设置相同偏移");
    connect(m_btnAll, &QPushButton::clicked, this, [this] { OnAll(); });
    m_chkEnum = new QCheckBox(Q("枚举全部"), this);
    m_chkEnum->setObjectName(ControlName(IDC_ENUM_ALL));
    m_chkEnum->setToolTip(Q("自动遍历所有线路"));
    connect(m_chkEnum, &QCheckBox::clicked, this, [this] { OnEnumerate(); });
    QPushButton* del = Button(this, IDC_DELETE, "╳", "删除当前所选城市或线路");
    connect(del, &QPushButton::clicked, this, [this] { OnDelete(); });
    m_chkAutoCentre = new QCheckBox(Q("重置"), this);
    m_chkAutoCentre->setObjectName(ControlName(IDC_AUTO_CENTRE));
    m_chkAutoCentre->setToolTip(Q("自动显示在窗口中央"));
    connect(m_chkAutoCentre, &QCheckBox::clicked, this, [this] { OnAutoCentre(); });
    QPushButton* hide = Button(this, IDC_HIDE, "⊙", "清除显示线路");
    connect(hide, &QPushButton::clicked, this, [this] { OnHide(); });
    m_btnConvert = Button(this, IDC_CONVERT, "≌", "转换为线路图元");
    connect(m_btnConvert, &QPushButton::clicked, this, [this] { OnConvert(); });
    QPushButton* style = Button(this, IDC_STYLE, "显示设置", "线路显示设置");
    connect(style, &QPushButton::clicked, this, [this] { OnStyle(); });
    m_btnPrevious = Button(this, IDC_PREVIOUS, "↑", "前一条线路");
    connect(m_btnPrevious, &QPushButton::clicked, this, [this] { OnPrevious(); });
    m_btnNext = Button(this, IDC_NEXT, "↓", "后一条线路");
    connect(m_btnNext, &QPushButton::clicked, this, [this] { OnNext(); });

    m_lstStations = new QTreeWidget(this);
    m_lstStations->setObjectName(ControlName(IDC_STATIONS));
    m_lstStations->setColumnCount(2);
    m_lstStations->setHeaderLabels({Q("name"), Q("data")});
    m_lstStations->setHeaderHidden(true);
    m_lstStations->setRootIsDecorated(false);
    m_lstStations->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstStations->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstStations->setColumnWidth(0, 50);
    m_lstStations->setColumnWidth(1, 150);
    m_lstStations->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lstStations, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { m_nClickedRow = m_lstStations->indexOfTopLevelItem(item); });
    connect(m_lstStations, &QTreeWidget::itemDoubleClicked, this, [this] { OnStationDoubleClicked(); });
    connect(m_lstStations, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = m_lstStations->itemAt(at);
        // Row 0 is the heading with the line's name, not a station.
        if (!item || m_lstStations->indexOfTopLevelItem(item) < 1)
            return;
        // OnStationMenu works on the current item, so the row under the pointer has to become
        // current first.
        m_lstStations->setCurrentItem(item);
        QMenu menu(this);
        menu.addAction(Q("站名搜索"), this, [this] { OnStationMenu(ID_SEARCH_NAME); });
        menu.addAction(Q("附近搜索"), this, [this] { OnStationMenu(ID_SEARCH_NEAR); });
        menu.exec(m_lstStations->viewport()->mapToGlobal(at));
    });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    grid->addWidget(new QLabel(Q("城市"), this), 0, 0);
    grid->addWidget(m_cmbCity, 0, 1, 1, 3);
    grid->addWidget(m_pStationsLink, 1, 0);
    grid->addWidget(m_cmbLine, 1, 1, 1, 3);
    grid->addWidget(new QLabel(Q("偏移量"), this), 2, 0);
    auto* offsets = new QHBoxLayout;
    offsets->addWidget(m_edtLon);
    offsets->addWidget(m_spinLon);
    offsets->addWidget(m_edtLat);
    offsets->addWidget(m_spinLat);
    offsets->addWidget(m_btnAll);
    grid->addLayout(offsets, 2, 1, 1, 3);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{m_chkEnum, del, m_chkAutoCentre, hide, m_btnConvert, style,
                                                      m_btnPrevious, m_btnNext})
        buttons->addWidget(w);
    buttons->addStretch(1);
    grid->addLayout(buttons, 3, 0, 1, 4);
    grid->addWidget(m_lstStations, 4, 0, 1, 4);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);

    UpdateData(FALSE);
    UpdateHistoryButtons();
}

CDlgSidepaneBusline::~CDlgSidepaneBusline()
{
    // The controls go after this part of the page: none may call it then.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (m_nTimer)
        killTimer(m_nTimer);
    // The search window was given this page, so it goes while the page's members are still there.
    m_pStationSearch.reset();
    m_pHtml.reset();
    // The map must not keep drawing a line that goes now.
    HideShownLine();
    m_cities.ReleaseCityLines();
    const auto profile = OpenAppProfile();
    profile->setValue(QStringLiteral("%1/city").arg(PROFILE_SECTION), Q(m_strCity));
}

// The cities must be loaded before SelectCity, which finds the kept city by its name.
BOOL CDlgSidepaneBusline::OnInitDialog()
{
    m_bInit = true;
    m_cities.LoadCities();
    for (const BUSCITY& city : m_cities.m_cities)
        AddSorted(m_cmbCity, city.m_strName);
    // The first entry put into an empty combo becomes its current one and replaces the text, so
    // the kept city name is written back.
    UpdateData(FALSE);
    SelectCity();
    CreateScriptWindow();
    if (theOption && !theOption->m_DrawItem.m_bEnabled) {
        // Deleting the button also takes it out of the layout. From here on m_btnConvert may be
        // null, so test it before any new use.
        delete m_btnConvert;
        m_btnConvert = nullptr;
    }
    m_cities.LoadOptions(m_option);
    return TRUE;
}

void CDlgSidepaneBusline::CreateScriptWindow()
{
    // A frame that runs without script windows (tests of the program) gets
    // none here either.
    if (auto* frame = dynamic_cast<CMainFrame*>(window()); frame && !frame->m_bScriptWindow)
        return;
    // Failure at either step leaves m_pHtml null, and the two query methods then return 0.
    m_pHtml.reset(WebParts() ? WebParts()->NewScriptWindow() : nullptr);
    if (!m_pHtml)
        return;
    m_pHtml->SetName("busline");
    if (!m_pHtml->Create(1))
        m_pHtml.reset();
}

// Only a result of 1 makes the callers start polling. 0 comes back without a script window, or
// after a message when the service has no key.
int CDlgSidepaneBusline::QueryBusline(const char* city, const char* line)
{
    if (!theServices || theServices->GetValue(SCRIPT_SERVICE_KEY).IsEmpty()) {
        AfxMessageBox(NO_SERVICE, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    return m_pHtml ? m_pHtml->QueryBusline(city, line) : 0;
}

// 0 means that no reply is there yet, and OnPoll goes on waiting.
int CDlgSidepaneBusline::QueryBuslineResult(CString& result)
{
    return m_pHtml ? m_pHtml->QueryBuslineResult(result) : 0;
}

void CDlgSidepaneBusline::RunStyleDialog()
{
    CDlgBusStyle dlg(&m_option, this);
    dlg.DoModal();
}

// Null without a 2D map or when it is of another class, so the callers test the result.
CPDView* CDlgSidepaneBusline::Map() { return dynamic_cast<CPDView*>(the2dMap); }

// Matches the map's pointer against the loaded lines and returns it only if m_cities owns it. The
// callers write offsets through the result, so a line from elsewhere must not pass.
BUSLINE* CDlgSidepaneBusline::ShownLine() const
{
    CPDView* map = Map();
    if (!map || !map->m_pBusLine)
        return nullptr;
    for (const auto& line : m_cities.m_lines)
        if (line.get() == map->m_pBusLine)
            return line.get();
    return nullptr;
}

void CDlgSidepaneBusline::HideShownLine()
{
    if (CPDView* map = Map())
        map->ShowBusLine(nullptr, 1);
}

BUSCITY* CDlgSidepaneBusline::CurrentCity() { return m_cities.FindCity(m_strCity); }

void CDlgSidepaneBusline::ReportWriteError(const CString& path, const CString& reason)
{
    CString text;
    text.Format("无法写入文件 %s: %s", path.GetString(), reason.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

// TRUE reads the controls into the members, FALSE writes them back. The offsets go straight to the
// line shown on the map, and text that is not a number reads as 0.
void CDlgSidepaneBusline::UpdateData(BOOL save)
{
    BUSLINE* shown = ShownLine();
    if (save) {
        m_strCity = C(m_cmbCity->currentText());
        m_strLine = C(m_cmbLine->currentText());
        m_bAutoCentre = m_chkAutoCentre->isChecked() ? 1 : 0;
        if (shown) {
            shown->m_vOffset.x = m_edtLon->text().toDouble();
            shown->m_vOffset.y = m_edtLat->text().toDouble();
        }
        return;
    }
    m_cmbCity->setEditText(Q(m_strCity));
    // Choosing the entry replaces the edit text, so the text is set last; this also shows a name
    // that is not in the list.
    const int at = m_cmbLine->findText(Q(m_strLine), Qt::MatchExactly);
    if (at >= 0)
        m_cmbLine->setCurrentIndex(at);
    m_cmbLine->setEditText(Q(m_strLine));
    m_chkAutoCentre->setChecked(m_bAutoCentre != 0);
    if (shown) {
        // 17 significant digits bring back the same double, so a later UpdateData(TRUE) does not
        // shift the line by rounding.
        m_edtLon->setText(QString::number(shown->m_vOffset.x, 'g', 17));
        m_edtLat->setText(QString::number(shown->m_vOffset.y, 'g', 17));
    }
}

// m_nHistory is the position shown, -1 for none. At position 2 of three entries only the way back
// is enabled.
void CDlgSidepaneBusline::UpdateHistoryButtons()
{
    m_btnPrevious->setEnabled(m_nHistory > 0);
    m_btnNext->setEnabled(m_nHistory >= 0 && m_nHistory < int(m_history.size()) - 1);
}

// The argument is the reverse of the name: TRUE stops the timer and enables the inputs, FALSE
// starts it and disables them. Repeated calls are harmless, as a running timer is not started
// twice. The enumeration box is left out of the list so that the user can stop a run.
void CDlgSidepaneBusline::SetPolling(BOOL off)
{
    if (off) {
        if (m_nTimer)
            killTimer(m_nTimer);
        m_nTimer = 0;
    } else if (!m_nTimer) {
        m_nTimer = startTimer(POLL_MS);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_btnAll, m_cmbCity, m_cmbLine, m_edtLon, m_edtLat, m_lstStations})
        w->setEnabled(off != 0);
}

void CDlgSidepaneBusline::OnQuery()
{
    UpdateData(TRUE);
    // An empty city or line sends no request, and SetPolling then just leaves the inputs enabled.
    const bool started =
        !m_strCity.IsEmpty() && !m_strLine.IsEmpty() && QueryBusline(m_strCity, m_strLine) == 1;
    SetPolling(started ? FALSE : TRUE);
}

void CDlgSidepaneBusline::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nTimer && m_nTimer)
        OnPoll();
    else
        CDialogEx::timerEvent(event);
}

void CDlgSidepaneBusline::OnPoll()
{
    CString text;
    if (QueryBuslineResult(text) == 0)
        return;
    // While enumerating, the next number is requested before the reply in hand is parsed. A run
    // begun at 5 has m_nEnumerate at 6 when the first reply comes: 6 is requested and the counter
    // becomes 7. ParseReply may then put another name into m_strLine, which does no harm, as the
    // counter drives the run.
    if (m_nEnumerate > 0) {
        m_strLine.Format("%d", m_nEnumerate);
        ++m_nEnumerate;
        UpdateData(FALSE);
        if (QueryBusline(m_strCity, m_strLine) == 0) {
            m_chkEnum->setChecked(false);
            SetPolling(TRUE);
        }
    } else {
        SetPolling(TRUE);
    }
    // An empty reply clears the display; a run goes on polling for the next number.
    if (text.IsEmpty()) {
        m_lstStations->clear();
        HideShownLine();
        return;
    }
    ParseReply(text);
}

void CDlgSidepaneBusline::ParseReply(const CString& text)
{
    const CBusCities::REPLY reply = m_cities.ParseReply(text.GetString(), size_t(text.GetLength()));
    if (reply.newCity)
        AddSorted(m_cmbCity, m_cities.m_cities[size_t(reply.city)].m_strName);
    // The key is kept only when lines were received; SelectCity refills the combo and OnSelectLine
    // then looks it up there.
    if (reply.lines > 0)
        m_strLine = reply.lastKey;
    // A selection counts while the edit field shows it (typing leaves the
    // list's index where it was).
    const int selected = m_cmbCity->currentIndex();
    if (selected >= 0 && m_cmbCity->itemText(selected) == m_cmbCity->currentText())
        m_strCity = C(m_cmbCity->itemText(selected));
    // Also without a selection: the loaded lines must be those of the city
    // the page names, whichever city the reply was for.
    SelectCity();
    // OnSelectLine begins by reading the controls, so the received line's name must be in the
    // combo first.
    UpdateData(FALSE);
    OnSelectLine();
}

// The station rows point to lines of the city loaded so far, so they are cleared before
// LoadCityLines. The history goes too, since its names belong to the previous city. For an unknown
// city the loaded lines stay as they are.
void CDlgSidepaneBusline::SelectCity()
{
    m_cmbLine->clear();
    m_lstStations->clear();
    m_history.clear();
    m_nHistory = -1;
    UpdateHistoryButtons();
    if (m_pStationSearch)
        m_pStationSearch->ClearResults();
    BUSCITY* city = CurrentCity();
    if (!city)
        return;
    m_cities.LoadCityLines(city->m_nId);
    m_edtLon->clear();
    m_edtLat->clear();
    if (m_cities.m_lines.empty()) {
        // Without any loaded line the city's keys have nothing behind them, so they are dropped
        // and not offered in the combo.
        city->m_arrLines.RemoveAll();
        return;
    }
    for (int i = 0; i < city->m_arrLines.GetSize(); ++i)
        AddSorted(m_cmbLine, city->m_arrLines[i]);
    // Filling the empty combo has selected its first entry. That is undone, which also clears the
    // text, so the line name is put back.
    m_cmbLine->setCurrentIndex(-1);
    m_cmbLine->setEditText(Q(m_strLine));
}

void CDlgSidepaneBusline::OnSelectLine()
{
    UpdateData(TRUE);
    const int selected = m_cmbLine->findText(Q(m_strLine), Qt::MatchExactly);
    // Typed text that is not in the list falls back to the combo's current entry; only when there
    // is none either does nothing happen.
    if (m_cmbLine->currentIndex() < 0 && selected < 0)
        return;
    if (selected >= 0)
        m_cmbLine->setCurrentIndex(selected);
    m_strLine = C(m_cmbLine->itemText(m_cmbLine->currentIndex()));
    // A new choice cuts off the entries after the current position: with A, B, C at position 0,
    // choosing D leaves A, D at position 1. Choosing A again adds no duplicate.
    m_history.resize(size_t(m_nHistory + 1));
    if (m_history.empty() || m_history.back() != m_strLine) {
        m_history.push_back(m_strLine);
        m_nHistory = int(m_history.size()) - 1;
    }
    ShowCurrentLine();
    UpdateHistoryButtons();
}

// Row 0 is the heading and station i stands in row i + 1, so readers of the list subtract 1. Each
// row carries the line's address, which holds only while that line is loaded.
void CDlgSidepaneBusline::FillStations(BUSLINE* line)
{
    m_lstStations->clear();
    if (!line)
        return;
    const QVariant data = QVariant::fromValue(quintptr(line));
    auto* head = new QTreeWidgetItem({Q("时间"), Q(line->m_strName)});
    head->setData(0, Qt::UserRole, data);
    m_lstStations->addTopLevelItem(head);
    for (int i = 0; i < line->m_stations.GetSize(); ++i) {
        auto* row = new QTreeWidgetItem({QString::number(i + 1), Q(line->m_stations[i].m_strName)});
        row->setData(0, Qt::UserRole, data);
        m_lstStations->addTopLevelItem(row);
    }
}

void CDlgSidepaneBusline::ShowCurrentLine()
{
    m_lstStations->clear();
    BUSCITY* city = CurrentCity();
    const int i = city ? CBusCities::FindKey(*city, m_strLine) : -1;
    if (i >= 0) {
        // A key whose line the lines file lacked shows nothing.
        if (BUSLINE* line = m_cities.LineOf(i)) {
            FillStations(line);
            // Set before the map gets the line. It points to the page's own options, so a change
            // made in the style dialog reaches the line without copying.
            line->m_pOption = &m_option;
            if (CPDView* map = Map())
                map->ShowBusLine(line, m_bAutoCentre);
        }
        // Comes after ShowBusLine, because UpdateData fills the offset fields from the line the
        // map shows.
        UpdateData(FALSE);
    }
    m_nClickedRow = -1;
}

void CDlgSidepaneBusline::OnPrevious()
{
    if (m_nHistory <= 0)
        return;
    --m_nHistory;
    m_strLine = m_history[size_t(m_nHistory)];
    UpdateData(FALSE);
    // Shown directly and not through OnSelectLine, which would cut off the later entries that
    // OnNext needs.
    ShowCurrentLine();
    UpdateHistoryButtons();
}

void CDlgSidepaneBusline::OnNext()
{
    // The cast matters for an empty history: -1 is compared with -1 and returns, where an unsigned
    // size minus 1 would wrap to a huge number.
    if (m_nHistory >= int(m_history.size()) - 1)
        return;
    ++m_nHistory;
    m_strLine = m_history[size_t(m_nHistory)];
    UpdateData(FALSE);
    ShowCurrentLine();
    UpdateHistoryButtons();
}

void CDlgSidepaneBusline::OnEnumerate()
{
    UpdateData(TRUE);
    if (!m_chkEnum->isChecked()) {
        // Any value not above 0 means that no run is active; a reply still to come is no longer
        // polled for.
        m_nEnumerate = -1;
        SetPolling(TRUE);
        return;
    }
    if (!m_strCity.IsEmpty()) {
        // The run starts at the number the typed text begins with: "12A" gives 12, while text
        // without a leading number gives 0 and starts at 1.
        m_nEnumerate = std::atoi(m_strLine);
        if (m_nEnumerate <= 0)
            m_nEnumerate = 1;
        m_strLine.Format("%d", m_nEnumerate);
        ++m_nEnumerate;
        UpdateData(FALSE);
        if (QueryBusline(m_strCity, m_strLine) == 1) {
            SetPolling(FALSE);
            return;
        }
    }
    m_chkEnum->setChecked(false);
}

void CDlgSidepaneBusline::OnSpin(int which, int position)
{
    if (position == 0)
        return;
    {
        QSpinBox* spin = which == 0 ? m_spinLon : m_spinLat;
        // Put back to 0 with signals blocked, so that the next press is again a change and only
        // its sign counts.
        const QSignalBlocker block(spin);
        spin->setValue(0);
    }
    BUSLINE* shown = ShownLine();
    if (!shown)
        return;
    const int zoom = the2dMap ? int(the2dMap->GetViewCenter().z) : 0;
    // The step halves with each zoom level: 3.6 degrees at 0 and 3.6 / 1024, about 0.0035, at 10.
    const float step = 3.6f / std::pow(2.0f, float(zoom));
    double& value = which == 0 ? shown->m_vOffset.x : shown->m_vOffset.y;
    value += position > 0 ? step : -step;
    m_cities.m_bModified = 1;
    UpdateData(FALSE);
    if (CPDView* map = Map())
        map->update();
}

void CDlgSidepaneBusline::OnOffsetEdited()
{
    BUSLINE* shown = ShownLine();
    if (!shown)
        return;
    // Copied first, because UpdateData writes into the line itself. Typing that leaves the number
    // alone, such as "1.5" to "1.50", then does not count as a change.
    const CVec2Temp<double> before = shown->m_vOffset;
    UpdateData(TRUE);
    if (CPDView* map = Map())
        map->update();
    if (before.x != shown->m_vOffset.x || before.y != shown->m_vOffset.y)
        m_cities.m_bModified = 1;
}

// The shown line's own offset stays the same, so the map needs no repaint.
void CDlgSidepaneBusline::OnAll()
{
    BUSLINE* shown = ShownLine();
    if (!shown)
        return;
    for (const auto& line : m_cities.m_lines)
        line->m_vOffset = shown->m_vOffset;
    m_cities.m_bModified = 1;
}

void CDlgSidepaneBusline::OnDelete()
{
    // Pressing the button may move the focus to it, so the combo focused last decides whether a
    // city or a line is deleted. If neither had the focus yet, nothing happens.
    if (m_pLastFocus == m_cmbCity) {
        if (AfxMessageBox("确定要删除所选城市及其所有线路?", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        UpdateData(TRUE);
        if (!m_cities.FindCity(m_strCity))
            return;
        m_cities.DeleteCity(m_strCity);
        const int at = m_cmbCity->findText(Q(m_strCity), Qt::MatchExactly);
        if (at >= 0)
            m_cmbCity->removeItem(at);
        m_cities.SaveCities();
        // Removing the entry may have put another city's name into the combo. Emptying the name
        // first makes UpdateData clear the text and SelectCity clear the lists.
        m_strCity = "";
        UpdateData(FALSE);
        SelectCity();
        return;
    }
    if (m_pLastFocus == m_cmbLine) {
        if (AfxMessageBox("确定要删除所选线路?", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        const int at = m_cmbLine->currentIndex();
        if (at < 0)
            return;
        // Read before the entry is removed, since removal changes the combo's current entry and
        // text.
        m_strLine = C(m_cmbLine->itemText(at));
        m_cmbLine->removeItem(at);
        BUSCITY* city = CurrentCity();
        if (!city || !m_cities.DeleteLine(*city, m_strLine))
            return;
        m_lstStations->clear();
        m_cities.SaveCities();
        m_cities.SaveCityLines();
    }
}

void CDlgSidepaneBusline::OnHide()
{
    HideShownLine();
    m_strLine = "";
    UpdateData(FALSE);
    ShowCurrentLine();
}

void CDlgSidepaneBusline::OnConvert()
{
    // Must come before OnHide, which empties m_strLine and takes the line off the map.
    if (CPDView* map = Map())
        map->AddBusLineItem(m_strLine);
    OnHide();
    if (theLeftBar && theLeftBar->GetView("图元库"))
        theLeftBar->SetActiveView("图元库");
}

void CDlgSidepaneBusline::OnStyle()
{
    // The dialog edits m_option in place through the pointer, and its result is not looked at: the
    // options are saved however it is closed.
    RunStyleDialog();
    m_cities.SaveOptions(m_option);
}

void CDlgSidepaneBusline::OnAutoCentre()
{
    UpdateData(TRUE);
    {
        const auto profile = OpenAppProfile();
        profile->setValue(QStringLiteral("%1/layout").arg(PROFILE_SECTION), m_bAutoCentre);
    }
    // Shows the line again so that the new setting, handed to ShowBusLine, takes effect at once.
    ShowCurrentLine();
}

void CDlgSidepaneBusline::OnStationDoubleClicked()
{
    QTreeWidgetItem* item = m_lstStations->currentItem();
    const int row = item ? m_lstStations->indexOfTopLevelItem(item) : -1;
    auto* line = item ? reinterpret_cast<BUSLINE*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
    // Row 1 is the first station, so a row equal to the station count is still valid. The heading
    // and a missing view are turned away here.
    if (row < 1 || !line || row > line->m_stations.GetSize() || !theActiveView)
        return;
    const STATION& station = line->m_stations[row - 1];
    theActiveView->Locate(
        CVec3Temp<double>(station.m_vPos.x + line->m_vOffset.x, station.m_vPos.y + line->m_vOffset.y, 0), 1);
}

void CDlgSidepaneBusline::OnStationMenu(UINT id)
{
    QTreeWidgetItem* item = m_lstStations->currentItem();
    const int row = item ? m_lstStations->indexOfTopLevelItem(item) : -1;
    auto* line = item ? reinterpret_cast<BUSLINE*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
    if (row < 1 || !line || row > line->m_stations.GetSize())
        return;
    const STATION& station = line->m_stations[row - 1];
    CDlgBusStationSearch* search = ShowStationSearch();
    if (id == ID_SEARCH_NAME) {
        search->Search(station.m_strName);
        return;
    }
    CString text;
    // A place is searched as text made of longitude, latitude and radius, with the line's offset
    // added: a station at 116.39, 39.9 with offset 0.01, 0 begins "(116.400000,39.900000:".
    text.Format("(%f,%f:%f)", station.m_vPos.x + line->m_vOffset.x, station.m_vPos.y + line->m_vOffset.y,
                NEAR_RADIUS_KM);
    search->Search(text);
}

// Made at the first call and then kept, so later calls bring back the same window. The page owns
// it; callers must not delete the pointer.
CDlgBusStationSearch* CDlgSidepaneBusline::ShowStationSearch()
{
    if (!m_pStationSearch)
        m_pStationSearch = std::make_unique<CDlgBusStationSearch>(this);
    m_pStationSearch->show();
    m_pStationSearch->raise();
    return m_pStationSearch.get();
}

// line counts in the city's own list and not in the combo, which is sorted. The history is left as
// it is.
void CDlgSidepaneBusline::ShowStationOf(int line, int station)
{
    BUSCITY* city = CurrentCity();
    if (!city || line < 0 || line >= city->m_arrLines.GetSize())
        return;
    m_strLine = city->m_arrLines[line];
    UpdateData(FALSE);
    ShowCurrentLine();
    // One is added for the heading row, and a station out of range gives null. The row is made
    // current because OnStationDoubleClicked reads the current item.
    if (QTreeWidgetItem* row = m_lstStations->topLevelItem(station + 1)) {
        m_lstStations->setCurrentItem(row);
        OnStationDoubleClicked();
    }
}

BOOL CDlgSidepaneBusline::OnCommand(UINT id)
{
    switch (id) {
    case IDC_STATIONS_LINK:
        ShowStationSearch();
        return TRUE;
    case ID_SEARCH_NAME:
    case ID_SEARCH_NEAR:
        OnStationMenu(id);
        return TRUE;
    case IDOK:
        OnQuery();
        return TRUE;
    // Swallowed, so that Escape does not close the page inside its pane.
    case IDCANCEL:
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}

// Only notes the focus and passes every event on. Focus on other controls is ignored, so the last
// combo stays remembered when a button is pressed.
bool CDlgSidepaneBusline::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_cmbCity || watched == m_cmbCity->lineEdit())
            m_pLastFocus = m_cmbCity;
        else if (watched == m_cmbLine || watched == m_cmbLine->lineEdit())
            m_pLastFocus = m_cmbLine;
    }
    return CDialogEx::eventFilter(watched, event);
}

void CDlgSidepaneBusline::resizeEvent(QResizeEvent* event)
{
    CDialogEx::resizeEvent(event);
    // The name column takes what the 50 pixels of the number column leave; a narrower view gives 0
    // and not a negative width.
    m_lstStations->setColumnWidth(1, std::max(0, m_lstStations->viewport()->width() - 50));
}
