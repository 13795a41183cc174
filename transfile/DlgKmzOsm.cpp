// The OpenStreetMap importer of CDlgKmz.

#include "transfile/DlgKmz.h"
#include "transfile/OsmReader.h"

#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "win/MessageBox.h"

// Returns -1 when the file was read but holds nothing to draw; otherwise 0, also after a failure
// that was told.
int CDlgKmz::ImportOsm(const char* path)
{
    OSM_DATA data;
    CString error;
    if (!ReadOsmFile(path, data, error)) {
        AfxMessageBox(error, MB_OK | MB_ICONWARNING);
        return 0;
    }
    // Cleared only after a good read, so a failed one keeps the list.
    Clear();
    std::vector<CDI_Base*> items;
    items.reserve(data.ways.size() + data.labels.size());
    // One buffer serves all the ways and must be emptied for each.
    std::vector<CVec3Temp<double>> points;
    for (const OSM_WAY& way : data.ways) {
        points.clear();
        for (const CVec2Temp<double>& v : way.vertices)
            points.emplace_back(v.x, v.y, 0.0);
        CDILines* line = way.closed ? new CDIPolygon(points, way.name.c_str()) : new CDILines(points, way.name.c_str());
        line->m_nPointWidth = 0;
        items.push_back(line);
    }
    for (const OSM_LABEL& label : data.labels)
        items.push_back(new CDIText(label.position, label.name.c_str(), label.name.c_str()));
    if (items.empty())
        return -1;
    // Without a view nothing takes the items over, so they are deleted here.
    if (!theActiveView) {
        for (CDI_Base* item : items)
            delete item;
        return 0;
    }
    theActiveView->AddMultiDrawItems(items, m_bAutoCenter, m_bRepeated);
    return 0;
}
