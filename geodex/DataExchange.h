#pragma once
// What the library's dialogs share: reading and showing their edit fields with
// the range checks they need, and the library's resource module. A failed read tells the user (when asked to) and
// puts the focus back into the field; the reads after a failure do nothing.

#include "basekit/Resource.h"
#include "win/String.h"
#include "win/Types.h"

class QLineEdit;

namespace geodex {

class CDataExchange {
public:
    // report: show a message box for the first field that fails.
    explicit CDataExchange(bool report) : m_bReport(report) {}

    bool Int(QLineEdit* edit, int& value, int low, int high);
    bool UInt(QLineEdit* edit, UINT& value, UINT low, UINT high);
    bool Double(QLineEdit* edit, double& value, double low, double high);
    bool Float(QLineEdit* edit, float& value, float low, float high);

    bool Failed() const { return m_bFailed; }

private:
    bool Fail(QLineEdit* edit, const CString& message);

    bool m_bReport;
    bool m_bFailed = false;
};

// Field texts: doubles with 15 significant digits, floats with 6.
CString DoubleText(double value);
CString FloatText(float value);
void SetFieldText(QLineEdit* edit, const CString& text);

// The library's own resource module: its modal dialogs run inside a
// CResourceScope on it.
HINSTANCE ResourceHandle();

} // namespace geodex
