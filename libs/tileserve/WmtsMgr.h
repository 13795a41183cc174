#pragma once
// The map service's manager "地图服务": the address and port, the published
// layers with their address templates to copy, the capabilities address,
// and the start and stop of the service (theWmts, made here when missing).

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

class CDlgWmtsMgr : public QDialog {
public:
    explicit CDlgWmtsMgr(QWidget* parent = nullptr);

    // Starts with the fields' address and port (kept in the profile), or stops.
    void OnStartStop();
    // Copies the selected layer's template (the capabilities address when
    // none is selected) to the clipboard.
    void OnCopy();
    void Refresh();

    QLineEdit* m_address = nullptr;
    QSpinBox* m_port = nullptr;
    QTreeWidget* m_layers = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_capabilities = nullptr;
    QPushButton* m_startStop = nullptr;
};

// Shows the manager modally.
int WmtsMgr(QWidget* parent = nullptr);
