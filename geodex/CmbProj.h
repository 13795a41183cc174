#pragma once
// CCmbProj: the coordinate-system combo box of the library's and transfile's
// dialogs. A right click on the UTM row opens the zone settings of the box's
// key slot; on the custom-system row it asks for a .prj file.

#include "win/Types.h"

#include <QComboBox>

class CCmbProj : public QComboBox {
    Q_OBJECT
public:
    // The UTM row and the slot a new box uses (the shared "utm84_2").
    static constexpr int ROW_UTM = 2;
    static constexpr int DEFAULT_SLOT = 2;

    explicit CCmbProj(QWidget* parent = nullptr);
    ~CCmbProj() override;

    // Fills the list with the system names.
    void PreSubclassWindow();

    // The key slot of "utm84_%d" (0 source, 1 target, 2 shared).
    int m_nSlot = DEFAULT_SLOT;

protected:
    void OnRButtonDown(UINT flags, const QPoint& point);
    void mousePressEvent(QMouseEvent* event) override;
};
