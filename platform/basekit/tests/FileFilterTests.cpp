/*
 * Runs tables of paths through a splitter that cuts off the extension and a reordering of a dialog
 * filter that follows the extension.
 */
#include "basekit/FileFilter.h"

#include <gtest/gtest.h>

TEST(FileFilter, SplitFileExt)
{
    // A dot counts only inside the last path part and not as its first character, after '/' or
    // '\\' alike.
    const struct {
        const char* path;
        const char* stem;
        const char* ext;
    } rows[] = {
        {"dir/map.jpg", "dir/map", "jpg"},
        {"map.tar.GZ", "map.tar", "GZ"},
        {"dir.d/map", "dir.d/map", ""},
        {"dir/.hidden", "dir/.hidden", ""},
        {"c:\\a.b\\x.KML", "c:\\a.b\\x", "KML"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        CString stem, ext;
        SplitFileExt(row.path, stem, ext);
        EXPECT_EQ(stem.str(), row.stem) << row.path;
        EXPECT_EQ(ext.str(), row.ext) << row.path;
    }
}

TEST(FileFilter, GetSortFilter)
{
    // Entries are description|pattern pairs closed by "||". The entry whose pattern fits the path
    // moves to the front and the rest keep their order; b.GPX picks *.gpx, so case is ignored.
    const char* filter = "Tracks (*.kps)|*.kps|Places (*.kml;*.kmz)|*.kml;*.kmz|Gpx (*.gpx)|*.gpx||";
    const struct {
        const char* path;
        const char* sorted;
    } rows[] = {
        {"/a/b.GPX", "Gpx (*.gpx)|*.gpx|Tracks (*.kps)|*.kps|Places (*.kml;*.kmz)|*.kml;*.kmz||"},
        {"x.kmz", "Places (*.kml;*.kmz)|*.kml;*.kmz|Tracks (*.kps)|*.kps|Gpx (*.gpx)|*.gpx||"},
        {"x.kps", filter},
        {"x.doc", filter},
        {"", filter},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GetSortFilter(row.path, filter).str(), row.sorted) << row.path;
}
