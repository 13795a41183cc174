/*
 * Builds the menus, drop-downs, context menus, tool bars and key table from one static list of
 * command rows. A row's menu path sends it either to the main menu, through AddTableMenus, or,
 * when it begins with "#" and a command id, to that button's drop-down, through GetDropDownMenu.
 * Its bar, context and key fields feed the other builders independently of the path. The builders
 * walk the rows in table order, so the order decides positions, and an anchor is found only when
 * the item it names is already in place.
 */
#include "app/shell/CommandTable.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Shorthands of the table's places.
constexpr const char* FILE_MENU = "文件(&F)";
constexpr const char* EDIT_MENU = "编辑(&E)";
constexpr const char* LOOK_MENU = "查看(&V)";
constexpr const char* VIEWS_MENU = "视图";
constexpr const char* TOOLS_MENU = "工具";
// The slash separates nested popups: this path names "区域" inside "工具". The texts must match the
// popups' texts exactly, since FindPopup compares whole strings.
constexpr const char* REGION_MENU = "工具/区域";
constexpr const char* DEM_MENU = "工具/高程";
constexpr const char* TILES_MENU = "工具/瓦片";
constexpr const char* PLAY_MENU = "工具/播放";
constexpr const char* OPTIONS_MENU = "选项";
constexpr const char* HELP_MENU = "帮助(&H)";
constexpr const char* TESTS_MENU = "帮助(&H)/测试";
// A new top-level menu goes before this one.
constexpr const char* NEW_MENUS_BEFORE = "工具";

