/*
 * Builds a form from a table of rows and copies values between its controls and the fields of
 * theOption. The constructor makes one control per row, and UpdateData goes through rows and
 * controls by the same index in both directions. Saving takes two passes, first checking the
 * numbers and then writing the fields, so a refusal changes nothing. Capture and Restore bypass
 * the controls and copy the same fields to and from a plain record.
 */
#include "OptionPage.h"

#include "basekit/DialogEx.h"
#include "opt/Option.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include <climits>
#include <string>

COptionPage::COptionPage(UINT templateId, UINT helpId, const QString& caption, std::vector<OPTION_EXCHANGE> table,
                         QWidget* parent)
    : CPropPageEx(templateId, helpId, caption, parent), m_table(std::move(table))
{
    m_form = new QFormLayout(this);
    // Walks m_table, not the parameter, which has been moved from by now.
    for (const OPTION_EXCHANGE& row : m_table) {
        QWidget* control = nullptr;
        const QString label = QString::fromUtf8(row.label ? row.label : "");
        switch (row.kind) {
        case OPTION_EXCHANGE::CHECK:
            control = new QCheckBox(label, this);
            // A check box carries its own label, so it takes the whole row; the other kinds get a
            // label column.
            m_form->addRow(control);
            break;
        case OPTION_EXCHANGE::INDEX: {
            auto* combo = new QComboBox(this);
            for (const char* item : row.items)
                combo->addItem(QString::fromUtf8(item));
            control = combo;
            m_form->addRow(label, control);
            break;
        }
        case OPTION_EXCHANGE::INT:
        case OPTION_EXCHANGE::UINT_:
        case OPTION_EXCHANGE::TEXT:
        case OPTION_EXCHANGE::FLOAT:
            control = new QLineEdit(this);
            m_form->addRow(label, control);
            break;
        }
        control->setObjectName(ControlName(row.id));
        // m_controls[i] must belong to m_table[i], and its class must fit the row's kind:
        // UpdateData relies on both for its unchecked casts.
        m_controls.push_back(control);
    }
}

