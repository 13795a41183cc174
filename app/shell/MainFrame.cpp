#include "app/shell/MainFrame.h"

#include "app/shell/AttrPanel.h"
#include "app/shell/GlobalHotKeys.h"
#include "app/shell/IdleUpdate.h"

#include "3d/OpenGL.h"
#include "scenecore/DXApp.h"
#include "starfield/VRApp.h"

#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/PDView.h"
#include "app/panels/AdminPolyTree.h"
#include "app/panels/DlgSidepaneBusline.h"
#include "app/panels/DlgSidepaneDrawItems.h"
#include "app/panels/DlgSidepanePolyAdmin.h"
#include "app/shell/SidepanePages.h"
#include "globelink/DlgSidepaneGP.h"

#include "airwatch/Pm25.h"
#include "assetlib/ResMgr.h"
#include "audiokit/SoundApp.h"
#include "basekit/AppHelp.h"
#include "basekit/AppProfile.h"
#include "basekit/ImageList.h"
#include "basekit/JChildBar.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/Trace.h"
#include "basekit/WorkCmd.h"
#include "layerhub/LayerMgr.h"
#include "opt/ColorToolBar.h"
#include "opt/WebParts.h"
#include "opt/Option.h"
#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "paintkit/SplashWnd.h"
#include "planview/ChildView.h"
#include "planview/DlgBarDesign.h"
#include "prefpages/AccelFile.h"
#include "transfile/CoordinateTools.h"
#include "transfile/DlgCombineOruxmap.h"
#include "transfile/DlgKmlXls.h"
#include "transfile/DlgKmz.h"
#include "transfile/WaterDepth.h"
#include "satfix/ComGPS.h"
#include "sidepane/CmbAddress.h"
#include "webfetch/NetStatusBar.h"
#include "win/MessageBox.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QPointer>
#include <QThread>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>

#include <cstring>

namespace {

constexpr int ADDRESS_BOX_WIDTH = 225;
constexpr int ADDRESS_LIST_WIDTH = 500;
constexpr UINT ID_ENTER = 1;

// transfile's tools. The water-depth settings have an id of their own:
// 32925 to 32927 are the fill modes of the 3D views.
constexpr UINT ID_KML_XLS = 32959;
constexpr UINT ID_COMBINE_ORUXMAPS = 32969;
constexpr UINT ID_WATER_DEPTH = 32992;
// The coordinate system and the coordinate format tools.
constexpr UINT ID_COORD_CONVERT = 32935;
constexpr UINT ID_COORD_FORMAT = 32946;

// The side-bar pages in their order, with their gates.
struct SIDE_PAGE {
    const char* status;
    const char* caption;
    const char* tooltip;
    const char* icon;
};

// Win32 virtual-key code of a Qt key, 0 for keys the shortcuts do not use.
int VirtualKeyOf(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return 0x70 + (key - Qt::Key_F1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 0x41 + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0x30 + (key - Qt::Key_0);
    switch (key) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return 0x6D;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    default: return 0;
    }
}

// The typing widgets: keys typed there never reach the user shortcuts.
bool IsEditControl(const QObject* object)
{
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
        qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(object);
    return combo && combo->isEditable();
}

// A 16 x 16 tab icon from the images folder; a filled red circle inset by 2
// pixels when the file does not load.
QImage TabIcon(const char* file)
{
    const QImage source(QString::fromUtf8((GetProgramFolder() + "images/" + file).GetString()));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    if (!source.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, 16, 16), source);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(QRect(2, 2, 12, 12));
    }
    return icon;
}

} // namespace

const ACCEL* MatchAccelerator(const std::vector<ACCEL>& table, int qtKey, Qt::KeyboardModifiers modifiers)
{
    const int vk = VirtualKeyOf(qtKey);
    if (vk == 0)
        return nullptr;
    BYTE flags = FVIRTKEY;
    if (modifiers & Qt::ControlModifier)
        flags |= FCONTROL;
    if (modifiers & Qt::ShiftModifier)
        flags |= FSHIFT;
    if (modifiers & Qt::AltModifier)
        flags |= FALT;
    for (const ACCEL& accel : table)
        if (accel.key == vk && accel.fVirt == flags)
            return &accel;
    return nullptr;
}

QSurfaceFormat CMainFrame::Default3dFormat()
{
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    return format;
}