// Rows whose place is in the menu resource carry it for the reader; the
// resource and its rebuild rules decide there (MainMenu.cpp).
const COMMAND_ROW kCommands[] = {
    // ---- the file menu
    {.id = 32739, .caption = "导入...", .menu = "文件(&F)/导入", .bar = ID_TOOL_BAR, .label = "轨迹", .image = "kmz_file.png"},
    {.id = 32896, .caption = "打开导出工程...", .menu = FILE_MENU, .before = 57665},
    {.id = 32969, .caption = "OruxMaps多地图合并...", .menu = FILE_MENU, .before = 57665, .sepAfter = true},
    {.id = 57665, .caption = "退出(&X)", .menu = FILE_MENU},

    // ---- the edit menu
    {.id = 57643, .caption = "撤消(&U)\tCtrl+Z", .menu = EDIT_MENU, .fixedKey = {FVIRTKEY | FCONTROL, 'Z'}},
    {.id = 57644, .caption = "重做(&R)\tCtrl+Y", .menu = EDIT_MENU, .after = 57643, .fixedKey = {FVIRTKEY | FCONTROL, 'Y'}},
    {.id = 57635, .caption = "剪切(&T)\tCtrl+X", .menu = EDIT_MENU, .fixedKey = {FVIRTKEY | FCONTROL, 'X'}},
    {.id = 57634, .caption = "复制(&C)\tCtrl+C", .menu = EDIT_MENU, .fixedKey = {FVIRTKEY | FCONTROL, 'C'}},
    {.id = 57637, .caption = "粘贴(&P)\tCtrl+V", .menu = EDIT_MENU, .fixedKey = {FVIRTKEY | FCONTROL, 'V'}},
    {.id = 32756, .caption = "新建图元", .bar = ID_TOOL_BAR, .barAfter = 32746, .label = "图元", .dropDown = true},
    {.id = 32757, .caption = "选择图元", .menu = EDIT_MENU},
    {.id = 32754, .caption = "修改图元", .menu = EDIT_MENU},
    {.id = 32752, .caption = "添加节点", .menu = EDIT_MENU},
    {.id = 32753, .caption = "删除图元", .menu = EDIT_MENU},
    {.id = 32755, .caption = "删除节点\tF3", .menu = EDIT_MENU, .accel = 5},
    {.id = 32944, .caption = "回退\tBackspace", .menu = EDIT_MENU, .accel = 8},
    {.id = 32945, .caption = "删除", .accel = 9},
    {.id = 32943, .caption = "通讯录...", .menu = EDIT_MENU, .sepBefore = true},
    // The new-item drop-down (and the edit menu's "新建图元").
    {.id = 40022, .caption = "不规则区域", .menu = "#32756"},
    {.id = 40020, .caption = "圆", .menu = "#32756"},
    {.id = 40023, .caption = "矩形", .menu = "#32756"},
    {.id = 40021, .caption = "折线", .menu = "#32756"},
    {.id = 40025, .caption = "文本", .menu = "#32756"},
    {.id = 40026, .caption = "图片", .menu = "#32756"},
    {.id = 40030, .caption = "标注", .menu = "#32756"},
    {.id = 40027, .caption = "声音", .menu = "#32756"},
    {.id = 40028, .caption = "流向", .menu = "#32756"},
    {.id = 40031, .caption = "三维模型", .menu = "#32756"},
    {.id = 40032, .caption = "曲线", .menu = "#32756/铅笔"},
    {.id = 40033, .caption = "区域", .menu = "#32756/铅笔"},

    // ---- the look menu
    {.id = 32721, .caption = "侧边栏", .menu = LOOK_MENU, .bar = ID_DISPLAY_BAR, .label = "侧栏", .image = "favorite.ico"},
    {.id = 32968, .caption = "属性栏", .menu = LOOK_MENU, .after = 32721},
    {.id = 59393, .caption = "状态栏(&S)", .menu = LOOK_MENU},
    {.id = 32729, .caption = "设置为首页", .menu = LOOK_MENU, .contexts = CTX_MAP},
    {.id = 32765, .caption = "刷新", .menu = LOOK_MENU, .bar = ID_DISPLAY_BAR, .label = "刷新", .icon = 132, .accel = 2},
    {.id = 32744, .caption = "坐标定位", .menu = LOOK_MENU},
    {.id = 32981, .caption = "GPS定位", .menu = LOOK_MENU},
    {.id = 32976, .caption = "谷歌最近更新...", .menu = LOOK_MENU},
    {.id = 32983, .caption = "影像日期...", .menu = LOOK_MENU, .after = 32976},
    {.id = 32707, .caption = "中心快照", .menu = LOOK_MENU, .sepBefore = true},
    {.id = 32965, .caption = "瓦片调试信息", .menu = LOOK_MENU},

    // ---- the views: menu and view bar
    {.id = 32700, .caption = "平面地图", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .label = "平面地图", .image = "2d.png"},
    {.id = 32702, .caption = "三维地球", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .barAfter = 32700, .label = "三维模式",
     .image = "3d.png"},
    {.id = 32701, .caption = "仿真地球", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .barAfter = 32702, .label = "Tellurio",
     .image = "3d.png"},
    {.id = 32725, .caption = "谷歌地球", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .label = "谷歌地球",
     .image = "google_earth.ico"},
    {.id = 32726, .caption = "地球插件", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .label = "地球插件", .image = "geplug.png"},
    {.id = 32914, .caption = "虚拟地球", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .barAfter = 32726, .label = "微软地球",
     .image = "web.ico"},
    {.id = 32708, .caption = "星空", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .barAfter = 32914, .label = "星空"},
    {.id = 32717, .caption = "网页地图", .menu = VIEWS_MENU, .bar = ID_VIEW_BAR, .barAfter = 32708, .label = "网页地图",
     .image = "web.ico"},
    {.id = 32786, .caption = "网页地图与谷歌地球切换", .menu = VIEWS_MENU, .sepBefore = true, .accel = 3},
    {.id = 32706, .caption = "后退", .menu = VIEWS_MENU, .sepBefore = true, .bar = ID_DISPLAY_BAR, .label = "后退",
     .image = "prev.png"},
    {.id = 32722, .caption = "前进", .menu = VIEWS_MENU, .bar = ID_DISPLAY_BAR, .label = "前进", .image = "next.png"},
    {.id = 32728, .caption = "回首页", .menu = VIEWS_MENU, .bar = ID_DISPLAY_BAR, .label = "首页", .image = "home.png",
     .accel = 0},
    {.id = 32937, .caption = "放大地图", .menu = VIEWS_MENU, .sepBefore = true, .accel = 10},
    {.id = 32938, .caption = "缩小地图", .menu = VIEWS_MENU, .accel = 11},
    {.id = 32723, .caption = "全屏", .menu = VIEWS_MENU, .bar = ID_DISPLAY_BAR, .label = "全屏", .accel = 1},
    // The 3D views' bar and its drop-downs.
    {.id = 32924, .caption = "填充模式", .bar = ID_3D_BAR, .label = "填充", .dropDown = true},
    {.id = 32925, .caption = "点", .menu = "#32924"},
    {.id = 32926, .caption = "线", .menu = "#32924"},
    {.id = 32927, .caption = "面", .menu = "#32924"},
    {.id = 32955, .caption = "剔除模式", .bar = ID_3D_BAR, .label = "剔除", .dropDown = true},
    {.id = 32956, .caption = "双面", .menu = "#32955"},
    {.id = 32958, .caption = "正面", .menu = "#32955"},
    {.id = 32957, .caption = "反面", .menu = "#32955"},

    // ---- the tools menu
    {.id = 32770, .caption = "拼图", .menu = TOOLS_MENU},
    {.id = 32769, .caption = "下载", .menu = TOOLS_MENU},
    {.id = 32767, .caption = "高程下载...", .menu = DEM_MENU, .after = 32769},
    {.id = 32727, .caption = "框选高程下载", .menu = DEM_MENU, .label = "高程下载"},
    {.id = 32768, .caption = "高程导出...", .menu = DEM_MENU},
    {.id = 32762, .caption = "获取高程...", .menu = DEM_MENU},
    {.id = 32948, .caption = "本地高程检索...", .menu = DEM_MENU},
    {.id = 32711, .caption = "等高线提取...", .menu = DEM_MENU},
    {.id = 32921, .caption = "地址下载...", .menu = REGION_MENU, .after = 32769},
    {.id = 32916, .caption = "框选地址下载", .menu = REGION_MENU, .label = "地址下载"},
    {.id = 32771, .caption = "离线网站导出...", .menu = REGION_MENU},
    {.id = 32954, .caption = "离线地图...", .menu = REGION_MENU},
    {.id = 32920, .caption = "离线地图同步...", .menu = REGION_MENU},
    {.id = 32758, .caption = "脱机浏览", .menu = TOOLS_MENU},
    {.id = 32745, .caption = "更新数据", .menu = TOOLS_MENU},
    {.id = 32784, .caption = "使用代理", .menu = TOOLS_MENU, .bar = ID_TOOL_BAR, .label = "代理", .image = "proxy0.png"},
    {.id = 32709, .caption = "切换代理", .menu = TOOLS_MENU, .label = "切换", .image = "proxy1.png"},
    {.id = 32763, .caption = "代理设置...", .menu = TOOLS_MENU, .after = 32709},
    {.id = 32881, .caption = "地图服务", .menu = TOOLS_MENU, .label = "WMTS", .image = "wmts.ico"},
    {.id = 32903, .caption = "批量下载", .menu = TOOLS_MENU},
    {.id = 32751, .caption = "缓存状态", .menu = TILES_MENU, .after = 32903},
    {.id = 32736, .caption = "瓦片导出...", .menu = TILES_MENU},
    {.id = 32974, .caption = "瓦片坐标...", .menu = TILES_MENU},
    {.id = 32967, .caption = "瓦片状态", .menu = TILES_MENU},
    {.id = 32935, .caption = "坐标系转换", .menu = TOOLS_MENU, .bar = ID_TOOL_BAR, .label = "坐标"},
    {.id = 32946, .caption = "坐标格式转换", .menu = TOOLS_MENU, .bar = ID_TOOL_BAR, .label = "格式"},
    {.id = 32959, .caption = "KML/XLS转换", .menu = TOOLS_MENU, .bar = ID_TOOL_BAR, .label = "互转"},
    // The rebuild keeps image reprojection out of the menus: the bar has it.
    {.id = 32984, .caption = "影像投影批量转换", .bar = ID_TOOL_BAR, .barAfter = 32946, .label = "投影"},
    {.id = 32746, .caption = "测量", .bar = ID_TOOL_BAR, .label = "测量", .image = "measure.png", .dropDown = true},
    {.id = 32748, .caption = "距离", .menu = "#32746"},
    {.id = 32747, .caption = "面积", .menu = "#32746"},
    {.id = 32732, .caption = "图像层...", .menu = TOOLS_MENU, .sepBefore = true},
    {.id = 32759, .caption = "图层纠偏", .menu = TOOLS_MENU, .label = "纠偏", .image = "offset.png"},
    {.id = 32970, .caption = "太阳高度角...", .menu = TOOLS_MENU},
    // Playback: the menu and the menu of an animated line.
    {.id = 32715, .caption = "播放", .menu = PLAY_MENU, .sepBefore = true, .contexts = CTX_RUN_ITEM},
    {.id = 32996, .caption = "开始", .menu = PLAY_MENU, .contexts = CTX_RUN_ITEM},
    {.id = 32997, .caption = "暂停", .menu = PLAY_MENU, .contexts = CTX_RUN_ITEM},
    {.id = 32904, .caption = "加速", .menu = PLAY_MENU, .contexts = CTX_RUN_ITEM},
    {.id = 32905, .caption = "减速", .menu = PLAY_MENU, .contexts = CTX_RUN_ITEM},
    {.id = 32911, .caption = "正常速度", .menu = PLAY_MENU, .contexts = CTX_RUN_ITEM},
    {.id = 32913, .caption = "停止", .menu = PLAY_MENU, .contexts = CTX_RUN_ITEM},
    {.id = 32908, .caption = "前帧", .menu = PLAY_MENU, .sepBefore = true, .accel = 7},
    {.id = 32909, .caption = "后帧", .menu = PLAY_MENU, .accel = 6},

    // ---- the options menu
    {.id = 32760, .caption = "系统", .menu = OPTIONS_MENU},
    {.id = 32790, .caption = "天气", .menu = OPTIONS_MENU},
    {.id = 32972, .caption = "显示选项...", .menu = OPTIONS_MENU},
    {.id = 32742, .caption = "图像层设置...", .menu = OPTIONS_MENU},
    {.id = 32982, .caption = "空气质量...", .menu = OPTIONS_MENU},
    {.id = 32992, .caption = "水深数据导入", .menu = OPTIONS_MENU, .contexts = CTX_GLOBE},

    // ---- the help menu
    {.id = 57670, .caption = "本地教程", .menu = HELP_MENU},
    {.id = 32891, .caption = "在线视频", .menu = HELP_MENU},
    {.id = 32783, .caption = "在线资源", .menu = HELP_MENU},
    {.id = 32785, .caption = "版本说明", .menu = HELP_MENU},
    {.id = 32942, .caption = "网络测试...", .menu = TESTS_MENU, .after = 32785},
    {.id = 32973, .caption = "模型测试...", .menu = TESTS_MENU},
    {.id = 32781, .caption = "空白对话框", .menu = TESTS_MENU},
    {.id = 57664, .caption = "关于 Orvanta(&A)...", .menu = HELP_MENU, .bar = ID_DISPLAY_BAR, .label = "关于", .icon = 123},

    // ---- bars and keys only
    {.id = 32710, .caption = "清除", .bar = ID_DISPLAY_BAR, .label = "清除", .image = "broom.png"},
    {.id = 32749, .caption = "移动", .bar = ID_DISPLAY_BAR, .label = "移动", .accel = 4},
    {.id = 32780, .caption = "框选", .bar = ID_DISPLAY_BAR, .label = "框选"},
    {.id = 57669, .caption = "帮助", .bar = ID_DISPLAY_BAR, .label = "帮助", .image = "help.png"},
    {.id = 32779, .caption = "任选区域", .bar = ID_EXPORT_BAR, .label = "任选区域", .dropDown = true},
    {.id = 32949, .caption = "清除", .menu = "#32779"},
    {.id = 32950, .caption = "加载", .menu = "#32779"},
    {.id = 32951, .caption = "保存", .menu = "#32779"},
    {.id = 32716, .caption = "框选拼图", .bar = ID_EXPORT_BAR, .label = "框选拼图", .image = "export.png"},
    {.id = 32714, .caption = "框选下载", .bar = ID_EXPORT_BAR, .label = "框选下载", .image = "download.png"},
    {.id = 32915, .caption = "框选离线地图", .bar = ID_EXPORT_BAR, .label = "离线地图", .image = "offline.png"},
    {.id = 32782, .caption = "框选高程导出", .bar = ID_EXPORT_BAR, .label = "高程导出"},
    {.id = 32791, .caption = "框选离线网站", .bar = ID_EXPORT_BAR, .label = "离线网站", .image = "web.ico"},
    {.id = 32940, .caption = "地图左移", .accel = 12},
    {.id = 32941, .caption = "地图右移", .accel = 13},
    {.id = 32900, .caption = "地图上移", .accel = 14},
    {.id = 32901, .caption = "地图下移", .accel = 15},

    // ---- the 2D map's menu at the point pressed
    {.id = 32766, .caption = "更新", .contexts = CTX_MAP},
    {.id = 32880, .caption = "高程信息", .contexts = CTX_MAP_NODEM},
    {.id = 32712, .caption = "坐标...", .contexts = CTX_MAP},
    {.id = 32774, .caption = "此处地址...", .contexts = CTX_MAP},
    {.id = 32713, .caption = "复制瓦片地址", .contexts = CTX_MAP},
    {.id = 32775, .caption = "保存瓦片图片...", .contexts = CTX_MAP},
};

