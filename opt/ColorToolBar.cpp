/*
 * Builds a tool bar whose buttons are kept twice, in the same order: as entries of m_buttons and
 * as actions on the Qt bar. An entry's iBitmap picks a slot in m_images and, once it exists, in
 * the disabled list, so both lists need the same number of slots. AddButton and InsertAfter make a
 * slot, insert the button and then fill the slot through ReplaceToolbar. UpdateButtonIcon finally
 * turns the list images into the action's icon.
 */
#include "opt/ColorToolBar.h"

#include "assetlib/ResMgr.h"
#include "basekit/Resource.h"
#include "basekit/FileUtil.h"

#include <QAction>
#include <QPainter>

#include <algorithm>

namespace {

// Commands whose help topic is their own; every other place of the bar shows
// the bar's topic.
constexpr UINT OWN_HELP_COMMANDS[] = {32700, 32714, 32716, 32721, 32725, 32727, 32743, 32746, 32756, 32759,
                                      32779, 32782, 32791, 32881, 32915, 32935, 32946, 32959, 57664};

QImage IconImage(const HICON& icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

CColorToolBar::CColorToolBar(QWidget* parent, UINT id) : QToolBar(parent), m_nID(id)
{
    setObjectName(QString::number(id));
    setIconSize(QSize(IMAGE_SIZE, IMAGE_SIZE));
    m_images.Create(IMAGE_SIZE, IMAGE_SIZE, ILC_COLOR32 | ILC_MASK, 0, 1);
}

CColorToolBar::~CColorToolBar() = default;

void CColorToolBar::MakeGrey(QImage& image)
{
    // The conversion guarantees 32 bits per pixel, which the cast to QRgb below relies on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Blue 30, green 60 and red 120 give 210 / 3 = 70 for all three channels.
            const int grey = (qBlue(line[x]) + qGreen(line[x]) + qRed(line[x])) / 3;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
}

QImage CColorToolBar::LoadButtonImage(const char* file)
{
    if (!file || !*file)
        return {};
    // No separator is added here, so the program folder has to end with one.
    const CString path = GetProgramFolder() + "images/" + file;
    const QImage source(QString::fromUtf8(path.GetString()));
    if (source.width() == 0 || source.height() == 0)
        return {};
    QImage image(IMAGE_SIZE, IMAGE_SIZE, QImage::Format_ARGB32);
    // A new QImage has undefined pixels and drawImage blends over them, so they are cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source is stretched to the square whatever its proportions: 48 x 24 also becomes 24 x
    // 24.
    p.drawImage(QRect(0, 0, IMAGE_SIZE, IMAGE_SIZE), source);
    p.end();
    return image;
}

// Gives the first match. Separators carry ID_SEPARATOR (0), so a search for 0 finds the first
// separator.
int CColorToolBar::CommandToIndex(UINT cmd) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (UINT(m_buttons[i].info.idCommand) == cmd)
            return int(i);
    return -1;
}

TBBUTTON CColorToolBar::GetButton(int index) const
{
    if (index < 0 || index >= GetCount())
        return {};
    return m_buttons[size_t(index)].info;
}

QAction* CColorToolBar::GetButtonAction(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_buttons[size_t(index)].action;
}

CImageList* CColorToolBar::GetDisabledImages()
{
    if (!m_pDisabledImages) {
        m_pDisabledImages = std::make_unique<CImageList>();
        m_pDisabledImages->Create(&m_images);
        // iBitmap indexes both lists, so the new one gets as many slots as m_images.
        m_pDisabledImages->SetImageCount(UINT(m_images.GetImageCount()));
    }
    return m_pDisabledImages.get();
}

// The index must be valid; it is not checked here.
void CColorToolBar::UpdateButtonIcon(int index)
{
    const Button& b = m_buttons[size_t(index)];
    // A separator's iBitmap keeps its default 0, so without this test it would get the icon of
    // image 0.
    if (b.info.fsStyle & TBSTYLE_SEP)
        return;
    QIcon icon;
    const QPixmap normal = m_images.GetPixmap(b.info.iBitmap);
    if (!normal.isNull())
        icon.addPixmap(normal, QIcon::Normal);
    // Without a disabled pixmap, QIcon derives the disabled look from the normal one.
    if (m_pDisabledImages) {
        const QPixmap disabled = m_pDisabledImages->GetPixmap(b.info.iBitmap);
        if (!disabled.isNull())
            icon.addPixmap(disabled, QIcon::Disabled);
    }
    b.action->setIcon(icon);
}

void CColorToolBar::ReplaceToolbar(UINT cmd, UINT iconId, UINT disabledIconId)
{
    const int index = CommandToIndex(cmd);
    if (index < 0)
        return;
    const HICON icon = AfxLoadIcon(iconId);
    const int image = m_buttons[size_t(index)].info.iBitmap;
    m_images.Replace(image, icon);
    CImageList* disabledList = GetDisabledImages();
    HICON disabled;
    // A disabled icon named by the caller wins; otherwise a grey copy is made from the normal
    // icon.
    if (disabledIconId != 0) {
        disabled = AfxLoadIcon(disabledIconId);
    } else if (!icon.isNull()) {
        QImage grey = IconImage(icon, IMAGE_SIZE);
        MakeGrey(grey);
        disabled = QIcon(QPixmap::fromImage(grey));
    }
    disabledList->Replace(image, disabled);
    // Buttons can share an image, as those added without a file share image 0, so every button
    // using it is refreshed.
    for (int i = 0; i < GetCount(); ++i)
        if (m_buttons[size_t(i)].info.iBitmap == image)
            UpdateButtonIcon(i);
}

void CColorToolBar::ReplaceToolbar(UINT cmd, const HICON& icon, const HICON& disabledIcon)
{
    const int index = CommandToIndex(cmd);
    if (index < 0)
        return;
    const int image = m_buttons[size_t(index)].info.iBitmap;
    m_images.Replace(image, icon);
    // A null disabledIcon leaves the disabled list as it is and does not cause one to be made.
    if (!disabledIcon.isNull())
        GetDisabledImages()->Replace(image, disabledIcon);
    for (int i = 0; i < GetCount(); ++i)
        if (m_buttons[size_t(i)].info.iBitmap == image)
            UpdateButtonIcon(i);
}

void CColorToolBar::ReplaceToolbar(UINT cmd, const char* file)
{
    // Tested first, so that no image file is read for a command that is not on the bar.
    if (CommandToIndex(cmd) < 0)
        return;
    QImage image = LoadButtonImage(file);
    if (image.isNull())
        return;
    // The normal icon must be taken before MakeGrey, which changes the image in place.
    const HICON normal(QPixmap::fromImage(image));
    MakeGrey(image);
    const HICON disabled(QPixmap::fromImage(image));
    ReplaceToolbar(cmd, normal, disabled);
}

int CColorToolBar::GrowImageLists()
{
    // With 3 images the count becomes 4 and the new slot's index 3 is returned. A disabled list
    // made later takes over the count of that time.
    const UINT count = UINT(m_images.GetImageCount() + 1);
    m_images.SetImageCount(count);
    if (m_pDisabledImages)
        m_pDisabledImages->SetImageCount(count);
    return int(count) - 1;
}

void CColorToolBar::InsertButton(int index, const TBBUTTON& info)
{
    index = std::clamp(index, 0, GetCount());
    // A null action makes Qt append, so the last position needs no case of its own.
    QAction* before = index < GetCount() ? m_buttons[size_t(index)].action : nullptr;
    QAction* action;
    if (info.fsStyle & TBSTYLE_SEP) {
        action = insertSeparator(before);
    } else {
        action = new QAction(this);
        action->setData(info.idCommand);
        action->setObjectName(QString::number(info.idCommand));
        insertAction(before, action);
    }
    // The entry takes the same position as its action, and has to be there before UpdateButtonIcon
    // reads it.
    m_buttons.insert(m_buttons.begin() + index, Button{info, action});
    UpdateButtonIcon(index);
}

void CColorToolBar::AddButton(int cmd, const char* file)
{
    TBBUTTON button;
    if (cmd == CMD_SEPARATOR) {
        button.fsStyle = TBSTYLE_SEP;
        button.idCommand = ID_SEPARATOR;
    } else {
        button.idCommand = cmd;
        // The slot is made before the button but filled after it, because ReplaceToolbar finds the
        // slot through the button's command.
        button.iBitmap = file ? GrowImageLists() : 0;
    }
    InsertButton(GetCount(), button);
    if (cmd != CMD_SEPARATOR && file)
        ReplaceToolbar(UINT(cmd), file);
}

// With afterCmd at index 2 the button lands at index 3, while its image slot is still added at the
// end of the lists.
void CColorToolBar::InsertAfter(UINT afterCmd, int cmd, const char* file)
{
    TBBUTTON button;
    if (cmd == CMD_SEPARATOR) {
        button.fsStyle = TBSTYLE_SEP;
        button.idCommand = ID_SEPARATOR;
    } else {
        button.idCommand = cmd;
        // Without a file the button takes image 0, as AddButton does.
        button.iBitmap = file ? GrowImageLists() : 0;
    }
    // Not on the bar: CommandToIndex gives -1, so the button goes to the front.
    InsertButton(CommandToIndex(afterCmd) + 1, button);
    if (cmd != CMD_SEPARATOR && file)
        ReplaceToolbar(UINT(cmd), file);
}

int CColorToolBar::HitTestCommand(QPoint point) const
{
    const QAction* action = actionAt(point);
    if (!action || action->isSeparator())
        return -1;
    for (const Button& b : m_buttons)
        if (b.action == action)
            return b.info.idCommand;
    return -1;
}

LRESULT CColorToolBar::OnHelpHitTest(WPARAM, LPARAM lParam)
{
    // The cast to int16_t keeps negative positions: 0xFFFB becomes -5 and not 65531.
    const int x = int16_t(LOWORD(WPARAM(lParam)));
    const int y = int16_t(HIWORD(WPARAM(lParam)));
    const QPoint point(x, y);
    const int cmd = HitTestCommand(point);
    // Command 32700 is in the table and gives 65536 + 32700 = 98236. A command that is not gives
    // the bar's topic, with the default id 65536 + 59392 = 124928.
    if (cmd > 0 && std::find(std::begin(OWN_HELP_COMMANDS), std::end(OWN_HELP_COMMANDS), UINT(cmd)) !=
                       std::end(OWN_HELP_COMMANDS))
        return LRESULT(HID_BASE_COMMAND + UINT(cmd));
    return LRESULT(HID_BASE_COMMAND + m_nID);
}

void SetWindowIcon(QWidget* wnd, const char* file)
{
    if (!wnd)
        return;
    const QImage image = CColorToolBar::LoadButtonImage(file);
    if (image.isNull())
        return;
    HICON icon(QPixmap::fromImage(image));
    // The logo stands in when the image loaded but no icon came out of it.
    if (icon.isNull() && theRes)
        icon = theRes->m_hLogoIcon;
    wnd->setWindowIcon(icon);
}
