#pragma once
// CDlgAddrbook: "通讯录", the contact book. Stand-alone it keeps the contacts
// of "addrboook.dat" and marks those already on a marker; as the template
// editor of a pop-up it edits the contacts handed in. Contacts are edited in
// place and dragged onto the 2D map as one marker with a card each.

#include "basekit/DialogEx.h"
#include "basekit/ListCtrlEx.h"
#include "paintkit/GdiFont.h"
#include "planview/AddrContact.h"

#include <functional>

class CCmbThumbpinImages;
class CDlgAddrbook;
class CStcFont;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;

// The list of the book: callback texts, sorting by the book's rules.
class CLCAddrbookList : public CListCtrlEx {
    Q_OBJECT
public:
    CLCAddrbookList(CDlgAddrbook* book, QWidget* parent);
    CString OnGetItemText(LPARAM data, int column) override;
    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;

protected:
    void OnColumnClick(int column) override;
    void startDrag(Qt::DropActions actions) override;

private:
    CDlgAddrbook* m_book;
};

// A list control whose notifications are reported handled and do nothing.
class CLCAddrbook : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CLCAddrbook(QWidget* parent = nullptr);

protected:
    void OnColumnClick(int) override {}
};

class CDlgAddrbook : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 301;
    static constexpr UINT IDC_LIST = 1402;
    static constexpr UINT IDC_EDITOR = 100;
    static constexpr UINT ID_EDIT_MODE = 57601;
    static constexpr UINT ID_DELETE = 57632;
    static constexpr UINT ID_CLEAR = 57633;
    enum { COL_NAME, COL_CONTACT, COL_GROUP, COL_REMARK, COL_PHOTO, COL_STATE };

    explicit CDlgAddrbook(QWidget* parent = nullptr);
    ~CDlgAddrbook() override;

    // A click on the list at a point of its viewport (in-place editing).
    void OnClickList(const QPoint& point);
    void EndEdit();
    QMenu* BuildContextMenu();
    BOOL OnCommand(UINT id) override;
    void OnColumnclick(int column);
    // The drag of the selected contacts: false (and the user told) when one
    // of them is on a marker already.
    bool OnBegindrag();
    // The drag image over the desktop at a screen point; shown only over the 2D map.
    void OnDragMove(const QPoint& global);
    // The drop at a screen point: one marker with a card each, on the 2D map.
    void OnDrop(const QPoint& global);
    bool IsDragging() const { return m_bDragging; }
    // True when the screen point is over the 2D map's window.
    static bool IsOverMap(const QPoint& global);
    void OnLabelChanged();

    // Compares two contacts by a column (the book's order, ascending).
    static int Compare(const ADDR_CONTACT& a, const ADDR_CONTACT& b, int column);

    // Asks for a photo (start: the last picture); empty for Cancel. Tests
    // put an answerer here; an empty one restores the dialog.
    using FileAsker = std::function<CString(const CString& start)>;
    static FileAsker SetFileAsker(FileAsker asker);

    ADDR_CONTACTS m_vContacts; // handed in and back in editor mode
    CStcFont* m_stcFont;
    CCmbThumbpinImages* m_cmbThumb;
    CLCAddrbookList* m_list;
    CString m_strLabel;
    int m_bLabel = 0;
    int m_nSortBits = 0;
    int m_nSortColumn = -1;
    int m_bChanged = 0;
    QLineEdit* m_edit = nullptr;
    int m_nEditRow = -1;
    int m_nEditCol = -1;
    int m_bEditMode = 0;

protected:
    BOOL OnInitDialog() override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnDestroy();
    void AddRow(std::unique_ptr<ADDR_CONTACT> contact);
    void RemoveRow(int row);
    ADDR_CONTACT* RowContact(int row) const;
    void TakeLabelFields();
    CString FilePath() const;
    void EndDrag();

    ADDR_CONTACTS m_rows; // the contacts the rows show, owned here
    QCheckBox* m_label;
    QLineEdit* m_labelText;
    bool m_bStandalone = true;
    bool m_bFileRead = false;   // the book came from the file
    bool m_bFileBlocked = false; // a file that could not be read: never touched
    bool m_bDestroyed = false;
    bool m_bDragging = false;
    QLabel* m_dragImage = nullptr;
};

// Runs the stand-alone book.
void AddrbookShow();
