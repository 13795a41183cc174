#pragma once
// The program's one table of commands: for every command a user can give,
// its caption and each way in - menu, tool bar, drop-down, shortcut and
// context menus. The frame builds its menus, bars, drop-downs and shortcut
// table from it, on top of the menu resource and the bars' resources with
// their rebuild rules (MainMenu.h), so that a command without a way in shows
// as a row with every column empty.

#include "app/shell/MainMenu.h"

#include "win/Accel.h"
#include "win/Types.h"

#include <span>
#include <vector>

// The context menus the program builds, as bits of a row's contexts.
enum CMD_CONTEXT : unsigned {
    CTX_MAP = 1,       // the 2D map's menu in the browse tool, at the point pressed
    CTX_MAP_NODEM = 2, // the same menu over a point whose elevation tile is missing
    CTX_RUN_ITEM = 4,  // the 2D map's menu while an animated line is selected
    CTX_GLOBE = 8,     // the 3D globe's menu
};
constexpr unsigned CTX_ALL = CTX_MAP | CTX_MAP_NODEM | CTX_RUN_ITEM | CTX_GLOBE;

struct COMMAND_ROW {
    UINT id = 0;
    const char* caption = nullptr; // text in menus and context menus
    // Menu path: top-level menu text, then "/" and popup texts; "#<id>" at
    // its start names the drop-down of that button. Null: in no menu.
    const char* menu = nullptr;
    UINT after = 0;            // placed in its menu after this command,
    UINT before = 0;           // else before this one, else at the end
    bool sepBefore = false;    // a separator before it in its menu
    bool sepAfter = false;     // and after it
    UINT bar = 0;              // tool bar id; 0: on no bar
    UINT barAfter = 0;         // on the bar after this button (0: at the end)
    const char* label = nullptr; // the button's text label
    const char* image = nullptr; // the button's picture in the images folder
    UINT icon = 0;             // else the icon resource of that number
    bool dropDown = false;     // the button opens the drop-down "#<id>"
    int accel = -1;            // row of the user's shortcut table, -1: none
    unsigned contexts = 0;     // CMD_CONTEXT bits
    // A shortcut of the program's own, outside the user's table (key 0: none).
    ACCEL fixedKey{};
};

// The tool bars (their ids are their show/hide commands).
constexpr UINT ID_DISPLAY_BAR = 0xE800;
constexpr UINT ID_VIEW_BAR = 32960;
constexpr UINT ID_EXPORT_BAR = 32961;
constexpr UINT ID_TOOL_BAR = 32788;
constexpr UINT ID_ADDRESS_BAR = 32879;
// The 3D views' bar (resource 124): shown while a 3D view is active, not a
// command of its own.
constexpr UINT ID_3D_BAR = 124;
constexpr const char* TITLE_3D_BAR = "三维栏";

// The table, in menu order.
std::span<const COMMAND_ROW> GetCommandTable();
// The row of a command, or null.
const COMMAND_ROW* FindCommand(UINT id);

// The menu resource with its rebuild rules applied, then every row's menu
// place added where the rebuild left none (a command keeps its place in the
// resource; a new top-level menu goes before "工具").
void AddTableMenus(std::vector<MENU_ITEM>& menu);

// The items of a context menu of the given CMD_CONTEXT bits, in table order.
std::vector<MENU_ITEM> GetContextMenu(unsigned contexts);

// The buttons of a bar: its resource layout with the rules applied, then the
// table's buttons of that bar.
struct TOOLBAR_LAYOUT {
    UINT id;
    const char* title;
    std::vector<UINT> buttons; // 0: a separator
};
std::vector<TOOLBAR_LAYOUT> GetToolBarLayouts(int mapService);
TOOLBAR_LAYOUT Get3dToolBarLayout();

// The frame's accelerators: the table's shortcut rows with the user's keys
// (keys[row] is CAccelFile's value of that row: key << 16 | flags), then the
// fixed keys (a user's key of the same combination comes first).
std::vector<ACCEL> BuildAccelerators(const std::vector<ACCEL>& userTable);

// The bar ids the frame shows and hides by their command (the framework's
// bar check); ids of bars the program does not make do nothing.
std::span<const UINT> GetBarCommands();
