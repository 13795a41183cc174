#pragma once
// The sixteen user shortcuts of the main window: their keys stored in
// "kwacl.dat" of the cache folder (sixteen little-endian 32-bit values, key
// code << 16 | accelerator flags, in the table's order), turned into the
// frame's accelerator table.

#include "win/Accel.h"
#include "win/String.h"
#include "win/Types.h"

#include <array>
#include <vector>

class QAbstractItemModel;
class QTreeWidget;

class CAccelFile {
public:
    static constexpr int ACCEL_COUNT = 16;
    static constexpr size_t FILE_SIZE = ACCEL_COUNT * 4;
    static constexpr const char* FILE_NAME = "kwacl.dat";

    struct COMMAND_ROW {
        WORD cmd;
        DWORD value;       // the built-in key
        const char* text;  // what the command does
    };
    struct KEY_NAME {
        const char* name;
        WORD vk;
    };
    static const std::array<COMMAND_ROW, ACCEL_COUNT> COMMANDS;
    static const std::array<KEY_NAME, 49> KEY_NAMES;

    CAccelFile() = default;
    virtual ~CAccelFile() = default;
    CAccelFile(const CAccelFile&) = default;
    CAccelFile& operator=(const CAccelFile&) = default;

    // The frame's table, made of the file's keys (or the built-in ones); the
    // caller owns it.
    HACCEL GetAccel();

    // "Ctrl + Alt + Shift + name"; a key the name table lacks gives the
    // modifiers alone.
    static CString KeyText(DWORD value);
    // The file's path in the options' cache folder.
    static CString FilePath();

    const std::vector<DWORD>& Values() const { return m_accels; }

protected:
    void ResetAccel();
    // Fills the list with the sixteen rows: key text, description.
    void SetAccel(QTreeWidget* list);
    // Renews the texts of the list's rows from the values.
    void OnGetdispinfoAccel(QTreeWidget* list) const;
    // Writes the file atomically; FALSE with the reason in *error, the old
    // file kept.
    BOOL SaveAccel(CString* error = nullptr) const;

    std::vector<DWORD> m_accels;

private:
    void OpenAccel();
};
