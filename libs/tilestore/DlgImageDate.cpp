/*
 * Shows what the tile cache holds of one layer at one map point. The constructor builds the
 * controls and then calls Fill with the 2D map's centre; Fill can be called again for another
 * point and replaces what was shown. GetDates works out the tile of each level and asks the cache
 * file about it, while Fill turns the rows into table cells and a summary. GetText reads the
 * finished widgets back, so the copied text follows the last Fill.
 */
#include "tilestore/DlgImageDate.h"

#include "basekit/FileUtil.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "tilestore/DlgTileCoord.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileGrid.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Levels past this have no tile numbers that fit a key.
constexpr int LEVEL_LIMIT = 30;
constexpr int COORD_MAP_CITY3D = 11;

// The stored seconds count from 1970 in UTC; Qt shows them in this machine's local time.
QString DateText(__int64 stored)
{
    return QDateTime::fromSecsSinceEpoch(stored).toString(QString::fromLatin1(CDlgImageDate::DATE_FORMAT));
}

} // namespace

CDlgImageDate::CDlgImageDate(int layerId, QWidget* parent) : CDialogEx(IDD, parent), m_nLayerId(layerId)
{
    setWindowTitle(QString::fromUtf8("影像日期"));
    m_layer = new QLabel(this);
    m_layer->setObjectName(ControlName(IDC_LAYER));
    m_center = new QLabel(this);
    m_center->setObjectName(ControlName(IDC_CENTER));
    m_version = new QLabel(this);
    m_version->setObjectName(ControlName(IDC_VERSION));
    m_version->setWordWrap(true);
    m_dates = new QTableWidget(0, COLUMN_COUNT, this);
    m_dates->setObjectName(ControlName(IDC_DATES));
    m_dates->setHorizontalHeaderLabels({QString::fromUtf8("级别"), QString::fromUtf8("瓦片"),
                                        QString::fromUtf8("缓存日期"), QString::fromUtf8("大小")});
    m_dates->verticalHeader()->hide();
    m_dates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dates->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dates->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dates->horizontalHeader()->setStretchLastSection(true);
    m_summary = new QLabel(this);
    m_summary->setObjectName(ControlName(IDC_SUMMARY));
    m_summary->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const std::pair<UINT, const char*> commands[] = {{IDC_COPY, "复制"}, {IDCANCEL, "关闭"}};
    for (const auto& [id, text] : commands) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(ControlName(id));
        // A structured binding cannot be captured by a lambda in C++17, so the id is first copied
        // into a plain variable.
        const UINT command = id;
        connect(button, &QPushButton::clicked, this, [this, command] { OnCommand(command); });
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_layer);
    layout->addWidget(m_center);
    layout->addWidget(m_version);
    layout->addWidget(m_dates, 1);
    layout->addWidget(m_summary);
    layout->addLayout(buttons);
    resize(460, 520);

    // Has to come last, because Fill writes to the labels and the table created above.
    Fill(GetMapCenter());
}

CVec3Temp<double> CDlgImageDate::GetMapCenter()
{
    return the2dMap ? the2dMap->m_vCenter : CVec3Temp<double>(0, 0, 0);
}

// Reads the number that follows the pattern: "kh?v=979&x=1" gives 979, as strtol stops at the "&".
// A null address, one without the pattern, or one with a placeholder instead of digits gives 0.
int CDlgImageDate::GetUrlVersion(const char* url)
{
    const char* found = url ? std::strstr(url, VERSION_PATTERN) : nullptr;
    if (!found)
        return 0;
    const char* digits = found + std::strlen(VERSION_PATTERN);
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    // The INT_MAX test matters where long is wider than int: such a value parses without ERANGE
    // but would not survive the cast.
    if (end == digits || errno == ERANGE || value <= 0 || value > INT_MAX)
        return 0;
    return int(value);
}

std::vector<CDlgImageDate::DATE_ROW> CDlgImageDate::GetDates(const MAPSERVER& server, CImageFile* file, double lon,
                                                             double lat)
{
    std::vector<DATE_ROW> rows;
    // 3D-city tiles are numbered by a camera, not by a place.
    if (server.coord == COORD_MAP_CITY3D || !std::isfinite(lon) || !std::isfinite(lat))
        return rows;
    // View level plus shift is the source's tile level. With a shift of 1, source levels 3 to 19
    // become view levels 2 to 18. The range is then cut to 0 and LEVEL_LIMIT, and if nothing is
    // left the loop does not run.
    const int shift = GetTileGrid(server.coord).levelShift;
    const int first = std::max(0, server.minLevel - shift);
    const int last = std::min(LEVEL_LIMIT, server.maxLevel - shift);
    for (int level = first; level <= last; ++level) {
        // A zero key means that the source has no tile for this point at this level, so the level
        // gets no row.
        const TILE_COORD tile = CDlgTileCoord::PointToTile(server, lon, lat, level);
        if (!tile.key)
            continue;
        DATE_ROW row;
        row.level = level;
        row.tileLevel = tile.tileLevel;
        row.x = tile.x;
        row.y = tile.y;
        row.key = tile.key;
        // After a failed lookup both fields are reset, since Fill takes a positive time as the
        // sign of a cached tile. Without a file the row keeps its zeros and reads as not cached.
        if (file && !file->GetImageInfo(tile.key, row.stored, row.size))
            row.stored = 0, row.size = 0;
        rows.push_back(row);
    }
    return rows;
}