// Handed out as it stands by GetBarCommands. It is separate from the rows: 32787, for one, has no
// row, so FindCommand gives null for it.
constexpr UINT kBarCommands[] = {32721, 32787, 32788, 32789, 32879, 32910, 32960, 32961, 32968, 32978, ID_DISPLAY_BAR};

// Cuts a menu path at its slashes: "#32756/铅笔" gives "#32756" and "铅笔". There is at least one part
// even for an empty path, so callers may read path[0] without a test.
std::vector<std::string> SplitPath(const char* path)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = path; *c; ++c) {
        if (*c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += *c;
        }
    }
    // No slash follows the last part, so the loop has not stored it yet.
    parts.push_back(part);
    return parts;
}

// Searches popups to any depth. A popup's own id is not compared, only those of the items inside
// it, so a popup can never pass for a command.
bool Contains(const std::vector<MENU_ITEM>& items, UINT id)
{
    for (const MENU_ITEM& item : items)
        if ((!item.popup && item.id == id) || Contains(item.sub, id))
            return true;
    return false;
}

// Where a row goes among items: after its anchor, before the other, else at the end.
size_t PlaceOf(const std::vector<MENU_ITEM>& items, const COMMAND_ROW& row)
{
    // Looks at this level only and passes over popups, so an anchor that sits inside a submenu is
    // not found and the row falls through to the next choice.
    auto at = [&](UINT id) {
        return std::find_if(items.begin(), items.end(), [id](const MENU_ITEM& i) { return !i.popup && i.id == id; });
    };
    // An id of 0 means no anchor. When a row names both anchors, the one to follow wins if it is
    // present. With 32769 at index 1, a row placed after it gets 2; with 57665 at index 4, a row
    // placed before it gets 4 and pushes it to 5.
    if (row.after)
        if (auto it = at(row.after); it != items.end())
            return size_t(it - items.begin()) + 1;
    if (row.before)
        if (auto it = at(row.before); it != items.end())
            return size_t(it - items.begin());
    // A missing anchor is not an error: the row simply goes last. Row 32896 depends on this when
    // the menu has no 57665 yet, because the row of 57665 comes later in the table.
    return items.size();
}

