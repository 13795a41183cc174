/*
 * Extends Qt's edits in two ways. CEditEx keeps (id, text) pairs and builds a new context menu
 * from them at each request; a chosen entry passes through SendCommand, the same path a direct
 * call takes. SetEditCue colours a line edit's placeholder and leaves an event filter on it that
 * swaps the text as focus comes and goes.
 */
#include "basekit/EditEx.h"

#include "basekit/DialogEx.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QMenu>

CEditEx::CEditEx(QWidget* parent) : QPlainTextEdit(parent) {}

void CEditEx::AddMenu(UINT id, const char* text)
{
    m_menu.emplace_back(id, QString::fromUtf8(text ? text : ""));
}

QMenu* CEditEx::BuildContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    if (!m_menu.empty())
        menu->addSeparator();
    for (const auto& [id, text] : m_menu) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        // The id is captured by value, since the action can fire long after this loop's binding is
        // gone.
        connect(action, &QAction::triggered, this, [this, id = id] { SendCommand(id); });
    }
    return menu;
}

void CEditEx::contextMenuEvent(QContextMenuEvent* event)
{
    // Owns the menu until exec returns; the chosen action fires before that.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    menu->exec(event->globalPos());
}

void CEditEx::SetWindowText(const char* text)
{
    setPlainText(QString::fromUtf8(text ? text : ""));
}

CString CEditEx::GetWindowText() const
{
    return CString(toPlainText().toUtf8().toStdString());
}

void CEditEx::SendCommand(UINT id)
{
    emit commandChosen(id);
    if (CDialogEx* dialog = FindParentDialog(this))
        dialog->OnCommand(id);
}

namespace {

// Shows the cue only while the edit has no focus.
class CCueFilter : public QObject {
public:
    // The edit becomes the filter's parent and deletes it with itself.
    CCueFilter(QLineEdit* edit, QString cue) : QObject(edit), m_cue(std::move(cue)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            if (event->type() == QEvent::FocusIn)
                edit->setPlaceholderText(QString());
            else if (event->type() == QEvent::FocusOut)
                edit->setPlaceholderText(m_cue);
        }
        // False lets the edit handle the focus event as usual.
        return false;
    }

private:
    QString m_cue;
};

} // namespace

void SetEditCue(QLineEdit* edit, const char* cue, COLORREF colour)
{
    if (!edit)
        return;
    const QString text = QString::fromUtf8(cue ? cue : "");
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
    edit->setPalette(palette);
    // The filter sees later focus changes only, so the present state is set here.
    edit->setPlaceholderText(edit->hasFocus() ? QString() : text);
    edit->installEventFilter(new CCueFilter(edit, text));
}
