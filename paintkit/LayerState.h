#pragma once
// CLayerState: a layer's image effects and two display values that the
// layer's owner interprets. Stored as the effects, then int32 first and
// int32 second value (40 bytes).

#include "paintkit/ImageEffect.h"

class CLayerState : public CImageEffect {
public:
    CLayerState() = default;
    CLayerState(const CLayerState& other) = default;
    CLayerState& operator=(const CLayerState& other) = default;
    ~CLayerState() override = default;

    void Serialize(CArchive& ar) override;

    int m_nValue1 = 0;
    int m_nValue2 = 0;
};
