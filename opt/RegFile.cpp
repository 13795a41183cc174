/*
 * Keeps typed values in a map and mirrors them to one file. Open fills the map once; the getters
 * find an entry through MapKey and check its type; the setters change the map and call
 * MarkChanged, which queues a single Update for the application's thread. m_nState tells Update
 * whether there is anything to write, and m_bUpdatePending whether a write is already queued. Open
 * has to come before the first setter: a change moves the state away from stateNew, and Open then
 * returns without reading.
 */
#include "opt/RegFile.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdint>
#include <new>

CRegFile* theRegFile = nullptr;
CRegFile* theRegFilePlanview = nullptr;

CRegFile::CRegFile() = default;

CRegFile::~CRegFile()
{
    // A queued write still pending is dropped with its context; the write
    // below covers it.
    m_updater.reset();
    // Writes only in stateChanged, so a store that was merely read leaves its file alone.
    Update();
    AfxTraceTime("%s", m_strPath.GetString());
}

std::string CRegFile::MapKey(const char* key)
{
    std::string_view text(key ? key : "");
    for (unsigned char c : text) {
        // One byte of 0x80 or above is enough to convert the whole key; a plain ASCII key has the
        // same bytes in both encodings and is copied as it is. A null key is treated as the empty
        // key.
        if (c >= 0x80)
            return win::Utf8ToCp936(text);
    }
    return std::string(text);
}

void CRegFile::Open(const char* nameFormat, int number)
{
    CSingleLock lock(&m_lock, TRUE);
    if (m_nState != stateNew)
        return;
    CString name;
    name.Format(nameFormat ? nameFormat : "", number);
    m_strPath = GetProgramFolder() + name;
    // Set before reading, so a missing or damaged file still leaves the store opened, with a path
    // to write to later.
    m_nState = stateOpened;
    RemoveStaleAtomicTemps(m_strPath);
    ReadFile();
}

void CRegFile::ReadFile()
{
    CFile file;
    // No file is the normal case of a first run and is not traced.
    if (!file.Open(m_strPath, CFile::modeRead))
        return;
    CArchive ar(&file, CArchive::load);
    std::int32_t count = 0;
    int read = 0;
    try {
        ar >> count;
        // A zero or negative count reads no entries.
        for (; read < count; ++read) {
            CString key;
            BYTE type = 0;
            ar >> key >> type;
            std::unique_ptr<CRegValue> value(CreateRegValue(type));
            // The payload's length depends on its type, so after an unknown tag the start of the
            // next entry cannot be found and reading has to stop.
            if (!value)
                throw CArchiveException(CArchiveException::badClass, m_strPath);
            value->Serialize(ar);
            std::string mapKey = MapKey(key);
            // The entry goes in only after its payload was read completely, so damage never leaves
            // a half-read value in the map. Of two entries with the same key, the later one wins.
            m_map.insert_or_assign(std::move(mapKey), Entry{std::move(key), std::move(value)});
        }
    } catch (const CException&) {
        // The state stays stateOpened, so the damaged file is not rewritten until a setter changes
        // something.
        AfxTraceTime("profile %s unreadable after %d entries; those are kept", m_strPath.GetString(), read);
    } catch (const std::bad_alloc&) {
        AfxTraceTime("profile %s: out of memory at entry %d", m_strPath.GetString(), read + 1);
    }
}

