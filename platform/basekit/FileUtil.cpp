/*
 * Wraps file system, Qt and C library calls in functions that take C strings and report failure
 * through their return value. The folder functions use the std::error_code forms, so a file system
 * error becomes FALSE instead of an exception. The number functions share TrimZeros, and
 * GetProgramFolder builds its result from the first usable environment variable.
 */
#include "basekit/FileUtil.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "win/Codepage.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QProcess>
#include <QStringList>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Clears the length as well, so a caller that looks at the length alone also sees no data.
void* NoCryptData(const char*, size_t* length)
{
    if (length)
        *length = 0;
    return nullptr;
}

int NoCryptFile(const char*, const char*) { return 0; }

// Position just after the last separator.
size_t NameStart(std::string_view path)
{
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// Turns "1.250000" into "1.25", "2.000000" into "2" and "-0.000000" into "0". Text without a dot
// comes back untouched, or "100" would lose its zeros.
std::string TrimZeros(std::string text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return text;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text == "-0")
        text = "0";
    return text;
}

// Works on the value's own type: 0.1f gives "0.1", while the same value widened to double would
// need many more digits to read back.
template <typename T>
CString ShortestFixed(T value)
{
    // Enough for fixed notation: the largest double has 309 digits before the point, and the
    // smallest ones need some 330 characters.
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return CString("0");
    return CString(TrimZeros(std::string(buf, r.ptr)));
}

} // namespace

// The hooks start at the stubs rather than null, so they can be called before the loader has run.
LOADCRYPTDATA LoadCryptData = NoCryptData;
LOADCRYPTFILE LoadCryptFile = NoCryptFile;

BOOL FileBufferWrite(const void* buffer, size_t length, const char* path)
{
    // A null buffer is accepted with length 0 only.
    if (!path || !*path || (!buffer && length))
        return FALSE;
    return FileBufferWriteAtomic(path, buffer, length);
}

BOOL CreatePath(const char* path)
{
    if (!path || !*path)
        return FALSE;
    const std::string_view p(path);
    const size_t sep = p.find_last_of('/');
    if (sep == std::string_view::npos)
        return TRUE; // a bare file name: its folder is the current one
    // For "/x" the part before the separator is empty, so the root is named explicitly.
    const fs::path folder(sep == 0 ? std::string("/") : std::string(p.substr(0, sep)));
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The result rests on the folder being there, not on the error of the call above, so a folder
    // that already existed counts as success.
    return fs::is_directory(folder, ec);
}

BOOL DeletePath(const char* path)
{
    if (!path || !*path)
        return FALSE;
    std::error_code ec;
    fs::remove_all(fs::path(path), ec);
    return !ec;
}

BOOL RenameFile(const char* from, const char* to)
{
    if (!from || !to)
        return FALSE;
    // rename does not copy data: both paths must lie on the same file system.
    return std::rename(from, to) == 0;
}

CString GetFileName(const char* path)
{
    const std::string_view p = path ? path : "";
    return CString(p.substr(NameStart(p)));
}

CString GetFileExt(const char* path)
{
    // Searching the bare name keeps folder dots out: "a.b/c" has no extension. Unlike in
    // SplitFileExt, a leading dot counts here, so ".cfg" gives "cfg" and GetFileTitle gives an
    // empty title.
    const CString name = GetFileName(path);
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString GetFileTitle(const char* path)
{
    const CString name = GetFileName(path);
    const int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

BOOL BrowseFolder(CString& folder, const char* title, QWidget* owner)
{
    QFileDialog dialog(owner, QString::fromUtf8(title ? title : ""), QString::fromUtf8(folder.GetString()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setObjectName(QStringLiteral("BrowseFolder"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FALSE;
    QString chosen = dialog.selectedFiles().first();
    if (!chosen.endsWith('/'))
        chosen += '/';
    folder = CString(chosen.toUtf8().toStdString());
    return TRUE;
}

ULONGLONG GetDiskFreeSpaceA(const char* path)
{
    struct statvfs st{};
    if (!path || statvfs(path, &st) != 0)
        return 0;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; both are widened
    // first so that the product is computed in 64 bits.
    return ULONGLONG(st.f_bavail) * ULONGLONG(st.f_frsize);
}

CString FloatToString(double value) { return ShortestFixed(value); }

CString FloatToString(float value) { return ShortestFixed(value); }

CString FloatToString_Zero(double value)
{
    char buf[512];
    // Rounding to six decimals comes before the trimming: 0.1f arrives as 0.100000001..., becomes
    // "0.100000" and then "0.1". A value such as 0.0000001 ends as "0".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        return CString("0");
    return CString(TrimZeros(std::string(buf, r.ptr)));
}

CString ConvertGBKToUtf8(const char* gbk) { return CString(win::Cp936ToUtf8(gbk ? gbk : "")); }

CString ConvertUtf8ToGBK(const char* utf8) { return CString(win::Utf8ToCp936(utf8 ? utf8 : "")); }

// Converts no code page: the bytes are escaped as they stand, so the text must already be UTF-8. A
// space becomes "%20", and the three bytes E4 B8 AD become "%E4%B8%AD".
CString ConvertGBKToUtf8URL(const char* text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Unsigned, because a negative char shifted right would index outside kHex.
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return CString(out);
}

BOOL CopyTextToClipboard(const char* text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return FALSE;
    clipboard->setText(QString::fromUtf8(text ? text : ""));
    return TRUE;
}

CString GetTextFromClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return {};
    return CString(clipboard->text().toUtf8().toStdString());
}

BOOL RebootMyself()
{
    const QString program = QCoreApplication::applicationFilePath();
    // The new process is started first; if that fails, the running one carries on.
    if (program.isEmpty() || !QProcess::startDetached(program, QStringList{QString::fromLatin1(KELVAR_RESTART_TOKEN)})) {
        AfxTraceTime("RebootMyself: cannot start %s", program.toUtf8().constData());
        return FALSE;
    }
    // Only asks the event loop to end, so the caller still gets its result and continues until
    // control returns to the loop.
    QCoreApplication::quit();
    return TRUE;
}

namespace {

CString ProgramFolderWithSeparator(CString folder)
{
    // The empty test must come first, as the index would otherwise be -1. An empty folder becomes
    // "/".
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/')
        folder += '/';
    return folder;
}

const char* NonEmptyEnvironment(const char* name)
{
    // A variable set to nothing counts as unset. The pointer belongs to the environment, so copy
    // the text before anything changes that variable.
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

CString GetProgramFolder()
{
    // KELVAR_HOME is the program folder itself: no subfolder is added, and a relative path is
    // accepted.
    if (const char* home = NonEmptyEnvironment("KELVAR_HOME"))
        return ProgramFolderWithSeparator(home);
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    const char* data = NonEmptyEnvironment("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return ProgramFolderWithSeparator(data) + "KelvarHomeEx/";
    const char* user = NonEmptyEnvironment("HOME");
    return ProgramFolderWithSeparator(user ? user : "/tmp") + ".local/share/KelvarHomeEx/";
}
