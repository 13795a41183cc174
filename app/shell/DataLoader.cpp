/*
 * Reads the program's scrambled data files, into memory or out to a path, after comparing each
 * with its installed copy. Both loaders call CheckDataFile, which may replace the file, before
 * they open it; they then read it in one piece and unscramble it with ScrambleBytes. The installed
 * folder and the names already reported sit in one shared record behind a lock, because loads can
 * come from several threads. A load is compared only if SetInstalledDataFolder ran before it.
 * InstallDataLoaders puts both loaders into the hooks.
 */
#include "app/shell/DataLoader.h"

#include "app/shell/SingleInstance.h"
#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Handles.h"
#include "basekit/Trace.h"
#include "win/MessageBox.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The program's own table; the data files in the repository are scrambled
// with it by tools/kwpack, so it must never change.
constexpr BYTE SCRAMBLE_TABLE[SCRAMBLE_TABLE_SIZE] = {
    0x80, 0x56, 0x08, 0xC7, 0x35, 0xF9, 0x8A, 0xC7, 0x85, 0xE1, 0x1B, 0x83, 0x1E, 0x6F, 0xB3, 0xCD,
    0xE8, 0xAE, 0xFC, 0x06, 0x77, 0xA1, 0x2F, 0xE9, 0x64, 0x0D, 0xF0, 0x7F, 0xB7, 0x78, 0x58, 0x08,
    0xF3, 0x92, 0x56, 0x4F, 0x91, 0x46, 0x06, 0x27, 0xE1, 0x17, 0x83, 0x9A, 0x78, 0xF8, 0x32, 0x19,
    0x28, 0xF5, 0x2E, 0xAF, 0x5E, 0xB3, 0x53, 0xE5, 0x79, 0xA6, 0xB0, 0xE7, 0xFE, 0x84, 0x21, 0xC1,
    0xBD, 0x39, 0x01, 0x37, 0x74, 0xEC, 0xFC, 0x1A, 0xC8, 0x6E, 0xD6, 0x08, 0xBF, 0x0C, 0x39, 0x48,
    0x2A, 0x17, 0x4E, 0xB3, 0xA1, 0x4B, 0x1A, 0xF2, 0x19, 0xDB, 0x3C, 0x88, 0x34, 0xC0, 0x76, 0x15,
    0xED, 0x96, 0xAF, 0xC0, 0x45, 0x0E, 0x5C, 0xC6, 0x1B, 0x49, 0x46, 0xFE, 0xC5, 0x64, 0x2A, 0xE9,
    0x05, 0xD7, 0xBE, 0xB1, 0x92, 0x5F, 0x05, 0x98, 0xDD, 0x47, 0xE7, 0x86, 0x12, 0xC3, 0xB1, 0xCE,
    0xFB, 0xC4, 0x7F, 0xC1, 0x8F, 0x2F, 0xA0, 0x05, 0x1B, 0x09, 0xE7, 0x96, 0xC7, 0x28, 0x20, 0x54,
    0xD1, 0xB2, 0x45, 0xE3, 0xC8, 0x91, 0x69, 0x37, 0xF8, 0x69, 0x44, 0x49, 0xB9, 0x92, 0xD5, 0x95,
    0x99, 0xB4, 0x6B, 0x87, 0x64, 0xDD, 0x5E, 0x76, 0xD0, 0x0E, 0xE8, 0x76, 0x2A, 0x92, 0x2C, 0x56,
    0x8A, 0xEB, 0x8C, 0xEB, 0x13, 0xF8, 0x5E, 0xD7, 0xDE, 0x8B, 0x58, 0x95, 0x37, 0x89, 0xFE, 0x12,
    0x16, 0xF3, 0x1D, 0xA7, 0x8F, 0xB9, 0x9F, 0x48, 0xE5, 0xBA, 0x08, 0x4C, 0xAC, 0xE9, 0x82, 0xA5,
    0xA7, 0x66, 0xDB, 0x4A, 0xDB, 0x95, 0xC9, 0x26, 0xF5, 0x57, 0xB8, 0xA1, 0x67, 0x87, 0x0E, 0x29,
    0x0A, 0xC4, 0x84, 0x1B, 0x5C, 0x7A, 0xF1, 0x11, 0x0E, 0xD9, 0xD0, 0x0B, 0xB4, 0xE8, 0xB5, 0xF3,
    0x25, 0x7A, 0xBE, 0x42, 0x8C, 0x8F, 0xF4, 0x15, 0xFA, 0xDF, 0x72, 0xF8, 0x41, 0x42, 0xFF, 0x5C,
    0x66, 0x0E, 0x0C, 0xB0, 0x2D, 0x7F, 0x94, 0x1D, 0xF4, 0x62, 0xA9, 0xBE, 0x26, 0xDC, 0x6F, 0x16,
    0x2C, 0xA4, 0x96, 0x49, 0x59, 0x5C, 0xEA, 0x0D, 0x29, 0x51, 0x85, 0xAB, 0x32, 0x5D, 0x62, 0x34,
    0x6D, 0xE1, 0xAE, 0xD5, 0x91, 0xE0, 0x8A, 0xB5, 0x71, 0x4E, 0x6B, 0xEF, 0x7F, 0x80, 0xCB, 0x71,
    0xB1, 0x9A, 0xB6, 0x9D, 0xEA, 0xD2, 0x4E, 0xEE, 0x88, 0x6B, 0x3B, 0x3F, 0xFE, 0x27, 0x8E, 0x58,
    0x8E, 0x25, 0x88, 0xC3, 0x20, 0x85, 0x34, 0x8C, 0x95, 0x9F, 0xA1, 0x96, 0x97, 0xDF, 0x5B, 0x0C,
    0x9D, 0xD4, 0x90, 0xA7, 0x50, 0x3F, 0x0C, 0x0B, 0x46, 0x87, 0x21, 0xF4, 0x02, 0xFD, 0x8F, 0xCD,
    0x2D, 0x72, 0x65, 0x3E, 0x35, 0xE9, 0x1B, 0x2A, 0x2B, 0x04, 0xD9, 0xFF, 0x1F, 0x22, 0x81, 0xD9,
};

