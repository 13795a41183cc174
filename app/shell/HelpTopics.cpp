#include "app/shell/HelpTopics.h"

#include <algorithm>
#include <iterator>

namespace {

struct HELP_MAP {
    UINT id;
    UINT topic;
};

constexpr HELP_MAP kHelpMap[] = {
    {123, 10000},   {32700, 10009}, {32714, 10053}, {32716, 10069}, {32721, 10025}, {32725, 10013},
    {32727, 10094}, {32743, 10046}, {32746, 10109}, {32747, 10109}, {32748, 10109}, {32756, 10084},
    {32759, 10107}, {32760, 10121}, {32769, 10053}, {32770, 10069}, {32779, 10055}, {32782, 10093},
    {32787, 10023}, {32788, 10019}, {32789, 10020}, {32791, 10066}, {32879, 10022}, {32881, 10116},
    {32891, 10138}, {32910, 10021}, {32915, 10063}, {32935, 10111}, {32946, 10112}, {32959, 10114},
    {57664, 10137}, {59392, 10018}, {59393, 10024},
};

// The context help ids the program's dialogs and pages carry.
constexpr UINT kDialogTopics[] = {
    10004,                                                        // the outside globe program cannot run
    10030,                                                        // the boundary query page
    10031,                                                        // the boundary library page
    10056,                                                        // boundary dialog
    10070, 10072, 10073, 10074, 10108, 10111, 10113, 10114,       // export, import and conversion dialogs
    10121, 10122, 10123, 10124, 10125, 10126, 10127, 10128, 10129, // the options sheet and its pages
    10137, 10138,                                                 // the about box, the elevation data
    10139,                                                        // the solar angle dialog
};

} // namespace

UINT GetHelpTopic(UINT id)
{
    if (id >= 40100 && id <= 51496)
        return HELP_LAYER_TOPIC;
    if (id >= 40020 && id <= 40099)
        return HELP_DRAW_TOPIC;
    for (const HELP_MAP& entry : kHelpMap)
        if (entry.id == id)
            return entry.topic;
    return 0;
}

std::vector<UINT> GetHelpTopics()
{
    std::vector<UINT> topics = {HELP_INDEX_TOPIC, HELP_LAYER_TOPIC, HELP_DRAW_TOPIC};
    for (const HELP_MAP& entry : kHelpMap)
        topics.push_back(entry.topic);
    topics.insert(topics.end(), std::begin(kDialogTopics), std::end(kDialogTopics));
    std::sort(topics.begin(), topics.end());
    topics.erase(std::unique(topics.begin(), topics.end()), topics.end());
    return topics;
}
