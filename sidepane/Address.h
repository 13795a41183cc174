#pragma once
// CAddress: one node of the cached-address tree (a place part and its named
// children), with its archive form, the content of the ".adr" tree files.
// Also the two small tables the address parts share: Google's place-type
// words to type codes, and type codes to the image of the address box.

#include "numerix/Vec.h"
#include "win/Archive.h"
#include "win/String.h"

#include <map>
#include <memory>
#include <string>

class CAddress {
public:
    // A chain of place parts is shorter than the 35 place types; a file
    // nested deeper than this is damaged.
    static constexpr int MAX_DEPTH = 64;

    CAddress();
    explicit CAddress(const char* name);
    // Copies position, spare and name; no children.
    CAddress(const CAddress& other);
    CAddress& operator=(const CAddress& other);
    virtual ~CAddress();

    // Stores the node and its subtree, or loads them (a loaded node is
    // emptied first). Throws CArchiveException on a damaged or short file.
    virtual void Serialize(CArchive& ar);

    // Gives a child a new shown name: 0 when another child already has it.
    int RenameChild(CAddress* child, const char* newName);

    // The child under that key, or null.
    CAddress* GetChild(const char* key) const;
    // Puts a copy of node under key (none may exist there yet); the new child.
    CAddress* AddChild(const char* key, const CAddress& node);
    // The key of a child, empty when it is none of this node's.
    CString GetChildKey(const CAddress* child) const;
    void RemoveAllChildren();

    using CHILDREN = std::map<std::string, std::unique_ptr<CAddress>>;
    const CHILDREN& Children() const { return m_children; }

    CVec3Temp<double> m_vPosition{0, 0, 0}; // longitude, latitude, level
    int m_nSpare = 0;
    CString m_strName;
    int m_nSerial = 0;

    // The counter that numbers nodes made with a name.
    static int s_nSerialCounter;

private:
    void Load(CArchive& ar, int depth);
    CHILDREN m_children;
};

// The type code of a Google "types" word (exact, case-sensitive), 0 for any
// other word.
int GetAddressType(const char* word);
// The image of the address box's list for a type code.
int GetAddressImage(int type);
// The number of images in the address box's picture strip.
constexpr int ADDRESS_IMAGE_COUNT = 17;