CMainFrame::CMainFrame()
{
    setObjectName("CMainFrame");
}

CMainFrame::~CMainFrame()
{
    OnDestroy();
}

BOOL CMainFrame::Create()
{
    AfxTraceTime("main wnd create start ...");
    m_pViewHost = new QWidget(this);
    m_pViewHost->setObjectName("viewHost");
    m_pViewStack = new QStackedLayout(m_pViewHost);
    m_pViewStack->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_pViewHost);
    DirectX::the3dApp = new DirectX::CDXApp;
    DirectX::the3dApp->Create(this, m_3dRequired);
    AfxTraceTime("3D DirectX Created");
    OpenGL::theVRApp = new OpenGL::CVRApp;
    OpenGL::theVRApp->Create(this);
    theOglApp = new COglApp;
    theOglApp->Create(this);
    AfxTraceTime("3D OpenGL Created");
    MakeOpenGLSurface();
    // The user's keys on the command table's shortcut rows.
    if (HACCEL user = CAccelFile().GetAccel())
        m_hAccel = std::make_shared<std::vector<ACCEL>>(BuildAccelerators(*user));
    qApp->installEventFilter(this);
    CSplashWnd::PutSplashInfo("初始化声音");
    theSoundApp = new CSoundApp;
    theSoundApp->Create(this);
    AfxTraceTime("sound create");
    if (theRes)
        theRes->SetLogoIcon(this);
    setDockNestingEnabled(true);
    CreateSideBar();
    CreateAttrBar();
    theStatusBar = new CNetStatusBar;
    theStatusBar->Create(this);
    theStatusBar->setObjectName(QString::number(ID_STATUS_BAR));
    AfxTraceTime("status bar created");
    // The tool bars in one row, in creation order.
    CSplashWnd::PutSplashInfo("创建工具栏");
    CreateToolBars();
    CSplashWnd::PutSplashInfo("初始化平面地图");
    if (theApp) {
        theApp->m_viewMgr.SetHost(m_pViewHost);
        theApp->m_viewMgr.SwitchView(VIEW_PD);
    }
    RegisterHotKeys();
    RebuildMenu();
    AfxTraceTime("layer menu created");
    // After the bars exist: the saved layout places them.
    LoadDockLayout();
    OnViewSwitched();
    setAcceptDrops(true);
    AfxTraceTime("splash hided, main wnd created");
    CSplashWnd::PutSplashInfo("初始化GPS模块");
    theGps = new CComGPS;
    theGps->m_pNotify = this;
    theGps->Open();
    if (theStatusBar)
        theStatusBar->SetGps(theGps);
    m_vecFullScreenFlags.assign(3 + m_vecToolBars.size(), 0);
    CreateContactText();
    m_pIdleUpdate = new CIdleUpdate(this, [this] { UpdateCommandUI(); });
    UpdateCommandUI();
    return TRUE;
}

void CMainFrame::MakeOpenGLSurface()
{
    // Qt composes an OpenGL view into its window through OpenGL. A window
    // first shown without one is destroyed and made again when the first
    // view comes (seconds of a black or missing window under a software
    // renderer); one that holds an OpenGL widget from the start is made for
    // that once, before it is shown. Without a context the views cannot be
    // made, and only the desktop platforms compose OpenGL widgets (on the
    // offscreen one such a window fails to flush): the window stays plain.
    const QString platform = QGuiApplication::platformName();
    if (m_pGLSurface || !(platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) ||
        !QOpenGLContext::globalShareContext() ||
        !(DirectX::p3dDevice || (OpenGL::theVRApp && OpenGL::theVRApp->IsReady())))
        return;
    m_pGLSurface = new QOpenGLWidget(this);
    m_pGLSurface->setObjectName("glSurface");
    m_pGLSurface->setGeometry(0, 0, 0, 0);
    m_pGLSurface->hide();
}

CScriptWindow* CMainFrame::GetScriptWindow()
{
    if (!theBaiduWeb && m_bScriptWindow && !m_bScriptWindowTried) {
        m_bScriptWindowTried = true;
        CreateScriptWindow();
    }
    return theBaiduWeb;
}

CScriptWindow* CMainFrame::NewScriptWindow()
{
    return WebParts() ? WebParts()->NewScriptWindow() : nullptr;
}

