/*
 * Runs the mosaic program as a child process and follows it over a local socket. Start opens the
 * server, launches the program and keeps the caller's handler; OnConnection and ReadLines then
 * pass whole lines to OnLine, which only records progress, the done word or a failure text. The
 * verdict falls when the process finishes: remaining lines are read first, and End hands the
 * result to the handler.
 */
#include "app/shell/MosaicProcess.h"

#include "basekit/Trace.h"
#include "jobdesk/MosaicMessage.h"

#include <QCoreApplication>
#include <QLocalSocket>

CMosaicProcess::CMosaicProcess() = default;

CMosaicProcess::~CMosaicProcess()
{
    // The handler and the signal connections go first, so a program that ends later cannot call
    // into a destroyed object. Deleting a QProcess kills its running program, which is why the
    // pointer is released rather than reset.
    m_onEnd = nullptr;
    if (m_process) {
        m_process->disconnect(this);
        // The program goes on with its picture; only our ears close.
        m_process->closeReadChannel(QProcess::StandardOutput);
        m_process.release()->setParent(nullptr); // owned by nobody once detached: it ends by itself
    }
    m_server.close();
}

BOOL CMosaicProcess::Start(const CString& program, const std::vector<std::string>& args, EndHandler onEnd)
{
    if (m_bRunning)
        return FALSE;
    const QString name = QString::fromUtf8(MosaicSocketName(QCoreApplication::applicationPid()).GetString());
    // The server keeps listening between runs, so newConnection is connected just once, when
    // listening begins.
    if (!m_server.isListening()) {
        QLocalServer::removeServer(name); // one left by a program that died
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(name)) {
            AfxTraceTime("mosaic program: no socket %s: %s", name.toUtf8().constData(),
                         m_server.errorString().toUtf8().constData());
            return FALSE;
        }
        connect(&m_server, &QLocalServer::newConnection, this, [this] { OnConnection(); });
    }
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromUtf8(a.c_str());
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QString::fromUtf8(program.GetString()));
    m_process->setArguments(list);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The last run's word must not survive: an old done flag would turn a silent exit with code 0
    // into a success.
    m_bSaidDone = false;
    m_strFailure.Empty();
    m_nDone = m_nTotal = 0;
    m_onEnd = std::move(onEnd);
    connect(m_process.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // What the program wrote before it ended is read first; its connection
        // may still wait in the listen queue when the end is seen first.
        while (m_server.hasPendingConnections() || m_server.waitForNewConnection(0))
            OnConnection();
        // Accepted sockets are children of the server, which is how they are found here. The zero
        // timeouts take what has already arrived without blocking.
        for (QLocalSocket* socket : m_server.findChildren<QLocalSocket*>()) {
            ReadLines(socket);
            while (socket->state() == QLocalSocket::ConnectedState && socket->waitForReadyRead(0))
                ReadLines(socket);
        }
        // Success needs the done word, a normal exit and code 0 together. Done followed by exit
        // code 1 is still a failure.
        if (m_bSaidDone && status == QProcess::NormalExit && code == 0)
            End(TRUE, CString());
        else
            End(FALSE, m_strFailure.IsEmpty() ? CString("拼图进程意外退出") : m_strFailure);
    });
    m_process->start();
    // Blocks the caller for up to five seconds. On failure the handler is dropped, so the caller
    // learns of it through FALSE alone.
    if (!m_process->waitForStarted(5000)) {
        AfxTraceTime("mosaic program %s does not start: %s", program.GetString(),
                     m_process->errorString().toUtf8().constData());
        m_process.reset();
        m_onEnd = nullptr;
        return FALSE;
    }
    m_bRunning = true;
    return TRUE;
}

void CMosaicProcess::OnConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadLines(socket); });
        // Data may have arrived before readyRead was connected, and no signal would come for it.
        ReadLines(socket);
    }
}

void CMosaicProcess::ReadLines(QLocalSocket* socket)
{
    // An incomplete line stays in the socket's buffer until more data arrives.
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(qint64(MAX_MOSAIC_LINE) + 1);
        if (line.endsWith('\n'))
            line.chop(1);
        OnLine(line);
    }
    // A line longer than any message: the peer is not ours.
    if (socket->bytesAvailable() > qint64(MAX_MOSAIC_LINE))
        socket->abort();
}

void CMosaicProcess::OnLine(const QByteArray& line)
{
    MOSAIC_MESSAGE message;
    // Lines that do not parse are skipped without ending the run.
    if (!ParseMosaicMessage(line.constData(), size_t(line.size()), message))
        return;
    switch (message.kind) {
    case MOSAIC_PROGRESS:
        m_nDone = message.done;
        m_nTotal = message.total;
        break;
    case MOSAIC_DONE: m_bSaidDone = true; break;
    default: m_strFailure = message.text; break;
    }
}

void CMosaicProcess::End(BOOL ok, const CString& text)
{
    if (!m_bRunning)
        return;
    m_bRunning = false;
    // End runs inside the process's own finished signal, so the object may only be deleted later,
    // from the event loop.
    if (m_process)
        m_process.release()->deleteLater();
    // The handler is moved out and the running flag already cleared, so the handler can call Start
    // again.
    EndHandler handler = std::move(m_onEnd);
    m_onEnd = nullptr;
    if (handler)
        handler(ok, text);
}
