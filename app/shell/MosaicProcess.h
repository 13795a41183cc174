#pragma once
// CMosaicProcess: the mosaic program started by the 2D map for a fast export,
// listened to on the local socket "TILE_EXPORT" of this user. Nothing here
// waits: the program and the socket report through the event loop, and the
// end (the program's own word, or its exit without one) reaches the caller
// once.

#include "win/String.h"
#include "win/Types.h"

#include <QLocalServer>
#include <QObject>
#include <QProcess>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMosaicProcess : public QObject {
public:
    // ok: the picture was written; text: what the program said.
    using EndHandler = std::function<void(BOOL ok, const CString& text)>;

    CMosaicProcess();
    ~CMosaicProcess() override;

    // Starts program with the argument list; FALSE when it cannot start or
    // one runs already.
    BOOL Start(const CString& program, const std::vector<std::string>& args, EndHandler onEnd);
    BOOL IsRunning() const { return m_bRunning; }
    // Tiles done and all, as the program said last.
    long long GetDone() const { return m_nDone; }
    long long GetTotal() const { return m_nTotal; }

private:
    void OnConnection();
    void ReadLines(class QLocalSocket* socket);
    void OnLine(const QByteArray& line);
    void End(BOOL ok, const CString& text);

    QLocalServer m_server;
    std::unique_ptr<QProcess> m_process;
    EndHandler m_onEnd;
    bool m_bRunning = false;
    bool m_bSaidDone = false;
    CString m_strFailure;
    long long m_nDone = 0, m_nTotal = 0;
};
