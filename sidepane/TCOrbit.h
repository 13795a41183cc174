#pragma once
// CTCOrbit: the satellite panel, the side-bar page "卫星库". The map views
// find it by that caption and take the chosen satellites from it.

#include "basekit/TreeCtrlEx.h"

#include <vector>

class CTLE;

class CTCOrbit : public CTreeCtrlEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "卫星库";

    explicit CTCOrbit(QWidget* parent = nullptr);
    ~CTCOrbit() override;

    // Appends the records of the checked satellites, depth first; the page
    // keeps owning them (callers copy what they keep).
    virtual void GetSelectedOrbit(std::vector<CTLE*>& out) = 0;
};
