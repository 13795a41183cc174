// A favourites file ("kvfavorite.dat" or an imported *.kfv), read into the
// tree's nodes and written back; what was read must read again the same.

#include "FuzzSupport.h"

#include "sidepane/FavoriteItem.h"

#include <cstdlib>

namespace {

size_t Count(const FAVORITE_NODE& node)
{
    size_t n = node.children.size();
    for (const auto& child : node.children)
        n += Count(*child);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    FAVORITE_NODE root;
    ReadFavorites(data, size, root);
    const std::vector<BYTE> written = WriteFavorites(root);
    FAVORITE_NODE again;
    if (!ReadFavorites(written.data(), written.size(), again) || Count(again) != Count(root))
        std::abort();
    return 0;
}