void CMainFrame::CreateScriptWindow()
{
    CSplashWnd::PutSplashInfo("初始化搜索引擎");
    std::unique_ptr<CScriptWindow> wnd(NewScriptWindow());
    if (wnd)
        wnd->SetName("Baidu Coord");
    if (!wnd || !wnd->Create(0)) {
        // The program goes on without coordinate conversion by the page.
        AfxTraceTime("coord web not created");
        AfxMessageBox(SCRIPT_WINDOW_FAILED, MB_OK | MB_ICONWARNING);
        return;
    }
    // A page process that dies (it could not start, or crashed) leaves the
    // window without its page: said once.
    wnd->OnPageProcessFailed([frame = QPointer<CMainFrame>(this)](int status, int code) {
        AfxTraceTime("coord web: page process ended (status %d, code %d)", status, code);
        if (frame && !frame->m_bScriptWindowFailed) {
            frame->m_bScriptWindowFailed = true;
            AfxMessageBox(SCRIPT_WINDOW_FAILED, MB_OK | MB_ICONWARNING);
        }
    });
    theBaiduWeb = wnd.release();
    AfxTraceTime("coord web create");
}

void CMainFrame::ShowFrame()
{
    // Without a window manager (a bare X server) maximising does nothing:
    // take the screen's work area first.
    if (QScreen* screen = this->screen())
        setGeometry(screen->availableGeometry());
    showMaximized();
}

void CMainFrame::CreateSideBar()
{
    static constexpr SIDE_PAGE kPages[] = {
        {"初始化地标库", "地标收藏", "个人喜爱的地标收藏,可以修改.", "marker5.png"},
        {"初始化地名库", "行政地名", "细化到乡村级之行政地名库", "mouse.ico"},
        {"初始化图层", "图层库", "平面图层列表", "layers.ico"},
        {"初始化边界查询", "边界查询", "国内行政边界查询、管理", "usa.ico"},
        {"初始化边界库", "边界库", "世界行政边界大全", "2d.png"},
        {"初始化公交", "公交查询", "公交线路查询", "bus.ico"},
        {"初始化地址库", "地址库", "自动缓存到本机的地址", "address.png"},
        {"初始化卫星库", "卫星库", "卫星轨道列表, 勾选的卫星在地图上显示轨道", "sat0.png"},
        {"初始化航班", "航班", "地图范围内的实时航班", "airports.png"},
        {"初始化地球插件", nullptr, "内嵌谷歌地球插件", "geplug.png"},
        {"初始化谷歌地球", "谷歌地球", "内嵌谷歌地球", "google_earth.ico"},
    };
    CSplashWnd::PutSplashInfo("创建侧栏");
    theLeftBar = new CJTabCtrlBar(this);
    theLeftBar->Create(this, ID_SIDE_BAR, "侧边栏", QSize(200, 100), WS_CHILD | WS_VISIBLE | CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT);
    auto images = std::make_unique<CImageList>();
    const bool tabIcons = theOption && theOption->m_SideBar.m_bTabIcons;
    if (tabIcons)
        images->Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
    for (const SIDE_PAGE& page : kPages) {
        // The panels of the side-bar library, the boundary and bus panels and
        // the globe pages come with their libraries; until then no page is
        // made and the gate is not asked.
        // The plug-in's page is captioned with the planet's name.
        const CString caption = page.caption ? CString(page.caption)
                                             : CDlgSidepaneGP::Caption(theOption ? theOption->m_GoogleEarth.GetPlanetName() : "地球");
        QWidget* wnd = theApp ? theApp->NewSidepanePage(caption) : CreateSidepanePage(caption);
        if (!wnd && std::strcmp(page.status, "初始化边界查询") == 0 && theOption && theOption->m_SideBar.m_bBoundaryQuery)
            wnd = new CDlgSidepanePolyAdmin;
        if (!wnd && std::strcmp(page.status, "初始化边界库") == 0 && theOption && theOption->m_SideBar.m_bWorldBoundary)
            wnd = new CAdminPolyTree;
        if (!wnd && std::strcmp(page.status, "初始化公交") == 0 && theOption && theOption->m_SideBar.m_bBusQuery)
            wnd = new CDlgSidepaneBusline;
        if (!wnd)
            continue;
        CSplashWnd::PutSplashInfo(page.status);
        theLeftBar->AddView(caption, wnd, page.tooltip);
        if (tabIcons)
            images->Add(TabIcon(page.icon), 0);
    }
    // The drawing items' page comes with the items themselves.
    if (theOption && theOption->m_DrawItem.m_bEnabled) {
        CSplashWnd::PutSplashInfo("初始化图元库");
        theLeftBar->AddView(CDlgSidepaneDrawItems::CAPTION, new CDlgSidepaneDrawItems, "图元管理");
        if (tabIcons)
            images->Add(TabIcon("drawitems.png"), 0);
    }
    if (theLeftBar->GetViewCount() > 0) {
        const CString active = theRegFile ? theRegFile->GetString("SidepaneRct", "图层库") : CString("图层库");
        if (theLeftBar->GetView(active))
            theLeftBar->SetActiveView(active);
        addDockWidget(Qt::LeftDockWidgetArea, theLeftBar);
        if (tabIcons && images->GetImageCount() > 0)
        {
            m_pTabImages = std::move(images);
            theLeftBar->SetTabImageList(m_pTabImages.get());
        }
    } else {
        removeDockWidget(theLeftBar);
        delete theLeftBar;
        theLeftBar = nullptr;
    }
    AfxTraceTime("favoriate bar created");
}

