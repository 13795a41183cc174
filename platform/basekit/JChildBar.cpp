/*
 * Puts a single child window into the docking bar as its content.
 */
#include "basekit/JChildBar.h"

CJChildBar::CJChildBar(QWidget* parent) : CJControlBar(parent) {}

void CJChildBar::SetActiveView(QWidget* child)
{
    setWidget(child);
}
