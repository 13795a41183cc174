/*
 * Answers HTTP requests for map tiles and for the WMTS document that describes them, on Qt sockets
 * driven by the event loop. Start opens the listener; OnConnection takes over new sockets, and
 * OnReadable gathers bytes until a request head is whole, passes it to ParseRequest and writes
 * what Answer returns. Tiles come from the image cache through TileAnswer, which asks for a
 * download on a miss instead of waiting. A connection carries one request and is then closed.
 */
#include "tileserve/SrvHttp.h"

#include "basekit/Trace.h"
#include "layerhub/LayerMgr.h"
#include "opt/RegFile.h"
#include "tilestore/ImageMgr.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

// Null until the service is first created; the dialog tests it before use and creates the object
// on the first start.
CSrvHttp* theWmts = nullptr;

namespace {

// A decimal number without sign or leading zero, at most 9 digits.
bool ParseNumber(const QByteArray& text, long& value)
{
    // Nine digits end at 999999999, which fits a 32-bit long, so the loop below cannot overflow.
    // "0" passes, "07" does not.
    if (text.isEmpty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Content-Length gives the size of the body even when head leaves the body out, so HEAD reports
// what GET would send.
QByteArray Response(int status, const char* reason, const char* type, const QByteArray& body, bool head)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (type)
        out += QByteArray("Content-Type: ") + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n";
    if (status == 405)
        out += "Allow: GET, HEAD\r\n";
    out += "\r\n";
    if (!head)
        out += body;
    return out;
}

// Judges by the leading bytes, not by the layer's declared format, so the header matches what is
// stored. Each size test comes first to keep short data from being read past its end.
const char* PictureType(const std::vector<BYTE>& bytes)
{
    if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "image/png";
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return "image/jpeg";
    if (bytes.size() >= 6 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F')
        return "image/gif";
    return "application/octet-stream";
}

QByteArray Xml(const CString& text)
{
    return QString::fromUtf8(text.GetString()).toHtmlEscaped().toUtf8();
}

// Web Mercator: the world's half width in metres and the scale of level 0.
constexpr double kHalfWorld = 20037508.3427892;
// Level z has this divided by 2^z: level 3 gives 559082264.0287178 / 8, about 69885283.
constexpr double kScale0 = 559082264.0287178;

} // namespace

CSrvHttp::CSrvHttp() = default;

CSrvHttp::~CSrvHttp()
{
    Stop();
}

BOOL CSrvHttp::Create()
{
    CString address = DEFAULT_ADDRESS;
    int port = DEFAULT_PORT;
    if (theRegFile) {
        address = theRegFile->GetString(KEY_ADDRESS, DEFAULT_ADDRESS);
        port = int(theRegFile->GetLong(KEY_PORT, DEFAULT_PORT));
    }
    return Start(address, port);
}

// Address and port are stored before they are checked, so after a failure the getters return the
// refused values beside the error.
BOOL CSrvHttp::Start(const char* address, int port)
{
    // Closing the old listener first frees its port, so a restart on the same port does not
    // collide with itself.
    Stop();
    m_strAddress = address;
    m_nPort = port;
    m_strError.Empty();
    QHostAddress host;
    if (!host.setAddress(QString::fromUtf8(address))) {
        m_strError.Format("\"%s\" 不是网络地址", address);
        return FALSE;
    }
    // Checked before the cast to quint16, where 65536 would wrap to 0. Port 0 itself passes and
    // lets the system choose a free port.
    if (port < 0 || port > 65535) {
        m_strError.Format("端口 %d 无效", port);
        return FALSE;
    }
    // Held locally until listen succeeds, so m_server never receives a server that failed to open.
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(host, quint16(port))) {
        // Qt's own reason is English: the user reads a Chinese one.
        const char* why = "网络错误";
        if (server->serverError() == QAbstractSocket::AddressInUseError)
            why = "端口已被其它程序占用";
        else if (server->serverError() == QAbstractSocket::SocketAccessError)
            why = "没有使用该端口的权限";
        else if (server->serverError() == QAbstractSocket::SocketAddressNotAvailableError)
            why = "本机没有这个地址";
        m_strError.Format("无法在 %s:%d 上监听: %s", address, port, why);
        AfxTraceTime("map service: %s", server->errorString().toUtf8().constData());
        AfxTraceTime("map service: %s", m_strError.GetString());
        return FALSE;
    }
    // After a start on port 0 this is the port really opened, which the URLs must carry.
    m_nPort = server->serverPort();
    connect(server.get(), &QTcpServer::newConnection, this, [this] { OnConnection(); });
    m_server = std::move(server);
    AfxTraceTime("map service on %s:%d", address, m_nPort);
    return TRUE;
}

// Ends listening only. Accepted sockets are children of this object, not of the server, so answers
// under way can still go out. Address, port and error text are kept.
void CSrvHttp::Stop()
{
    if (!m_server)
        return;
    m_server->close();
    m_server.reset();
}

BOOL CSrvHttp::IsRunning() const
{
    return m_server && m_server->isListening();
}

CString CSrvHttp::GetBaseUrl() const
{
    CString url;
    const bool v6 = m_strAddress.Find(':') >= 0;
    url.Format(v6 ? "http://[%s]:%d" : "http://%s:%d", m_strAddress.GetString(), m_nPort);
    return url;
}

std::vector<MAPSERVER_PTR> CSrvHttp::GetPublishedLayers()
{
    std::vector<MAPSERVER_PTR> layers;
    if (!theLayers)
        return layers;
    // Ids of zero or less are left out because no tile path can name them: ParseTilePath accepts
    // no sign and refuses 0.
    for (int pos = 0; pos < theLayers->GetLayerCount(); ++pos)
        if (MAPSERVER_PTR server = theLayers->GetLayer(pos); server && server->id > 0)
            layers.push_back(server);
    return layers;
}

// Decides only which layers the capabilities list. TileAnswer does not consult it, so layers of
// other schemes are still served by tile path.
bool CSrvHttp::IsWebMercator(const MAPSERVER& server)
{
    return server.coord == 1 || server.coord == 7 || server.coord == 9 || server.coord == 10;
}

CString CSrvHttp::GetTileTemplate(const MAPSERVER& server) const
{
    CString url;
    url.Format("%s/tiles/%d/{z}/{x}/{y}", GetBaseUrl().GetString(), server.id);
    return url;
}

CString CSrvHttp::GetCapabilitiesUrl() const
{
    return GetBaseUrl() + CAPABILITIES_PATH;
}

// One pass fills two buffers, because the layers are written before the matrix sets. Each listed
// layer gets its own set, "L" plus its id, since the depth depends on its maxLevel.
QByteArray CSrvHttp::GetCapabilities() const
{
    QByteArray contents, sets;
    for (const MAPSERVER_PTR& server : GetPublishedLayers()) {
        if (!IsWebMercator(*server))
            continue;
        const QByteArray id = QByteArray::number(server->id);
        const QByteArray type = server->format.CompareNoCase("jpg") == 0 || server->format.CompareNoCase("jpeg") == 0
                                    ? "image/jpeg"
                                    : "image/png";
        contents += "<Layer><ows:Title>" + Xml(server->GetFullName()) + "</ows:Title>";
        contents += "<ows:WGS84BoundingBox><ows:LowerCorner>-180 -85.0511287798</ows:LowerCorner>"
                    "<ows:UpperCorner>180 85.0511287798</ows:UpperCorner></ows:WGS84BoundingBox>";
        contents += "<ows:Identifier>" + id + "</ows:Identifier>";
        contents += "<Style isDefault=\"true\"><ows:Identifier>default</ows:Identifier></Style>";
        contents += "<Format>" + type + "</Format>";
        contents += "<TileMatrixSetLink><TileMatrixSet>L" + id + "</TileMatrixSet></TileMatrixSetLink>";
        CString url;
        // Column stands before row, the x, y order in which ParseTilePath reads them.
        url.Format("%s/tiles/%d/{TileMatrix}/{TileCol}/{TileRow}", GetBaseUrl().GetString(), server->id);
        contents += "<ResourceURL format=\"" + type + "\" resourceType=\"tile\" template=\"" + Xml(url) + "\"/>";
        contents += "</Layer>\n";
        sets += "<TileMatrixSet><ows:Identifier>L" + id +
                "</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>";
        // The cap of 22 is the highest level ParseTilePath accepts; the two must change together.
        for (int z = 0; z <= std::min(server->maxLevel, 22); ++z) {
            const long count = 1L << z;
            sets += "<TileMatrix><ows:Identifier>" + QByteArray::number(z) + "</ows:Identifier>";
            sets += "<ScaleDenominator>" + QByteArray::number(kScale0 / double(count), 'g', 17) + "</ScaleDenominator>";
            sets += "<TopLeftCorner>" + QByteArray::number(-kHalfWorld, 'f', 7) + ' ' +
                    QByteArray::number(kHalfWorld, 'f', 7) + "</TopLeftCorner>";
            sets += "<TileWidth>256</TileWidth><TileHeight>256</TileHeight>";
            sets += "<MatrixWidth>" + QByteArray::number(qlonglong(count)) + "</MatrixWidth><MatrixHeight>" +
                    QByteArray::number(qlonglong(count)) + "</MatrixHeight></TileMatrix>";
        }
        sets += "</TileMatrixSet>\n";
    }
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" xmlns:ows=\"http://www.opengis.net/ows/1.1\" "
                     "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.0.0\">\n"
                     "<ows:ServiceIdentification><ows:Title>Orvanta</ows:Title>"
                     "<ows:ServiceType>OGC WMTS</ows:ServiceType><ows:ServiceTypeVersion>1.0.0</ows:ServiceTypeVersion>"
                     "</ows:ServiceIdentification>\n<Contents>\n";
    doc += contents + sets + "</Contents>\n</Capabilities>\n";
    return doc;
}

// The output arguments are written only on success; on failure the caller's values stay as they
// were.
bool CSrvHttp::ParseTilePath(const QByteArray& path, int& layer, int& z, long& x, long& y)
{
    // The leading slash yields an empty first part: "/tiles/5/3/7/2" splits into six, for layer 5,
    // level 3, column 7, row 2.
    const QList<QByteArray> parts = path.split('/');
    // "", "tiles", id, z, x, y
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != "tiles")
        return false;
    long id = 0, level = 0, col = 0, row = 0;
    if (!ParseNumber(parts[2], id) || !ParseNumber(parts[3], level) || !ParseNumber(parts[4], col) ||
        !ParseNumber(parts[5], row))
        return false;
    // The level is tested before it is used as a shift count. At level 3 columns and rows run from
    // 0 to 7.
    if (id == 0 || level > 22 || col >= (1L << level) || row >= (1L << level))
        return false;
    layer = int(id);
    z = int(level);
    x = col;
    y = row;
    return true;
}

