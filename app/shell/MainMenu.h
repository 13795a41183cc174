#pragma once
// The main menu as data: the menu resource the frame starts from and the
// rebuild rules applied to it, kept apart from the widgets so the rules can
// be checked as a tree.

#include "win/String.h"
#include "win/Types.h"

#include <functional>
#include <vector>

struct MENU_ITEM {
    CString text;               // empty for a separator
    UINT id = 0;                // 0 for separators and popups
    std::vector<MENU_ITEM> sub; // a popup when not empty (or when popup is set)
    bool popup = false;

    bool IsSeparator() const { return !popup && text.IsEmpty() && id == 0; }
    static MENU_ITEM Item(const char* text, UINT id) { return {text, id, {}, false}; }
    static MENU_ITEM Separator() { return {}; }
    static MENU_ITEM Popup(const char* text, std::vector<MENU_ITEM> sub) { return {text, 0, std::move(sub), true}; }
};

// Menu resource 123.
std::vector<MENU_ITEM> LoadMainMenuResource();

struct MENU_REBUILD {
    int bMapService = 0;      // COption::m_bMapService
    int bLayerLib = 0;        // COption::SIDE_BAR::m_bLayerLib
    // (title, bar id) of the frame's tool bars, in creation order.
    std::vector<std::pair<CString, UINT>> toolBars;
    // The import formats' texts (command 40004 + row); empty leaves "导入" as it is.
    std::vector<CString> importFormats;
    // Fills "导入" with the import dialog's own items (text and command),
    // in place of importFormats; may be empty.
    std::function<void(std::vector<MENU_ITEM>&)> addImportMenu;
    // Fills the layer submenu (the layer catalogue's items); may be empty.
    std::function<void(std::vector<MENU_ITEM>&)> addLayerMenu;
};

constexpr UINT ID_LAYER_SETTINGS = 32743;
constexpr UINT ID_IMPORT_FIRST = 40004;
constexpr UINT ID_IMPORT_ALL = 32739;

// Applies the rebuild rules to the menu in place.
void RebuildMainMenu(std::vector<MENU_ITEM>& menu, const MENU_REBUILD& how);
// Removes a leading separator, doubled separators and a trailing separator.
void TrimSeparators(std::vector<MENU_ITEM>& items);

// The drop-down menu of a tool-bar button (32746, 32756, 32779, 32924,
// 32955), from the command table; empty for any other id.
std::vector<MENU_ITEM> GetDropDownMenu(UINT id);