void CMainFrame::CreateAttrBar()
{
    CSplashWnd::PutSplashInfo("创建属性栏");
    m_pAttrBar = new CJChildBar(this);
    if (m_pAttrBar->Create(this, ID_ATTR_BAR, "属性栏", QSize(200, 500), WS_CHILD | WS_VISIBLE | CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)) {
        theAttrBar = new CAttrPanel(m_pAttrBar);
        m_pAttrBar->SetActiveView(theAttrBar);
        addDockWidget(Qt::RightDockWidgetArea, m_pAttrBar);
        m_pAttrBar->hide();
    }
}

void CMainFrame::CreateToolBars()
{
    const int mapService = theOption ? theOption->m_bMapService : 0;
    for (const TOOLBAR_LAYOUT& layout : GetToolBarLayouts(mapService)) {
        CColorToolBar* bar = CreateToolBar(layout);
        addToolBar(Qt::TopToolBarArea, bar);
        m_vecToolBars.push_back(bar);
    }
    // The 3D views' bar shows only while one of them is active.
    m_p3dBar = CreateToolBar(Get3dToolBarLayout());
    addToolBar(Qt::TopToolBarArea, m_p3dBar);
    m_p3dBar->hide();
    m_p3dBar->toggleViewAction()->setVisible(false);
    // The design bar docks with the tool bars and is listed with them; it
    // stays disabled until the 2D map selects an item.
    auto* dock = new QDockWidget(QString::fromUtf8("设计"), this);
    dock->setObjectName(QString::number(CDlgBarDesign::IDD) + "-dock");
    auto* design = new CDlgBarDesign(dock);
    design->Create(dock, 0, CDlgBarDesign::IDD);
    dock->setWidget(design);
    addDockWidget(Qt::TopDockWidgetArea, dock);
}

