#pragma once
// _kml_style_id: one KML <Style> as the KML reader found it, applied to the
// items through their SetKmlStyle. Colours are KML's aabbggrr.

#include "win/String.h"

#include <cstdint>

struct _kml_style_id {
    CString id;
    uint32_t color = 0x000000ff;      // a <color> before any style element
    uint32_t labelColor = 0x0000ffff; // <LabelStyle>
    uint32_t iconColor = 0x00ff0000;  // <IconStyle>
    uint32_t lineColor = 0x0000ff00;  // <LineStyle>
    int width = 0;
    uint32_t polyColor = 0x00ffff00;  // <PolyStyle>
    int fill = 0;
    CString href;      // <href>, also inside <Icon>
    float scale = 0;
    CString localIcon; // <Icon> content without <href>: a file of the unpacked KMZ

    // Scans the text of one <Style> between begin and end (behind its start
    // tag up to its end tag). Writes a zero over the '<' of the </href> and
    // </Icon> tags that close the texts it takes. Always true.
    // Local icons are looked up in folder (see KmlLocalIconPath).
    bool Read(char* begin, char* end, const char* folder = nullptr);
};

// The file of an icon path found in KML content, inside the folder where its
// KMZ archive was unpacked (folder, with its trailing '/'; without one the
// temporary folder + "zip/"); a path that would lead out of it keeps only its
// file name.
CString KmlLocalIconPath(const char* content, const char* folder = nullptr);
