#pragma once
// CDI_Base: the base of every drawing item. An item is a bound with a zoom
// range, an anchor, a name and the modified flag of the item database, and
// draws, hit-tests, edits, stores and exports itself through the virtual
// operations below (their order is part of the interface).
//
// The item record (Serialize, also the blob of the item database and the
// body of an item file) is the base record, CObjBase's name and second text,
// followed by the fields of the kind. The base writes no bound, zoom range
// or anchor.

#include "basekit/ObjBase.h"
#include "planview/DI_Bound.h"
#include "win/Collections.h"
#include "win/Rect.h"
#include "win/String.h"
#include "win/Types.h"

#include <cstdio>
#include <vector>

namespace Gdiplus {
class Graphics;
class PointF;
}
class QWidget;
struct _kml_style_id;

// The kind number of an item. 40020 to 40033 are also the drawing-tool
// command ids and the factory's argument.
enum DI_TYPE : int {
    DI_BASE = -1,        // also the flight item
    DI_ORBIT = 0,        // satellite ground track
    DI_ELLIPSE = 40020,  // "圆"
    DI_LINES = 40021,    // "折线"
    DI_POLYGON = 40022,  // "不规则图形"
    DI_RECT = 40023,     // "矩形"
    DI_LINENAMES = 40024, // bus route, "线路"
    DI_TEXT = 40025,     // "文本"
    DI_PICTURE = 40026,  // "图片"
    DI_3DSOUND = 40027,
    DI_FLOW = 40028,
    DI_ARROW = 40029,
    DI_MARKER = 40030,
    DI_MODEL = 40031,
    DI_NEWLINES = 40032,   // factory only: a polyline
    DI_NEWPOLYGON = 40033, // factory only: a polygon
};

class CDI_Base : public CDI_Bound, public CObjBase {
public:
    CDI_Base() = default;
    CDI_Base(const CDI_Base&) = default;
    CDI_Base& operator=(const CDI_Base&) = default;

    // After CObjBase's destructor, Type, TypeName and Serialize.
    ~CDI_Base() override;
    int Type() const override { return DI_BASE; }
    void Serialize(CArchive& ar) override;
    virtual int operator==(CDI_Base* other);
    virtual int IsTipEnable();
    virtual CString GetTipText();
    virtual int IsValid();
    // out must hold at least 4 bytes.
    virtual void GetDetailInfo(char* out);
    virtual void SetKmlStyle(_kml_style_id* style);
    virtual void SetCoord(CVec2Temp<double>& point);
    virtual void SetBound(CVec2Temp<double>& lt, CVec2Temp<double>& br, CSize& size);
    // pair: {longitude to pixel, latitude to pixel} of the view's scheme.
    virtual void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int));
    virtual int IsPicked(CPoint& point);
    virtual int Run();
    virtual void Stop();
    virtual void RunStepMove(int steps);
    virtual int IsDynamic();
    virtual CDI_Base* Clone();
    // Writes the item's KML elements; every text goes through KmlText.
    virtual void ExportKml(FILE* file);
    virtual void Draw(Gdiplus::Graphics* g) = 0;
    virtual void CalcBound();
    virtual void GetTrackerRect(CRect& out);
    virtual void AddPoint(CVec2Temp<double> point, float altitude);
    virtual void DeleteSelectedPoint();
    // (DBL_MAX, DBL_MAX) when no vertex is selected.
    virtual CVec2Temp<double> GetSelectedPoint();
    virtual int GetPoints(std::vector<CVec2Temp<double>>& out);
    virtual void SetSelectedCoord(CVec2Temp<double> point);
    virtual void UpdatePDViewPoints();
    // Completes a bound left to be worked out when first needed (a label
    // measures its text then); whoever reads lt and br of an item that may
    // be new calls it first.
    virtual void SettleBound();

    // A new item of that kind (40032 makes a polyline, 40033 a polygon),
    // owned by the caller; null for any other value and for kinds not built.
    static CDI_Base* GetDrawItem(long type);
    // Each kind registers how to make it, once, from its own source file
    // (DI_REGISTER_KIND). Returns the maker it replaces; null removes one.
    using Maker = CDI_Base* (*)();
    static Maker RegisterKind(long type, Maker maker);

    // The property dialog of the item's kind, modal on parent (orbits and
    // flights have none). A marker whose position the dialog changed
    // computes its bound again.
    static void OnSetAttribute(CDI_Base* item, QWidget* parent);
    // The default-style dialog of a kind (polyline, polygon, text, picture,
    // marker); other kinds do nothing.
    static void OnSetDefault(DI_TYPE type);
    // The name and zoom range (x from, y to) dialog; 1 and both written back
    // on OK, else 0 and both unchanged.
    static int OptionCommon(CString& name, Gdiplus::PointF& zoomRange);

    // The item record as bytes.
    void GetDIData(CByteArray& out);
    // Reads the item record from the bytes. Zero when they are damaged or
    // short: the item is then half-read and the caller must discard it. Shows
    // nothing, so any thread may call it.
    int SetDIData(unsigned char* data, int length);

    void DrawInvalidate(int redraw) { m_bDrawInvalidate = redraw; }
    int IsDrawInvalidate() const { return m_bDrawInvalidate; }

    // Item files: int32 count, then per item int32 kind and its record.
    // Kinds without a record that reads back (orbit, flight) are left out;
    // their number goes to skipped. Non-zero when the file was written.
    static int DrawItemsSave(const char* path, std::vector<CDI_Base*>& items, int* skipped = nullptr);
    // Appends the items of the file; items already in the vector stay in
    // front. Non-zero when the whole file was read and the vector is not
    // empty afterwards; a missing or damaged file gives 0. A damaged file keeps the
    // items read before the damage; lost (when given) gets the number of
    // items the file announced but could not give.
    static int DrawItemsLoad(const char* path, std::vector<CDI_Base*>& items, int* lost = nullptr);

    // Kinds whose records the factory can read back (item files keep only them).
    static int HasReadableRecord(int type);
    // The item file's layout on an archive, as DrawItemsSave and
    // DrawItemsLoad use it. Store writes the kinds whose records read back
    // and gives the items it wrote, in order. Read appends what it reads;
    // non-zero when every announced item was read, else lost and damage
    // (when given) say what went missing and why.
    static std::vector<CDI_Base*> DrawItemsStore(CArchive& ar, const std::vector<CDI_Base*>& items);
    static int DrawItemsRead(CArchive& ar, std::vector<CDI_Base*>& items, int* lost = nullptr,
                             CString* damage = nullptr);

    // KML documents: the head (through the document's name) and the tail.
    // The document appears at path only when ExportKmlClose succeeds: FALSE
    // when any write or the close failed, and the old file stays.
    static FILE* ExportKmlOpen(const char* path);
    static BOOL ExportKmlClose(FILE* file);
    // A whole KML document of the items as text, named name.
    static CString ExportKmlText(const std::vector<CDI_Base*>& items, const char* name);
    // Text for KML element content and attributes: &, <, >, " and ' escaped.
    static CString KmlText(const char* text);
    // KML's aabbggrr from an ARGB colour.
    static unsigned int KmlColor(ARGB argb);

    CVec2Temp<double> m_vCoord{0, 0}; // anchor of point-like kinds
    int m_bDrawInvalidate = 0;
};

// In a kind's source: DI_REGISTER_KIND(DI_LINES, CDILines);
#define DI_REGISTER_KIND(type, cls)                                                     \
    static const CDI_Base::Maker di_registered_##cls =                                  \
        (CDI_Base::RegisterKind(type, []() -> CDI_Base* { return new cls(); }), nullptr)
