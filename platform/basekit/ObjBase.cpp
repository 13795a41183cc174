/*
 * Stores or loads the name, then the text; both branches must keep this order.
 */
#include "basekit/ObjBase.h"

void CObjBase::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_strName << m_strText;
    else
        ar >> m_strName >> m_strText;
}
