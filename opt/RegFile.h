#pragma once
// CRegFile: a typed key/value store in a small file of the program folder,
// the program's own replacement for registry values. Two stores exist:
// theRegFile ("Kelvar0.krg", remembered settings) and theRegFilePlanview
// ("planview0.krg", drawing-item defaults).
//
// File: int32 entry count, then per entry in ascending key order the key
// (archive string), a uint8 type tag 1 to 12 and the payload of that type.
//
// Every member takes the store's lock, so worker threads may read and write
// a store while the user-interface thread does. The file is written whole and
// atomically: when the store is deleted and, so that a crash loses nothing,
// soon after every change (once per turn of the event loop).

#include "opt/RegValue.h"

#include "win/Afx.h"
#include "numerix/Vec.h"
#include "gdiplus/Gdiplus.h"
#include "paintkit/GdiFont.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QObject;

class CRegFile {
public:
    enum STATE { stateNew = 0, stateOpened = 1, stateChanged = 2, stateWritten = 3 };

    CRegFile();
    virtual ~CRegFile();
    CRegFile(const CRegFile&) = delete;
    CRegFile& operator=(const CRegFile&) = delete;

    // Only on a new store: the path is the program folder followed by the name
    // made of the format and the number; the entries are read from it. A
    // missing file gives an empty store; a damaged one keeps the entries read
    // before the damage.
    void Open(const char* nameFormat, int number);
    // Writes the file when something changed since the last write. FALSE when
    // the write failed (the user is told once; the state stays changed).
    BOOL Update();

    // The stored value, or the default when the key is missing or holds
    // another type. Getters never add an entry or change the state.
    long GetLong(const char* key, long def) const;
    int GetBool(const char* key, int def) const;
    // A copy of the stored text: it stays valid whatever the store does later.
    // Keep it in a CString; a const char* taken from the result dangles at the
    // end of the statement.
    CString GetString(const char* key, const char* def) const;
    float GetFloat(const char* key, float def) const;
    double GetDouble(const char* key, double def) const;
    CPoint GetPoint(const char* key, CPoint def) const;
    Gdiplus::PointF GetPointF(const char* key, Gdiplus::PointF def) const;
    CVec2Temp<double> GetVec2Double(const char* key, CVec2Temp<double> def) const;
    CVec3Temp<double> GetVec3Double(const char* key, CVec3Temp<double> def) const;
    Gdiplus::Color GetColor(const char* key, Gdiplus::Color def) const;
    // A copy of the default with the stored font's values assigned; the caller
    // calls CreateFontA on it.
    CGdiFont GetFont(const char* key, const CGdiFont& def) const;
    std::vector<int> GetVectorInt(const char* key) const;

    // Each creates the entry when missing and marks the store changed when the
    // entry was created or its value differs from the new one.
    void SetLong(const char* key, long value);
    void SetBool(const char* key, int value); // any non-zero value is stored as 1
    void SetString(const char* key, const char* value);
    void SetFloat(const char* key, float value);
    void SetDouble(const char* key, double value);
    void SetPoint(const char* key, CPoint value);
    void SetPointF(const char* key, Gdiplus::PointF value);
    void SetVec2Double(const char* key, CVec2Temp<double> value);
    void SetVec3Double(const char* key, CVec3Temp<double> value);
    void SetColor(const char* key, Gdiplus::Color value);
    void SetFont(const char* key, const CGdiFont& value);
    void SetVectorInt(const char* key, std::vector<int> value);

    int GetState() const;
    CString GetPath() const;

private:
    struct Entry {
        CString key;
        std::unique_ptr<CRegValue> value;
    };
    // Ordered by the code-page-936 bytes of the key, as _mbscmp orders them.
    using Map = std::map<std::string, Entry>;

    template <class Kind>
    typename Kind::value_type Get(const char* key, const typename Kind::value_type& def) const;
    template <class Kind>
    void Set(const char* key, typename Kind::value_type value);

    void ReadFile();
    void MarkChanged();
    void ScheduleUpdate();
    static std::string MapKey(const char* key);

    mutable CCriticalSection m_lock;
    CString m_strPath;
    int m_nState = stateNew;
    Map m_map;
    bool m_bUpdatePending = false;
    bool m_bFailReported = false;
    std::unique_ptr<QObject> m_updater; // the context of the queued write
};

extern CRegFile* theRegFile;
extern CRegFile* theRegFilePlanview;
