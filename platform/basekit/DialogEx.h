#pragma once
// CDialogEx: the base of the system's dialogs, a QDialog. The work MFC does in
// OnInitDialog runs when the dialog first shows; commands (button ids, menu
// ids, IDOK/IDCANCEL) reach OnCommand, also when posted from a worker thread.

#include "win/MessageBox.h"
#include "win/Types.h"

#include <QDialog>

class CDialogEx : public QDialog {
    Q_OBJECT
public:
    explicit CDialogEx(UINT templateId = 0, QWidget* parent = nullptr);
    ~CDialogEx() override;

    UINT GetTemplateId() const { return m_nTemplateId; }

    // Runs modally; IDOK or IDCANCEL (or what EndDialog gave).
    virtual int DoModal();
    void EndDialog(int result);

    // A command for this dialog, from any thread (the dialog must exist at
    // the call): it runs on the dialog's thread later, and is dropped when
    // the dialog is deleted before that.
    void PostCommand(UINT id);

    // Non-zero when handled. The base ends the dialog on IDOK and IDCANCEL.
    virtual BOOL OnCommand(UINT id);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    void showEvent(QShowEvent* event) override;

public:
    // Escape, the close box and the standard buttons go through OnOK/OnCancel.
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

private:
    UINT m_nTemplateId;
    bool m_initDone = false;
};

// The object name of a control by its id ("1355"), so tests and code find it.
QString ControlName(UINT id);

// The nearest CDialogEx above a widget, or null.
CDialogEx* FindParentDialog(QWidget* widget);
