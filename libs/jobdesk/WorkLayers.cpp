/*
 * Resolves the levels and layer ids that region jobs work on, with Parse looking up the ids of a
 * list through Find.
 */
#include "jobdesk/WorkLayers.h"

#include "layerhub/LayerMgr.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace WorkLayers {

CPoint OrderedLevels(const CPoint& levels)
{
    // (13, 12) becomes (12, 13), and (-3, 40) becomes (0, 22).
    return CPoint(std::clamp(int(std::min(levels.x, levels.y)), 0, MAX_LEVEL),
                  std::clamp(int(std::max(levels.x, levels.y)), 0, MAX_LEVEL));
}

MAPSERVER_PTR Find(const std::vector<MAPSERVER_PTR>& given, long id)
{
    for (const auto& s : given)
        if (s && s->id == id)
            return s;
    if (given.empty() && theLayers)
        return theLayers->GetMapServerById(int(id));
    return nullptr;
}

RESULT Parse(const std::string& text, const std::vector<MAPSERVER_PTR>& given, std::vector<MAPSERVER_PTR>& layers)
{
    std::vector<MAPSERVER_PTR> found;
    std::stringstream ids(text);
    for (std::string id; std::getline(ids, id, ',');) {
        char* stop = nullptr;
        const long n = std::strtol(id.c_str(), &stop, 10);
        // "1,,2" and "1,x" are damaged; an empty text has no ids and gives FOUND with no layers.
        if (id.empty() || *stop)
            return DAMAGED;
        MAPSERVER_PTR server = Find(given, n);
        if (!server)
            return GONE;
        found.push_back(server);
    }
    // Set only on success, so a failed parse leaves the caller's layers alone.
    layers = std::move(found);
    return FOUND;
}

} // namespace WorkLayers
