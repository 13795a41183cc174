/*
 * Runs the contact book as a dialog over a list whose rows point at contacts owned by m_rows.
 * Opening fills the rows from the contacts handed in or from the book's file, and in the latter
 * case marks those found on markers. Clicks, menu commands and drags then work on these rows,
 * first calling EndEdit because an open editor refers to its row by number and closing it may
 * remove that row. Closing goes through OnDestroy, which runs its work once and either hands
 * copies back or writes the file.
 */
#include "planview/DlgAddrbook.h"

#include "assetlib/ResMgr.h"
#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "paintkit/StcFont.h"
#include "paintkit/StcPathImage.h"
#include "planview/ChildView.h"
#include "planview/DIMarker.h"
#include "planview/DialogControls.h"
#include "planview/DrawItemDB.h"
#include "webfetch/CmbThumbpinImages.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cstdio>

using namespace planview_dlg;

namespace {

// One slot for the whole program; while it is empty, AskPhoto shows the file dialog.
CDlgAddrbook::FileAsker& FileAskerSlot()
{
    static CDlgAddrbook::FileAsker asker;
    return asker;
}

CString AskPhoto(const CString& start, QWidget* parent)
{
    if (FileAskerSlot())
        return FileAskerSlot()(start);
    QFileDialog dlg(parent);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("jpg"));
    dlg.setNameFilter(CStcPathImage::QtFileFilter());
    if (!start.IsEmpty())
        dlg.selectFile(Q(start));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return CString();
    return CString(dlg.selectedFiles().first().toUtf8().constData());
}

// Group and photo do not count: OnClickList gives a new row a default photo, and that alone must
// not keep the row alive.
bool IsEmptyContact(const ADDR_CONTACT& c) { return c.name.IsEmpty() && c.contact.IsEmpty() && c.remark.IsEmpty(); }

// Group and remark are left out, so a contact still matches its card on a marker after either was
// edited.
bool SameContact(const ADDR_CONTACT& a, const ADDR_CONTACT& b)
{
    return a.name == b.name && a.contact == b.contact && a.photo == b.photo;
}

// Any column not named here yields the photo, so callers deal with COL_STATE themselves before
// asking for a field.
const CString& Field(const ADDR_CONTACT& c, int column)
{
    switch (column) {
    case CDlgAddrbook::COL_NAME: return c.name;
    case CDlgAddrbook::COL_CONTACT: return c.contact;
    case CDlgAddrbook::COL_GROUP: return c.group;
    case CDlgAddrbook::COL_REMARK: return c.remark;
    default: return c.photo;
    }
}

// Casting the const away is valid because the contact passed in is not const.
CString& Field(ADDR_CONTACT& c, int column) { return const_cast<CString&>(Field(const_cast<const ADDR_CONTACT&>(c), column)); }

} // namespace

// The column numbers must stay in step with the COL_ values, which Field, Compare and the click
// handling use as column indexes.
CLCAddrbookList::CLCAddrbookList(CDlgAddrbook* book, QWidget* parent) : CListCtrlEx(parent), m_book(book)
{
    setObjectName(ControlName(CDlgAddrbook::IDC_LIST));
    InsertColumn(0, "姓名", 50);
    InsertColumn(1, "联系方式", 200);
    InsertColumn(2, "组别", 50);
    InsertColumn(3, "备注", 100);
    InsertColumn(4, "照片", 100);
    InsertColumn(5, "状态", 100);
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
}

// The row's data is the contact's address, so the list reads the current text and an edit needs
// only a repaint of the viewport.
CString CLCAddrbookList::OnGetItemText(LPARAM data, int column)
{
    const auto* c = reinterpret_cast<const ADDR_CONTACT*>(data);
    if (!c)
        return CString();
    if (column == CDlgAddrbook::COL_STATE)
        return c->marked ? CString("已标注") : CString();
    return Field(*c, column);
}

