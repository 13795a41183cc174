function GetCoordinate(x, y) { return [x, y]; }
// 数据页