// The kind starts as BAD, so each early return before the method test means a 400. Header fields
// after the request line are not examined.
HTTP_REQUEST CSrvHttp::ParseRequest(const QByteArray& head)
{
    HTTP_REQUEST request;
    const int end = head.indexOf("\r\n");
    if (end <= 0 || head.size() > MAX_HEAD_BYTES)
        return request;
    // Splitting on single spaces makes a doubled space produce an extra empty word, and the line
    // is refused.
    const QList<QByteArray> words = head.left(end).split(' ');
    if (words.size() != 3 || !(words[2] == "HTTP/1.1" || words[2] == "HTTP/1.0"))
        return request;
    const QByteArray& target = words[1];
    if (target.isEmpty() || target[0] != '/')
        return request;
    // Set before the path is looked at, so a "not found" answer to HEAD also goes out without its
    // body.
    if (words[0] == "HEAD")
        request.head = true;
    else if (words[0] != "GET") {
        request.kind = HTTP_REQUEST::BAD_METHOD;
        return request;
    }
    const int query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    // The capabilities document may be asked with its WMTS query; tiles
    // come only by their path.
    if (path == CAPABILITIES_PATH) {
        request.kind = HTTP_REQUEST::CAPABILITIES;
        return request;
    }
    if (query < 0 && ParseTilePath(path, request.layer, request.z, request.x, request.y)) {
        request.kind = HTTP_REQUEST::TILE;
        return request;
    }
    request.kind = HTTP_REQUEST::NOT_FOUND;
    return request;
}

