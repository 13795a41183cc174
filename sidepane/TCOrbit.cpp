#include "sidepane/TCOrbit.h"

CTCOrbit::CTCOrbit(QWidget* parent) : CTreeCtrlEx(parent) {}

CTCOrbit::~CTCOrbit() = default;