int CLCAddrbookList::OnCompareItem(LPARAM data1, LPARAM data2, int column)
{
    return CDlgAddrbook::Compare(*reinterpret_cast<const ADDR_CONTACT*>(data1),
                                 *reinterpret_cast<const ADDR_CONTACT*>(data2), column);
}

void CLCAddrbookList::OnColumnClick(int column) { m_book->OnColumnclick(column); }

// Qt's own drag and drop is not started; the dialog follows the mouse itself until the button is
// released.
void CLCAddrbookList::startDrag(Qt::DropActions) { m_book->OnBegindrag(); }

CLCAddrbook::CLCAddrbook(QWidget* parent) : CListCtrlEx(parent) {}

// Hands back the asker that was set before, so the caller can put it back afterwards.
CDlgAddrbook::FileAsker CDlgAddrbook::SetFileAsker(FileAsker asker)
{
    FileAsker previous = std::move(FileAskerSlot());
    FileAskerSlot() = std::move(asker);
    return previous;
}

// State compares as numbers, so unmarked (0) comes before marked (1): 0 - 1 gives -1. The other
// columns compare as text, and the result is brought down to -1, 0 or 1.
int CDlgAddrbook::Compare(const ADDR_CONTACT& a, const ADDR_CONTACT& b, int column)
{
    if (column == COL_STATE)
        return a.marked - b.marked;
    // Byte order of the stored text (code page 936), shorter prefix first.
    const CString x = ConvertUtf8ToGBK(Field(a, column)), y = ConvertUtf8ToGBK(Field(b, column));
    const int c = x.str().compare(y.str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

CDlgAddrbook::CDlgAddrbook(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("通讯录"));
    setSizeGripEnabled(true);
    resize(640, 400);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_label = MakeCheck(this, 1360, "注记");
    m_labelText = MakeEdit(this, 1361);
    m_cmbThumb = new CCmbThumbpinImages(this, 1216);
    m_stcFont = new CStcFont(this, 1515);
    m_stcFont->setObjectName(ControlName(1515));
    m_stcFont->setMinimumSize(100, 24);
    row->addWidget(m_label);
    row->addWidget(m_labelText);
    row->addWidget(m_cmbThumb);
    row->addWidget(m_stcFont);
    top->addLayout(row);
    m_list = new CLCAddrbookList(this, this);
    top->addWidget(m_list);
    // The viewport, not the list, receives the mouse events, so the filter has to sit there.
    m_list->viewport()->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        EndEdit();
        std::unique_ptr<QMenu> menu(BuildContextMenu());
        menu->exec(m_list->viewport()->mapToGlobal(at));
    });
    // These signals come only from the user's actions, so filling the controls in OnInitDialog
    // does not write the settings back.
    connect(m_label, &QCheckBox::clicked, this, [this] { OnLabelChanged(); });
    connect(m_labelText, &QLineEdit::textEdited, this, [this] { OnLabelChanged(); });
    connect(m_cmbThumb, &QComboBox::activated, this, [this] { OnLabelChanged(); });
}

// A drag still running has the dialog installed as a filter on the application, which must be
// undone first. OnDestroy then does nothing if done already called it.
CDlgAddrbook::~CDlgAddrbook()
{
    EndDrag();
    OnDestroy();
}

CString CDlgAddrbook::FilePath() const
{
    return (theOption ? theOption->m_strCachePath : CString()) + ADDRBOOK_FILE;
}

ADDR_CONTACT* CDlgAddrbook::RowContact(int row) const
{
    return reinterpret_cast<ADDR_CONTACT*>(m_list->GetItemData(row));
}

// The list keeps the bare address while m_rows takes ownership; moving the unique_ptr does not
// move the contact, so the address stays good.
void CDlgAddrbook::AddRow(std::unique_ptr<ADDR_CONTACT> contact)
{
    m_list->InsertCallbackItem(m_list->GetItemCount(), LPARAM(contact.get()));
    m_rows.push_back(std::move(contact));
}