QByteArray CSrvHttp::Answer(const HTTP_REQUEST& request)
{
    switch (request.kind) {
    // request.head is not set yet when parsing ends in BAD or BAD_METHOD, hence the fixed false.
    case HTTP_REQUEST::BAD:
        return Response(400, "Bad Request", "text/plain", "bad request\n", false);
    case HTTP_REQUEST::BAD_METHOD:
        return Response(405, "Method Not Allowed", "text/plain", "method not allowed\n", false);
    case HTTP_REQUEST::NOT_FOUND:
        return Response(404, "Not Found", "text/plain", "not found\n", request.head);
    case HTTP_REQUEST::CAPABILITIES:
        return Response(200, "OK", "application/xml", GetCapabilities(), request.head);
    case HTTP_REQUEST::TILE:
        return TileAnswer(request);
    }
    return Response(400, "Bad Request", "text/plain", "bad request\n", false);
}

// Never waits for the network: a miss queues the tile and returns 404 at once, so the calling
// thread is not held up. A null image file, a failed read and empty data all count as a miss.
QByteArray CSrvHttp::TileAnswer(const HTTP_REQUEST& request)
{
    const QByteArray missing = Response(404, "Not Found", "text/plain", "not found\n", request.head);
    const MAPSERVER_PTR server = theLayers ? theLayers->GetMapServerById(request.layer) : nullptr;
    // An id that resolves but has no position in the catalogue is refused too, in line with
    // GetPublishedLayers, which walks the positions.
    if (!server || server->id <= 0 || theLayers->GetLayerPos(server->id) < 0 || !theImageMgr)
        return missing;
    const unsigned __int64 key = server->TileKey(request.x, request.y, request.z);
    // A zero key is treated as no tile. Testing it and the level range here keeps such requests
    // from being queued for download.
    if (key == 0 || request.z < server->minLevel || request.z > server->maxLevel)
        return missing;
    std::vector<BYTE> bytes;
    CImageFile* file = theImageMgr->GetImageFile(server.get());
    if (file && file->GetImageData(key, bytes) && !bytes.empty())
        return Response(200, "OK", PictureType(bytes),
                        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), request.head);
    // Fetched meanwhile, it is there for the next request.
    theImageMgr->Request(server, key);
    return missing;
}