CColorToolBar* CMainFrame::CreateToolBar(const TOOLBAR_LAYOUT& layout)
{
    auto* bar = new CColorToolBar(this, layout.id);
    bar->setWindowTitle(QString::fromUtf8(layout.title));
    bar->setObjectName(QString::number(layout.id));
    const bool address = layout.id == ID_ADDRESS_BAR;
    for (size_t i = 0; i < layout.buttons.size(); ++i) {
        const UINT id = layout.buttons[i];
        if (address && i == 0)
            continue; // the placeholder that holds the address box
        bar->AddButton(id == 0 ? CColorToolBar::CMD_SEPARATOR : int(id), id == 0 ? nullptr : "");
        if (id != 0)
            bar->ReplaceToolbar(id, id, 0); // the resource picture
    }
    const bool text = theOption && theOption->m_bTextButtons;
    for (int i = 0; i < bar->GetCount(); ++i) {
        QAction* action = bar->GetButtonAction(i);
        const UINT id = UINT(bar->GetButton(i).idCommand);
        if (!action || id == 0)
            continue;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        const COMMAND_ROW* row = FindCommand(id);
        if (!row)
            continue;
        if (row->image)
            bar->ReplaceToolbar(id, row->image);
        else if (row->icon)
            bar->ReplaceToolbar(id, row->icon, 0);
        if (row->label)
            action->setIconText(QString::fromUtf8(row->label));
        action->setToolTip(QString::fromUtf8(row->label ? row->label : row->caption));
        if (row->dropDown) {
            auto* menu = BuildMenu(GetDropDownMenu(id), new QMenu(bar));
            action->setMenu(menu);
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    bar->setToolButtonStyle(text && !address ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    bar->setIconSize(address ? QSize(20, 20) : QSize(CColorToolBar::IMAGE_SIZE, CColorToolBar::IMAGE_SIZE));
    if (address)
        CreateAddressBox(bar);
    static const char* const kTraces[] = {"Toolbar created", "ToolbarView created", "ToolbarExp created",
                                          "ToolbarTool created", "ToolbarAddr created"};
    AfxTraceTime("%s", layout.id == ID_3D_BAR ? "Toolbar3D created" : kTraces[std::min<size_t>(m_vecToolBars.size(), 4)]);
    return bar;
}

QComboBox* CMainFrame::GetAddressBox() const
{
    return m_pAddress;
}

void CMainFrame::CreateAddressBox(CColorToolBar* bar)
{
    m_pAddress = new CCmbAddress(bar);
    m_pAddress->setObjectName(QString::number(ID_ADDRESS_BOX));
    m_pAddress->setFixedWidth(ADDRESS_BOX_WIDTH);
    m_pAddress->view()->setMinimumWidth(ADDRESS_LIST_WIDTH);
    m_pAddress->OnCreate();
    QAction* first = bar->actions().isEmpty() ? nullptr : bar->actions().first();
    bar->insertWidget(first, m_pAddress);
    // The source commands sit in a small drop-down button beside the box.
    bar->insertWidget(first, m_pAddress->CreateSourceButton(bar));
    connect(m_pAddress->lineEdit(), &QLineEdit::returnPressed, this, [this] { m_pAddress->OnGetAddress(1); });
}

void CMainFrame::RegisterHotKeys()
{
    m_pHotKeys = new CGlobalHotKeys(this, [this](const char* atom) { OnHotKey(atom); });
    m_pHotKeys->Register(HOTKEY_SNAP, Qt::ControlModifier, Qt::Key_F11);
    m_pHotKeys->Register(HOTKEY_AVIR, Qt::ControlModifier, Qt::Key_F12);
    m_pHotKeys->Register(HOTKEY_HIDE, Qt::MetaModifier, Qt::Key_F11);
}

QAction* CMainFrame::NewCommandAction(const CString& text, UINT id, QObject* parent)
{
    auto* action = new QAction(QString::fromUtf8(text.GetString()).replace('\t', "\t"), parent);
    action->setData(id);
    action->setObjectName(QString::number(id));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
}

QMenu* CMainFrame::BuildMenu(const std::vector<MENU_ITEM>& items, QMenu* menu)
{
    for (const MENU_ITEM& item : items) {
        if (item.IsSeparator())
            menu->addSeparator();
        else if (item.popup)
            BuildMenu(item.sub, menu->addMenu(QString::fromUtf8(item.text.GetString())));
        else
            menu->addAction(NewCommandAction(item.text, item.id, menu));
    }
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    return menu;
}

void CMainFrame::RebuildMenu()
{
    MENU_REBUILD how;
    if (theOption) {
        how.bMapService = theOption->m_bMapService;
        how.bLayerLib = theOption->m_SideBar.m_bLayerLib;
    }
    how.addImportMenu = [](std::vector<MENU_ITEM>& items) {
        QMenu scratch;
        scratch.addAction(QString());
        CDlgKmz::GetFilter(&scratch);
        for (QAction* action : scratch.actions())
            items.push_back(MENU_ITEM::Item(CString(action->text().toUtf8().toStdString()), action->data().toUInt()));
    };
    how.addLayerMenu = [](std::vector<MENU_ITEM>& items) {
        if (!theLayers)
            return;
        QMenu scratch;
        theLayers->AddLayerMenu(&scratch);
        for (QAction* action : scratch.actions())
            items.push_back(MENU_ITEM::Item(CString(action->text().toUtf8().toStdString()), action->data().toUInt()));
    };
    for (CColorToolBar* bar : m_vecToolBars)
        how.toolBars.emplace_back(CString(bar->windowTitle().toUtf8().toStdString()), bar->GetDlgCtrlID());
    m_menuModel = LoadMainMenuResource();
    RebuildMainMenu(m_menuModel, how);
    AddTableMenus(m_menuModel);
    // The menus of the previous build go with it.
    const auto old = menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    menuBar()->clear();
    qDeleteAll(old);
    for (const MENU_ITEM& top : m_menuModel) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(top.text.GetString()));
        BuildMenu(top.sub, menu);
    }
}

void CMainFrame::LoadDockLayout()
{
    const auto settings = OpenAppProfile();
    settings->beginGroup(DOCK_SECTION);
    const QByteArray state = settings->value("state").toByteArray();
    const QStringList bars = settings->value("bars").toStringList();
    settings->endGroup();
    if (state.isEmpty())
        return;
    // A layout that names a bar the frame no longer has is ignored.
    for (const QString& name : bars)
        if (!findChild<QWidget*>(name))
            return;
    restoreState(state);
}

void CMainFrame::SaveDockLayout()
{
    QStringList bars;
    for (CColorToolBar* bar : m_vecToolBars)
        bars << bar->objectName();
    if (theLeftBar)
        bars << theLeftBar->objectName();
    if (m_pAttrBar)
        bars << m_pAttrBar->objectName();
    const auto settings = OpenAppProfile();
    settings->beginGroup(DOCK_SECTION);
    settings->setValue("state", saveState());
    settings->setValue("bars", bars);
    settings->endGroup();
}

QWidget* CMainFrame::FindControlBar(UINT id) const
{
    if (id == ID_STATUS_BAR)
        return const_cast<CMainFrame*>(this)->statusBar();
    for (CColorToolBar* bar : m_vecToolBars)
        if (bar->GetDlgCtrlID() == id)
            return bar;
    if (theLeftBar && theLeftBar->GetDlgCtrlID() == id)
        return theLeftBar;
    if (m_pAttrBar && m_pAttrBar->GetDlgCtrlID() == id)
        return m_pAttrBar;
    return nullptr;
}

BOOL CMainFrame::OnImportCommand(UINT id, CCmdUI* ui)
{
    // A format without its reader is not offered.
    const bool one = id >= ID_IMPORT_FIRST && id < ID_IMPORT_FIRST + UINT(CDlgKmz::FILTER_ROWS) &&
                     CDlgKmz::HasRowImporter(int(id - ID_IMPORT_FIRST));
    if (id != ID_IMPORT_ALL && !one)
        return FALSE;
    if (ui) {
        // A Google Earth view takes KML and KMZ files only.
        const int view = theActiveView ? int(theActiveView->GetViewType()) : -1;
        if (one && (view == VIEW_GEAPP || view == VIEW_GEPLUGIN))
            ui->Enable(id == ID_IMPORT_FIRST + 1);
        return TRUE;
    }
    OpenImport(id == ID_IMPORT_ALL ? -1 : int(id - ID_IMPORT_FIRST), nullptr);
    return TRUE;
}

BOOL CMainFrame::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (OnImportCommand(id, ui) || OnFrameCommand(id, ui))
        return TRUE;
    switch (id) {
    case ID_KML_XLS:
        if (!ui)
            KmlXlsCvt();
        return TRUE;
    case ID_COMBINE_ORUXMAPS:
        if (!ui) {
            CDlgCombineOruxmap dialog(this);
            dialog.DoModal();
        }
        return TRUE;
    case ID_WATER_DEPTH:
        if (!ui)
            CWaterDepth::Option();
        return TRUE;
    case ID_COORD_CONVERT:
        if (!ui)
            CoordinateConvert();
        return TRUE;
    case ID_COORD_FORMAT:
        if (!ui)
            CoordinateFormatConvert();
        return TRUE;
    default:
        break;
    }
    // Bars show and hide by their id; ids without a bar do nothing.
    const std::span<const UINT> bars = GetBarCommands();
    const bool barCommand = id == ID_STATUS_BAR || std::find(bars.begin(), bars.end(), id) != bars.end();
    if (!barCommand)
        return FALSE;
    QWidget* bar = FindControlBar(id);
    if (ui) {
        ui->Enable(bar != nullptr);
        if (bar)
            ui->SetCheck(bar->isVisible());
    } else if (bar) {
        bar->setVisible(!bar->isVisible());
    }
    return TRUE;
}

