/*
 * Builds the calibration XML by appending lines to one string, with no XML library, so nesting and
 * escaping are kept by hand here. An outer layered calibration encloses one complete inner
 * calibration for each level, in the order of the vector. Text passes through CData in element
 * content and through Attribute in attribute values, because CDATA is not recognised there.
 */
#include "transfile/OruxCalibration.h"

namespace {

// Seventeen significant digits are enough to read back the same double.
CString Number(double value)
{
    CString text;
    text.Format("%.17g", value);
    return text;
}

// Text inside CDATA: a "]]>" in it would end the section early.
CString CData(const CString& text)
{
    CString out = text;
    // The terminator is split over two sections: "a]]>b" becomes "a]]" in the first and ">b" in
    // the second.
    out.Replace("]]>", "]]]]><![CDATA[>");
    return CString("<![CDATA[") + out + "]]>";
}

CString Attribute(const CString& text)
{
    CString out = text;
    // The ampersand goes first; later it would also hit the entities made below and turn "&lt;"
    // into "&amp;lt;".
    out.Replace("&", "&amp;");
    out.Replace("<", "&lt;");
    out.Replace(">", "&gt;");
    out.Replace("\"", "&quot;");
    return out;
}

} // namespace

std::string OruxCalibrationText(const char* mapName, const std::vector<ORUX_CALIBRATION_LEVEL>& levels)
{
    std::string out;
    auto line = [&out](const CString& text) { out += text.str() + "\r\n"; };
    CString s;
    line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The start tag spans two lines and is closed by the versionCode line.
    s.Format("<OruxTracker xmlns:orux=\"%s\"", ORUX_CALIBRATION_NAMESPACE);
    line(s);
    line(" versionCode=\"3.0\">");
    line("<MapCalibration layers=\"true\" layerLevel=\"0\">");
    line("<MapName>" + CData(mapName) + "</MapName>");
    for (const ORUX_CALIBRATION_LEVEL& l : levels) {
        line("<OruxTracker versionCode=\"2.1\">");
        s.Format("<MapCalibration layers=\"false\" layerLevel=\"%d\">", l.level);
        line(s);
        // One name serves both MapName and file_name, so the two agree for an unnamed level too:
        // level 7 gives "merv 07".
        CString name = l.name;
        if (name.IsEmpty())
            name.Format("merv %02d", l.level);
        line("<MapName>" + CData(name) + "</MapName>");
        s.Format("<MapChunks xMax=\"%d\" yMax=\"%d\" datum=\"WGS84\" projection=\"Mercator\" img_height=\"512\" "
                 "img_width=\"512\" file_name=\"%s\" />",
                 l.xMax, l.yMax, Attribute(name).GetString());
        line(s);
        s.Format("<MapDimensions height=\"%d\" width=\"%d\" />", l.height, l.width);
        line(s);
        line("<MapBounds minLat=\"" + Number(l.minLat) + "\" maxLat=\"" + Number(l.maxLat) + "\" minLon=\"" + Number(l.minLon)
             + "\" maxLon=\"" + Number(l.maxLon) + "\" />");
        line("<CalibrationPoints>");
        auto point = [&](const char* corner, double lon, double lat) {
            line(CString("<CalibrationPoint corner=\"") + corner + "\" lon=\"" + Number(lon) + "\" lat=\"" + Number(lat) + "\" />");
        };
        // Latitude grows northwards, so the top corners take maxLat and the bottom ones minLat.
        point("TL", l.minLon, l.maxLat);
        point("BR", l.maxLon, l.minLat);
        point("TR", l.maxLon, l.maxLat);
        point("BL", l.minLon, l.minLat);
        line("</CalibrationPoints>");
        line("</MapCalibration>");
        line("</OruxTracker>");
    }
    line("</MapCalibration>");
    line("</OruxTracker>");
    return out;
}
