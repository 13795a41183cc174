/*
 * Maps registry calls onto entries of an INI file. An open handle is a small heap object that
 * holds only the key's normalised path; every call builds an INI key from that path and opens the
 * settings file anew. A key exists when its marker entry is 1, and its values are stored beside
 * the marker. Handles come from RegOpenKeyEx or RegCreateKeyEx and must be given back once through
 * RegCloseKey.
 */
#include "win/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstring>
#include <string>

// The two root handles are fixed numbers, not objects of this type, so they must be told apart
// before a handle is dereferenced or deleted.
struct HKEY__ {
    std::string path; // the full key path, lower case, '\' between names
};

namespace {

std::string& FileOverride()
{
    static std::string path;
    return path;
}

QString FilePath()
{
    // An empty override means the default place.
    if (!FileOverride().empty())
        return QString::fromStdString(FileOverride());
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Kestsoft/registry.ini";
}

bool IsRoot(HKEY key)
{
    return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// The full path of a sub key, or empty when the parent is no key.
std::string FullPath(HKEY parent, const char* subKey)
{
    // HKEY_CURRENT_USER with "\Software\App\" gives "hkey_current_user\software\app". Letters are
    // lowered (ASCII only) so that names match whatever their case, and outer backslashes are
    // dropped so that one key has one path. An empty sub key names the parent itself.
    std::string path;
    if (parent == HKEY_CURRENT_USER)
        path = "hkey_current_user";
    else if (parent == HKEY_LOCAL_MACHINE)
        path = "hkey_local_machine";
    else if (parent)
        path = parent->path;
    else
        return std::string();
    std::string rest = subKey ? subKey : "";
    for (char& c : rest)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    while (!rest.empty() && rest.front() == '\\')
        rest.erase(rest.begin());
    while (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    if (!rest.empty())
        path += "\\" + rest;
    return path;
}

// Names become INI keys: encoded so that no separator or special character
// of the file format survives in them.
QString Encode(const std::string& text)
{
    // A backslash becomes %5C and a slash %2F, so the only plain slash in an INI key is the one
    // put between section and name.
    return QString::fromLatin1(QByteArray::fromStdString(text).toPercentEncoding());
}

QString KeyMarker(const std::string& path)
{
    // Cannot clash with a value: a value called "@key" is encoded as "%40key".
    return Encode(path) + "/@key";
}

QString ValueKey(const std::string& path, const char* name)
{
    std::string lower = name ? name : "";
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return Encode(path) + "/" + Encode(lower);
}

QSettings Open()
{
    // QSettings cannot be copied; the returned object is built directly in the caller's variable.
    return QSettings(FilePath(), QSettings::IniFormat);
}

LONG OpenOrCreate(HKEY root, const char* subKey, bool create, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const std::string path = FullPath(root, subKey);
    // The roots always yield a path, so an empty one means the parent was null.
    if (path.empty())
        return ERROR_INVALID_HANDLE;
    QSettings file = Open();
    // Only this key's own marker is tested; parent keys are neither checked nor created.
    const bool exists = file.value(KeyMarker(path)).toInt() == 1;
    if (!exists && !create)
        return ERROR_FILE_NOT_FOUND;
    if (!exists) {
        // The folder may not exist yet on first use.
        QDir().mkpath(QFileInfo(FilePath()).absolutePath());
        file.setValue(KeyMarker(path), 1);
        // Writes at once, so that a failure shows in the status and can be returned to the caller.
        file.sync();
        if (file.status() != QSettings::NoError)
            return ERROR_ACCESS_DENIED;
    }
    if (disposition)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = new HKEY__{path};
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD, REGSAM, HKEY* result)
{
    return OpenOrCreate(root, subKey, false, result, nullptr);
}

LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                    DWORD* disposition)
{
    return OpenOrCreate(root, subKey, true, result, disposition);
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    // A root has no path object behind it, so values can only be read from an opened key.
    if (!key || IsRoot(key))
        return ERROR_INVALID_HANDLE;
    QSettings file = Open();
    const QVariant value = file.value(ValueKey(key->path, name));
    if (!value.isValid())
        return ERROR_FILE_NOT_FOUND;
    const QByteArray bytes = value.toString().toUtf8();
    // Counts UTF-8 bytes and the terminating zero: "abc" needs 4.
    const DWORD needed = DWORD(bytes.size()) + 1;
    if (type)
        *type = REG_SZ;
    if (!data) {
        if (size)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (!size)
        return ERROR_INVALID_PARAMETER;
    // A short buffer is left untouched, with no partial text; the caller can retry with the size
    // now stored.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    data[bytes.size()] = 0;
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    if (!key || IsRoot(key))
        return ERROR_INVALID_HANDLE;
    if (type != REG_SZ || (!data && size))
        return ERROR_INVALID_PARAMETER;
    const char* text = reinterpret_cast<const char*>(data);
    // Looks at no more than size bytes, so data without a terminating zero is not read past its
    // end. "abc" with its zero and size 4 stores 3 bytes.
    const size_t length = data ? strnlen(text, size) : 0;
    QSettings file = Open();
    file.setValue(ValueKey(key->path, name), QString::fromUtf8(text, qsizetype(length)));
    file.sync();
    return file.status() == QSettings::NoError ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    // Only handles allocated by OpenOrCreate are freed; the pointer must not be used afterwards.
    if (!IsRoot(key))
        delete key;
    return ERROR_SUCCESS;
}

const char* RegistryFilePath()
{
    // Keeps the text alive after the return; the next call overwrites it, so a caller that needs
    // it longer must copy it.
    static std::string current;
    current = FilePath().toStdString();
    return current.c_str();
}

void SetRegistryFilePath(const char* path)
{
    // Open handles hold no file, so from here on they refer to the same key paths in the new file.
    FileOverride() = path ? path : "";
}