BOOL CMainFrame::OnCommand(UINT id)
{
    if (auto* target = dynamic_cast<CCmdTarget*>(theActiveView))
        if (target->OnCmdMsg(id, nullptr))
            return TRUE;
    if (OnCmdMsg(id, nullptr))
        return TRUE;
    return theApp ? theApp->OnCmdMsg(id, nullptr) : FALSE;
}

BOOL CMainFrame::IsCommandHandled(UINT id, CCmdUI* state)
{
    CCmdUI scratch(id, nullptr);
    CCmdUI& ui = state ? *state : scratch;
    auto* target = dynamic_cast<CCmdTarget*>(theActiveView);
    return (target && target->OnCmdMsg(id, &ui)) || OnCmdMsg(id, &ui) || (theApp && theApp->OnCmdMsg(id, &ui));
}

void CMainFrame::OnViewSwitched()
{
    if (!m_p3dBar)
        return;
    const int type = theActiveView ? int(theActiveView->GetViewType()) : -1;
    const bool show = !m_bFullScreen && (type == VIEW_3D || type == VIEW_3DTILE);
    m_p3dBar->setVisible(show);
    // Its buttons answer to the view just made active.
    if (show)
        UpdateCommandUI();
}

void CMainFrame::UpdateCommandUI()
{
    // Asks the routing for one command's state; false when nobody handles it.
    auto update = [&](UINT id, CCmdUI& ui) { return IsCommandHandled(id, &ui); };
    QList<QAction*> actions = menuBar()->findChildren<QAction*>();
    QList<QAction*> dropDowns;
    std::vector<CColorToolBar*> bars = m_vecToolBars;
    if (m_p3dBar)
        bars.push_back(m_p3dBar);
    for (CColorToolBar* bar : bars)
        for (QAction* action : bar->actions()) {
            actions += action;
            if (action->menu()) {
                dropDowns += action;
                actions += action->menu()->findChildren<QAction*>();
            }
        }
    for (QAction* action : actions) {
        bool ok = false;
        const UINT id = action->data().toUInt(&ok);
        if (!ok || id == 0 || action->menu())
            continue;
        CCmdUI ui(id, nullptr);
        const bool handled = update(id, ui);
        // A command nobody handles belongs to a part of the program that is
        // not there: it is left out of menus and tool bars, not shown dead.
        action->setVisible(handled);
        action->setEnabled(handled && ui.m_bEnabled);
        if (handled && (ui.m_nCheck || action->isCheckable())) {
            action->setCheckable(true);
            action->setChecked(ui.m_nCheck != 0);
        }
    }
    for (QAction* top : menuBar()->actions())
        if (top->menu())
            HideEmptyMenus(top->menu());
    // A drop-down button stays while its own command or one of its items does.
    for (QAction* action : dropDowns) {
        const bool items = HideEmptyMenus(action->menu());
        bool ok = false;
        const UINT id = action->data().toUInt(&ok);
        CCmdUI ui(id, nullptr);
        const bool handled = ok && id != 0 && update(id, ui);
        action->setVisible(handled || items);
        action->setEnabled((handled && ui.m_bEnabled) || items);
    }
    for (CColorToolBar* bar : bars)
        HideLoneSeparators(bar->actions());
}

