/*
 * Wraps QTreeWidget in calls that address items by pointer, with null standing for the root or for
 * no item. Item data and both image indexes live in the item's own roles of column 0, so they go
 * away with the item. A change of images, of the current item or of the image list ends in
 * ApplyImage, which turns a stored index into an icon. Handles are checked for null only, so one
 * must not be used after its item is deleted.
 */
#include "basekit/TreeCtrlEx.h"

#include <QStyle>
#include <QStyleOptionViewItem>

namespace {
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kSelectedImageRole = Qt::UserRole + 3;

// Counts descendants at every depth but not the item itself: two children, one of them with a
// child of its own, give (1 + 1) + (1 + 0) = 3.
int Count(const QTreeWidgetItem* item)
{
    int n = 0;
    for (int i = 0; i < item->childCount(); ++i)
        n += 1 + Count(item->child(i));
    return n;
}
} // namespace

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // By the time this signal comes, currentItem() is already the new item, so ApplyImage gives
    // the one left behind its normal image and the new one its selected image. Either pointer can
    // be null.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (before)
            ApplyImage(before);
        if (now)
            ApplyImage(now);
    });
}

CTreeCtrlEx::~CTreeCtrlEx() = default;

HTREEITEM CTreeCtrlEx::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent)
{
    // The constructor appends the new item to its parent or to the top level, which then owns it.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, QString::fromUtf8(text ? text : ""));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    item->setData(0, kImageRole, image);
    // A negative selectedImage falls back to image, so the icon stays the same when the item
    // becomes current.
    item->setData(0, kSelectedImageRole, selectedImage < 0 ? image : selectedImage);
    // Qt draws a check box only for items that hold a check state, so an item inserted while check
    // boxes are off gets none here.
    if (m_checkBoxes)
        item->setCheckState(0, Qt::Unchecked);
    ApplyImage(item);
    return item;
}

BOOL CTreeCtrlEx::DeleteItem(HTREEITEM item)
{
    if (!item)
        return FALSE;
    // The item's destructor takes it out of the tree and deletes its children, so handles to the
    // whole branch become invalid.
    delete item;
    return TRUE;
}

BOOL CTreeCtrlEx::DeleteAllItems()
{
    clear();
    return TRUE;
}

BOOL CTreeCtrlEx::SetItemText(HTREEITEM item, const char* text)
{
    if (!item)
        return FALSE;
    item->setText(0, QString::fromUtf8(text ? text : ""));
    return TRUE;
}

CString CTreeCtrlEx::GetItemText(HTREEITEM item) const
{
    return item ? CString(item->text(0).toUtf8().toStdString()) : CString();
}

BOOL CTreeCtrlEx::SetItemData(HTREEITEM item, LPARAM data)
{
    if (!item)
        return FALSE;
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    return TRUE;
}

LPARAM CTreeCtrlEx::GetItemData(HTREEITEM item) const
{
    return item ? LPARAM(item->data(0, kDataRole).toLongLong()) : 0;
}

BOOL CTreeCtrlEx::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    if (!item)
        return FALSE;
    item->setData(0, kImageRole, image);
    // Stored as given, without InsertItem's fallback: with -1 the item has no icon while it is
    // current.
    item->setData(0, kSelectedImageRole, selectedImage);
    ApplyImage(item);
    return TRUE;
}

