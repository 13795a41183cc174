#pragma once
// What the region jobs share in taking their layers and levels: from the
// servers a caller gave the job, or from the map's layers when none was given.
#include "layerhub/MapServer.h"
#include "win/Rect.h"
#include <string>
#include <vector>

namespace WorkLayers {

constexpr int MAX_LEVEL = 22;

// The levels in order, each within 0..MAX_LEVEL.
CPoint OrderedLevels(const CPoint& levels);

// The server of an id among those given, or the map's when none was given.
MAPSERVER_PTR Find(const std::vector<MAPSERVER_PTR>& given, long id);

enum RESULT { FOUND, DAMAGED, GONE };
// The layers of a state file's "id,id,..." list: DAMAGED for text that is no
// such list, GONE when a layer of it no longer exists.
RESULT Parse(const std::string& text, const std::vector<MAPSERVER_PTR>& given, std::vector<MAPSERVER_PTR>& layers);

} // namespace WorkLayers
