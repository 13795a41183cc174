#pragma once
// CStcHyperlink: a text shown as a link. A click opens its address in the
// desktop's browser when it has one, emits clicked and sends the control's id
// (set with SetDlgCtrlID) to the nearest CDialogEx as a command.

#include "win/String.h"
#include "win/Types.h"

#include <QLabel>

class CStcHyperlink : public QLabel {
    Q_OBJECT
public:
    explicit CStcHyperlink(QWidget* parent = nullptr);
    CStcHyperlink(const char* text, QWidget* parent);

    void SetURL(const char* url);
    CString GetURL() const { return m_strURL; }
    void SetDlgCtrlID(UINT id);
    UINT GetDlgCtrlID() const { return m_nID; }
    void SetWindowText(const char* text);
    BOOL IsVisited() const { return m_bVisited; }

    // What a click does.
    void Click();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Restyle();

    CString m_strURL;
    UINT m_nID = 0;
    BOOL m_bVisited = FALSE;
};
