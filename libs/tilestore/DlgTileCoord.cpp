/*
 * Converts between a geographic point and a tile of a chosen layer, in both directions, and shows
 * the result as text. The two static functions do the arithmetic from the layer's grid and key
 * scheme and need no dialog. ToTile and ToPoint read the input fields, call them and write the
 * answer back into the same fields, so one direction's output can feed the other. The buttons all
 * go through OnCommand with their control id. The level field holds the view level, while keys and
 * result texts carry the source's own tile level, which differs by the grid's levelShift.
 */
#include "tilestore/DlgTileCoord.h"

#include "basekit/FileUtil.h"
#include "layerhub/LayerMgr.h"
#include "tilestore/TileGrid.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

// The grid's pixel functions take the view level, but the key needs the shifted one: with a
// levelShift of 1, view level 10 gives tile level 11. A key of 0 means there is no tile, and the
// address then stays empty.
TILE_COORD CDlgTileCoord::PointToTile(const MAPSERVER& server, double lon, double lat, int level)
{
    const TILE_GRID& grid = GetTileGrid(server.coord);
    TILE_COORD tile;
    tile.tileLevel = level + grid.levelShift;
    // Floor, not a plain cast, so that positions left of the origin get their own column: with
    // tiles 256 wide, pixel 1000 is in column 3 and pixel -10 in column -1, where a cast would
    // give 0.
    tile.x = long(std::floor(grid.lonToPx(lon, level) / grid.tileW));
    tile.y = long(std::floor(grid.latToPx(lat, level) / grid.tileH));
    tile.key = server.TileKey(tile.x, tile.y, tile.tileLevel);
    if (tile.key)
        server.GetURL(tile.key, tile.url);
    return tile;
}

// The reverse of PointToTile. Key 0 is refused at once because it is the mark for no tile, and lon
// and lat are set only on success.
BOOL CDlgTileCoord::KeyToPoint(const MAPSERVER& server, unsigned __int64 key, TILE_COORD& tile, double& lon, double& lat)
{
    if (!key || !server.TileFromKey(key, tile.x, tile.y, tile.tileLevel))
        return FALSE;
    tile.key = key;
    server.GetURL(key, tile.url);
    const TILE_GRID& grid = GetTileGrid(server.coord);
    // Takes the shift off again, since the grid's pixel functions expect the view level.
    const int level = tile.tileLevel - grid.levelShift;
    // The tile's north-west corner (rows counted northward start at its south edge).
    lon = grid.pxToLon(double(tile.x) * grid.tileW, level);
    // With rows counted northward, the north edge of row 5 is where row 6 starts, so at a tile
    // height of 256 it lies at 6 * 256 = 1536; otherwise row 5 starts at its north edge, 1280.
    lat = grid.pxToLat(double(tile.y + (grid.yUp ? 1 : 0)) * grid.tileH, level);
    return TRUE;
}

CDlgTileCoord::CDlgTileCoord(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(QString::fromUtf8("瓦片坐标"));
    m_layer = new QComboBox(this);
    m_layer->setObjectName(ControlName(IDC_LAYER));
    // Each entry carries the layer's id as item data, and SelectedLayer looks the layer up by it.
    // Without a layer manager the list stays empty and both conversions do nothing.
    if (theLayers)
        for (int pos = 0; pos < theLayers->GetLayerCount(); ++pos)
            if (MAPSERVER_PTR server = theLayers->GetLayer(pos))
                m_layer->addItem(QString::fromUtf8(server->name.GetString()), server->id);
    m_lon = new QDoubleSpinBox(this);
    m_lon->setObjectName(ControlName(IDC_LONGITUDE));
    m_lon->setRange(-180, 180);
    m_lon->setDecimals(6);
    m_lat = new QDoubleSpinBox(this);
    m_lat->setObjectName(ControlName(IDC_LATITUDE));
    m_lat->setRange(-90, 90);
    m_lat->setDecimals(6);
    m_level = new QSpinBox(this);
    m_level->setObjectName(ControlName(IDC_LEVEL));
    m_level->setRange(0, 22);
    m_level->setValue(10);
    m_key = new QLineEdit(this);
    m_key->setObjectName(ControlName(IDC_KEY));
    m_result = new QPlainTextEdit(this);
    m_result->setObjectName(ControlName(IDC_RESULT));
    m_result->setReadOnly(true);
    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("图层"), m_layer);
    form->addRow(QString::fromUtf8("经度"), m_lon);
    form->addRow(QString::fromUtf8("纬度"), m_lat);
    form->addRow(QString::fromUtf8("级别"), m_level);
    form->addRow(QString::fromUtf8("瓦片编号 (十进制)"), m_key);
    auto* buttons = new QHBoxLayout;
    const std::pair<UINT, const char*> commands[] = {
        {IDC_TO_TILE, "计算瓦片"}, {IDC_TO_POINT, "由编号反算"}, {IDC_COPY, "复制"}, {IDCANCEL, "关闭"}};
    for (const auto& [id, text] : commands) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(ControlName(id));
        // A plain copy for the lambda, as capturing a structured binding is not allowed before
        // C++20.
        const UINT command = id;
        connect(button, &QPushButton::clicked, this, [this, command] { OnCommand(command); });
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_result);
    layout->addLayout(buttons);
}