// The contact is found by address, because after a sort the row number no longer matches the
// position in m_rows. The row leaves the list before its contact is freed, so the list never holds
// a dangling pointer.
void CDlgAddrbook::RemoveRow(int row)
{
    ADDR_CONTACT* contact = RowContact(row);
    m_list->DeleteItem(row);
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        if (it->get() == contact) {
            m_rows.erase(it);
            break;
        }
}

BOOL CDlgAddrbook::OnInitDialog()
{
    if (theRes)
        SetWindowIcon(this, theRes->m_hLogoIcon);
    // Contacts handed in before opening select editor mode; with none, the book works on its file.
    m_bStandalone = m_vContacts.empty();
    if (!m_bStandalone) {
        for (const auto& c : m_vContacts)
            AddRow(std::make_unique<ADDR_CONTACT>(*c));
    } else {
        // Gathers the contacts on markers from two places, the database and the map's new items,
        // for matching with the stored ones below.
        ADDR_CONTACTS marked;
        if (theDrawItemsDB) {
            std::vector<CDI_Base*> items;
            CString sql;
            sql.Format("SELECT * FROM data WHERE type = %d", int(DI_MARKER));
            theDrawItemsDB->Query(sql, items);
            for (CDI_Base* item : items) {
                if (auto* marker = dynamic_cast<CDIMarker*>(item))
                    ParseAddrTemplate(marker->m_strPopup, marked);
                // The items made by the query belong to this function, whereas those from
                // GetNewDrawItems below stay with the map and are not deleted.
                delete item;
            }
        }
        if (the2dMap) {
            std::vector<CDI_Base*> items;
            the2dMap->GetNewDrawItems(DI_MARKER, items);
            for (CDI_Base* item : items)
                if (auto* marker = dynamic_cast<CDIMarker*>(item))
                    ParseAddrTemplate(marker->m_strPopup, marked);
        }
        ADDR_CONTACTS stored;
        const CString path = FilePath();
        switch (ReadAddrbookFile(path, stored)) {
        case ADDRBOOK_READ::missing: break;
        case ADDRBOOK_READ::read: m_bFileRead = true; break;
        case ADDRBOOK_READ::unreadable: {
            // Left as it is: the book shows nothing of it and never writes it.
            m_bFileBlocked = true;
            CString text;
            text.Format("无法读取通讯录文件 %s,它将保持原样。", path.GetString());
            AfxMessageBox(text, MB_ICONEXCLAMATION);
            break;
        }
        }
        // A stored contact is marked at its first match; two equal entries in the file both get
        // the mark.
        for (auto& c : stored) {
            for (const auto& m : marked)
                if (SameContact(*c, *m)) {
                    c->marked = 1;
                    break;
                }
            AddRow(std::move(c));
        }
    }
    // An empty book opens ready for typing, since a click adds a row only in edit mode.
    m_bEditMode = m_list->GetItemCount() == 0;
    const CGdiFont def("黑体", 12, Gdiplus::Color(0xffc80000));
    m_cmbThumb->SetCurSel(theRegFile ? int(theRegFile->GetLong("AbMarker", 0)) : 0);
    m_strLabel = theRegFile ? theRegFile->GetString("ablabel", "") : CString();
    m_bLabel = theRegFile ? theRegFile->GetBool("ablabenb", 0) : 0;
    static_cast<CGdiFont&>(*m_stcFont) = theRegFile ? theRegFile->GetFont("abfont", def) : def;
    m_stcFont->CreateFontA();
    m_stcFont->m_bShortDlg = 1;
    m_label->setChecked(m_bLabel);
    Show(m_labelText, m_strLabel);
    return TRUE;
}

void CDlgAddrbook::TakeLabelFields()
{
    m_bLabel = m_label->isChecked();
    m_strLabel = Text(m_labelText);
}

