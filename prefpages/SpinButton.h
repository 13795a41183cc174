#pragma once
// An up-down pair beside an edit: steps the edit's integer within a range,
// as a spin button set to its buddy's integer.

#include <QWidget>

class QLineEdit;

class CSpinButton : public QWidget {
    Q_OBJECT
public:
    CSpinButton(QLineEdit* buddy, int lower, int upper, QWidget* parent = nullptr);

    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    QLineEdit* Buddy() const { return m_buddy; }
    // One step up (+1) or down (-1), kept in the range.
    void Step(int delta);

private:
    QLineEdit* m_buddy;
    int m_lower;
    int m_upper;
};
