// Quiltor: builds the BMP of a rectangle of tiles from the tile caches of the
// given layers (bottom first), with its world file and .prj, and says how it
// goes on the local socket of the program that started it.
//
//   Quiltor <token> <cache folder> <picture.bmp> <id,id,...> <x0,y0,x1,y1> <level>
//
// Exit status 0 when the picture was written, 1 otherwise.

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "jobdesk/MosaicMessage.h"
#include "jobdesk/StcWorkTileExport.h"
#include "layerhub/LayerMgr.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileGrid.h"

#include <QGuiApplication>
#include <QLocalSocket>

#include <unistd.h>

#include <clocale>
#include <string>
#include <thread>
#include <vector>

namespace {

class CReporter {
public:
    CReporter()
    {
        // The program that started this one listens.
        m_socket.connectToServer(QString::fromUtf8(MosaicSocketName(getppid()).GetString()));
        m_socket.waitForConnected(3000);
    }
    void Say(const MOSAIC_MESSAGE& message)
    {
        if (m_socket.state() != QLocalSocket::ConnectedState)
            return;
        const std::string line = FormatMosaicMessage(message);
        m_socket.write(line.data(), qint64(line.size()));
        m_socket.waitForBytesWritten(3000);
    }
    void Fail(const char* why)
    {
        MOSAIC_MESSAGE m;
        m.kind = MOSAIC_FAILED;
        m.text = why;
        Say(m);
        std::fprintf(stderr, "Quiltor: %s\n", why);
    }
    ~CReporter()
    {
        if (m_socket.state() == QLocalSocket::ConnectedState) {
            m_socket.flush();
            m_socket.disconnectFromServer();
        }
    }

private:
    QLocalSocket m_socket;
};

} // namespace

int main(int argc, char** argv)
{
    // Pictures and text without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CReporter reporter;

    std::vector<std::string> args(argv + 1, argv + argc);
    MOSAIC_ARGS in;
    if (!ParseMosaicArgs(args, in)) {
        reporter.Fail("参数错误");
        return 1;
    }
    if (in.token != MOSAIC_TOKEN) {
        reporter.Fail("调用程序不符");
        return 1;
    }
    CLayerMgr layers;
    CString why;
    if (layers.LoadLayers(GetProgramFolder() + "layers/layers.json", &why) <= 0) {
        reporter.Fail("无法读取图层目录");
        return 1;
    }
    std::vector<MAPSERVER_PTR> servers;
    for (int id : in.layers)
        if (MAPSERVER_PTR s = layers.GetMapServerById(id))
            servers.push_back(s);
    if (servers.empty()) {
        reporter.Fail("没有可导出的图层");
        return 1;
    }
    CString cache = in.cacheFolder;
    if (cache.Right(1) != "/")
        cache += "/";
    CImageMgr images;
    images.m_offline = 1; // only what the caches hold
    images.OnInitialize(cache, 2);

    // The rectangle's outer corners as a region.
    const TILE_GRID& grid = GetTileGrid(servers.front()->coord);
    const double x0 = double(in.first.x) * grid.tileW, x1 = double(in.last.x + 1) * grid.tileW;
    const double y0 = double(in.first.y) * grid.tileH, y1 = double(in.last.y + 1) * grid.tileH;
    const double w = grid.pxToLon(x0, in.level), e = grid.pxToLon(x1, in.level);
    const double n = grid.pxToLat(y0, in.level), s = grid.pxToLat(y1, in.level);
    const std::vector<CVec2Temp<double>> ring = {{w, n}, {e, n}, {e, s}, {w, s}, {w, n}};

    CStcWorkTileExport job(servers.front(), in.level, &images);
    job.SetStateFolder("");
    job.SetImageMgr(&images);
    job.SetServers(servers);
    if (!job.SetExport(in.picture, ring, in.level, CSize(1, 1), 0, 1, 0, 0, 0.0f)) {
        reporter.Fail(job.GetMessage());
        return 1;
    }
    while (job.IsRunning()) {
        MOSAIC_MESSAGE progress;
        progress.done = job.GetDone() + job.GetCached() + job.GetFailed();
        progress.total = job.GetTotal();
        progress.done = std::min(progress.done, progress.total);
        reporter.Say(progress);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    job.Close();
    if (job.GetState() != WS_DONE) {
        reporter.Fail(job.GetMessage());
        return 1;
    }
    MOSAIC_MESSAGE done;
    done.kind = MOSAIC_DONE;
    reporter.Say(done);
    AfxTraceTime("Quiltor: %s", job.GetMessage().GetString());
    return 0;
}