// Buffers come from malloc because ReadScrambledData hands one to a caller that frees it with
// free(); a delete here would not match.
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};
using MallocPtr = std::unique_ptr<BYTE, MallocFree>;

// The name is joined straight to the folder text; no separator is added here.
CString DataFilePath(const char* name) { return GetProgramFolder() + name + DATA_FILE_EXTENSION; }

// The file's length, or -1 when it has none (not a regular file, seek error).
long FileLength(FILE* f)
{
    // Measures by seeking to the end, then goes back to the start so that the caller's read begins
    // at byte 0. A failed ftell gives -1 too, which passes through as the failure value.
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

// Only a regular file is ours to remove (the target may be a device).
void RemovePartialTarget(const char* path)
{
    // lstat looks at the path itself, so a symbolic link is not a regular file here and stays, as
    // a device does.
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        std::remove(path);
}

bool ReadWhole(FILE* f, BYTE* buffer, size_t length)
{
    return std::fread(buffer, 1, length, f) == length;
}

// The folder and the told names are read and changed only with the lock held.
struct InstalledCheck {
    std::mutex lock; // also held over a repair, so that one thread makes it
    std::string folder;
    std::set<std::string> told;
};

InstalledCheck& Installed()
{
    // Built at the first call, which the language makes safe when several threads arrive together.
    static InstalledCheck check;
    return check;
}

bool ReadFileWhole(const std::string& path, std::vector<char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Shown by the interface thread; a loader on another thread goes on.
void TellUser(const CString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    // The text is captured by value: the caller's string may be gone when the interface thread
    // gets to the queued call.
    QMetaObject::invokeMethod(app, [text] { AfxMessageBox(text, MB_OK | MB_ICONWARNING); }, Qt::QueuedConnection);
}

// The loaders' check: the program folder's data file as it was installed.
// One that differs is kept aside and copied again.
void CheckDataFile(const char* name)
{
    InstalledCheck& check = Installed();
    std::lock_guard guard(check.lock);
    if (check.folder.empty())
        return;
    namespace fs = std::filesystem;
    const std::string source = check.folder + name + DATA_FILE_EXTENSION;
    const std::string target = DataFilePath(name).str();
    std::error_code error;
    // A missing target is left alone, so the loader's own open fails and its caller sees that.
    if (!fs::is_regular_file(source, error) || !fs::exists(target, error))
        return;
    std::vector<char> installed, present;
    if (!ReadFileWhole(source, installed))
        return; // nothing to compare with
    // A target that cannot be read counts as different and goes on to the repair.
    if (ReadFileWhole(target, present) && present == installed)
        return;

    std::string kept = target + ".bad";
    // Looks for a free name so that earlier kept files survive: with ".bad" and ".bad2" present
    // the result is ".bad3". The search ends at ".bad99".
    for (int n = 2; fs::exists(kept, error) && n < 100; ++n)
        kept = target + ".bad" + std::to_string(n);
    // Empty means success from here on; it chooses the message below, so each failure has to leave
    // some text in it.
    CString why;
    // The differing file is moved away before the copy is written, so its content is still there
    // under the kept name whatever the write does.
    fs::rename(target, kept, error);
    if (error)
        why = error.message();
    else if (!FileBufferWriteAtomic(target.c_str(), installed.data(), installed.size(), &why) && why.IsEmpty())
        why = "cannot write";
    CString text;
    if (why.IsEmpty())
        text.Format(DATA_FILE_RESTORED, target.c_str(), kept.c_str());
    else
        text.Format(DATA_FILE_NOT_RESTORED, target.c_str(), check.folder.c_str(), why.GetString());
    // Every repair is traced, but the insert succeeds only for a name not yet told, so the user
    // sees one message for each file.
    AfxTraceTime("%s", text.GetString());
    if (check.told.insert(name).second)
        TellUser(text);
}

} // namespace

void SetInstalledDataFolder(const char* folder)
{
    // Null is stored as an empty folder, which turns the check off again.
    InstalledCheck& check = Installed();
    std::lock_guard guard(check.lock);
    check.folder = folder ? folder : "";
}

void ScrambleBytes(BYTE* data, size_t size, size_t first)
{
    // The table index follows the position in the file, not in the buffer, so a file can be
    // handled in pieces if first is right for each. With first 366, bytes 0, 1 and 2 use table
    // entries 366, 367 and 0. Exclusive or undoes itself, hence one function for both directions.
    for (size_t i = 0; i < size; ++i)
        data[i] ^= SCRAMBLE_TABLE[(first + i) % SCRAMBLE_TABLE_SIZE];
}

void* ReadScrambledData(const char* name, size_t* length)
{
    // Cleared before any return, so that each failure leaves 0 there.
    if (length)
        *length = 0;
    if (!name)
        return nullptr;
    CheckDataFile(name);
    FilePtr file(std::fopen(DataFilePath(name), "rb"));
    if (!file)
        return nullptr;
    const long size = FileLength(file.get());
    // Covers both the -1 of a failed measurement and an empty file.
    if (size < 1)
        return nullptr;
    MallocPtr buffer(static_cast<BYTE*>(std::malloc(size_t(size) + 1)));
    if (!buffer)
        return nullptr;
    // A short read is a failure, not a shorter file.
    if (!ReadWhole(file.get(), buffer.get(), size_t(size)))
        return nullptr;
    // The extra byte lets text content be used as a C string. ScrambleBytes gets only size bytes,
    // or it would turn this zero into something else.
    buffer.get()[size] = 0;
    ScrambleBytes(buffer.get(), size_t(size));
    if (length)
        *length = size_t(size);
    return buffer.release(); // the caller frees it with free()
}

int WriteScrambledFile(const char* name, const char* path)
{
    if (!name || !path)
        return 0;
    CheckDataFile(name);
    // The source is opened and measured before the target, so a missing data file does not create
    // or truncate anything at path.
    FilePtr source(std::fopen(DataFilePath(name), "rb"));
    if (!source)
        return 0;
    const long length = FileLength(source.get());
    if (length < 0)
        return 0;
    FilePtr target(std::fopen(path, "wb"));
    if (!target)
        return 0;
    bool good = true;
    // An empty file skips the buffer: malloc(0) may return null, which would look like a failure
    // here.
    if (length > 0) {
        MallocPtr buffer(static_cast<BYTE*>(std::malloc(size_t(length))));
        good = buffer && ReadWhole(source.get(), buffer.get(), size_t(length));
        if (good) {
            ScrambleBytes(buffer.get(), size_t(length));
            good = std::fwrite(buffer.get(), 1, size_t(length), target.get()) == size_t(length);
        }
    }
    // The close writes what is still buffered: its result counts too.
    good = CloseFile(target) && good;
    if (!good) {
        // Callers take an existing target as done; a partial one must not stay.
        RemovePartialTarget(path);
        return 0;
    }
    return 1;
}

int InstallDataLoaders(const char* mutexName, const char* message, const std::function<void()>& refused)
{
    // The hooks are set before the claim, so they are in place whichever value is returned.
    LoadCryptData = ReadScrambledData;
    LoadCryptFile = WriteScrambledFile;
    if (ClaimSingleInstance(mutexName))
        return 0;
    if (refused)
        refused();
    MessageBoxA(nullptr, message, nullptr, MB_OK);
    return 1;
}
