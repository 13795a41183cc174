// One KML <Style> as the KML reader hands it to the style scanner: the text
// between the start and end tags, in a buffer exactly that long, so that a
// look past its end is caught. Then the icon paths it took.

#include "FuzzSupport.h"

#include "planview/kml_style_id.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<char> text(data, data + size);
    _kml_style_id style;
    style.Read(text.data(), text.data() + text.size());
    (void)KmlLocalIconPath(style.href);
    (void)KmlLocalIconPath(style.localIcon);
    std::string whole(data, data + size);
    (void)KmlLocalIconPath(whole.c_str());
    return 0;
}
