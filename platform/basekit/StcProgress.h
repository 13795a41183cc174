#pragma once
// CStcProgress: a progress bar drawn by itself. It shows a fraction (0 to 1),
// or, in auto-step mode, a block that runs along by itself while the length
// of the work is unknown.

#include "win/Types.h"

#include <QTimer>
#include <QWidget>

class CStcProgress : public QWidget {
    Q_OBJECT
public:
    explicit CStcProgress(QWidget* parent = nullptr);

    // Clamped to 0..1; ends auto-step mode.
    void SetProgress(float fraction);
    float GetProgress() const { return m_fProgress; }
    // Runs the block by itself until a fraction is set.
    void AutoStep(BOOL on = TRUE);
    BOOL IsAutoStep() const { return m_timer.isActive(); }
    int GetStep() const { return m_nStep; }

    QSize sizeHint() const override { return {200, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_fProgress = 0;
    int m_nStep = 0;
    QTimer m_timer;
};