BOOL COptionPage::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL COptionPage::UpdateData(BOOL save)
{
    // Without an options record there is nothing to exchange; OnInitDialog ignores this result and
    // leaves the controls as they were made.
    if (!theOption)
        return FALSE;
    COption& option = *theOption;
    if (!save) {
        for (size_t i = 0; i < m_table.size(); ++i) {
            const OPTION_EXCHANGE& row = m_table[i];
            switch (row.kind) {
            case OPTION_EXCHANGE::CHECK:
                static_cast<QCheckBox*>(m_controls[i])->setChecked(row.field(option) != 0);
                break;
            case OPTION_EXCHANGE::INDEX:
                static_cast<QComboBox*>(m_controls[i])->setCurrentIndex(row.field(option));
                break;
            case OPTION_EXCHANGE::INT:
            case OPTION_EXCHANGE::UINT_:
                static_cast<QLineEdit*>(m_controls[i])->setText(QString::number(row.field(option)));
                break;
            case OPTION_EXCHANGE::TEXT:
                static_cast<QLineEdit*>(m_controls[i])->setText(QString::fromUtf8(row.text(option).GetString()));
                break;
            // Widening to double exposes rounding digits, 0.1f becoming 0.100000001490116; six
            // digits show it as 0.1.
            case OPTION_EXCHANGE::FLOAT:
                // Six significant digits, as a float is shown.
                static_cast<QLineEdit*>(m_controls[i])->setText(QString::number(double(row.real(option)), 'g', 6));
                break;
            }
        }
        return TRUE;
    }
    // Every number is checked before any field changes.
    std::vector<int> numbers(m_table.size());
    // Parsed values wait in these two lists, indexed by row, so the second pass need not parse
    // again. Rows of other kinds leave their slot at zero.
    std::vector<float> reals(m_table.size());
    for (size_t i = 0; i < m_table.size(); ++i) {
        const OPTION_EXCHANGE& row = m_table[i];
        if (row.kind != OPTION_EXCHANGE::INT && row.kind != OPTION_EXCHANGE::UINT_ && row.kind != OPTION_EXCHANGE::FLOAT)
            continue;
        auto* edit = static_cast<QLineEdit*>(m_controls[i]);
        bool ok = false;
        if (row.kind == OPTION_EXCHANGE::FLOAT)
            reals[i] = edit->text().trimmed().toFloat(&ok);
        else if (row.kind == OPTION_EXCHANGE::UINT_) {
            // Unsigned, yet kept in an int field: no sign and no more than it holds.
            const uint value = edit->text().trimmed().toUInt(&ok);
            // 3000000000 fits an unsigned int but not an int, so it is refused here instead of
            // turning negative in the cast.
            ok = ok && value <= uint(INT_MAX);
            numbers[i] = int(value);
        } else
            numbers[i] = edit->text().trimmed().toInt(&ok);
        // An empty refusal means the value is accepted. Both bounds are inclusive, 1 to 20 taking
        // 20 and refusing 21, and the default 0 and 0 turns the range check off.
        std::string refusal;
        if (!ok)
            refusal = row.kind == OPTION_EXCHANGE::FLOAT   ? "请输入一个数字。"
                      : row.kind == OPTION_EXCHANGE::UINT_ ? "请输入一个正整数。"
                                                           : "请输入一个整数。";
        else if (row.lower < row.upper && (numbers[i] < row.lower || numbers[i] > row.upper))
            refusal = "请输入一个介于 " + std::to_string(row.lower) + " 和 " + std::to_string(row.upper) + " 之间的整数。";
        if (!refusal.empty()) {
            AfxMessageBox(refusal.c_str(), MB_OK | MB_ICONEXCLAMATION);
            // The first refused row ends the save, with its text selected so that typing replaces
            // it.
            edit->setFocus();
            edit->selectAll();
            return FALSE;
        }
    }
    // Reached only when the numbers have passed; nothing below can fail, so the fields change
    // together.
    for (size_t i = 0; i < m_table.size(); ++i) {
        const OPTION_EXCHANGE& row = m_table[i];
        switch (row.kind) {
        case OPTION_EXCHANGE::CHECK:
            row.field(option) = static_cast<QCheckBox*>(m_controls[i])->isChecked() ? 1 : 0;
            break;
        case OPTION_EXCHANGE::INDEX:
            row.field(option) = static_cast<QComboBox*>(m_controls[i])->currentIndex();
            break;
        case OPTION_EXCHANGE::INT:
        case OPTION_EXCHANGE::UINT_:
            row.field(option) = numbers[i];
            break;
        case OPTION_EXCHANGE::TEXT:
            // Text is taken as typed, untrimmed and unchecked, and stored as UTF-8.
            row.text(option) = CString(static_cast<QLineEdit*>(m_controls[i])->text().toUtf8().constData());
            break;
        case OPTION_EXCHANGE::FLOAT:
            row.real(option) = reals[i];
            break;
        }
    }
    return TRUE;
}

// Sorts the fields into three lists by type, each in table order and without ids. Rows CHECK,
// TEXT, INT give two numbers and one text.
COptionPage::VALUES COptionPage::Capture(COption& option) const
{
    VALUES values;
    for (const OPTION_EXCHANGE& row : m_table) {
        if (row.kind == OPTION_EXCHANGE::TEXT)
            values.texts.push_back(row.text(option));
        else if (row.kind == OPTION_EXCHANGE::FLOAT)
            values.reals.push_back(row.real(option));
        else
            values.numbers.push_back(row.field(option));
    }
    return values;
}

// Mirrors Capture with one cursor per list, so the values must come from a page with the same
// sequence of kinds; a shorter record would be read past its end.
void COptionPage::Restore(COption& option, const VALUES& values) const
{
    size_t number = 0, text = 0, real = 0;
    for (const OPTION_EXCHANGE& row : m_table) {
        if (row.kind == OPTION_EXCHANGE::TEXT)
            row.text(option) = values.texts[text++];
        else if (row.kind == OPTION_EXCHANGE::FLOAT)
            row.real(option) = values.reals[real++];
        else
            row.field(option) = values.numbers[number++];
    }
}
