/*
 * Draws one bar in two modes that the timer alone tells apart: while it is active the step counter
 * places a moving block, otherwise the stored fraction sets the filled width. Stopping the timer
 * therefore brings back the last fraction.
 */
#include "basekit/StcProgress.h"

#include <QPainter>

namespace {
constexpr int kStepMs = 50;
constexpr int kSteps = 40; // one run of the block across the bar
} // namespace

CStcProgress::CStcProgress(QWidget* parent) : QWidget(parent)
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_nStep = (m_nStep + 1) % kSteps;
        update();
    });
}

void CStcProgress::SetProgress(float fraction)
{
    m_timer.stop();
    m_fProgress = fraction < 0 ? 0.f : (fraction > 1 ? 1.f : fraction);
    update();
}

void CStcProgress::AutoStep(BOOL on)
{
    if (on)
        m_timer.start(kStepMs);
    else
        m_timer.stop();
    update();
}

void CStcProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), palette().base());
    const QRect inner = frame.adjusted(2, 2, -1, -1);
    const QColor bar(0, 120, 215);
    if (m_timer.isActive()) {
        const int block = inner.width() / 4;
        // The block enters from outside the left edge: with inner width 200 and block 50, step 0
        // gives left - 50, step 20 left + 75 and step 39 left + 193. The part outside is cut off
        // by the intersection.
        const int x = inner.left() + (inner.width() + block) * m_nStep / kSteps - block;
        p.fillRect(QRect(x, inner.top(), block, inner.height()).intersected(inner), bar);
    } else {
        p.fillRect(QRect(inner.left(), inner.top(), int(inner.width() * m_fProgress), inner.height()), bar);
    }
    p.setPen(palette().mid().color());
    p.drawRect(frame);
}
