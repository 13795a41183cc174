#pragma once
// CDlgBarDesign: the design bar. An operation (scale, rotate, move) and three
// values; every change of a value goes to the active view, which applies it
// to the item selected there. theDesignBar points to the bar from its
// initialisation until it is destroyed.

#include "win/Types.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QSpinBox;

class CDlgBarDesign : public QWidget {
    Q_OBJECT
public:
    static constexpr UINT IDD = 315;
    enum { OP_SCALE = 0, OP_ROTATE = 1, OP_MOVE = 2 };

    explicit CDlgBarDesign(QWidget* parent = nullptr);
    ~CDlgBarDesign() override;

    // Builds the bar's controls inside parent; non-zero on success.
    int Create(QWidget* parent, UINT style, UINT id);
    void Enable(int enable);
    void OnSelchangeChangeType();
    void OnChangeChangeValue();
    void OnAll();

    QSpinBox* m_spin[3] = {nullptr, nullptr, nullptr};
    int m_nType = 0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nZ = 0;
    int m_bAll = 0;

protected:
    long OnInitDialog();

private:
    void TakeFields();
    void ShowFields();
    QComboBox* m_type = nullptr;
    QCheckBox* m_all = nullptr;
    bool m_bCreated = false;
};