// Puts item at the row's place among items, with the row's separators; the
// index of the item afterwards.
size_t Insert(std::vector<MENU_ITEM>& items, const COMMAND_ROW& row, MENU_ITEM item)
{
    size_t pos = PlaceOf(items, row);
    // The step past the new separator keeps pos on the item itself. For place 3 with a separator
    // before, the separator lands at 3 and the item at 4, 4 is returned, and a separator after it
    // would go to 5.
    if (row.sepBefore)
        items.insert(items.begin() + long(pos++), MENU_ITEM::Separator());
    items.insert(items.begin() + long(pos), std::move(item));
    if (row.sepAfter)
        items.insert(items.begin() + long(pos) + 1, MENU_ITEM::Separator());
    return pos;
}

// Matches the exact text, mnemonic included, at this level only. The pointer leads into the
// vector, so inserting into that same vector can make it invalid; callers take it again after an
// insertion.
MENU_ITEM* FindPopup(std::vector<MENU_ITEM>& items, const std::string& text)
{
    for (MENU_ITEM& item : items)
        if (item.popup && std::string(item.text.GetString()) == text)
            return &item;
    return nullptr;
}

// Walks the path from the top-level menu down, making each popup that is missing, and then adds
// the command to the innermost one. The path needs at least one part, which SplitPath guarantees.
void AddRow(std::vector<MENU_ITEM>& menu, const COMMAND_ROW& row, const std::vector<std::string>& path)
{
    MENU_ITEM* top = FindPopup(menu, path[0]);
    if (!top) {
        // When "工具" is absent the search ends at menu.end(), and the new top-level menu goes last.
        // The pointer is taken from the iterator insert returns, which stays right even if the
        // vector moved its elements.
        auto before = std::find_if(menu.begin(), menu.end(), [](const MENU_ITEM& m) { return m.text == NEW_MENUS_BEFORE; });
        top = &*menu.insert(before, MENU_ITEM::Popup(path[0].c_str(), {}));
    }
    std::vector<MENU_ITEM>* items = &top->sub;
    bool placed = false; // the row's place went to the popup made for it
    for (size_t i = 1; i < path.size(); ++i) {
        MENU_ITEM* popup = FindPopup(*items, path[i]);
        if (!popup) {
            // The popup takes the anchor and separators of the row that first needs it. If neither
            // popup exists yet, 32767 puts "高程" right after 32769, and 32921, with the same
            // anchor, later puts "区域" between 32769 and "高程".
            const size_t pos = Insert(*items, row, MENU_ITEM::Popup(path[i].c_str(), {}));
            // Taken by index after the insertion, as growing the vector may have moved its
            // elements.
            popup = &(*items)[pos];
            placed = true;
        }
        items = &popup->sub;
    }
    MENU_ITEM item = MENU_ITEM::Item(row.caption, row.id);
    // Once a popup was made, the anchor and separators have been spent on it, and using them again
    // would repeat the separator inside. So 32715, when it creates "播放", gets its separator in
    // front of the popup and not in front of itself. In a popup that already exists, the row is
    // placed by its own anchors.
    if (placed)
        items->push_back(std::move(item));
    else
        Insert(*items, row, std::move(item));
}

