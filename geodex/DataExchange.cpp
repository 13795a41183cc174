/*
 * Reads numbers from edit fields with range checks and formats values for showing. A CDataExchange
 * serves one pass over a dialog: the first failed read sets m_bFailed and the later ones return at
 * once, so the user gets at most one message. A read stores its value only on success. A null edit
 * reads as empty text and therefore fails.
 */
#include "geodex/DataExchange.h"

#include "win/MessageBox.h"

#include <QLineEdit>

namespace geodex {

namespace {

constexpr const char* TEXT_INT = "请输入一个整数。";
constexpr const char* TEXT_NUMBER = "请输入一个数字。";
constexpr const char* TEXT_INT_RANGE = "请输入一个介于 %d 和 %d 之间的整数。";
constexpr const char* TEXT_UINT_RANGE = "请输入一个介于 %u 和 %u 之间的整数。";
constexpr const char* TEXT_NUMBER_RANGE = "请输入一个介于 %s 和 %s 之间的数字。";

QString FieldText(QLineEdit* edit) { return edit ? edit->text().trimmed() : QString(); }

// QString's number parsing is always in the C locale.
bool ParseNumber(QLineEdit* edit, double& value)
{
    bool ok = false;
    value = FieldText(edit).toDouble(&ok);
    return ok;
}

} // namespace

bool CDataExchange::Fail(QLineEdit* edit, const CString& message)
{
    m_bFailed = true;
    // Without a report the caller is in the middle of the user's typing and
    // keeps the focus where it is.
    if (!m_bReport)
        return false;
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    if (edit) {
        // Done after the message box has closed, so the bad text is selected and the next key
        // replaces it.
        edit->setFocus();
        edit->selectAll();
    }
    return false;
}

bool CDataExchange::Int(QLineEdit* edit, int& value, int low, int high)
{
    if (m_bFailed)
        return false;
    bool ok = false;
    const int v = FieldText(edit).toInt(&ok);
    if (!ok)
        return Fail(edit, TEXT_INT);
    if (v < low || v > high) {
        CString text;
        text.Format(TEXT_INT_RANGE, low, high);
        return Fail(edit, text);
    }
    value = v;
    return true;
}

bool CDataExchange::UInt(QLineEdit* edit, UINT& value, UINT low, UINT high)
{
    if (m_bFailed)
        return false;
    CString range;
    range.Format(TEXT_UINT_RANGE, low, high);
    // A minus sign is not a positive integer; toUInt would wrap some forms.
    const QString text = FieldText(edit);
    if (text.startsWith('-'))
        return Fail(edit, range);
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok)
        return Fail(edit, TEXT_INT);
    if (v < low || v > high)
        return Fail(edit, range);
    value = v;
    return true;
}

bool CDataExchange::Double(QLineEdit* edit, double& value, double low, double high)
{
    if (m_bFailed)
        return false;
    double v = 0;
    if (!ParseNumber(edit, v))
        return Fail(edit, TEXT_NUMBER);
    // NaN compares false with both limits, so this negated form refuses it.
    if (!(v >= low && v <= high)) {
        CString text;
        text.Format(TEXT_NUMBER_RANGE, DoubleText(low).GetString(), DoubleText(high).GetString());
        return Fail(edit, text);
    }
    value = v;
    return true;
}

bool CDataExchange::Float(QLineEdit* edit, float& value, float low, float high)
{
    if (m_bFailed)
        return false;
    double v = 0;
    if (!ParseNumber(edit, v))
        return Fail(edit, TEXT_NUMBER);
    // Checked before narrowing: with high = 26, the text 26.0000001 is refused, though as a float
    // it would round to 26.
    if (!(v >= low && v <= high)) {
        CString text;
        text.Format(TEXT_NUMBER_RANGE, FloatText(low).GetString(), FloatText(high).GetString());
        return Fail(edit, text);
    }
    value = float(v);
    return true;
}

CString DoubleText(double value)
{
    CString text;
    // With 15 digits 0.1 shows as 0.1; 17 would show 0.10000000000000001.
    text.Format("%.15g", value);
    return text;
}

CString FloatText(float value)
{
    CString text;
    // Reading the text back can change the value: 12.34567 is shown as 12.3457.
    text.Format("%.6g", double(value));
    return text;
}

void SetFieldText(QLineEdit* edit, const CString& text)
{
    if (edit)
        edit->setText(QString::fromUtf8(text.GetString()));
}

HINSTANCE ResourceHandle()
{
    // The static registers the module on the first call only; later calls reuse the handle.
    static const HINSTANCE module = AfxRegisterResourceModule("geodex");
    return module;
}

} // namespace geodex
