// The contact book: its file, the contact cards in a pop-up, in-place
// editing, sorting and dragging contacts onto the map.

#include "planview/AddrContact.h"
#include "planview/DIMarker.h"
#include "planview/DlgAddrbook.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "testing/Testing.h"
#include "win/Codepage.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace ts = testing_support;

// The photo has a non-empty default so that tests about other fields can still notice when it gets
// lost.
std::unique_ptr<ADDR_CONTACT> Contact(const char* name, const char* contact, const char* photo = "p.png",
                                      const char* group = "", const char* remark = "")
{
    auto c = std::make_unique<ADDR_CONTACT>();
    c->name = name;
    c->contact = contact;
    c->photo = photo;
    c->group = group;
    c->remark = remark;
    return c;
}

// Contacts are held by unique_ptr and the elements of an initializer list cannot be moved out, so
// the list carries plain string pairs and each contact is made here.
ADDR_CONTACTS Contacts(std::initializer_list<std::pair<const char*, const char*>> list)
{
    ADDR_CONTACTS out;
    for (const auto& [name, contact] : list)
        out.push_back(Contact(name, contact));
    return out;
}

// Builds the expected form of one string: a length byte counted in GBK bytes, then the bytes
// without a terminator. It suits short strings only, as the length has to fit in that single byte.
std::vector<BYTE> ArchiveString(const char* utf8)
{
    const std::string gbk = win::Utf8ToCp936(utf8);
    std::vector<BYTE> out{BYTE(gbk.size())};
    out.insert(out.end(), gbk.begin(), gbk.end());
    return out;
}

TEST(Addrbook, FileHoldsTheCountAndFiveGbkStringsAContact)
{
    ADDR_CONTACTS contacts;
    contacts.push_back(Contact("张三", "青岛市", "照片.png", "同事", "备注"));
    contacts.push_back(Contact("B", "", "", "", ""));
    // The count comes first as four bytes, lowest first, so index 4 is the length byte of the
    // first name.
    std::vector<BYTE> expected{2, 0, 0, 0};
    for (const char* s : {"张三", "青岛市", "照片.png", "同事", "备注", "B", "", "", "", ""}) {
        const auto bytes = ArchiveString(s);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(expected[4], 4); // "张三" is four GBK bytes
    EXPECT_EQ(AddrbookBytes(contacts), expected);

    ADDR_CONTACTS read;
    ASSERT_TRUE(AddrbookFromBytes(expected.data(), expected.size(), read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->photo, CString("照片.png"));
    EXPECT_EQ(read[0]->group, CString("同事"));
    // Reading and writing again must give the same bytes, including the strings that have no check
    // of their own.
    EXPECT_EQ(AddrbookBytes(read), expected);

    const auto folder = ts::MakeTempFolder("addrbook-file");
    const std::string path = (folder / ADDRBOOK_FILE).string();
    ASSERT_TRUE(WriteAddrbookFile(path.c_str(), contacts));
    EXPECT_EQ(ts::ReadFileBytes(path), expected);
    // Every cut is refused and leaves the vector alone.
    for (size_t cut = 0; cut < expected.size(); ++cut) {
        // A new vector for each cut. Many cuts fall after the first contact is complete, and even
        // then that contact must not be handed out.
        ADDR_CONTACTS part;
        EXPECT_FALSE(AddrbookFromBytes(expected.data(), cut, part)) << cut;
        EXPECT_TRUE(part.empty());
    }
}

TEST(Addrbook, CardsParseAndRebuild)
{
    ADDR_CONTACTS two = Contacts({{"A", "a1"}, {"B", "b1"}});
    CString html = CString("<p>head</p>") + BuildAddrCard(*two[0]) + "\r\n" + BuildAddrCard(*two[1]) + "\r\n";
    const CString original = html;

    ADDR_CONTACTS parsed;
    ParseAddrTemplate(html, parsed);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1]->name, CString("B"));
    EXPECT_EQ(parsed[1]->contact, CString("b1"));
    EXPECT_EQ(parsed[1]->photo, CString("p.png"));
    // The return value tells whether the text changed: 0 here, because the cards already match the
    // contacts, and the heading before them stays too.
    EXPECT_EQ(RebuildAddrTemplate(html, parsed), 0);
    EXPECT_EQ(html, original);

    // Three cards, two contacts: the third goes.
    ADDR_CONTACTS three = Contacts({{"A", "a1"}, {"B", "b1"}, {"C", "c1"}});
    CString text3 = BuildAddrCard(*three[0]) + "\r\n" + BuildAddrCard(*three[1]) + "\r\n" + BuildAddrCard(*three[2]);
    EXPECT_EQ(RebuildAddrTemplate(text3, two), 1);
    ADDR_CONTACTS after;
    ParseAddrTemplate(text3, after);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(text3.Find("c1"), -1);
    // Only the card itself is cut out, so the line break that stood before the third card remains
    // at the end.
    EXPECT_EQ(text3, BuildAddrCard(*three[0]) + "\r\n" + BuildAddrCard(*three[1]) + "\r\n");

    // Four contacts on two cards: the others appended after "\r\n".
    ADDR_CONTACTS four = Contacts({{"A", "a1"}, {"B", "b2"}, {"C", "c1"}, {"D", "d1"}});
    // The two cards stand side by side without a line break. Rebuilding replaces them where they
    // are, with b1 becoming b2, and puts a break only before each appended card.
    CString text2 = BuildAddrCard(*two[0]) + BuildAddrCard(*two[1]);
    EXPECT_EQ(RebuildAddrTemplate(text2, four), 1);
    EXPECT_EQ(text2, BuildAddrCard(*four[0]) + BuildAddrCard(*four[1]) + "\r\n" + BuildAddrCard(*four[2]) + "\r\n" +
                         BuildAddrCard(*four[3]));

    // A card without its name marker: nothing changes.
    CString broken = BuildAddrCard(*two[0]);
    // With its marker renamed the card cannot be matched, and the rebuild must then leave the text
    // alone instead of adding cards to it.
    broken.Replace("<!NAME>", "<!NOME>");
    const CString brokenBefore = broken;
    EXPECT_EQ(RebuildAddrTemplate(broken, two), 0);
    EXPECT_EQ(broken, brokenBefore);

    // Markup in a contact is text in the card and comes back as it was.
    ADDR_CONTACTS odd;
    odd.push_back(Contact("<b>A&B</b>", "x<script>y</script>", "a'b.png"));
    CString card = BuildAddrCard(*odd[0]);
    // The raw tags must not appear in the card, or a contact's own text would act as markup in the
    // pop-up. Parsing has to undo the escaping exactly, which the final rebuild returning 0
    // confirms.
    EXPECT_EQ(card.Find("<b>"), -1);
    EXPECT_EQ(card.Find("<script>"), -1);
    ADDR_CONTACTS back;
    ParseAddrTemplate(card, back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->name, CString("<b>A&B</b>"));
    EXPECT_EQ(back[0]->contact, CString("x<script>y</script>"));
    EXPECT_EQ(back[0]->photo, CString("a'b.png"));
    EXPECT_EQ(RebuildAddrTemplate(card, back), 0);

    // No contacts: the text goes.
    ADDR_CONTACTS none;
    CString gone = original;
    // An empty list clears everything, including the heading that belongs to no card.
    EXPECT_EQ(RebuildAddrTemplate(gone, none), 1);
    EXPECT_TRUE(gone.IsEmpty());
}