// Handles this level before its popups, so the loop walks the list as TrimSeparators left it.
void Trim(std::vector<MENU_ITEM>& items)
{
    TrimSeparators(items);
    for (MENU_ITEM& item : items)
        if (item.popup)
            Trim(item.sub);
}

} // namespace

// The span refers to the static table, so it stays valid for the whole run and must not be
// expected to change.
std::span<const COMMAND_ROW> GetCommandTable()
{
    return kCommands;
}

// Gives the first row with this id that has a caption, or null when there is none, so callers must
// test the result. The pointer leads into the static table and does not expire.
const COMMAND_ROW* FindCommand(UINT id)
{
    for (const COMMAND_ROW& row : kCommands)
        if (row.id == id && row.caption)
            return &row;
    return nullptr;
}

void AddTableMenus(std::vector<MENU_ITEM>& menu)
{
    // Loaded again to learn which ids belong to the resource, because the menu passed in may
    // already have lost some of them.
    const std::vector<MENU_ITEM> resource = LoadMainMenuResource();
    for (const COMMAND_ROW& row : kCommands) {
        // Rows without a path live only on bars, keys or context menus, and those starting with
        // "#" belong to a button's drop-down.
        if (!row.menu || !row.caption || row.menu[0] == '#')
            continue;
        // The resource's items stay as its rebuild left them.
        if (Contains(resource, row.id) || Contains(menu, row.id))
            continue;
        // Rows go in one by one, so a later row can anchor on an earlier one, as 32983 does on
        // 32976.
        AddRow(menu, row, SplitPath(row.menu));
    }
    // Left until the table is done, since before that a later row may still land behind a
    // separator that is last at the moment.
    Trim(menu);
}

