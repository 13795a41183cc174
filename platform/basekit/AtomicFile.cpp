#include "basekit/AtomicFile.h"

#include "basekit/Handles.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The temporary file of a write: path + ".tmp" + six characters of mkstemp.
constexpr const char* kTempInfix = ".tmp";
constexpr size_t kTempUnique = 6;
constexpr mode_t kNewFileMode = 0644;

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

// A new temporary file beside target, with the target's permissions when it
// exists already.
UniqueFd CreateTemp(const std::string& target, std::string& temp, CString* error)
{
    if (target.empty() || target.back() == '/') {
        Fail(error, "cannot write", target, EINVAL);
        return UniqueFd();
    }
    temp = target + kTempInfix + std::string(kTempUnique, 'X');
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        Fail(error, "cannot create", temp, errno);
        return fd;
    }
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
        if (name.size() != prefix.size() + kTempUnique || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool unique = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            unique = unique && std::isalnum(static_cast<unsigned char>(name[i]));
        std::error_code ignored;
        if (unique && it->is_regular_file(ignored))
            fs::remove(it->path(), ignored);
    }
}