// Gives each test its own cache folder, registry files and a recording view that fills both view
// slots. The order of the members matters: the views object points at map, so it is declared after
// it and destroyed before it. The path depends on option, which is ready by the time the
// constructor body runs.
struct BookFixture : ::testing::Test {
    BookFixture() : option("addrbook"), views(&map, &map)
    {
        path = option.CachePath() + ADDRBOOK_FILE;
    }
    ScopedOption option;
    ScopedRegFiles regs;
    CRecordingView map;
    ScopedViews views;
    std::string path;
};

TEST_F(BookFixture, AnUnreadableFileIsReportedAndLeftAlone)
{
    // The count promises five contacts, but the first string announces three bytes and only one
    // follows, so reading has to fail.
    ts::WriteFileBytes(path, {5, 0, 0, 0, 3, 'a'});
    // Must exist before the dialog is shown, because the message about the file comes up while it
    // opens.
    ts::ScopedMessageBoxAnswers answers;
    {
        CDlgAddrbook book;
        ShowAndSettle(book);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_NE(answers.Asked()[0].text.Find(ADDRBOOK_FILE), -1);
        EXPECT_EQ(book.m_list->GetItemCount(), 0);
        EXPECT_EQ(book.m_bEditMode, 1);
        // The list is empty, so this click lands below any row and starts a new contact with its
        // edit field open.
        book.OnClickList(QPoint(5, 200));
        QTest::keyClicks(book.m_edit, "new");
        book.EndEdit();
        EXPECT_EQ(book.m_list->GetItemCount(), 1);
        book.reject();
    }
    // The contact added in the dialog is not saved over a file that could not be read; its six
    // bytes are still there after closing.
    EXPECT_EQ(ts::ReadFileBytes(path), (std::vector<unsigned char>{5, 0, 0, 0, 3, 'a'}));
}