BOOL CRegFile::Update()
{
    CString failure;
    {
        CSingleLock lock(&m_lock, TRUE);
        if (m_nState != stateChanged)
            return TRUE;
        if (m_strPath.IsEmpty())
            return FALSE; // never opened: there is no file to write

        // The whole record is built in memory first, so the file is touched only once every entry
        // has been serialized.
        CMemFile memory;
        {
            CArchive ar(&memory, CArchive::store);
            ar << std::int32_t(m_map.size());
            for (auto& [mapKey, entry] : m_map) {
                ar << entry.key << entry.value->GetType();
                entry.value->Serialize(ar);
            }
            // Closing flushes the archive's buffer into the memory file; bytes taken before that
            // could lack the tail.
            ar.Close();
        }
        const std::vector<BYTE>& bytes = memory.Data();
        CString why;
        if (FileBufferWriteAtomic(m_strPath, bytes.data(), bytes.size(), &why)) {
            m_nState = stateWritten;
            // A success arms the message again, so a later failure is reported anew.
            m_bFailReported = false;
            return TRUE;
        }
        AfxTraceTime("profile not written: %s", why.GetString());
        // The state is still stateChanged here, so the next queued write or the destructor tries
        // again, without another message.
        if (m_bFailReported)
            return FALSE;
        m_bFailReported = true;
        failure.Format("无法保存设置文件 %s\n%s", m_strPath.GetString(), why.GetString());
    }
    // Outside the lock: a message box runs an event loop.
    AfxMessageBox(failure, MB_OK | MB_ICONWARNING);
    return FALSE;
}

void CRegFile::MarkChanged()
{
    // Reached from Set with the lock held, which also protects the pending flag and m_updater in
    // ScheduleUpdate.
    m_nState = stateChanged;
    ScheduleUpdate();
}

// The write follows soon after a change, on the user-interface thread, once
// for all the changes of one confirmed dialog. Without an application object
// (tools) the store is written when it is deleted.
void CRegFile::ScheduleUpdate()
{
    // Ten setters called in a row queue one write, because the first raises the flag and the other
    // nine return here.
    if (m_bUpdatePending || m_strPath.IsEmpty())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!m_updater) {
        m_updater = std::make_unique<QObject>();
        // A QObject belongs to the thread that creates it, and that may be a worker. It is moved
        // at once, since only its current thread may push it to another; the queued call then runs
        // on the application's thread.
        if (m_updater->thread() != app->thread())
            m_updater->moveToThread(app->thread());
    }
    m_bUpdatePending = true;
    QMetaObject::invokeMethod(
        m_updater.get(),
        [this] {
            {
                CSingleLock lock(&m_lock, TRUE);
                // Cleared before writing, so a change that arrives after Update has released the
                // lock can queue a write of its own.
                m_bUpdatePending = false;
            }
            Update();
        },
        Qt::QueuedConnection);
}

int CRegFile::GetState() const
{
    CSingleLock lock(&m_lock, TRUE);
    return m_nState;
}

CString CRegFile::GetPath() const
{
    CSingleLock lock(&m_lock, TRUE);
    return m_strPath;
}

template <class Kind>
typename Kind::value_type CRegFile::Get(const char* key, const typename Kind::value_type& def) const
{
    CSingleLock lock(&m_lock, TRUE);
    const auto it = m_map.find(MapKey(key));
    if (it != m_map.end()) {
        // An entry of another type fails the cast and falls through to the default; the value is
        // not converted.
        if (const auto* value = dynamic_cast<const Kind*>(it->second.value.get()))
            return value->m_value;
    }
    return def;
}

template <class Kind>
void CRegFile::Set(const char* key, typename Kind::value_type value)
{
    CSingleLock lock(&m_lock, TRUE);
    std::string mapKey = MapKey(key);
    const auto it = m_map.find(mapKey);
    Kind* stored = it == m_map.end() ? nullptr : dynamic_cast<Kind*>(it->second.value.get());
    if (stored) {
        // Setting an equal value neither changes the state nor queues a write.
        if (RegValueDiffers(stored->m_value, value)) {
            stored->m_value = std::move(value);
            MarkChanged();
        }
        return;
    }
    // A missing key, or one that held another type: a new entry of this type.
    auto created = std::make_unique<Kind>();
    created->m_value = std::move(value);
    // Also replaces the old value object when the key held another type, so a key has one type at
    // a time.
    m_map.insert_or_assign(std::move(mapKey), Entry{CString(key ? key : ""), std::move(created)});
    MarkChanged();
}

