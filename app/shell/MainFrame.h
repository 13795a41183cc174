#pragma once
// CMainFrame: the program's only top-level window. Its creation brings up the
// hidden script window, the side bar, the attribute and status bars, the five
// tool bars, the 2D map view, the application shortcuts, the rebuilt main
// menu and the saved dock layout. Every command goes to the active map view
// first, then to the frame, then to the application.

#include "app/shell/CmdTarget.h"
#include "app/shell/CommandTable.h"
#include "app/shell/MainMenu.h"

#include "win/Accel.h"
#include "win/String.h"

#include <QMainWindow>
#include <QRect>
#include <QSurfaceFormat>

#include <memory>
#include <vector>

class CCmbAddress;
class CColorToolBar;
class CDlgKmz;
class CGlobalHotKeys;
class CWorkCmd;
class QDateTime;
class QLabel;
class CScriptWindow;
class CIdleUpdate;
class CImageList;
class CJChildBar;
class QComboBox;
class QMenu;
class QShortcut;
class QOpenGLWidget;
class QStackedLayout;

// The accelerator the key event matches, or null.
const ACCEL* MatchAccelerator(const std::vector<ACCEL>& table, int qtKey, Qt::KeyboardModifiers modifiers);

class CMainFrame : public QMainWindow, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr UINT ID_SIDE_BAR = 32721;
    static constexpr UINT ID_ATTR_BAR = 32968;
    static constexpr UINT ID_STATUS_BAR = 59393;
    static constexpr UINT ID_ADDRESS_BOX = 32703;
    static constexpr const char* DOCK_SECTION = "ToolBar";
    // Hot keys (atom names) and their commands of the frame.
    static constexpr const char* HOTKEY_SNAP = "KELVAR_SNAP";
    static constexpr const char* HOTKEY_AVIR = "KELVAR_AVIR";
    static constexpr const char* HOTKEY_HIDE = "KELVAR_HIDE";

    // The frame's own commands.
    static constexpr UINT ID_FULL_SCREEN = 32723;
    static constexpr UINT ID_PROXY_SETTINGS = 32763;
    static constexpr UINT ID_HELP_FINDER = 57667;
    static constexpr UINT ID_HELP_INDEX = 57671;
    static constexpr UINT ID_HELP = 57670;
    static constexpr UINT ID_CONTEXT_HELP = 57669;
    // The help topic of the index page.
    static constexpr UINT HELP_INDEX_TOPIC = 10000;
    static constexpr const char* UNSUPPORTED_FILE = "不支持的文件类型，请联系作者进行增加。";
    static constexpr const char* SNAPSHOT_FAILED = "截图无法保存: %s";
    static constexpr const char* RECORDING_FAILED = "无法录制屏幕: %s";
    // The contact text shows while the window is wider than this.
    static constexpr int CONTACT_MIN_WIDTH = 780;
    static constexpr const char* CONTACT_TEXT_RED = "Orvanta 地图 ";
    static constexpr const char* CONTACT_TEXT_BLUE = "意见与建议请见帮助菜单";

    CMainFrame();
    ~CMainFrame() override;

    // The creation steps; FALSE when the frame cannot be used.
    BOOL Create();
    // The menus afresh, the layer menu from the catalogue as it is now.
    void RebuildMenu();
    // Maximised, whatever is asked.
    void ShowFrame();
    // The close steps (once), then the window closes.
    void CloseFrame();

    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
    // Runs a command through the routing; TRUE when a target took it.
    BOOL OnCommand(UINT id);
    // Asks the routing (active view, frame, application) for a command's
    // state; FALSE when nobody handles it.
    BOOL IsCommandHandled(UINT id, CCmdUI* state = nullptr);
    // The active view changed: the 3D views' bar shows with a 3D view.
    void OnViewSwitched();
    CColorToolBar* Get3dToolBar() const { return m_p3dBar; }
    // Asks the routing for the state of every command of the menus and bars.
    void UpdateCommandUI();
    // Hides a menu whose items are all hidden; true when it keeps one.
    static bool HideEmptyMenus(QMenu* menu);
    static void HideLoneSeparators(const QList<QAction*>& actions);

    QWidget* GetViewHost() const { return m_pViewHost; }
    const std::vector<CColorToolBar*>& GetToolBars() const { return m_vecToolBars; }
    CJChildBar* GetAttrBar() const { return m_pAttrBar; }
    QComboBox* GetAddressBox() const;
    CCmbAddress* GetAddressSearch() const { return m_pAddress; }
    const std::vector<MENU_ITEM>& GetMenuModel() const { return m_menuModel; }
    const HACCEL& GetAccelTable() const { return m_hAccel; }
    int GetHotKeyCount() const;
    // True when the hot keys reach the program also while another one has
    // the focus (X11); otherwise Win+F11 minimises instead of hiding.
    bool HasGlobalHotKeys() const;

    // Full screen (command 32723, Esc, the map's double click): the menu,
    // the caption and the bars go, and come back as they were.
    BOOL IsFullScreen() const { return m_bFullScreen; }
    void OnFullScreen();
    // Ctrl+F11, Ctrl+F12 and Win+F11.
    void OnHotKey(const char* atom);
    // Saves a picture of the frame or of the active view in the cache
    // folder's "snap" folder and opens it; FALSE (said to the user, nothing
    // opened) when it cannot be written.
    BOOL OnSnapshot(CString* path = nullptr);
    // Starts a recording, or stops the one running and opens its folder.
    void OnRecord();
    CWorkCmd* GetRecorder() const { return m_pRecorder.get(); }
    // Imports the first of the files dropped.
    void OnDropFiles(const QStringList& files);
    CDlgKmz* GetImportDialog() const { return m_pDlgKmz; }
    // The context-help mode: the next click names the window whose help opens.
    void OnContextHelp();
    BOOL IsContextHelpMode() const { return m_bContextHelp; }
    // The help of the widget or its nearest parent with a context help id;
    // FALSE when none has one or no help is installed.
    static BOOL OpenContextHelp(const QWidget* widget);
    QLabel* GetContactText() const { return m_pContact; }
    // The file of a snapshot or recording: <cache><folder>/<yy-mm-dd hh-mm-ss>.<ext>.
    static CString GetCapturePath(const char* cacheFolder, const char* folder, const QDateTime& when, const char* ext);
    // The snapshot extension of COption::SNAPSHOT::m_nFormat ("jpg" for unknown values).
    static const char* GetSnapshotExt(int format);

    // The layouts of the five tool bars: their resources with the removal
    // rules applied, then the command table's buttons.
    static std::vector<TOOLBAR_LAYOUT> GetToolBarLayouts(int mapService) { return ::GetToolBarLayouts(mapService); }

    // Tests leave the hidden script window out (it needs the web engine).
    bool m_bScriptWindow = true;
    // The hidden script window, made when first asked for (the web engine
    // is dear to start); null when the frame has none or it cannot be made.
    CScriptWindow* GetScriptWindow();
    // Shown when the hidden script window cannot be made or its page
    // process ends; the program goes on without it.
    static constexpr const char* SCRIPT_WINDOW_FAILED =
        "无法创建脚本窗口, 依赖网页脚本的坐标转换和查询不可用. 详情见日志文件 KelvarHomeEx.log.";
    // The OpenGL context the 3D engine needs (compatibility profile 2.1);
    // tests ask for one no machine gives, to run without a 3D device.
    QSurfaceFormat m_3dRequired = Default3dFormat();
    static QSurfaceFormat Default3dFormat();