TEST_F(BookFixture, EditsAreWrittenUnchangedBooksAreNotAndAnEmptiedBookRemovesTheFile)
{
    ADDR_CONTACTS stored;
    stored.push_back(Contact("A", "a1"));
    stored.push_back(Contact("B", "b1"));
    ASSERT_TRUE(WriteAddrbookFile(path.c_str(), stored));
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    {
        CDlgAddrbook book;
        ShowAndSettle(book);
        EXPECT_EQ(book.m_list->GetItemCount(), 2);
        EXPECT_EQ(book.m_bEditMode, 0);
        book.reject();
    }
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode shows that opening and closing an unchanged book did not put a new file in
    // its place.
    EXPECT_EQ(after.st_ino, before.st_ino);

    {
        CDlgAddrbook book;
        ShowAndSettle(book);
        // A book with stored contacts opens outside edit mode, so this command has to come before
        // the click that edits a cell.
        book.OnCommand(CDlgAddrbook::ID_EDIT_MODE);
        // A click on the contact column of the first row edits it in place.
        const QRect first = book.m_list->visualItemRect(book.m_list->topLevelItem(0));
        // Taken from the header, so the click hits the contact column whatever the widths before
        // it are.
        const int x = book.m_list->header()->sectionViewportPosition(CDlgAddrbook::COL_CONTACT) + 5;
        book.OnClickList(QPoint(x, first.center().y()));
        ASSERT_NE(book.m_edit, nullptr);
        EXPECT_EQ(book.m_edit->objectName(), "100");
        EXPECT_EQ(book.m_edit->text(), "a1");
        book.m_edit->setText("a2");
        book.EndEdit();
        // Closing the dialog writes the book, even though it is closed through reject(). EndEdit
        // has to run first to move the field's text into the contact.
        book.reject();
    }
    ADDR_CONTACTS read;
    ASSERT_EQ(ReadAddrbookFile(path.c_str(), read), ADDRBOOK_READ::read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->contact, CString("a2"));
    // The photo it had stays.
    EXPECT_EQ(read[0]->photo, CString("p.png"));

    {
        CDlgAddrbook book;
        ShowAndSettle(book);
        // The caller owns the menu. This dialog is newly opened and not in edit mode, the state in
        // which these two entries are expected.
        std::unique_ptr<QMenu> menu(book.BuildContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        EXPECT_EQ(texts, QStringList({"编辑", "清空"}));
        book.OnCommand(CDlgAddrbook::ID_CLEAR);
        book.reject();
    }
    // An emptied book deletes its file instead of storing a count of zero.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(BookFixture, AContactWithoutNameContactAndRemarkGoesWhenItsEditEnds)
{
    CDlgAddrbook book;
    ShowAndSettle(book);
    ASSERT_EQ(book.m_bEditMode, 1);
    const int x = book.m_list->header()->sectionViewportPosition(CDlgAddrbook::COL_GROUP) + 5;
    // Starts a new contact in the group column. A group alone does not keep a contact, so the row
    // disappears as soon as the edit ends.
    book.OnClickList(QPoint(x, 150));
    ASSERT_EQ(book.m_list->GetItemCount(), 1);
    book.m_edit->setText("group only");
    book.EndEdit();
    EXPECT_EQ(book.m_list->GetItemCount(), 0);
    book.reject();
}

TEST_F(BookFixture, FirstClickOnANameSortsDescending)
{
    ADDR_CONTACTS stored;
    // The stored order is neither ascending nor descending, so both sorts have to move rows for
    // the checks to pass.
    for (const char* name : {"b", "c", "a"})
        stored.push_back(Contact(name, "x"));
    ASSERT_TRUE(WriteAddrbookFile(path.c_str(), stored));
    CDlgAddrbook book;
    ShowAndSettle(book);
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < book.m_list->GetItemCount(); ++i)
            out << book.m_list->GetItemText(i, 0).GetString();
        return out;
    };
    book.OnColumnclick(CDlgAddrbook::COL_NAME);
    EXPECT_EQ(names(), QStringList({"c", "b", "a"}));
    book.OnColumnclick(CDlgAddrbook::COL_NAME);
    EXPECT_EQ(names(), QStringList({"a", "b", "c"}));
    book.reject();
}

