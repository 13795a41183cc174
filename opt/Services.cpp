/*
 * Holds the keys and values of an INI file in a map and refreshes it when the file changes on
 * disk. Reload parses the file through QSettings, swaps the new map in under m_lock and emits
 * Changed only when something differs. SetValue goes the other way: it edits the text of the file
 * line by line, writes it and calls Reload, so the map is filled from disk alone. The lock covers
 * only the map; file access, the watch and the signal lie outside it.
 */
#include "opt/Services.h"

#include "opt/RegFile.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStringList>

#include <vector>

CServices* theServices = nullptr;

namespace {

// A value as QSettings reads it back whatever it holds (commas, semicolons,
// quotes, any language): a quoted string with its backslashes and quotes
// escaped.
std::string QuotedValue(const char* value)
{
    // A null value gives a bare pair of quotes, as an empty one does. The text a"b\c becomes
    // "a\"b\\c".
    std::string quoted = "\"";
    for (const char* p = value ? value : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            quoted += '\\';
        quoted += *p;
    }
    return quoted + "\"";
}

std::string Trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

// The key a "key = value" line sets, or empty for other lines.
std::string KeyOfLine(const std::string& line)
{
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == ';' || text[0] == '#' || text[0] == '[')
        return std::string();
    const size_t equals = text.find('=');
    return equals == std::string::npos ? std::string() : Trimmed(text.substr(0, equals));
}

} // namespace

// The name is appended without a separator, so programFolder must end in one: "/opt/app/" gives
// "/opt/app/services.ini".
CServices::CServices(const char* programFolder) : m_strPath(CString(programFolder) + FILE_NAME)
{
    m_watcher = std::make_unique<QFileSystemWatcher>();
    // The folder too: an editor that saves by renaming a new file over the
    // old one ends the watch on the file itself.
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, [this] { Reload(); });
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] { Reload(); });
    Reload();
}

CServices::~CServices() = default;

void CServices::Watch()
{
    // Called after each read, because the watch on a file ends when it is replaced or removed.
    // Paths already watched are skipped; a file that does not exist yet is picked up through the
    // folder's signal, which leads back here by way of Reload.
    const QString file = QString::fromUtf8(m_strPath.GetString());
    const QString folder = QFileInfo(file).absolutePath();
    if (!m_watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher->addPath(folder);
    if (!m_watcher->files().contains(file) && QFileInfo::exists(file))
        m_watcher->addPath(file);
}

void CServices::Reload()
{
    std::map<std::string, CString> values;
    const QString file = QString::fromUtf8(m_strPath.GetString());
    QSettings settings(file, QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        // Unquoted commas make a list: the value is the text as written.
        const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString();
        values[key.toStdString()] = CString(text.trimmed().toUtf8().toStdString());
    }
    if (settings.status() != QSettings::NoError)
        AfxTraceTime("services: %s has a format error; what could be read is used", m_strPath.GetString());
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        changed = values != m_values;
        m_values = std::move(values);
        if (changed) {
            int set = 0;
            for (const auto& [key, value] : m_values)
                set += !value.IsEmpty();
            AfxTraceTime("services: %s read, %d of %d keys set", m_strPath.GetString(), set, int(m_values.size()));
        }
    }
    // The lock is released by now: a slot of Changed that calls GetValue on this thread would
    // otherwise block on m_lock, which is not recursive.
    Watch();
    if (changed)
        emit Changed();
}

CString CServices::GetValue(const char* key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_values.find(key ? key : "");
    return it == m_values.end() ? CString() : it->second;
}

BOOL CServices::SetValue(const char* key, const char* value)
{
    QFile in(QString::fromUtf8(m_strPath.GetString()));
    std::string text;
    if (in.exists()) {
        // An existing file that cannot be read stops the write; going on with empty text would
        // replace all its lines by the one new line. A missing file is no error and is created
        // with that line.
        if (!in.open(QIODevice::ReadOnly)) {
            AfxTraceTime("services: %s cannot be read; not written", m_strPath.GetString());
            return FALSE;
        }
        text = in.readAll().toStdString();
    }
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        // Each piece keeps its line break, so untouched lines go back as they were, "\r\n"
        // included.
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    if (!lines.empty() && lines.back().back() != '\n')
        lines.back() += '\n';
    // The keys before any section, or in [General], are the ones QSettings
    // reads without a group.
    const std::string line = std::string(key) + "=" + QuotedValue(value) + "\n";
    std::string section;
    // Where a new key goes: the end, or the first header other than [General]. With the lines
    // "a=1", "[X]", "b=2" this becomes 1, and the new line lands before [X], outside any named
    // section.
    size_t insertAt = lines.size();
    bool done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string trimmed = Trimmed(lines[i]);
        if (!trimmed.empty() && trimmed[0] == '[') {
            section = trimmed;
            if (section != "[General]" && insertAt == lines.size())
                insertAt = i;
            continue;
        }
        if ((section.empty() || section == "[General]") && KeyOfLine(lines[i]) == key) {
            lines[i] = line;
            done = true;
        }
    }
    if (!done)
        lines.insert(lines.begin() + std::ptrdiff_t(insertAt), line);
    std::string bytes;
    for (const std::string& l : lines)
        bytes += l;
    CString why;
    if (!FileBufferWriteAtomic(m_strPath, bytes.data(), bytes.size(), &why)) {
        AfxTraceTime("services: %s not written: %s", m_strPath.GetString(), why.GetString());
        return FALSE;
    }
    // Read at once, so that GetValue gives the new value on return; when the watcher signals
    // later, equal maps emit nothing more.
    Reload();
    return TRUE;
}

void CServices::CarryOverFromProfile(CRegFile& profile, const char* const* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const CString old = profile.GetString(keys[i], "");
        if (old.IsEmpty())
            continue;
        // The file wins over the profile. The profile entry is emptied only once the file holds a
        // value, so a failed write loses nothing.
        if (!GetValue(keys[i]).IsEmpty()) {
            AfxTraceTime("services: %s of the profile dropped, %s sets it", keys[i], FILE_NAME);
        } else if (!SetValue(keys[i], old)) {
            continue; // kept in the profile for the next start
        } else {
            AfxTraceTime("services: %s carried over from the profile into %s", keys[i], FILE_NAME);
        }
        profile.SetString(keys[i], "");
    }
}