// Null when there is no layer manager or no entry is selected; the callers test for it before they
// use the layer.
MAPSERVER_PTR CDlgTileCoord::SelectedLayer() const
{
    return theLayers && m_layer->currentIndex() >= 0 ? theLayers->GetMapServerById(m_layer->currentData().toInt()) : nullptr;
}

void CDlgTileCoord::ToTile()
{
    MAPSERVER_PTR server = SelectedLayer();
    if (!server)
        return;
    const TILE_COORD tile = PointToTile(*server, m_lon->value(), m_lat->value(), m_level->value());
    // The key field keeps its old text in this case; only the result changes.
    if (!tile.key) {
        m_result->setPlainText(QString::fromUtf8("此处没有该图层的瓦片。"));
        return;
    }
    m_key->setText(QString::number(tile.key));
    // The key appears in decimal and as sixteen padded hexadecimal digits, so 255 also reads
    // 0x00000000000000ff.
    m_result->setPlainText(QString::fromUtf8("x: %1\ny: %2\n级别: %3\n编号: %4 (0x%5)\n地址: %6")
                               .arg(tile.x)
                               .arg(tile.y)
                               .arg(tile.tileLevel)
                               .arg(tile.key)
                               .arg(tile.key, 16, 16, QChar('0'))
                               .arg(QString::fromUtf8(tile.url.GetString())));
}

void CDlgTileCoord::ToPoint()
{
    MAPSERVER_PTR server = SelectedLayer();
    if (!server)
        return;
    bool ok = false;
    // Base 0 lets the prefix choose the number base, so 31 and 0x1F are the same key and the
    // hexadecimal form from the result text can be pasted in. A leading 0 without x means octal.
    const unsigned __int64 key = m_key->text().trimmed().toULongLong(&ok, 0);
    TILE_COORD tile;
    double lon = 0, lat = 0;
    if (!ok || !KeyToPoint(*server, key, tile, lon, lat)) {
        m_result->setPlainText(QString::fromUtf8("这个编号不是该图层的瓦片。"));
        return;
    }
    m_lon->setValue(lon);
    m_lat->setValue(lat);
    // The field holds a view level, so the shift comes off: tile level 11 with a levelShift of 1
    // shows 10. The spin box clamps the value to 0 to 22.
    m_level->setValue(tile.tileLevel - GetTileGrid(server->coord).levelShift);
    m_result->setPlainText(QString::fromUtf8("x: %1\ny: %2\n级别: %3\n西北角: %4, %5\n地址: %6")
                               .arg(tile.x)
                               .arg(tile.y)
                               .arg(tile.tileLevel)
                               .arg(lon, 0, 'f', 6)
                               .arg(lat, 0, 'f', 6)
                               .arg(QString::fromUtf8(tile.url.GetString())));
}

CString CDlgTileCoord::GetResultText() const
{
    return CString(m_result->toPlainText().toUtf8().constData());
}

// Handles the three commands of this dialog and leaves other ids, such as IDCANCEL from the close
// button, to the base class.
BOOL CDlgTileCoord::OnCommand(UINT id)
{
    switch (id) {
    case IDC_TO_TILE:
        ToTile();
        return TRUE;
    case IDC_TO_POINT:
        ToPoint();
        return TRUE;
    case IDC_COPY:
        CopyTextToClipboard(GetResultText());
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}
