// The polygon tree's two files as the page reads them, then written back:
// what was read writes and reads again the same.

#include "FuzzSupport.h"

#include "app/panels/PlyAdmFile.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cstdlib>

namespace {

template <class Writer>
std::vector<BYTE> Store(Writer write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return file.Detach();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    // The first byte chooses the file.
    if (size == 0)
        return 0;
    const bool tree = data[0] & 1;
    CMemFile file(data + 1, UINT(size - 1));
    CArchive ar(&file, CArchive::load);
    if (tree) {
        std::vector<PLYADM_NODE> roots;
        CPlyAdmFile::ReadTree(ar, roots);
        std::vector<LPARAM> order;
        CPlyAdmFile::CollectOrder(roots, order);
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] != LPARAM(i))
                std::abort(); // items are numbered in pre-order
        const std::vector<BYTE> written = Store([&](CArchive& out) { CPlyAdmFile::WriteTree(out, roots); });
        CMemFile again(written.data(), UINT(written.size()));
        CArchive in(&again, CArchive::load);
        std::vector<PLYADM_NODE> reread;
        CPlyAdmFile::ReadTree(in, reread);
        std::vector<LPARAM> order2;
        CPlyAdmFile::CollectOrder(reread, order2);
        if (order2.size() != order.size())
            std::abort();
        return 0;
    }
    std::vector<PLYADM_GROUP> groups;
    CPlyAdmFile::ReadGroups(ar, groups);
    std::vector<LPARAM> order;
    for (size_t i = 0; i <= groups.size(); ++i)
        order.push_back(LPARAM(i)); // one past the groups: an empty group
    const std::vector<BYTE> written = Store([&](CArchive& out) { CPlyAdmFile::WriteGroups(out, groups, order); });
    CMemFile again(written.data(), UINT(written.size()));
    CArchive in(&again, CArchive::load);
    std::vector<PLYADM_GROUP> reread;
    CPlyAdmFile::ReadGroups(in, reread);
    if (reread.size() != order.size())
        std::abort();
    return 0;
}