// Collects the rows whose path starts with "#" and this id: 32746 gives 32748 and then 32747. An
// id no row refers to gives an empty menu. Anchors and separators are not consulted here; table
// order alone decides.
std::vector<MENU_ITEM> GetDropDownMenu(UINT id)
{
    // Room enough for a 32-bit id: "#4294967295" and its end mark take 12 bytes.
    char own[16];
    std::snprintf(own, sizeof own, "#%u", id);
    std::vector<MENU_ITEM> items;
    for (const COMMAND_ROW& row : kCommands) {
        if (!row.menu || !row.caption)
            continue;
        const std::vector<std::string> path = SplitPath(row.menu);
        // The whole first part must be equal, so "#32756" and "#32756/铅笔" both go to the menu of
        // 32756.
        if (path[0] != own)
            continue;
        std::vector<MENU_ITEM>* into = &items;
        for (size_t i = 1; i < path.size(); ++i) {
            MENU_ITEM* popup = FindPopup(*into, path[i]);
            if (!popup) {
                // A nested popup stands where its first row comes. For 32756 ten items precede
                // "铅笔", which then takes both 40032 and 40033.
                into->push_back(MENU_ITEM::Popup(path[i].c_str(), {}));
                popup = &into->back();
            }
            into = &popup->sub;
        }
        into->push_back(MENU_ITEM::Item(row.caption, row.id));
    }
    return items;
}

