#include "transfile/DxfSpool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// An unnamed file in folder that vanishes with its descriptor; where the
// file system cannot make one, a named file removed at once.
int UnnamedFile(const std::string& folder)
{
    if (folder.empty())
        return -1;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = folder + "/.dxfspool.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

} // namespace

CDxfSpool::CDxfSpool() = default;

size_t CDxfSpool::Deferred(int code, std::string value)
{
    Code(code);
    m_slots.push_back({Size(), std::move(value)});
    return m_slots.size() - 1;
}

void CDxfSpool::SetDeferred(size_t slot, std::string value)
{
    if (slot < m_slots.size())
        m_slots[slot].value = std::move(value);
}

bool CDxfSpool::Drain(const char* data, size_t size)
{
    if (!m_file) {
        // Beside the drawing first: the temporary folder may be a memory
        // file system, which is what the spool saves.
        std::error_code error;
        const std::string temp = std::filesystem::temp_directory_path(error).string();
        int fd = UnnamedFile(m_folder);
        if (fd < 0)
            fd = UnnamedFile(temp);
        if (fd < 0)
            return false;
        m_file = UniqueFd(fd);
    }
    // The buffer goes after the ones before it.
    uint64_t offset = Drained();
    while (size > 0) {
        const ssize_t n = ::pwrite(m_file.get(), data, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

void CDxfSpool::CopyRange(CDxfWriter& out, uint64_t begin, uint64_t end) const
{
    const uint64_t drained = Drained();
    if (begin < drained) {
        const uint64_t stop = std::min(end, drained);
        out.CopyFrom(m_file.get(), begin, stop - begin);
        begin = stop;
    }
    if (begin < end)
        out.Raw(std::string_view(Buffered() + (begin - drained), size_t(end - begin)));
}

bool CDxfSpool::CopyTo(CDxfWriter& out)
{
    if (Failed())
        return false;
    uint64_t at = 0;
    for (const SLOT& slot : m_slots) {
        CopyRange(out, at, slot.at);
        out.Raw(slot.value);
        out.Raw("\n");
        at = slot.at;
    }
    CopyRange(out, at, Size());
    return !Failed();
}

void CDxfSpool::Clear()
{
    m_file.reset();
    m_slots.clear();
    Reset();
}
