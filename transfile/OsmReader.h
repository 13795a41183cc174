#pragma once
// OpenStreetMap XML (.osm) read as a stream with libxml2: the ways with the
// positions of their nodes, and the nodes that carry a name. Relations are
// not read. Objects an editor marked deleted (action="delete", or
// visible="false" in a history file) are left out.

#include "numerix/Vec.h"
#include "win/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What one file may take. Past any of them nothing is imported: the node
// table and the way references are held until the file ends.
struct OSM_LIMITS {
    uint64_t bytes = uint64_t(256) << 20; // the file
    size_t nodes = 2'000'000;             // nodes with a position
    size_t wayNodes = 4'000'000;          // node references of all ways together
    size_t items = 200'000;               // ways and named nodes
};

struct OSM_LABEL {
    std::string name; // UTF-8
    CVec2Temp<double> position; // longitude, latitude
};

struct OSM_WAY {
    std::string name; // its "name" tag, UTF-8; may be empty
    // Two or more; a closed way holds three or more with the first not repeated.
    std::vector<CVec2Temp<double>> vertices;
    bool closed = false;
};

struct OSM_DATA {
    std::vector<OSM_WAY> ways;     // in file order
    std::vector<OSM_LABEL> labels; // in file order
};

// Reads the file into data (emptied first). False with the user's message
// in error (it names the file) when the file cannot be read, is not well-formed
// XML or goes past the limits; data is then empty. A way node missing from the
// file is skipped; a way left with fewer than two nodes is dropped.
bool ReadOsmFile(const char* path, OSM_DATA& data, CString& error, const OSM_LIMITS& limits = {});
