#pragma once
// CEditEx: a text edit whose context menu carries commands of its owner:
// AddMenu(id, text) adds an entry; choosing it sends the id to the nearest
// CDialogEx above the edit (OnCommand) and emits commandChosen.

#include "win/String.h"
#include "win/Types.h"

#include <QPlainTextEdit>

#include <utility>
#include <vector>

class QLineEdit;

// The cue of a one-line edit: the text, in that colour, shows while the edit
// is empty and has no focus.
void SetEditCue(QLineEdit* edit, const char* cue, COLORREF colour);

class CEditEx : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CEditEx(QWidget* parent = nullptr);

    void AddMenu(UINT id, const char* text);
    // The context menu as it would show (the standard entries, a separator,
    // then the added commands); the caller owns it.
    QMenu* BuildContextMenu();

    void SetWindowText(const char* text);
    CString GetWindowText() const;

    // Sends the command as a choice from the menu does.
    void SendCommand(UINT id);

signals:
    void commandChosen(UINT id);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<std::pair<UINT, QString>> m_menu;
};
