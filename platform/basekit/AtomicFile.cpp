#include "basekit/AtomicFile.h"

#include "basekit/Handles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// The temporary file of a write: path + ".tmp" + six characters of mkstemp.
constexpr const char* kTempInfix = ".tmp";
constexpr size_t kTempUnique = 6;
constexpr mode_t kNewFileMode = 0644;
// A temporary file that no writer holds and that has not changed for this
// long is left over from a write whose process died.
constexpr std::time_t kStaleSeconds = 10 * 60;
// A folder's temporary files are listed again after this long; a write
// only looks at those of its own target.
constexpr std::time_t kRescanSeconds = 10 * 60;
constexpr size_t kFoldersKept = 256;

CString ErrnoText(const char* what, const std::string& path, int err)
{
    return CString(std::string(what) + " " + path + ": " + std::generic_category().message(err));
}

bool Fail(CString* error, const char* what, const std::string& path, int err)
{
    if (error)
        *error = ErrnoText(what, path, err);
    return false;
}

// Makes the rename itself durable; a folder that cannot be synced (some file
// systems) does not fail the write, the data is already on the disk.
void SyncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// Whether name is a temporary file of ours: prefix (a target's name and the
// infix, or only the infix when prefix is empty) and the unique part.
bool IsTempName(const std::string& name, const std::string& prefix)
{
    const std::string infix = kTempInfix;
    if (prefix.empty()) {
        if (name.size() <= infix.size() + kTempUnique ||
            name.compare(name.size() - kTempUnique - infix.size(), infix.size(), infix) != 0)
            return false;
    } else if (name.size() != prefix.size() + kTempUnique || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (size_t i = name.size() - kTempUnique; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Removes the temporary file unless a writer holds its lock or, with
// minAge, it changed less than minAge seconds ago (the moment between
// a writer's close and its rename, when the lock is gone already).
void RemoveUnheldTemp(const std::string& file, std::time_t minAge)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (minAge > 0 && std::time(nullptr) - st.st_mtime < minAge)
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    ::unlink(file.c_str());
}

// The temporary files of our pattern in each folder written to, listed once
// in a while rather than at every write (a tile folder takes thousands).
struct FolderTemps {
    std::time_t listed = 0;
    std::vector<std::string> names;
};

std::mutex& FolderTempsLock()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, FolderTemps>& FolderTempsMap()
{
    static std::unordered_map<std::string, FolderTemps> folders;
    return folders;
}

// Removes what writes to target left behind when their process died: only
// files of target's own pattern that nobody holds and that are old.
void RemoveStaleTempsOf(const std::string& target)
{
    namespace fs = std::filesystem;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + kTempInfix;
    std::vector<std::string> mine;
    {
        std::lock_guard lock(FolderTempsLock());
        auto& folders = FolderTempsMap();
        const std::time_t now = std::time(nullptr);
        auto it = folders.find(folder);
        if (it == folders.end() || now - it->second.listed >= kRescanSeconds || now < it->second.listed) {
            if (it == folders.end() && folders.size() >= kFoldersKept)
                folders.clear();
            FolderTemps& listed = folders[folder];
            listed.listed = now;
            listed.names.clear();
            std::error_code error;
            for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
                std::string name = entry->path().filename().string();
                if (IsTempName(name, std::string()))
                    listed.names.push_back(std::move(name));
            }
            it = folders.find(folder);
        }
        auto& names = it->second.names;
        for (auto name = names.begin(); name != names.end();) {
            if (IsTempName(*name, prefix)) {
                mine.push_back(*name);
                name = names.erase(name);
            } else {
                ++name;
            }
        }
    }
    for (const std::string& name : mine)
        RemoveUnheldTemp(folder + "/" + name, kStaleSeconds);
}

// A new temporary file beside target, with the target's permissions when it
// exists already. It stays locked while open, so that no cleaning takes it
// for a dead write's.
UniqueFd CreateTemp(const std::string& target, std::string& temp, CString* error)
{
    if (target.empty() || target.back() == '/') {
        Fail(error, "cannot write", target, EINVAL);
        return UniqueFd();
    }
    RemoveStaleTempsOf(target);
    temp = target + kTempInfix + std::string(kTempUnique, 'X');
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        Fail(error, "cannot create", temp, errno);
        return fd;
    }
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    struct stat st {};
    ::fchmod(fd.get(), ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : kNewFileMode);
    return fd;
}

// Syncs and closes the written temporary file and renames it over target;
// removes it on any failure.
bool CommitTemp(UniqueFd fd, const std::string& temp, const std::string& target, CString* error)
{
    bool ok = true;
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        ok = Fail(error, "cannot flush", temp, errno);
    else if (!fd.close())
        ok = Fail(error, "cannot close", temp, errno);
    else if (::rename(temp.c_str(), target.c_str()) != 0)
        ok = Fail(error, "cannot replace", target, errno);
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

// The temporary file behind an open stream, and the target its name stands for.
bool NamesOf(std::FILE* file, std::string& temp, std::string& target)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::fileno(file));
    char name[PATH_MAX];
    const ssize_t n = ::readlink(link, name, sizeof name - 1);
    if (n <= 0)
        return false;
    temp.assign(name, size_t(n));
    const size_t suffix = std::string(kTempInfix).size() + kTempUnique;
    if (temp.size() <= suffix || temp.compare(temp.size() - suffix, std::string(kTempInfix).size(), kTempInfix) != 0)
        return false;
    target = temp.substr(0, temp.size() - suffix);
    return true;
}

} // namespace

