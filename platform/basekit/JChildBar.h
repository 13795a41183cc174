#pragma once
// CJChildBar: a docking bar that shows one child window.

#include "basekit/JControlBar.h"

class CJChildBar : public CJControlBar {
    Q_OBJECT
public:
    explicit CJChildBar(QWidget* parent = nullptr);

    // The child fills the bar (the bar owns it).
    void SetActiveView(QWidget* child);
    QWidget* GetActiveView() const { return widget(); }
};
