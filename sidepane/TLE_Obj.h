#pragma once
// The objects of the satellite panel's tree: CTLE_Obj, the base with the
// check state; CTLE_Floder, a folder owning its children; CTLE_Item, one
// satellite with its element set. A tree item's data is its object.
//
// "obs.db" holds the root folder: int32 37, then the folder record (name,
// count, then per child int32 kind 0 folder / 1 satellite and its record).

#include "orbitrack/TLE.h"
#include "win/String.h"
#include "win/Types.h"

#include <memory>
#include <utility>
#include <vector>

class CArchive;
class CTreeCtrlEx;
class QTreeWidgetItem;

class CTLE_Obj {
public:
    // The check states and the tree images that show them.
    static constexpr int UNCHECKED = 0, CHECKED = 1, PARTLY = 3;

    CTLE_Obj() = default;
    CTLE_Obj(const CTLE_Obj&) = default;
    CTLE_Obj& operator=(const CTLE_Obj&) = default;
    virtual ~CTLE_Obj() = default;

    // Inserts the object (and what is below it) as the last child of parent.
    virtual void AddItem(CTreeCtrlEx*, QTreeWidgetItem*) {}
    // The tree's text of the object.
    virtual CString GetText() const { return CString(); }
    // Stores, or loads, the object's record; a load that met damage returns
    // FALSE (what was read before it is kept).
    virtual BOOL tleSerialize(CArchive&, const CString&) { return TRUE; }
    virtual int Type() const { return -1; }
    virtual void GetSelectedOrbit(std::vector<CTLE*>&) {}
    virtual void OnCheckClicked() {}
    virtual void Check(int) {}
    virtual void GetAllChilds(std::vector<CTLE_Obj*>&) {}

    int m_nCheck = UNCHECKED;
};

class CTLE_Floder : public CTLE_Obj {
public:
    static constexpr int VERSION = 37;

    CTLE_Floder() = default;
    explicit CTLE_Floder(const char* name) : m_strName(name) {}
    ~CTLE_Floder() override;

    void AddItem(CTreeCtrlEx* tree, QTreeWidgetItem* parent) override;
    CString GetText() const override { return m_strName; }
    BOOL tleSerialize(CArchive& ar, const CString& programFolder) override;
    int Type() const override { return 0; }
    void GetSelectedOrbit(std::vector<CTLE*>& out) override;
    void OnCheckClicked() override;
    void Check(int value) override;
    void GetAllChilds(std::vector<CTLE_Obj*>& out) override;

    // From the children: partly when one is partly checked, checked when all
    // are (an empty folder too), partly when some are, else unchecked.
    void UpdateCheckedState();
    // The folder and every folder below it, deepest first.
    void UpdateCheckedStateDeep();
    // Takes a child out (the caller owns it then); null when it is not one.
    std::unique_ptr<CTLE_Obj> Detach(CTLE_Obj* child);

    std::vector<std::unique_ptr<CTLE_Obj>> m_children;
    CString m_strName;
};

class CTLE_Item : public CTLE_Obj {
public:
    CTLE_Item() = default;
    explicit CTLE_Item(const CTLE& tle) : m_tle(tle) {}

    void AddItem(CTreeCtrlEx* tree, QTreeWidgetItem* parent) override;
    CString GetText() const override { return m_tle.m_strName; }
    BOOL tleSerialize(CArchive& ar, const CString& programFolder) override;
    int Type() const override { return 1; }
    void GetSelectedOrbit(std::vector<CTLE*>& out) override;
    void OnCheckClicked() override;
    void Check(int value) override;
    void GetAllChilds(std::vector<CTLE_Obj*>& out) override;

    CTLE m_tle;
};

// The whole "obs.db" of a root folder, and its mirror. Reading takes the
// children into root; FALSE when the data is not a list (no 37: root stays
// empty) or broke off (damage: what came before is kept). whole tells the
// two apart: TRUE only for a file read to its end.
std::vector<BYTE> WriteOrbitFile(CTLE_Floder& root, const CString& programFolder);
BOOL ReadOrbitFile(const BYTE* data, size_t size, CTLE_Floder& root, const CString& programFolder, BOOL* whole);

// Element sets of a text, three lines at a time (name, line 1, line 2; line
// ends are runs of CR and LF), within [text, end). A folder of that name with
// one unchecked satellite a set read, or null when none was.
std::unique_ptr<CTLE_Floder> ParseTLEText(const char* folderName, const char* text, const char* end);

// The element files an archive's index page names: each ".txt\">" gives the
// file (from the double quote before it) and its title (after the ">", to
// the next "<"). Only plain file names are taken (letters, digits, '-', '_'
// and '.', ending in ".txt", no ".."), so every download stays under the
// index address.
std::vector<std::pair<CString, CString>> ParseElementIndex(const char* text, size_t size);
bool IsPlainElementFile(const CString& name);