bool CMainFrame::HideEmptyMenus(QMenu* menu)
{
    bool any = false;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            action->setVisible(HideEmptyMenus(action->menu()));
        any = any || (action->isVisible() && !action->isSeparator());
    }
    menu->menuAction()->setVisible(any);
    return any;
}

void CMainFrame::HideLoneSeparators(const QList<QAction*>& actions)
{
    // A separator shows only between two visible groups.
    QAction* pending = nullptr;
    bool before = false;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            action->setVisible(false);
            if (before)
                pending = action;
            continue;
        }
        if (!action->isVisible())
            continue;
        if (pending)
            pending->setVisible(true);
        pending = nullptr;
        before = true;
    }
}

bool CMainFrame::PreTranslateKey(QObject* target, const QKeyEvent* key)
{
    // Only keys aimed at this window or its children.
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || widget->window() != this)
        return false;
    // Esc always leaves full screen, with or without a user shortcut table:
    // without it nothing else would bring the menu and the bars back.
    if (m_bFullScreen && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        OnFullScreen();
        return true;
    }
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
        if (OpenContextHelp(widget))
            return true;
        // A window without its own help gets the program's, as a context-help click does.
        if (HasAppHelp()) {
            AppWinHelp(HELP_INDEX_TOPIC);
            return true;
        }
    }
    if (!m_hAccel || IsEditControl(target))
        return false;
    // A key the edit box leaves (Up, Esc) goes on to its parents: it was
    // still typed in the box.
    if (QWidget* focus = focusWidget(); focus && widget->isAncestorOf(focus) && IsEditControl(focus))
        return false;
    // The map window sees its keys before the accelerators (Esc ends its band
    // or its free region).
    if (auto* map = dynamic_cast<CPDView*>(theActiveView); map && map->PreTranslateKey(key->key()))
        return true;
    if (const ACCEL* accel = MatchAccelerator(*m_hAccel, key->key(), key->modifiers())) {
        OnCommand(accel->cmd);
        return true;
    }
    return false;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (m_bContextHelp && OnContextHelpClick(watched, event))
        return true;
    if (event->type() == QEvent::KeyPress && PreTranslateKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    if (theActiveView && theActiveView->GetWnd())
        theActiveView->GetWnd()->setFocus();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    CloseFrame();
    event->accept();
    // The program ends with its main window: no window left open (a work
    // window, a tool window) keeps the process behind the exit splash.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CMainFrame::CloseFrame()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    // The splash window shows the exit's progress.
    if (theOption)
        CSplashWnd::SplashScreenShow(theOption->m_strExePath + "images/logo.png");
    CSplashWnd::PutSplashInfo("退出");
    SaveDockLayout();
    CSplashWnd::PutSplashInfo("关闭侧边栏");
    if (theLeftBar) {
        if (const char* label = theLeftBar->GetActiveViewLabel(); label && theRegFile)
            theRegFile->SetString("SidepaneRct", label);
        theLeftBar->RemoveAllView();
    }
    delete m_pDlgKmz;
    m_pDlgKmz = nullptr;
    if (theBaiduWeb) {
        // Closed from inside a loop of its own (a signal exit met while the
        // script window waits on a page look-up), the window goes once that
        // look-up is done: deleted here, the look-up went on in freed memory.
        if (QThread::currentThread()->loopLevel() > 1) {
            theBaiduWeb->Widget()->hide();
            theBaiduWeb->Widget()->deleteLater();
        } else {
            theBaiduWeb->Destroy();
            delete theBaiduWeb;
        }
        theBaiduWeb = nullptr;
    }
    delete theSoundApp;
    theSoundApp = nullptr;
    // The work windows go with the frame; running jobs end with the map and
    // continue at the next start.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* work = dynamic_cast<CDlgWork*>(top))
            work->hide();
    hide();
}