void CSrvHttp::OnConnection()
{
    while (QTcpSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        // The server owns its pending sockets and would delete them in Stop; the new parent lets
        // them outlive it.
        socket->setParent(this);
        // Started once and not restarted by incoming data, so it limits the whole connection. As a
        // child of the socket it goes away with it.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        idle->start(IDLE_MS);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came in before readyRead was connected might raise no further signal, so they
        // are read now.
        if (socket->bytesAvailable() > 0)
            OnReadable(socket);
    }
}

// May run several times for one request: the partial head is kept in a property of the socket
// between calls, and "answered" marks the socket once its reply is written.
void CSrvHttp::OnReadable(QTcpSocket* socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const int end = head.indexOf("\r\n\r\n");
    // Without the blank line the head is incomplete; wait for more unless it has already outgrown
    // the limit, which is answered as BAD.
    if (end < 0 && head.size() <= MAX_HEAD_BYTES) {
        socket->setProperty("head", head);
        return;
    }
    socket->setProperty("answered", true);
    socket->setProperty("head", QByteArray());
    // The extra 2 keeps the CRLF of the last line, which ParseRequest needs to find the request
    // line when no header fields follow.
    const HTTP_REQUEST request = end < 0 ? HTTP_REQUEST() : ParseRequest(head.left(end + 2));
    socket->write(Answer(request));
    // Closes only after the pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}
