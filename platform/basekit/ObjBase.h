#pragma once
// CObjBase: the serialisable named object the drawing items derive from.
// Its record is the name and the second text; the items write their own
// fields after it.

#include "win/Archive.h"
#include "win/String.h"
#include "win/Types.h"

class CObjBase {
public:
    CObjBase() = default;
    CObjBase(const CObjBase&) = default;
    CObjBase& operator=(const CObjBase&) = default;
    virtual ~CObjBase() = default;

    virtual int Type() const { return -1; }
    virtual const char* TypeName() const { return "CObjBase"; }
    // The base record: name, second text (archive strings).
    virtual void Serialize(CArchive& ar);

    // The numbers side by side: no padding between them and the texts.
    int m_bModified = 0;   // set by every edit; the item database clears it
    int m_nID = 0;         // the row id in the item database
    int m_bOnScreen = 0;   // some part lies inside the view
    int m_nFlags = 0;      // bit 0 marked, bit 1 selection frame
    CString m_strName;     // shown in lists, tool tips and KML names
    CString m_strText;     // kept and copied, read by nobody here
};