long CRegFile::GetLong(const char* key, long def) const { return Get<CRegLong>(key, LONG(def)); }

int CRegFile::GetBool(const char* key, int def) const
{
    // Does not go through Get, because the stored type is BYTE: a default of -1 would come back as
    // 255. Here the default is returned as given.
    CSingleLock lock(&m_lock, TRUE);
    const auto it = m_map.find(MapKey(key));
    if (it != m_map.end()) {
        if (const auto* value = dynamic_cast<const CRegBool*>(it->second.value.get()))
            return value->m_value != 0 ? 1 : 0;
    }
    return def;
}

CString CRegFile::GetString(const char* key, const char* def) const { return Get<CRegString>(key, CString(def)); }
float CRegFile::GetFloat(const char* key, float def) const { return Get<CRegFloat>(key, def); }
double CRegFile::GetDouble(const char* key, double def) const { return Get<CRegDouble>(key, def); }
CPoint CRegFile::GetPoint(const char* key, CPoint def) const { return Get<CRegPoint>(key, def); }
Gdiplus::PointF CRegFile::GetPointF(const char* key, Gdiplus::PointF def) const { return Get<CRegPointF>(key, def); }
CVec2Temp<double> CRegFile::GetVec2Double(const char* key, CVec2Temp<double> def) const
{
    return Get<CRegVec2Double>(key, def);
}
CVec3Temp<double> CRegFile::GetVec3Double(const char* key, CVec3Temp<double> def) const
{
    return Get<CRegVec3Double>(key, def);
}
Gdiplus::Color CRegFile::GetColor(const char* key, Gdiplus::Color def) const { return Get<CRegColor>(key, def); }

CGdiFont CRegFile::GetFont(const char* key, const CGdiFont& def) const
{
    // Starts from the default and assigns the stored font over it, rather than returning the
    // stored object directly.
    CGdiFont font(def);
    CSingleLock lock(&m_lock, TRUE);
    const auto it = m_map.find(MapKey(key));
    if (it != m_map.end()) {
        if (const auto* value = dynamic_cast<const CRegFont*>(it->second.value.get()))
            font = value->m_value;
    }
    return font;
}

std::vector<int> CRegFile::GetVectorInt(const char* key) const { return Get<CRegVectorInt>(key, {}); }

void CRegFile::SetLong(const char* key, long value) { Set<CRegLong>(key, LONG(value)); }
// Normalised before the comparison in Set, so changing 1 to 5 is no change.
void CRegFile::SetBool(const char* key, int value) { Set<CRegBool>(key, BYTE(value != 0 ? 1 : 0)); }
void CRegFile::SetString(const char* key, const char* value) { Set<CRegString>(key, CString(value)); }
void CRegFile::SetFloat(const char* key, float value) { Set<CRegFloat>(key, value); }
void CRegFile::SetDouble(const char* key, double value) { Set<CRegDouble>(key, value); }
void CRegFile::SetPoint(const char* key, CPoint value) { Set<CRegPoint>(key, value); }
void CRegFile::SetPointF(const char* key, Gdiplus::PointF value) { Set<CRegPointF>(key, value); }
void CRegFile::SetVec2Double(const char* key, CVec2Temp<double> value) { Set<CRegVec2Double>(key, value); }
void CRegFile::SetVec3Double(const char* key, CVec3Temp<double> value) { Set<CRegVec3Double>(key, value); }
void CRegFile::SetColor(const char* key, Gdiplus::Color value) { Set<CRegColor>(key, value); }
void CRegFile::SetFont(const char* key, const CGdiFont& value) { Set<CRegFont>(key, value); }
void CRegFile::SetVectorInt(const char* key, std::vector<int> value) { Set<CRegVectorInt>(key, std::move(value)); }
