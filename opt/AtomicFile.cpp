/*
 * Replaces a file's content in one step and clears up after writes that never finished.
 * FileBufferWriteAtomic fills a uniquely named file in the target's own folder, so the final
 * rename stays within one file system, and then syncs that folder. RemoveStaleAtomicTemps looks
 * for the same name pattern, so both functions depend on kTempInfix and kTempUnique.
 */
#include "opt/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The temporary file of a write: path + ".tmp" + six characters of mkstemp.
constexpr const char* kTempInfix = ".tmp";
constexpr size_t kTempUnique = 6;

// Owns a heap-allocated descriptor number; with -1 there is nothing to close and only the int is
// freed.
struct FdCloser {
    void operator()(int* fd) const
    {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

CString ErrnoText(const char* what, const std::string& path, int err)
{
    return CString(std::string(what) + " " + path + ": " + std::generic_category().message(err));
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // write may take only a part: with 10 bytes asked and 4 taken, data moves on by 4 and size
        // falls to 6.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal came before any byte was written, so the same piece is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be synced (some file
// systems) does not fail the write, the data is already on the disk.
void SyncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "a.opt" gives ".", "/a.opt" gives "/" and "/data/a.opt" gives "/data".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

BOOL FileBufferWriteAtomic(const char* path, const void* data, size_t size, CString* error)
{
    const std::string target = path ? path : "";
    auto fail = [&](const char* what, const std::string& name, int err) {
        if (error)
            *error = ErrnoText(what, name, err);
        return FALSE;
    };
    if (target.empty() || target.back() == '/')
        return fail("cannot write", target, EINVAL);

    std::string temp = target + kTempInfix + std::string(kTempUnique, 'X');
    // mkostemp puts the chosen characters into temp itself, so the later unlink and rename use the
    // real name. The file starts with mode 0600, which fchmod widens.
    UniqueFd fd(new int(::mkostemp(temp.data(), O_CLOEXEC)));
    if (*fd < 0)
        return fail("cannot create", temp, errno);

    // The temporary file goes whenever the rename did not take place.
    struct TempRemover {
        const std::string* name;
        bool active = true;
        ~TempRemover()
        {
            if (active)
                ::unlink(name->c_str());
        }
    } remover{&temp};

    ::fchmod(*fd, 0644);
    if (!WriteAll(*fd, static_cast<const char*>(data), size))
        return fail("cannot write", temp, errno);
    // EINVAL means that this kind of file cannot be synced, which does not fail the write.
    if (::fsync(*fd) != 0 && errno != EINVAL)
        return fail("cannot flush", temp, errno);
    // fd gives up the number before close; otherwise its deleter would close it a second time.
    const int closing = *fd;
    *fd = -1;
    if (::close(closing) != 0)
        return fail("cannot close", temp, errno);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail("cannot replace", target, errno);
    remover.active = false;
    SyncFolderOf(target);
    return TRUE;
}

void RemoveStaleAtomicTemps(const char* path)
{
    namespace fs = std::filesystem;
    const fs::path target(path ? path : "");
    const std::string prefix = target.filename().string() + kTempInfix;
    std::error_code error;
    for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // For "options.dat" the prefix "options.dat.tmp" has 15 characters, so only names of 21 go
        // on to the next test.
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
