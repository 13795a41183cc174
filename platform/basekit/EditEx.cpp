#include "basekit/EditEx.h"

#include "basekit/DialogEx.h"

#include <QContextMenuEvent>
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
        connect(action, &QAction::triggered, this, [this, id = id] { SendCommand(id); });
    }
    return menu;
}

void CEditEx::contextMenuEvent(QContextMenuEvent* event)
{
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