void CDlgImageDate::Fill(const CVec3Temp<double>& centre)
{
    // Emptied before the layer is looked up, so that an unknown layer does not leave the rows of
    // an earlier call on show.
    m_dates->setRowCount(0);
    const MAPSERVER_PTR server = theLayers ? theLayers->GetMapServerById(m_nLayerId) : nullptr;
    m_center->setText(QString::fromUtf8("中心: 经度 %1, 纬度 %2, 级别 %3")
                          .arg(centre.x, 0, 'f', 6)
                          .arg(centre.y, 0, 'f', 6)
                          .arg(int(std::floor(centre.z))));
    if (!server) {
        m_layer->setText(QString::fromUtf8("没有这个图层 (%1)。").arg(m_nLayerId));
        m_version->clear();
        m_summary->clear();
        return;
    }
    m_layer->setText(QString::fromUtf8("图层: %1").arg(QString::fromUtf8(server->GetFullName().GetString())));

    const int latest = theOption ? theOption->m_GoogleEarth.m_nImageryVersion : 0;
    const int own = GetUrlVersion(server->url);
    if (own > 0)
        m_version->setText(QString::fromUtf8("图层影像版本: %1; 最新影像版本: %2%3")
                               .arg(own)
                               .arg(latest)
                               .arg(latest > own ? QString::fromUtf8(" (图层的影像较旧)") : QString()));
    else
        m_version->setText(QString::fromUtf8("图层地址不带影像版本; 最新谷歌影像版本: %1").arg(latest));

    // Without a tile cache the file is null; the levels are still listed, all marked as not
    // cached.
    CImageFile* file = theImageMgr ? theImageMgr->GetImageFile(server.get()) : nullptr;
    const std::vector<DATE_ROW> rows = GetDates(*server, file, centre.x, centre.y);
    // The view level may be fractional: 17.8 belongs to the row of level 17.
    const int current = int(std::floor(centre.z));
    int cached = 0, currentRow = -1;
    __int64 oldest = 0, newest = 0;
    m_dates->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const DATE_ROW& row = rows[size_t(r)];
        // Each cell of a row carries the tile's key as user data, so the key can be read from
        // whichever cell is picked.
        auto set = [&](int column, const QString& text) {
            auto* cell = new QTableWidgetItem(text);
            cell->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(row.key));
            m_dates->setItem(r, column, cell);
        };
        set(COLUMN_LEVEL, QString::number(row.level));
        set(COLUMN_TILE, QString::fromUtf8("%1, %2").arg(row.x).arg(row.y));
        if (row.stored > 0) {
            set(COLUMN_DATE, DateText(row.stored));
            set(COLUMN_SIZE, QString::number(row.size));
            // The first cached row sets both dates. Starting from the initial 0 instead, the
            // minimum would stay at 1970.
            oldest = cached ? std::min(oldest, row.stored) : row.stored;
            newest = cached ? std::max(newest, row.stored) : row.stored;
            ++cached;
        } else {
            set(COLUMN_DATE, QString::fromUtf8(NOT_CACHED));
            set(COLUMN_SIZE, QString());
        }
        if (row.level == current)
            currentRow = r;
    }
    m_dates->resizeColumnsToContents();
    // No row is selected when the view's level lies outside the layer's levels or has no tile
    // there.
    if (currentRow >= 0) {
        m_dates->selectRow(currentRow);
        m_dates->scrollToItem(m_dates->item(currentRow, 0));
    }
    if (cached == 0)
        m_summary->setText(QString::fromUtf8("此处没有该图层缓存的瓦片。"));
    else
        m_summary->setText(QString::fromUtf8("缓存了 %1 个级别 (共 %2 个), 最早 %3, 最新 %4。")
                               .arg(cached)
                               .arg(int(rows.size()))
                               .arg(DateText(oldest), DateText(newest)));
}

// Builds the text from the widgets, not from the rows, so it matches what is on screen. A missing
// cell becomes an empty field, which keeps the tabs aligned with the headings.
CString CDlgImageDate::GetText() const
{
    QStringList lines{m_layer->text(), m_center->text(), m_version->text()};
    QStringList head;
    for (int c = 0; c < m_dates->columnCount(); ++c)
        head << m_dates->horizontalHeaderItem(c)->text();
    lines << head.join('\t');
    for (int r = 0; r < m_dates->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m_dates->columnCount(); ++c)
            cells << (m_dates->item(r, c) ? m_dates->item(r, c)->text() : QString());
        lines << cells.join('\t');
    }
    lines << m_summary->text();
    return CString(lines.join('\n').toUtf8().constData());
}

BOOL CDlgImageDate::OnCommand(UINT id)
{
    // Copying leaves the dialog open; other commands, the close button's among them, go to the
    // base class.
    if (id == IDC_COPY) {
        CopyTextToClipboard(GetText());
        return TRUE;
    }
    return CDialogEx::OnCommand(id);
}
