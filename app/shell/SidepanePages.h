#pragma once
// The side-bar pages of the side-bar library, each made only when its switch
// is set.

class QWidget;

// The page of that caption ("地标收藏", "行政地名", "图层库", "地址库",
// "卫星库", "航班", "谷歌地球", the planet's "…插件"), ready to be added; null when its switch is off (the
// flight page: while no flight feed is set) or the library has no such page.
QWidget* CreateSidepanePage(const char* caption);

#include "numerix/Vec.h"

// The centre a 3D-city row opens at: the favourites page's 3D-city tree's
// saved one when the tree exists, else the table's default (first: the
// first source's).
CVec3Temp<double> City3dCenter(int row, int first);