// One shared bit is enough for a row to be taken, so several contexts can be asked for at once,
// and 0 gives an empty menu. Items keep table order: for CTX_MAP, 32729 comes first because its
// row stands with the look menu.
std::vector<MENU_ITEM> GetContextMenu(unsigned contexts)
{
    std::vector<MENU_ITEM> items;
    for (const COMMAND_ROW& row : kCommands)
        if ((row.contexts & contexts) && row.caption)
            items.push_back(MENU_ITEM::Item(row.caption, row.id));
    return items;
}

std::vector<TOOLBAR_LAYOUT> GetToolBarLayouts(int mapService)
{
    // The bars' resources as the program ships them; the set-up then removes
    // and adds buttons as below.
    std::vector<TOOLBAR_LAYOUT> bars = {
        {ID_DISPLAY_BAR, "显示栏", {32722, 32706, 32728, 32721, 0, 32723, 32765, 32710, 0, 32749, 32780, 57669, 57664, 0}},
        {ID_VIEW_BAR, "视图栏", {32700}},
        {ID_EXPORT_BAR, "导出栏", {32779, 32716, 32714, 32915, 0, 32782, 32727, 0}},
        {ID_TOOL_BAR, "工具栏", {32784, 32709, 0, 32959, 32935, 32946, 0, 32739, 32759, 32746, 0}},
        {ID_ADDRESS_BAR, "地址搜索栏", {32703, 32703}},
    };
    // Erases each occurrence of the id and does nothing when it is absent.
    auto remove = [](std::vector<UINT>& buttons, UINT id) { std::erase(buttons, id); };
    auto trimTrailing = [](std::vector<UINT>& buttons) {
        while (!buttons.empty() && buttons.back() == 0)
            buttons.pop_back();
    };
    // The numeric indexes below rely on the order of the list above: 0 display, 1 view, 2 export,
    // 3 tool. Reordering the bars means changing them too.
    bars[1].buttons.push_back(32725);
    bars[1].buttons.push_back(32726);
    remove(bars[2].buttons, 32727);
    // The closing 0 must go before 32791 is appended, or it would split the new button from 32782.
    // The bar ends as 32779, 32716, 32714, 32915, 0, 32782, 32791.
    trimTrailing(bars[2].buttons);
    bars[2].buttons.push_back(32791);
    // 32709 and 32759 stay off the bar only because their rows name no bar; giving them one would
    // make the loop below add them again.
    remove(bars[3].buttons, 32709);
    remove(bars[3].buttons, 32759);
    trimTrailing(bars[3].buttons);
    // The row of 32881 names no bar either, so a nonzero mapService is the one way it gets here.
    if (mapService)
        bars[3].buttons.push_back(32881);
    trimTrailing(bars[0].buttons);
    // Then the table's buttons of each bar that its resource lacks.
    for (TOOLBAR_LAYOUT& bar : bars)
        for (const COMMAND_ROW& row : kCommands) {
            // Buttons already present keep their place, so barAfter matters only for those being
            // added. The view bar starts as 32700, 32725, 32726 and ends as 32700, 32702, 32701,
            // 32725, 32726, 32914, 32708, 32717.
            if (row.bar != bar.id || std::find(bar.buttons.begin(), bar.buttons.end(), row.id) != bar.buttons.end())
                continue;
            auto at = std::find(bar.buttons.begin(), bar.buttons.end(), row.barAfter);
            // The test of barAfter is needed because a search for 0 would stop at a separator and
            // put the button there. With no anchor, or one that is not on the bar, the button goes
            // last.
            bar.buttons.insert(row.barAfter && at != bar.buttons.end() ? at + 1 : bar.buttons.end(), row.id);
        }
    return bars;
}

