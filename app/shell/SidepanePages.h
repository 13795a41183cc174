#pragma once
// The side-bar pages of the side-bar library, each made only when its switch
// is set.

class QWidget;

// The page of that caption ("行政地名", "地址库"), ready to be added; null
// when its switch is off or the library has no such page.
QWidget* CreateSidepanePage(const char* caption);
