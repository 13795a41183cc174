#pragma once
// CDlgSidepaneGE: the side-bar page "谷歌地球" of the outside 3D-globe
// program's view: whether the program answers, and if so which one it is and
// how far it has loaded its pictures. On this system the program is never
// there, and the page says so with the reason.

#include "win/String.h"

#include <QWidget>

class CGEAppCom;
class QLabel;

class CDlgSidepaneGE : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "谷歌地球";
    static constexpr const char* TOOLTIP = "内嵌谷歌地球";
    // The control of the state's text.
    static constexpr unsigned IDC_STATUS = 1000;

    explicit CDlgSidepaneGE(QWidget* parent = nullptr);

    // Reads the state of the program behind theGeCom again.
    void OnUpdateStatus();
    // The state of a bridge (null: no view of the program yet), one line a fact.
    static CString StatusText(CGEAppCom* com);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_status;
};
