/*
 * Gives drawing items their default behaviour, a factory and a way to and from bytes. The optional
 * operations do nothing or return a neutral value, so a kind overrides just those it supports.
 * Kinds register a maker function in a locked table, and GetDrawItem looks the maker up and calls
 * it. GetDIData and SetDIData run the virtual Serialize over a memory file, so they carry the
 * fields of the derived kind too.
 */
#include "planview/DI_Base.h"

#include "win/Archive.h"
#include "win/File.h"

#include <cfloat>
#include <cstring>
#include <map>
#include <mutex>

CDI_Base::~CDI_Base() = default;

void CDI_Base::Serialize(CArchive& ar)
{
    CObjBase::Serialize(ar);
}

// The default finds no two items equal, not even an item and itself.
int CDI_Base::operator==(CDI_Base*) { return 0; }
int CDI_Base::IsTipEnable() { return 0; }
CString CDI_Base::GetTipText() { return m_strName; }
int CDI_Base::IsValid() { return 1; }
void CDI_Base::GetDetailInfo(char* out) { std::strcpy(out, "..."); }
void CDI_Base::SetKmlStyle(_kml_style_id*) {}
void CDI_Base::SetCoord(CVec2Temp<double>&) {}
void CDI_Base::SetBound(CVec2Temp<double>&, CVec2Temp<double>&, CSize&) {}
void CDI_Base::UpdatePoints(CVec3Temp<double>&, CSize&, double (**)(double, int)) {}
int CDI_Base::IsPicked(CPoint&) { return 0; }
int CDI_Base::Run() { return 0; }
void CDI_Base::Stop() {}
void CDI_Base::RunStepMove(int) {}
int CDI_Base::IsDynamic() { return 0; }
// A kind that doesn't override this can't be cloned, so callers have to expect null.
CDI_Base* CDI_Base::Clone() { return nullptr; }
void CDI_Base::ExportKml(FILE*) {}
void CDI_Base::CalcBound() {}
void CDI_Base::GetTrackerRect(CRect&) {}
void CDI_Base::AddPoint(CVec2Temp<double>, float) {}
void CDI_Base::DeleteSelectedPoint() {}
CVec2Temp<double> CDI_Base::GetSelectedPoint() { return CVec2Temp<double>(DBL_MAX, DBL_MAX); }
int CDI_Base::GetPoints(std::vector<CVec2Temp<double>>&) { return 0; }
void CDI_Base::SetSelectedCoord(CVec2Temp<double>) {}
void CDI_Base::UpdatePDViewPoints() {}
void CDI_Base::SettleBound() {}

namespace {

struct KindRegistry {
    std::mutex lock;
    std::map<long, CDI_Base::Maker> makers;
};

KindRegistry& Kinds()
{
    // Built on the first call, so a kind can register from its static initialiser whatever order
    // the sources are initialised in.
    static KindRegistry registry;
    return registry;
}

bool IsFactoryKind(long type)
{
    return type >= DI_ELLIPSE && type <= DI_NEWPOLYGON;
}

} // namespace

CDI_Base::Maker CDI_Base::RegisterKind(long type, Maker maker)
{
    KindRegistry& kinds = Kinds();
    std::lock_guard<std::mutex> guard(kinds.lock);
    Maker previous = nullptr;
    auto it = kinds.makers.find(type);
    if (it != kinds.makers.end()) {
        previous = it->second;
        kinds.makers.erase(it);
    }
    if (maker)
        kinds.makers[type] = maker;
    return previous;
}

CDI_Base* CDI_Base::GetDrawItem(long type)
{
    if (!IsFactoryKind(type))
        return nullptr;
    // The two factory-only kinds share the makers of the plain ones: 40032 is looked up as 40021
    // and 40033 as 40022.
    if (type == DI_NEWLINES)
        type = DI_LINES;
    else if (type == DI_NEWPOLYGON)
        type = DI_POLYGON;
    Maker maker = nullptr;
    {
        KindRegistry& kinds = Kinds();
        std::lock_guard<std::mutex> guard(kinds.lock);
        auto it = kinds.makers.find(type);
        if (it != kinds.makers.end())
            maker = it->second;
    }
    // The maker runs after the lock is released, so a constructor that uses the registry itself
    // can't deadlock on it.
    return maker ? maker() : nullptr;
}

namespace {
constexpr int ARCHIVE_BUFFER = 4096;
} // namespace

void CDI_Base::GetDIData(CByteArray& out)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, ARCHIVE_BUFFER);
        Serialize(ar);
        // Closing flushes the archive's buffer into the memory file; the bytes read below would be
        // incomplete without it.
        ar.Close();
    }
    const std::vector<BYTE>& bytes = file.Data();
    out.SetSize(int(bytes.size()));
    if (!bytes.empty())
        std::memcpy(out.GetData(), bytes.data(), bytes.size());
}

int CDI_Base::SetDIData(unsigned char* data, int length)
{
    // Null data is accepted only with length 0.
    if (length < 0 || (!data && length > 0))
        return 0;
    CMemFile file(data, UINT(length));
    try {
        CArchive ar(&file, CArchive::load, ARCHIVE_BUFFER);
        Serialize(ar);
        ar.Close();
    } catch (const std::exception&) {
        // Damaged or short record (archive, file or a count too large to hold).
        return 0;
    }
    return 1;
}