TEST_F(BookFixture, TwoContactsDroppedOnTheMapMakeOneMarkerAndAreMarkedAfterwards)
{
    QWidget main;
    main.resize(600, 500);
    // The recording view needs a real window here, since the dialog has to tell from a screen
    // position whether a drop lands on the map.
    auto* mapWnd = new QWidget(&main);
    mapWnd->setGeometry(0, 0, 600, 500);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    map.m_wnd = mapWnd;

    ADDR_CONTACTS stored;
    stored.push_back(Contact("A", "a1"));
    stored.push_back(Contact("B", "b1"));
    stored.push_back(Contact("C", "c1"));
    ASSERT_TRUE(WriteAddrbookFile(path.c_str(), stored));
    // Switches the label on and gives its text. Both are set before the dialog exists and come
    // back in the marker's annotation.
    regs.m_reg.SetBool("ablabenb", 1);
    regs.m_reg.SetString("ablabel", "label");
    {
        CDlgAddrbook book;
        // Moved to the right of the 600 pixel wide map window so that the dialog does not cover
        // the drop point.
        book.move(700, 0);
        ShowAndSettle(book);
        book.m_list->SelectRow(0);
        book.m_list->SelectRow(1);
        ASSERT_TRUE(book.OnBegindrag());
        EXPECT_TRUE(book.IsDragging());
        // The drag works in screen coordinates, and the drop is recorded in them, while the
        // simulated release below takes a position inside the map window.
        const QPoint drop = mapWnd->mapToGlobal(QPoint(100, 120));
        book.OnDragMove(drop);
        // The release ends the drag, wherever the mouse button is let go.
        QTest::mouseRelease(mapWnd, Qt::LeftButton, {}, QPoint(100, 120));
        EXPECT_FALSE(book.IsDragging());
        ASSERT_EQ(map.m_dropped.size(), 1u);
        auto* marker = dynamic_cast<CDIMarker*>(map.m_dropped[0].first);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(map.m_dropped[0].second, CPoint(drop.x(), drop.y()));
        EXPECT_EQ(marker->m_strName, CString("A,B"));
        // The pop-up holds one card for each dragged contact, each followed by a line break, in
        // list order. The third contact was not selected and is absent.
        EXPECT_EQ(marker->m_strPopup, BuildAddrCard(*stored[0]) + "\r\n" + BuildAddrCard(*stored[1]) + "\r\n");
        EXPECT_EQ(marker->m_bAnnotation, 1);
        EXPECT_EQ(marker->m_strAnnotation, CString("label"));
        EXPECT_EQ(book.m_list->GetItemText(0, CDlgAddrbook::COL_STATE), CString("已标注"));

        // A drop beside the map creates nothing.
        book.m_list->clearSelection();
        book.m_list->SelectRow(2);
        ASSERT_TRUE(book.OnBegindrag());
        book.OnDrop(QPoint(5000, 5000));
        // Still the one item from the first drop: (5000, 5000) lies far outside the 600 by 500 map
        // window.
        EXPECT_EQ(map.m_dropped.size(), 1u);
        book.reject();
    }
    CDlgAddrbook again;
    ShowAndSettle(again);
    // The marks outlive the dialog, while the contact dropped beside the map stays unmarked.
    EXPECT_EQ(again.m_list->GetItemText(0, CDlgAddrbook::COL_STATE), CString("已标注"));
    EXPECT_EQ(again.m_list->GetItemText(1, CDlgAddrbook::COL_STATE), CString("已标注"));
    EXPECT_EQ(again.m_list->GetItemText(2, CDlgAddrbook::COL_STATE), CString(""));
    // Catches the message box that refuses the drag, which would otherwise wait for a user.
    ts::ScopedMessageBoxAnswers answers;
    again.m_list->SelectRow(1);
    EXPECT_FALSE(again.OnBegindrag());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("所选项已标注,请重新选择."));
    again.reject();
}

TEST_F(BookFixture, EditorModeHandsTheRowsBackInListOrder)
{
    CDlgAddrbook book;
    // Filling the vector before the dialog is shown makes it edit these contacts in place of the
    // file.
    book.m_vContacts = Contacts({{"x", "1"}, {"y", "2"}});
    ShowAndSettle(book);
    EXPECT_EQ(book.m_list->GetItemCount(), 2);
    book.OnColumnclick(CDlgAddrbook::COL_NAME);
    book.reject();
    ASSERT_EQ(book.m_vContacts.size(), 2u);
    // The first click on the name column sorts descending, so "y" leads and the vector comes back
    // in that order. The cache file is not created in this mode.
    EXPECT_EQ(book.m_vContacts[0]->name, CString("y"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
