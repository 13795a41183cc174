/*
 * Builds the frame's main menu as a tree of plain values and then adapts it to the options and
 * lists passed in. LoadMainMenuResource gives the fixed starting tree; RebuildMainMenu edits it in
 * place, filling the import, view and layer menus, dropping entries and running TrimSeparators on
 * each top-level menu at the end. The edits lean on the order of the top-level menus and on exact
 * texts, so a change to the tree may need a matching change in the rebuild rules.
 */
#include "app/shell/MainMenu.h"

#include <algorithm>

namespace {
using M = MENU_ITEM;

// Deletes from items every entry matching pred, recursively not.
template <class Pred>
void EraseIf(std::vector<MENU_ITEM>& items, Pred pred)
{
    items.erase(std::remove_if(items.begin(), items.end(), pred), items.end());
}

} // namespace

std::vector<MENU_ITEM> LoadMainMenuResource()
{
    // "图层" holds just a separator here: RebuildMainMenu puts the layer items in front of it, and
    // TrimSeparators then drops it as a trailing one. The menu has to stay directly after "查看",
    // because the rebuild finds it by that position.
    return {
        M::Popup("文件(&F)", {M::Popup("导入", {M::Item("KMZ", 32739)}), M::Popup("导出", {M::Item("KMZ", 32739)}),
                              M::Item("图像层", 1), M::Separator(), M::Item("退出(&X)", 57665)}),
        M::Popup("编辑(&E)", {M::Item("撤消(&U)\tCtrl+Z", 57643), M::Separator(), M::Item("剪切(&T)\tCtrl+X", 57635),
                              M::Item("复制(&C)\tCtrl+C", 57634), M::Item("粘贴(&P)\tCtrl+V", 57637), M::Separator(),
                              M::Popup("新建图元", GetDropDownMenu(32756)), M::Item("选择图元", 32757),
                              M::Item("修改图元", 32754), M::Item("添加节点", 32752), M::Item("删除图元", 32753),
                              M::Item("删除节点\tF3", 32755), M::Item("回退\tBackspace", 32944)}),
        M::Popup("查看(&V)", {M::Item("侧边栏", 32721), M::Item("状态栏(&S)", 59393), M::Separator(),
                              M::Item("设置为首页", 32729), M::Item("刷新", 32765), M::Separator(),
                              M::Item("坐标定位", 32744), M::Item("GPS定位", 32981), M::Separator(),
                              M::Item("谷歌最近更新...", 32976)}),
        M::Popup("图层", {M::Separator()}),
        M::Popup("工具", {M::Item("拼图", 32770), M::Item("下载", 32769), M::Separator(), M::Item("脱机浏览", 32758),
                          M::Item("更新数据", 32745), M::Separator(), M::Item("使用代理", 32784),
                          M::Item("切换代理", 32709), M::Separator(), M::Item("地图服务", 32881),
                          M::Item("批量下载", 32903), M::Separator(), M::Item("坐标系转换", 32935),
                          M::Item("坐标格式转换", 32946), M::Item("KML/XLS转换", 32959)}),
        M::Popup("选项", {M::Item("系统", 32760), M::Item("天气", 32790)}),
        M::Popup("帮助(&H)", {M::Item("本地教程", 57670), M::Item("在线视频", 32891), M::Item("在线资源", 32783),
                              M::Separator(), M::Item("版本说明", 32785), M::Separator(),
                              M::Item("关于 Orvanta(&A)...", 57664)}),
    };
}

// Works on one level; submenus keep their separators. With S for a separator, S A S S B S becomes
// A S B, and a list of nothing but separators becomes empty.
void TrimSeparators(std::vector<MENU_ITEM>& items)
{
    std::vector<MENU_ITEM> kept;
    for (MENU_ITEM& item : items) {
        // The test looks at the last entry kept, not the last one read, so a run of any length
        // shrinks to one.
        if (item.IsSeparator() && (kept.empty() || kept.back().IsSeparator()))
            continue;
        kept.push_back(std::move(item));
    }
    while (!kept.empty() && kept.back().IsSeparator())
        kept.pop_back();
    items = std::move(kept);
}

void RebuildMainMenu(std::vector<MENU_ITEM>& menu, const MENU_REBUILD& how)
{
    // The file menu: the import formats fill "导入"; "导出" and "图像层"
    // leave it.
    if (!menu.empty()) {
        std::vector<MENU_ITEM>& file = menu.front().sub;
        for (MENU_ITEM& item : file) {
            // The format texts win over the callback, and row 2 gets command 40006. With neither
            // given, the resource's own item stays.
            if (item.popup && item.text == "导入" && !how.importFormats.empty()) {
                item.sub.clear();
                for (size_t row = 0; row < how.importFormats.size(); ++row)
                    item.sub.push_back(M::Item(how.importFormats[row], ID_IMPORT_FIRST + UINT(row)));
            } else if (item.popup && item.text == "导入" && how.addImportMenu) {
                item.sub.clear();
                how.addImportMenu(item.sub);
            }
        }
        EraseIf(file, [](const MENU_ITEM& i) { return i.text == "导出" || i.text == "图像层"; });
    }
    // The other top-level menus are found by their text.
    for (size_t i = 0; i < menu.size(); ++i) {
        if (menu[i].text.Left(2 * 3) == "查看") { // two characters of three UTF-8 bytes
            if (!how.toolBars.empty()) {
                std::vector<MENU_ITEM> bars;
                for (const auto& [title, id] : how.toolBars)
                    bars.push_back(M::Item(title, id));
                menu[i].sub.insert(menu[i].sub.begin(), M::Popup("工具条", std::move(bars)));
            }
            if (i + 1 < menu.size()) {
                std::vector<MENU_ITEM> layers;
                layers.push_back(M::Item("图层设置", ID_LAYER_SETTINGS));
                // Calling an empty std::function throws, hence the test.
                if (how.addLayerMenu)
                    how.addLayerMenu(layers);
                std::vector<MENU_ITEM>& next = menu[i + 1].sub;
                next.insert(next.begin(), layers.begin(), layers.end());
            }
        }
    }
    // This must follow the loop above: with "图层" erased first, the layer items would land in "工具",
    // its right-hand neighbour.
    EraseIf(menu, [&](const MENU_ITEM& m) { return m.text == "图元" || (m.text == "图层" && !how.bLayerLib); });
    for (MENU_ITEM& top : menu) {
        EraseIf(top.sub, [&](const MENU_ITEM& i) {
            return i.text == "谷歌高程" || (i.id == 32881 && !how.bMapService) || i.id == 32984;
        });
        // Trimming comes after the erasing, which can leave separators at an edge or side by side.
        TrimSeparators(top.sub);
    }
}
