#include "app/shell/SingleInstance.h"

#include "basekit/Handles.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The held locks stay open until the process ends, as the mutex handle did.
std::mutex& HeldLocksMutex()
{
    static std::mutex m;
    return m;
}
std::vector<UniqueFd>& HeldLocks()
{
    static std::vector<UniqueFd> locks;
    return locks;
}

// A folder of the user's own for the lock files; empty when there is none.
CString LockFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return CString(runtime) + "/";
    const char* tmp = std::getenv("TMPDIR");
    CString folder;
    folder.Format("%s/kelvar-%u", tmp && *tmp ? tmp : "/tmp", unsigned(::getuid()));
    ::mkdir(folder, 0700);
    // Another user's folder of that name would let that user hold our lock.
    struct stat st {};
    if (::lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return CString();
    return folder + "/";
}

} // namespace

CString GetInstanceName(const char* base, const char* dataFolder)
{
    std::string folder = dataFolder ? dataFolder : "";
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    if (!ec && !real.empty())
        folder = real.string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // FNV-1a: short, and the same in every build.
    std::uint64_t digest = 14695981039346656037ULL;
    for (unsigned char c : folder)
        digest = (digest ^ c) * 1099511628211ULL;
    CString name;
    name.Format("%s-%016llx", base ? base : "", static_cast<unsigned long long>(digest));
    return name;
}

CString GetInstanceSocketPath(const char* name)
{
    const CString folder = LockFolder();
    if (folder.IsEmpty())
        return CString();
    return folder + (name ? name : "") + ".show";
}

CString GetInstanceLockPath(const char* name)
{
    const CString folder = LockFolder();
    if (folder.IsEmpty())
        return CString();
    return folder + (name ? name : "") + ".lock";
}

BOOL ClaimSingleInstance(const char* name)
{
    const CString path = GetInstanceLockPath(name);
    if (path.IsEmpty())
        return TRUE;
    UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return TRUE;
    int rc;
    do
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return errno == EWOULDBLOCK ? FALSE : TRUE;
    std::lock_guard lock(HeldLocksMutex());
    HeldLocks().push_back(std::move(fd));
    return TRUE;
}
