// Item files: int32 count, then per item int32 kind and the item record.
// Records carry no length, so a reader stops at the first one it cannot read.

#include "planview/DI_Base.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "win/Archive.h"
#include "win/File.h"

#include <memory>

int CDI_Base::HasReadableRecord(int type)
{
    // The orbit and flight items keep no position in their record and the
    // factory cannot make them.
    return type >= DI_ELLIPSE && type <= DI_MODEL;
}

std::vector<CDI_Base*> CDI_Base::DrawItemsStore(CArchive& ar, const std::vector<CDI_Base*>& items)
{
    // Items are filtered in a first pass because the count stands ahead of the records and must
    // match what follows. The returned pointers are the caller's own items, not copies.
    std::vector<CDI_Base*> written;
    for (CDI_Base* item : items)
        if (item && HasReadableRecord(item->Type()))
            written.push_back(item);
    ar << int32_t(written.size());
    for (CDI_Base* item : written) {
        ar << int32_t(item->Type());
        item->Serialize(ar);
    }
    return written;
}

int CDI_Base::DrawItemsSave(const char* path, std::vector<CDI_Base*>& items, int* skipped)
{
    CString left;
    int leftOut = 0;
    for (CDI_Base* item : items)
        if (!item || !HasReadableRecord(item->Type())) {
            left.AppendFormat(" %d", item ? item->Type() : 0);
            ++leftOut;
        }
    // Set before any writing, so the caller gets the number even when the save fails. Null entries
    // count as left out too.
    if (skipped)
        *skipped = leftOut;
    if (!left.IsEmpty())
        AfxTraceTime("DrawItemsSave %s: left out items of kinds%s", path, left.GetString());

    // The whole file is built in memory first, so an item that throws while storing leaves the
    // file at path untouched.
    CMemFile file;
    try {
        CArchive ar(&file, CArchive::store);
        DrawItemsStore(ar, items);
        ar.Close();
    } catch (const std::exception& e) {
        AfxTraceTime("DrawItemsSave %s: %s", path, e.what());
        return 0;
    }
    CString error;
    if (!FileBufferWriteAtomic(path, file.Data().data(), file.Data().size(), &error)) {
        AfxTraceTime("DrawItemsSave %s: %s", path, error.GetString());
        return 0;
    }
    return 1;
}

int CDI_Base::DrawItemsRead(CArchive& ar, std::vector<CDI_Base*>& items, int* lost, CString* damage)
{
    if (lost)
        *lost = 0;
    int32_t count = 0;
    int32_t read = 0;
    const char* why = nullptr;
    // Declared outside the try because why may point into its text until damage is formatted.
    CString thrown;
    try {
        int32_t announced = 0; // a short read may have filled part of it
        ar >> announced;
        count = announced;
        for (; read < count; ++read) {
            int32_t type = 0;
            ar >> type;
            // Held by the unique_ptr until its record is complete, so an item whose Serialize
            // throws is deleted and does not reach the vector.
            std::unique_ptr<CDI_Base> item(GetDrawItem(type));
            if (!item) {
                why = "a record of an unknown kind";
                break;
            }
            item->Serialize(ar);
            items.push_back(item.release()); // the caller owns the items
        }
    } catch (const std::exception& e) {
        thrown = e.what();
        why = thrown.GetString();
    }
    // A negative count skips the loop without an error, so it is caught here.
    if (count < 0)
        why = "a negative count";
    if (!why)
        return 1;
    // Read counts complete items only: with 10 announced and a failure in the third, read is 2 and
    // 8 are lost. If the count itself can't be read, both are 0.
    const int missing = count > read ? count - read : 0;
    if (lost)
        *lost = missing;
    if (damage)
        damage->Format("%s after %d items, %d lost", why, int(read), missing);
    return 0;
}

int CDI_Base::DrawItemsLoad(const char* path, std::vector<CDI_Base*>& items, int* lost)
{
    if (lost)
        *lost = 0;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return 0;
    CString damage;
    int whole = 0;
    try {
        CArchive ar(&file, CArchive::load);
        whole = DrawItemsRead(ar, items, lost, &damage);
    } catch (const std::exception& e) {
        damage = e.what();
    }
    // Items appended before the damage stay in the vector, so the caller still has to delete them
    // after a return of 0.
    if (!whole) {
        AfxTraceTime("DrawItemsLoad %s: %s", path, damage.GetString());
        return 0;
    }
    return items.empty() ? 0 : 1;
}
