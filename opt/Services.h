#pragma once
// CServices: the addresses and keys of the outside web services, one file the
// user edits by hand: "services.ini" in the program folder (QSettings' INI
// form, UTF-8). The install ships it with every key present and empty, each
// under a comment line saying what it serves and what the program does while
// it is empty. Read at start and again whenever it changes on disk. A value
// is never traced or shown: it may be a key.
//
// Any thread may ask for a value; the object lives on the thread that made
// it (its file watcher does).

#include "win/String.h"

#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class CRegFile;
class QFileSystemWatcher;

class CServices : public QObject {
    Q_OBJECT
public:
    static constexpr const char* FILE_NAME = "services.ini";

    // Reads programFolder + "services.ini" and watches it.
    explicit CServices(const char* programFolder);
    ~CServices() override;

    // The key's value; empty when the key is missing or empty.
    CString GetValue(const char* key) const;
    // Writes the key's value into the file, keeping every other line and its
    // comments, and reads the file again. FALSE when it cannot be written.
    BOOL SetValue(const char* key, const char* value);
    // Reads the file again (the watcher calls it).
    void Reload();
    CString GetPath() const { return m_strPath; }

    // Moves the entries of the old profile that now belong here: a value
    // found there is written into the file (unless the file has one already)
    // and emptied in the profile, so that it is carried over once.
    void CarryOverFromProfile(CRegFile& profile, const char* const* keys, size_t count);

signals:
    // The file was read again and a value changed.
    void Changed();

private:
    void Watch();

    CString m_strPath;
    mutable std::mutex m_lock;
    std::map<std::string, CString> m_values;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

// Created by the application after the profile files, deleted before them.
extern CServices* theServices;
