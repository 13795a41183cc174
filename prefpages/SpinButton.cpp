/*
 * Steps the integer in a line edit by one, within a range, from two arrow buttons or from the Up
 * and Down keys pressed in the edit. Both ways end in Step(), which reads the edit's text afresh
 * each time, so the text is the value and no copy is kept.
 */
#include "SpinButton.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Up and Down in the edit step it, as the spin button's arrow keys do.
class ArrowKeys : public QObject {
public:
    explicit ArrowKeys(CSpinButton* spin) : QObject(spin), m_spin(spin) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                m_spin->Step(key == Qt::Key_Up ? 1 : -1);
                // True ends the event here, so the edit's own key handling does not get the two
                // arrow keys.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CSpinButton* m_spin;
};
} // namespace

CSpinButton::CSpinButton(QLineEdit* buddy, int lower, int upper, QWidget* parent)
    : QWidget(parent), m_buddy(buddy), m_lower(lower), m_upper(upper)
{
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down})
        b->setFixedSize(16, 11);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up);
    layout->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
    // The spin button is the filter's parent and deletes it.
    buddy->installEventFilter(new ArrowKeys(this));
}

void CSpinButton::Step(int delta)
{
    bool ok = false;
    const int value = m_buddy->text().trimmed().toInt(&ok);
    // Text that is not an integer gives the lower bound; with a range of 1 to 10, a step up from
    // 10 stays at 10.
    const int next = ok ? std::clamp(value + delta, m_lower, m_upper) : m_lower;
    m_buddy->setText(QString::number(next));
}