void CDlgAddrbook::OnLabelChanged()
{
    TakeLabelFields();
    if (!theRegFile)
        return;
    theRegFile->SetLong("AbMarker", m_cmbThumb->GetCurSel());
    theRegFile->SetString("ablabel", m_strLabel);
    theRegFile->SetBool("ablabenb", m_bLabel);
    theRegFile->SetFont("abfont", *m_stcFont);
}

// While dragging, this filter sees the events of the whole application and takes mouse moves and
// releases for the drag. At other times only a left release on the list's viewport matters, and it
// is passed on after the click is handled.
bool CDlgAddrbook::eventFilter(QObject* watched, QEvent* event)
{
    if (m_bDragging) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (type == QEvent::MouseMove)
                OnDragMove(global);
            else
                OnDrop(global);
            // Swallowing the release keeps the drop from also counting as a click that opens the
            // editor.
            return true;
        }
        return CDialogEx::eventFilter(watched, event);
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            OnClickList(mouse->position().toPoint());
    }
    return CDialogEx::eventFilter(watched, event);
}

void CDlgAddrbook::OnClickList(const QPoint& point)
{
    if (!m_bEditMode)
        return;
    // Must come before the row lookup: closing the previous editor can remove an emptied row and
    // shift those below it.
    EndEdit();
    const int column = m_list->header()->logicalIndexAt(point.x());
    // Past the last column logicalIndexAt gives -1; the state column is worked out by the book and
    // cannot be edited.
    if (column < 0 || column == COL_STATE)
        return;
    QTreeWidgetItem* item = m_list->itemAt(point);
    int row;
    if (item) {
        row = m_list->indexOfTopLevelItem(item);
    } else {
        // A click below the last row starts a new contact. If name, contact and remark are all
        // still empty when its editor closes, EndEdit removes it again.
        AddRow(std::make_unique<ADDR_CONTACT>());
        row = m_list->GetItemCount() - 1;
        item = m_list->topLevelItem(row);
    }
    ADDR_CONTACT* contact = RowContact(row);
    if (contact->photo.IsEmpty())
        contact->photo = (theOption ? theOption->m_strExePath : GetProgramFolder()) + "images/logo.png";
    if (column == COL_PHOTO) {
        const CString start = theRegFile ? theRegFile->GetString("picture", "") : CString();
        const CString path = AskPhoto(start, this);
        if (!path.IsEmpty()) {
            contact->photo = path;
            if (theRegFile)
                theRegFile->SetString("picture", path);
            m_bChanged = 1;
        } else if (IsEmptyContact(*contact)) {
            RemoveRow(row);
            m_bChanged = 1;
        }
        m_list->viewport()->update();
        return;
    }
    if (!m_edit) {
        // Made once and reused. As a child of the viewport it shares the coordinates of
        // visualItemRect, so the cell's rectangle can be used directly.
        m_edit = new QLineEdit(m_list->viewport());
        m_edit->setObjectName(ControlName(IDC_EDITOR));
        connect(m_edit, &QLineEdit::returnPressed, this, [this] { EndEdit(); });
    }
    const QString text = Q(Field(*contact, column));
    QRect rect = m_list->visualItemRect(item);
    rect.setLeft(m_list->header()->sectionViewportPosition(column));
    rect.setWidth(m_list->header()->sectionSize(column));
    rect.adjust(-4, -4, 4, 4);
    // Allows 8 pixels for each UTF-8 byte, so long text can reach beyond its cell. A 50 pixel
    // column gives 58 after the margins; a name of three Chinese characters takes 9 bytes, so the
    // editor becomes 72 wide.
    rect.setWidth(std::max(rect.width(), 8 * int(text.toUtf8().size())));
    m_edit->setText(text);
    m_edit->setGeometry(rect);
    m_edit->show();
    m_edit->setFocus();
    m_edit->selectAll();
    m_nEditRow = row;
    m_nEditCol = column;
}

