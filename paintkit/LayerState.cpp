/*
 * Archives two integers directly after the base effect record, reading them in the order written.
 */
#include "paintkit/LayerState.h"

void CLayerState::Serialize(CArchive& ar)
{
    CImageEffect::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_nValue1 << m_nValue2;
        return;
    }
    int first = 0;
    int second = 0;
    ar >> first >> second;
    m_nValue1 = first;
    m_nValue2 = second;
}
