#pragma once
// CDlgHtmlEdit: "html编辑", the pop-up window of a marker's HTML text. Mode 0
// shows the page; mode 1 also edits the source, previews it, imports a file
// and edits the contact cards in the text. The page is shown without script,
// without remote requests, and with local access only to the program's
// images folder.

#include "basekit/DialogEx.h"

#include <functional>

class CEditEx;
class CPageView;
class QMenu;
class QMenuBar;

class CDlgHtmlEdit : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 283;
    static constexpr UINT SC_EDIT = 16;
    static constexpr UINT SC_PREVIEW = 32;
    static constexpr UINT SC_TEMPLATE = 48;
    static constexpr UINT ID_IMPORT = 57601;
    static constexpr const char* PROFILE_KEY = "recent/htmledit";

    CDlgHtmlEdit(const char* title, const char* html, int mode, QWidget* parent);
    ~CDlgHtmlEdit() override;

    void OnSysCommand(UINT id);
    void OnImport();
    void OnTemplateEditor();
    BOOL OnCommand(UINT id) override;
    // The editing entries of the window menu (none in mode 0).
    QMenuBar* SystemMenu() const { return m_sysMenu; }

    // Asks for the file to import; an empty path is a Cancel. Tests put an
    // answerer here; an empty one restores the dialog.
    using FileAsker = std::function<CString()>;
    static FileAsker SetFileAsker(FileAsker asker);

    // Bytes of a page file as text: UTF-8 when they are valid UTF-8, else code page 936.
    static CString PageText(const std::string& bytes);

    CEditEx* m_edit;
    CPageView* m_pHtmlView; // the preview; null without the web library
    CString m_strText;
    CString m_strTitle;
    int m_nMode;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    void TakeText();
    void ShowText();
    QMenuBar* m_sysMenu = nullptr;
};

// Runs the window on a copy of html; 1 when it ended with OK and changed the
// text (html then holds it), else 0.
int HtmlEdit(const char* title, CString& html, int mode, QWidget* parent);