// Has no fixed list to start from: the buttons are the table's rows for this bar in table order,
// 32924 and then 32955. GetToolBarLayouts does not include this bar.
TOOLBAR_LAYOUT Get3dToolBarLayout()
{
    TOOLBAR_LAYOUT bar{ID_3D_BAR, TITLE_3D_BAR, {}};
    for (const COMMAND_ROW& row : kCommands)
        if (row.bar == ID_3D_BAR)
            bar.buttons.push_back(row.id);
    return bar;
}

// Joins the user's keys to the commands. A row's accel is an index into userTable, from which only
// the key and its flags are taken; the command id comes from the row. Rows use slots 0 to 15, once
// each, so reordering userTable would give the keys to other commands.
std::vector<ACCEL> BuildAccelerators(const std::vector<ACCEL>& userTable)
{
    std::vector<ACCEL> table;
    for (const COMMAND_ROW& row : kCommands)
        if (row.accel >= 0 && size_t(row.accel) < userTable.size())
            table.push_back(ACCEL{userTable[size_t(row.accel)].fVirt, userTable[size_t(row.accel)].key, WORD(row.id)});
    // Fixed keys follow the user's and do not depend on userTable: an empty one still yields these
    // five.
    for (const COMMAND_ROW& row : kCommands)
        if (row.fixedKey.key != 0)
            table.push_back(ACCEL{row.fixedKey.fVirt, row.fixedKey.key, WORD(row.id)});
    return table;
}

std::span<const UINT> GetBarCommands()
{
    return kBarCommands;
}