// Takes the editor's text into the contact and closes the editor. With no edit open it only resets
// the row and column to -1, so callers can call it at any time.
void CDlgAddrbook::EndEdit()
{
    if (m_nEditRow < 0 || m_nEditCol < 0 || m_nEditCol > COL_REMARK || !m_edit ||
        m_nEditRow >= m_list->GetItemCount()) {
        m_nEditRow = m_nEditCol = -1;
        return;
    }
    const CString text(m_edit->text().toUtf8().constData());
    m_edit->hide();
    ADDR_CONTACT* contact = RowContact(m_nEditRow);
    // Only a real difference counts as a change; opening an editor and leaving the text alone does
    // not cause the file to be written.
    if (Field(*contact, m_nEditCol) != text) {
        Field(*contact, m_nEditCol) = text;
        m_bChanged = 1;
    }
    // Tested after the text is stored, so clearing the last filled field deletes the row.
    if (IsEmptyContact(*contact)) {
        RemoveRow(m_nEditRow);
        m_bChanged = 1;
    }
    m_list->viewport()->update();
    m_nEditRow = m_nEditCol = -1;
}

// The caller owns the menu and deletes it. Delete is offered only with a selection and clear only
// from two rows up; each entry goes through OnCommand with its id.
QMenu* CDlgAddrbook::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    auto add = [this, menu](UINT id, const char* text) {
        QAction* action = menu->addAction(Q(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    QAction* edit = add(ID_EDIT_MODE, "编辑");
    edit->setCheckable(true);
    edit->setChecked(m_bEditMode);
    if (!m_list->GetSelectedRows().empty())
        add(ID_DELETE, "删除");
    if (m_list->GetItemCount() > 1)
        add(ID_CLEAR, "清空");
    return menu;
}

BOOL CDlgAddrbook::OnCommand(UINT id)
{
    switch (id) {
    case ID_EDIT_MODE:
        EndEdit();
        m_bEditMode = !m_bEditMode;
        return TRUE;
    case ID_DELETE: {
        EndEdit();
        // Read after EndEdit, which may have removed a row and so changed the row numbers.
        const std::vector<int> rows = m_list->GetSelectedRows();
        if (!rows.empty()) {
            RemoveRow(rows.front());
            m_bChanged = 1;
        }
        return TRUE;
    }
    case ID_CLEAR:
        EndEdit();
        // The rows go before m_rows frees the contacts they point at.
        m_list->DeleteAllItems();
        m_rows.clear();
        m_bChanged = 1;
        return TRUE;
    default: return CDialogEx::OnCommand(id);
    }
}

void CDlgAddrbook::OnColumnclick(int column)
{
    EndEdit();
    m_nSortColumn = column;
    // Each column keeps its own direction bit. The first click on column 2 turns 0 into 4 and
    // passes 1; the next turns it back and passes 0, leaving the other columns' bits alone.
    m_nSortBits ^= 1 << column;
    m_list->SortItems(column, (m_nSortBits >> column) & 1);
}

bool CDlgAddrbook::OnBegindrag()
{
    EndEdit();
    TakeLabelFields();
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.empty())
        return false;
    // One marked contact refuses the whole drag, before any drag state is set up that would need
    // undoing.
    for (int row : rows)
        if (RowContact(row)->marked) {
            AfxMessageBox("所选项已标注,请重新选择.");
            return false;
        }
    m_bDragging = true;
    QTreeWidgetItem* item = m_list->topLevelItem(rows.front());
    m_dragImage = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    m_dragImage->setPixmap(m_list->viewport()->grab(m_list->visualItemRect(item)));
    // The pointer leaves the list during the drag, so the filter moves up to the application until
    // EndDrag removes it.
    qApp->installEventFilter(this);
    return true;
}

bool CDlgAddrbook::IsOverMap(const QPoint& global)
{
    QWidget* map = the2dMap ? the2dMap->GetWnd() : nullptr;
    if (!map)
        return false;
    // The map must be in the topmost window at the point, so a window of the program covering it
    // does not count. From the deepest child there, the loop climbs the parents until it meets the
    // map or runs out.
    QWidget* top = QApplication::topLevelAt(global);
    if (!top || top != map->window())
        return false;
    for (QWidget* w = top->childAt(top->mapFromGlobal(global)); w; w = w->parentWidget())
        if (w == map)
            return true;
    return false;
}

void CDlgAddrbook::OnDragMove(const QPoint& global)
{
    if (!m_dragImage)
        return;
    m_dragImage->move(global - QPoint(8, 8));
    m_dragImage->setVisible(IsOverMap(global));
}

// Does nothing when no drag is running, so the destructor can call it freely. The drag image has
// no parent and is deleted here.
void CDlgAddrbook::EndDrag()
{
    if (!m_bDragging)
        return;
    qApp->removeEventFilter(this);
    m_bDragging = false;
    delete m_dragImage;
    m_dragImage = nullptr;
}

void CDlgAddrbook::OnDrop(const QPoint& global)
{
    // Comes first so that the drag image is gone before IsOverMap asks which window lies at the
    // point.
    EndDrag();
    if (!IsOverMap(global))
        return;
    auto* marker = new CDIMarker;
    marker->m_strName.Empty();
    marker->m_strPopup.Empty();
    CString name;
    for (int row : m_list->GetSelectedRows()) {
        ADDR_CONTACT* contact = RowContact(row);
        // Marking does not set m_bChanged, as the stand-alone book matches its contacts against
        // the markers again when it opens.
        contact->marked = 1;
        marker->m_strPopup += BuildAddrCard(*contact) + "\r\n";
        name += contact->name + ",";
    }
    m_list->viewport()->update();
    // Takes off the comma left by the loop: "A,B," becomes "A,B".
    if (!name.IsEmpty())
        name = name.Left(name.GetLength() - 1);
    marker->m_strName = name;
    marker->m_bAnnotation = m_bLabel;
    marker->m_strAnnotation = m_strLabel;
    marker->m_nThumbType = m_cmbThumb->GetCurSel();
    marker->ChangeMarker();
    marker->m_font = *m_stcFont;
    marker->m_font.CreateFontA();
    CPoint at(global.x(), global.y());
    the2dMap->AddDrawItem(marker, at);
}

void CDlgAddrbook::done(int result)
{
    // Runs whatever the result is, so Cancel keeps the edits as well.
    OnDestroy();
    CDialogEx::done(result);
}

void CDlgAddrbook::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    // Must precede the saving below, so that text still in an open editor is included.
    EndEdit();
    if (!m_bStandalone) {
        m_vContacts.clear();
        // Copies in row order rather than the order of m_rows, so the caller receives the contacts
        // as they were sorted on screen.
        for (int i = 0; i < m_list->GetItemCount(); ++i)
            m_vContacts.push_back(std::make_unique<ADDR_CONTACT>(*RowContact(i)));
        return;
    }
    if (m_bFileBlocked)
        return;
    const CString path = FilePath();
    if (m_list->GetItemCount() == 0) {
        // The file is removed only if its contacts were read here and the user then emptied the
        // book; a book that was empty from the start leaves the disk alone.
        if (m_bFileRead && m_bChanged)
            std::remove(path.GetString());
        return;
    }
    if (!m_bChanged)
        return;
    // Written in the order shown, though sorting alone does not set m_bChanged and so does not
    // cause a write.
    ADDR_CONTACTS ordered;
    for (int i = 0; i < m_list->GetItemCount(); ++i)
        ordered.push_back(std::make_unique<ADDR_CONTACT>(*RowContact(i)));
    CString error;
    // A failed write is reported to the user, and the book closes all the same.
    if (!WriteAddrbookFile(path, ordered, &error)) {
        CString text;
        text.Format("无法保存通讯录文件 %s: %s", path.GetString(), error.GetString());
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    }
}

void AddrbookShow()
{
    // No contacts are handed in, which is what makes OnInitDialog choose the stand-alone mode.
    CDlgAddrbook dlg(nullptr);
    dlg.DoModal();
}
