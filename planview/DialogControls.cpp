/*
 * Builds the named widgets of the planview dialogs and carries text between the program's UTF-8
 * strings and Qt's QString, with Q going in and Text coming out. Each maker hands the widget to
 * its Qt parent, which deletes it. The number fields are formatted here and all go through Show,
 * so filling a field raises no change signal.
 */
#include "planview/DialogControls.h"

#include "basekit/DialogEx.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace planview_dlg {

// A null pointer gives an empty string, so callers can pass optional text unchecked.
QString Q(const char* utf8) { return QString::fromUtf8(utf8 ? utf8 : ""); }

QLineEdit* MakeEdit(QWidget* parent, UINT id, const char* text)
{
    auto* edit = new QLineEdit(Q(text), parent);
    edit->setObjectName(ControlName(id));
    return edit;
}

QCheckBox* MakeCheck(QWidget* parent, UINT id, const char* text)
{
    auto* check = new QCheckBox(Q(text), parent);
    check->setObjectName(ControlName(id));
    return check;
}

QComboBox* MakeCombo(QWidget* parent, UINT id)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(ControlName(id));
    return combo;
}

QLabel* MakeLabel(QWidget* parent, UINT id, const char* text)
{
    auto* label = new QLabel(Q(text), parent);
    // Id 0 leaves the label without an object name, for captions nobody looks up.
    if (id)
        label->setObjectName(ControlName(id));
    return label;
}

QPushButton* MakeButton(CDialogEx* dialog, QWidget* parent, UINT id, const char* text)
{
    auto* button = new QPushButton(Q(text), parent);
    button->setObjectName(ControlName(id));
    // Otherwise Enter in one of the dialog's line edits could press this button.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, id] { dialog->OnCommand(id); });
    return button;
}

void FillWidthCombo(QComboBox* combo)
{
    // Takes index 0, so that an entry's index equals its width: "3" is at index 3.
    combo->addItem(Q("无"));
    for (int i = 1; i <= 10; ++i)
        combo->addItem(QString::number(i));
}

void FillSizeCombo(QComboBox* combo)
{
    for (int i = 0; i <= 10; ++i)
        combo->addItem(QString::number(i));
}

CString Text(QLineEdit* edit) { return edit ? CString(edit->text().toUtf8().constData()) : CString(); }

void Show(QLineEdit* edit, const char* text)
{
    if (!edit)
        return;
    const QSignalBlocker quiet(edit);
    edit->setText(Q(text));
}

void ShowDouble(QLineEdit* edit, double value)
{
    CString text;
    // Fifteen digits keep a double's decimal text free of binary noise: 0.1 shows as 0.1.
    text.Format("%.15g", value);
    Show(edit, text);
}

void ShowFloat(QLineEdit* edit, float value)
{
    CString text;
    // Six digits suit a float; with fifteen, 0.1f would show as 0.100000001490116.
    text.Format("%.6g", double(value));
    Show(edit, text);
}

void ShowInt(QLineEdit* edit, long value)
{
    CString text;
    text.Format("%ld", value);
    Show(edit, text);
}

} // namespace planview_dlg
