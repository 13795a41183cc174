#pragma once
// CSrvHttp: the local map service. An HTTP server that publishes the tile
// caches of the layer catalogue: each layer's tiles as XYZ tiles under
// "/tiles/<layer id>/<z>/<x>/<y>", and the Web Mercator layers also through a
// WMTS capabilities document at "/wmts/1.0.0/WMTSCapabilities.xml". A tile
// not cached yet is queued for download and answered "not found" until it
// arrives. Nothing else is served: paths are parsed strictly and never name
// a file.
//
// It listens on 127.0.0.1 unless the user sets another address; address and
// port are kept in the profile. User-interface thread only.

#include "layerhub/MapServer.h"
#include "win/String.h"
#include "win/Types.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// What a request asks for.
struct HTTP_REQUEST {
    enum KIND { BAD, BAD_METHOD, NOT_FOUND, CAPABILITIES, TILE };
    KIND kind = BAD;
    bool head = false; // HEAD: the answer without its body
    int layer = 0;
    int z = 0;
    long x = 0, y = 0;
};

class CSrvHttp : public QObject {
public:
    static constexpr const char* DEFAULT_ADDRESS = "127.0.0.1";
    static constexpr int DEFAULT_PORT = 8765;
    // Profile keys of the address and the port.
    static constexpr const char* KEY_ADDRESS = "WmtsAddress";
    static constexpr const char* KEY_PORT = "WmtsPort";
    static constexpr const char* CAPABILITIES_PATH = "/wmts/1.0.0/WMTSCapabilities.xml";
    // A request head longer than this is refused.
    static constexpr int MAX_HEAD_BYTES = 8192;
    // A connection that says nothing for this long is closed.
    static constexpr int IDLE_MS = 10000;

    CSrvHttp();
    ~CSrvHttp() override;

    // Starts on the profile's address and port.
    BOOL Create();
    // FALSE (and stopped) when the address is no address or cannot be listened on.
    BOOL Start(const char* address, int port);
    void Stop();
    BOOL IsRunning() const;
    CString GetAddress() const { return m_strAddress; }
    int GetPort() const { return m_nPort; }
    // Why the last Start failed.
    CString GetError() const { return m_strError; }
    // "http://address:port"
    CString GetBaseUrl() const;

    // The layers served, in catalogue order; WMTS lists those of a Web
    // Mercator scheme.
    static std::vector<MAPSERVER_PTR> GetPublishedLayers();
    static bool IsWebMercator(const MAPSERVER& server);
    CString GetTileTemplate(const MAPSERVER& server) const;
    CString GetCapabilitiesUrl() const;
    QByteArray GetCapabilities() const;

    // The request line and head of one request; BAD unless it is a whole
    // "GET|HEAD <path> HTTP/1.x" head.
    static HTTP_REQUEST ParseRequest(const QByteArray& head);
    // "/tiles/<id>/<z>/<x>/<y>": decimal numbers only, without signs or
    // leading zeros, z up to 22 and x, y below 2^z.
    static bool ParseTilePath(const QByteArray& path, int& layer, int& z, long& x, long& y);

    // The answer to a request: status line, headers and body.
    QByteArray Answer(const HTTP_REQUEST& request);

private:
    void OnConnection();
    void OnReadable(QTcpSocket* socket);
    QByteArray TileAnswer(const HTTP_REQUEST& request);

    std::unique_ptr<QTcpServer> m_server;
    CString m_strAddress = DEFAULT_ADDRESS;
    int m_nPort = DEFAULT_PORT;
    CString m_strError;
};

// Created by the application when the map service is on, deleted at exit.
extern CSrvHttp* theWmts;
