#pragma once
// What the item and region dialogs share: controls named after their ids,
// buttons that send their id to the dialog's OnCommand, and the field texts.

#include "win/String.h"
#include "win/Types.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class CDialogEx;

namespace planview_dlg {

QLineEdit* MakeEdit(QWidget* parent, UINT id, const char* text = "");
QCheckBox* MakeCheck(QWidget* parent, UINT id, const char* text);
QComboBox* MakeCombo(QWidget* parent, UINT id);
QLabel* MakeLabel(QWidget* parent, UINT id, const char* text);
// A click sends the id to dialog's OnCommand.
QPushButton* MakeButton(CDialogEx* dialog, QWidget* parent, UINT id, const char* text);
// The width lists of the item dialogs: "无", "1" ... "10".
void FillWidthCombo(QComboBox* combo);
// "0" ... "10".
void FillSizeCombo(QComboBox* combo);

CString Text(QLineEdit* edit);
// Shows the text without sending a change of the user's.
void Show(QLineEdit* edit, const char* text);
void ShowDouble(QLineEdit* edit, double value);
void ShowFloat(QLineEdit* edit, float value);
void ShowInt(QLineEdit* edit, long value);

QString Q(const char* utf8);

} // namespace planview_dlg
