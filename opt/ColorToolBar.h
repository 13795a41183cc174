#pragma once
// The main window's tool bar with full-colour button images (icons or image
// files of the program's "images/" folder), each with a grey copy for the
// disabled state. Buttons keep MFC's model: a command id and an index into the
// bar's normal image list (and the disabled list, made on first need); each
// button is a QAction carrying its command id as data.

#include "basekit/Handles.h"
#include "basekit/ImageList.h"
#include "win/Types.h"

#include <QToolBar>

#include <memory>
#include <vector>

class QAction;

constexpr UINT WM_HELPHITTEST = 0x0366;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT HID_BASE_COMMAND = 0x10000;
constexpr UINT ID_SEPARATOR = 0;

// Tool bar button styles (TBSTYLE_*).
constexpr BYTE TBSTYLE_BUTTON = 0x00;
constexpr BYTE TBSTYLE_SEP = 0x01;
constexpr BYTE TBSTATE_ENABLED = 0x04;

struct TBBUTTON {
    int iBitmap = 0;
    int idCommand = 0;
    BYTE fsState = TBSTATE_ENABLED;
    BYTE fsStyle = TBSTYLE_BUTTON;
    LPARAM dwData = 0;
    intptr_t iString = 0;
};

class CColorToolBar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int IMAGE_SIZE = 24;
    // The command in AddButton and InsertAfter that stands for a separator.
    static constexpr int CMD_SEPARATOR = 1;

    explicit CColorToolBar(QWidget* parent = nullptr, UINT id = AFX_IDW_TOOLBAR);
    ~CColorToolBar() override;

    void ReplaceToolbar(UINT cmd, UINT iconId, UINT disabledIconId);
    void ReplaceToolbar(UINT cmd, const HICON& icon, const HICON& disabledIcon);
    void ReplaceToolbar(UINT cmd, const char* file);
    void AddButton(int cmd, const char* file);
    void InsertAfter(UINT afterCmd, int cmd, const char* file);
    // The help context of the point (x and y as signed 16-bit halves of lParam).
    LRESULT OnHelpHitTest(WPARAM wParam, LPARAM lParam);

    // The MFC tool bar's view of its buttons.
    UINT GetDlgCtrlID() const { return m_nID; }
    int GetCount() const { return int(m_buttons.size()); }
    int CommandToIndex(UINT cmd) const;
    TBBUTTON GetButton(int index) const;
    QAction* GetButtonAction(int index) const;
    CImageList& GetImageList() { return m_images; }
    CImageList* GetDisabledImageList() { return m_pDisabledImages.get(); }
    // The command under a point of the bar, -1 over none.
    int HitTestCommand(QPoint point) const;

    // Every pixel's blue, green and red become their mean; alpha stays.
    static void MakeGrey(QImage& image);
    // The image file scaled to 24 x 24 ARGB; a null image when it does not load.
    static QImage LoadButtonImage(const char* file);

    std::unique_ptr<CImageList> m_pDisabledImages;

private:
    struct Button {
        TBBUTTON info;
        QAction* action = nullptr;
    };

    CImageList* GetDisabledImages();
    void InsertButton(int index, const TBBUTTON& button);
    int GrowImageLists();
    void UpdateButtonIcon(int index);

    UINT m_nID;
    CImageList m_images;
    std::vector<Button> m_buttons;
};

// Gives the window an icon from the image file "images/" + file of the program
// folder; the window keeps its icon when the file does not load.
void SetWindowIcon(QWidget* wnd, const char* file);