void CMainFrame::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    CSplashWnd::PutSplashInfo("关闭主窗口");
    qApp->removeEventFilter(this);
    if (m_pIdleUpdate)
        m_pIdleUpdate->Stop();
    delete m_pHotKeys;
    m_pHotKeys = nullptr;
    m_hAccel.reset();
    // The 3D application object outlives the views that draw with it:
    // the application deletes it after them (here only without one).
    qDeleteAll(m_vecToolBars);
    m_vecToolBars.clear();
    delete thePm25;
    thePm25 = nullptr;
    delete theAttrBar;
    theAttrBar = nullptr;
    // The status bar lets go of the receiver before it goes.
    if (theStatusBar)
        theStatusBar->SetGps(nullptr);
    delete theGps;
    theGps = nullptr;
    if (!theApp) {
        delete OpenGL::theVRApp;
        OpenGL::theVRApp = nullptr;
        delete theOglApp;
        theOglApp = nullptr;
        delete DirectX::the3dApp;
        DirectX::the3dApp = nullptr;
    }
    // The view windows belong to their views, which the application
    // deletes after the frame: they leave the frame's children first.
    if (theViewMgr)
        for (CChildView* view : theViewMgr->m_views)
            if (QWidget* wnd = view->GetWnd()) {
                wnd->hide();
                wnd->setParent(nullptr);
            }
    if (theApp && theApp->m_viewMgr.GetHost() == m_pViewHost)
        theApp->m_viewMgr.SetHost(nullptr);
    delete theLeftBar;
    theLeftBar = nullptr;
    // A recording still running is finished, not lost.
    if (m_pRecorder) {
        m_pRecorder->LibImageClose(0);
        m_pRecorder->Close(0);
        m_pRecorder.reset();
    }
}