BOOL FileBufferWriteAtomic(const char* path, const void* data, size_t size, CString* error)
{
    const std::string target = path ? path : "";
    if (!data && size)
        return Fail(error, "cannot write", target, EINVAL);
    std::string temp;
    UniqueFd fd = CreateTemp(target, temp, error);
    if (!fd)
        return FALSE;
    if (!WriteAllFd(fd.get(), static_cast<const char*>(data), size)) {
        Fail(error, "cannot write", temp, errno);
        fd.reset();
        ::unlink(temp.c_str());
        return FALSE;
    }
    return CommitTemp(std::move(fd), temp, target, error);
}

size_t FileBuffersWriteAtomic(const std::vector<ATOMIC_FILE_WRITE>& files, CString* error)
{
    // Each temporary file is closed once written: a few thousand files must
    // not take as many descriptors (a desktop session allows 1,024). A
    // temporary file's age keeps it from the cleaning until it is renamed.
    struct WRITTEN_TEMP {
        const ATOMIC_FILE_WRITE* file;
        std::string temp;
        dev_t device;
    };
    std::vector<WRITTEN_TEMP> written;
    written.reserve(files.size());
    for (const ATOMIC_FILE_WRITE& file : files) {
        std::string temp;
        UniqueFd fd = CreateTemp(file.path, temp, error);
        if (!fd)
            continue;
        struct stat st {};
        if (!WriteAllFd(fd.get(), file.data.data(), file.data.size()) || ::fstat(fd.get(), &st) != 0 || !fd.close()) {
            Fail(error, "cannot write", temp, errno);
            fd.reset();
            ::unlink(temp.c_str());
            continue;
        }
        written.push_back({&file, std::move(temp), st.st_dev});
    }
    if (written.empty())
        return 0;
    // One sync for the file system of the files; where that cannot be had,
    // each file is synced.
    bool synced = std::all_of(written.begin(), written.end(),
                              [&](const WRITTEN_TEMP& t) { return t.device == written.front().device; });
    if (synced) {
        const std::string& first = written.front().temp;
        const size_t slash = first.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : first.substr(0, slash));
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        synced = fd && ::syncfs(fd.get()) == 0;
    }
    size_t count = 0;
    std::vector<std::string> folders;
    for (const WRITTEN_TEMP& t : written) {
        bool ok = true;
        if (!synced) {
            UniqueFd fd(::open(t.temp.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd || (::fsync(fd.get()) != 0 && errno != EINVAL))
                ok = Fail(error, "cannot flush", t.temp, errno);
        }
        if (ok && ::rename(t.temp.c_str(), t.file->path.c_str()) != 0)
            ok = Fail(error, "cannot replace", t.file->path, errno);
        if (!ok) {
            ::unlink(t.temp.c_str());
            continue;
        }
        ++count;
        const size_t slash = t.file->path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : t.file->path.substr(0, slash + 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        SyncFolderOf(folder + "x");
    return count;
}

std::FILE* AtomicFileOpen(const char* path, CString* error)
{
    const std::string target = path ? path : "";
    std::string temp;
    UniqueFd fd = CreateTemp(target, temp, error);
    if (!fd)
        return nullptr;
    std::FILE* file = ::fdopen(fd.get(), "wb");
    if (!file) {
        Fail(error, "cannot write", temp, errno);
        fd.reset();
        ::unlink(temp.c_str());
        return nullptr;
    }
    fd.release(); // the stream owns the descriptor now
    return file;
}

BOOL AtomicFileCommit(std::FILE* file, CString* error)
{
    if (!file)
        return Fail(error, "cannot write", "", EINVAL);
    std::string temp, target;
    if (!NamesOf(file, temp, target)) {
        std::fclose(file);
        return Fail(error, "cannot write", "", EBADF);
    }
    // A write that failed on the way (a full disk) leaves its mark on the stream.
    int err = std::fflush(file) != 0 ? errno : std::ferror(file) ? EIO : 0;
    UniqueFd fd(::dup(::fileno(file)));
    if (!fd && !err)
        err = errno;
    if (std::fclose(file) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return Fail(error, "cannot write", temp, err);
    }
    return CommitTemp(std::move(fd), temp, target, error);
}

void AtomicFileAbandon(std::FILE* file)
{
    if (!file)
        return;
    std::string temp, target;
    const bool named = NamesOf(file, temp, target);
    std::fclose(file);
    if (named)
        ::unlink(temp.c_str());
}

void RemoveStaleAtomicTemps(const char* path)
{
    namespace fs = std::filesystem;
    const fs::path target(path ? path : "");
    const std::string prefix = target.filename().string() + kTempInfix;
    std::error_code error;
    for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsTempName(name, prefix))
            RemoveUnheldTemp(it->path().string(), 0);
    }
}