protected:
    // The hidden script window, not yet created; null when it cannot be made.
    virtual CScriptWindow* NewScriptWindow();
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_bScriptWindowTried = false;
    void CreateScriptWindow();
    void MakeOpenGLSurface();
    void CreateSideBar();
    void CreateAttrBar();
    void CreateToolBars();
    CColorToolBar* CreateToolBar(const TOOLBAR_LAYOUT& layout);
    void CreateAddressBox(CColorToolBar* bar);
    void RegisterHotKeys();
    QMenu* BuildMenu(const std::vector<MENU_ITEM>& items, QMenu* menu);
    void LoadDockLayout();
    void SaveDockLayout();
    void OnDestroy();
    // The frame's commands of this file: TRUE when the id is one.
    BOOL OnFrameCommand(UINT id, CCmdUI* ui);
    void EnterFullScreen();
    void LeaveFullScreen();
    void CreateContactText();
    // A click while in context-help mode; true when it was taken.
    bool OnContextHelpClick(QObject* target, QEvent* event);
    void OpenImport(int row, const char* path);
    void StopRecording();
    QAction* NewCommandAction(const CString& text, UINT id, QObject* parent);
    QWidget* FindControlBar(UINT id) const;
    // The import commands (32739, 40004 + row); TRUE when the id is one.
    BOOL OnImportCommand(UINT id, CCmdUI* ui);
    // The user accelerator of a key press outside edit boxes; TRUE when taken.
    bool PreTranslateKey(QObject* target, const QKeyEvent* key);

    std::vector<CColorToolBar*> m_vecToolBars;
    CColorToolBar* m_p3dBar = nullptr; // the 3D views' bar, not one of the five
    std::vector<int> m_vecFullScreenFlags;
    CJChildBar* m_pAttrBar = nullptr;
    CCmbAddress* m_pAddress = nullptr;
    std::vector<MENU_ITEM> m_menuModel;
    HACCEL m_hAccel;
    CGlobalHotKeys* m_pHotKeys = nullptr;
    QWidget* m_pViewHost = nullptr;
    QOpenGLWidget* m_pGLSurface = nullptr; // hidden: the window is an OpenGL surface from the start
    QStackedLayout* m_pViewStack = nullptr;
    CIdleUpdate* m_pIdleUpdate = nullptr;
    std::unique_ptr<CImageList> m_pTabImages; // the side bar's tab icons
    CDlgKmz* m_pDlgKmz = nullptr;              // the import dialog, made at first use
    bool m_bClosed = false;
    bool m_bDestroyed = false;
    bool m_bScriptWindowFailed = false;
    bool m_bFullScreen = false;
    bool m_bMenuKept = false;      // a menu was built for leaving full screen
    bool m_bWasMaximized = false;
    QRect m_rcWindowed;            // the windowed geometry while full screen
    bool m_bContextHelp = false;
    QLabel* m_pContact = nullptr;
    std::unique_ptr<CWorkCmd> m_pRecorder;
};