int CTreeCtrlEx::GetItemImage(HTREEITEM item) const
{
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void CTreeCtrlEx::ApplyImage(HTREEITEM item)
{
    // An index outside the list, such as the default -1, or a null list clears the icon.
    const int image = item->data(0, item == currentItem() ? kSelectedImageRole : kImageRole).toInt();
    if (m_pImageList && image >= 0 && image < m_pImageList->GetImageCount())
        item->setIcon(0, QIcon(m_pImageList->GetPixmap(image)));
    else
        item->setIcon(0, QIcon());
}

HTREEITEM CTreeCtrlEx::HitTest(const QPoint& point, UINT* flags) const
{
    UINT where = TVHT_NOWHERE;
    HTREEITEM item = itemAt(point);
    if (item) {
        const QModelIndex index = indexFromItem(item);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.features |= QStyleOptionViewItem::HasDisplay;
        if (!item->icon(0).isNull())
            option.features |= QStyleOptionViewItem::HasDecoration;
        option.text = item->text(0);
        option.icon = item->icon(0);
        option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
        const QRect icon = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
        const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
        const bool decorated = (option.features & QStyleOptionViewItem::HasDecoration) != 0;
        // Anything left of the row's rectangle counts as indent, and on items with an icon so does
        // all that precedes the icon. The label ends 4 pixels after its text: with text.left() at
        // 40 and a width of 60, x = 104 is still the label and 105 is to the right of it.
        if (point.x() < option.rect.left() || (decorated && point.x() < icon.left()))
            where = TVHT_ONITEMINDENT;
        else if (decorated && icon.contains(point))
            where = TVHT_ONITEMICON;
        else if (point.x() <= text.left() + option.fontMetrics.horizontalAdvance(option.text) + 4)
            where = TVHT_ONITEMLABEL;
        else
            where = TVHT_ONITEMRIGHT;
    }
    if (flags)
        *flags = where;
    return item;
}

HTREEITEM CTreeCtrlEx::GetRootItem() const
{
    return topLevelItemCount() ? topLevelItem(0) : nullptr;
}

HTREEITEM CTreeCtrlEx::GetParentItem(HTREEITEM item) const
{
    return item ? item->parent() : nullptr;
}

HTREEITEM CTreeCtrlEx::GetChildItem(HTREEITEM item) const
{
    // Null yields the first top item, so a walk through the tree can start from TVI_ROOT.
    if (!item)
        return GetRootItem();
    return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CTreeCtrlEx::GetNextSiblingItem(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    if (QTreeWidgetItem* parent = item->parent()) {
        const int i = parent->indexOfChild(item);
        return i + 1 < parent->childCount() ? parent->child(i + 1) : nullptr;
    }
    // Top items have no parent to ask, so the tree supplies the index; it is -1 for an item that
    // is not at its top level, which gives null.
    const int i = indexOfTopLevelItem(item);
    return i >= 0 && i + 1 < topLevelItemCount() ? topLevelItem(i + 1) : nullptr;
}

BOOL CTreeCtrlEx::ItemHasChildren(HTREEITEM item) const
{
    return item && item->childCount() > 0;
}

int CTreeCtrlEx::GetCount() const
{
    int n = 0;
    for (int i = 0; i < topLevelItemCount(); ++i)
        n += 1 + Count(topLevelItem(i));
    return n;
}

int CTreeCtrlEx::GetItemLevel(HTREEITEM item) const
{
    // Counts the steps up to the top: a top item gives 0, its child 1, and null stays at -1.
    int level = -1;
    for (; item; item = item->parent())
        ++level;
    return level;
}

BOOL CTreeCtrlEx::SelectItem(HTREEITEM item)
{
    // Null leaves the tree without a current item and returns FALSE.
    setCurrentItem(item);
    return item != nullptr;
}

BOOL CTreeCtrlEx::Expand(HTREEITEM item, BOOL expand)
{
    if (!item)
        return FALSE;
    item->setExpanded(expand);
    return TRUE;
}

BOOL CTreeCtrlEx::SetCheck(HTREEITEM item, BOOL check)
{
    if (!item || !m_checkBoxes)
        return FALSE;
    item->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
    return TRUE;
}

BOOL CTreeCtrlEx::GetCheck(HTREEITEM item) const
{
    return item && m_checkBoxes && item->checkState(0) == Qt::Checked;
}

void CTreeCtrlEx::SetImageList(CImageList* images)
{
    m_pImageList = images;
    if (images && images->IsCreated())
        setIconSize(images->GetImageSize());
    // Existing icons came from the previous list, so they are all rebuilt; a null list clears
    // them.
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it)
        ApplyImage(*it);
}
