/*
 * Runs one TCP connection and its question and reply exchanges from the dialog's event loop,
 * without blocking calls. OnConnect and OnSend start an operation and the m_timeout timer; the
 * socket and timer handlers set up in the constructor then end it through FinishReply or Fail.
 * m_bWaitingReply tells the handlers whether a question is open. Since a reply has no marked end,
 * it counts as complete when m_quiet runs out, the peer closes, the size limit is reached or the
 * whole time is up.
 */
#include "app/dialogs/DlgNetTest.h"

#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "win/Codepage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include <string_view>

namespace {
QString Q(const char* text) { return QString::fromUtf8(text); }
} // namespace

CDlgNetTest::CDlgNetTest(QWidget* parent)
    : CDialogEx(IDD, parent), m_socket(new QTcpSocket(this)), m_timeout(new QTimer(this)), m_quiet(new QTimer(this))
{
    setWindowTitle(Q("网络测试"));
    if (theRegFile) {
        m_strAddress = theRegFile->GetString(KEY_ADDRESS, "");
        m_nPort = int(theRegFile->GetLong(KEY_PORT, 0));
        m_strSend = theRegFile->GetString(KEY_SEND, "");
    }
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_address = new QLineEdit(this);
    m_address->setObjectName(ControlName(IDC_ADDRESS));
    form->addRow(Q("地址:"), m_address);
    m_port = new QLineEdit(this);
    m_port->setObjectName(ControlName(IDC_PORT));
    form->addRow(Q("端口:"), m_port);
    m_send = new QLineEdit(this);
    m_send->setObjectName(ControlName(IDC_SEND_TEXT));
    form->addRow(Q("发送:"), m_send);
    layout->addLayout(form);
    m_replyEdit = new QPlainTextEdit(this);
    m_replyEdit->setObjectName(ControlName(IDC_REPLY));
    m_replyEdit->setReadOnly(true);
    // A reply of a megabyte may be one line: wrapping it would hold the window up.
    m_replyEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_replyEdit, 1);
    auto* row = new QHBoxLayout;
    m_connect = new QPushButton(Q("连接"), this);
    m_connect->setObjectName(ControlName(IDC_CONNECT));
    m_sendButton = new QPushButton(Q("发送"), this);
    m_sendButton->setObjectName(ControlName(IDC_SEND));
    auto* close = new QPushButton(Q("关闭"), this);
    close->setObjectName(ControlName(IDCANCEL));
    row->addWidget(m_connect);
    row->addWidget(m_sendButton);
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    connect(m_connect, &QPushButton::clicked, this, [this] { OnCommand(IDC_CONNECT); });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { OnCommand(IDC_SEND); });
    connect(close, &QPushButton::clicked, this, [this] { OnCommand(IDCANCEL); });
    resize(420, 320);

    m_timeout->setSingleShot(true);
    m_quiet->setSingleShot(true);
    connect(m_socket, &QTcpSocket::connected, this, [this] { m_timeout->stop(); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that closes after its reply ends the reply.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // Bytes that have already arrived are kept as the reply, so no quiet period is needed
            // after a close.
            if (m_bWaitingReply)
                FinishReply();
            m_connect->setEnabled(true);
            return;
        }
        CString message;
        message.Format("无法连接 %s:%d: %s", m_strAddress.GetString(), m_nPort,
                       m_socket->errorString().toUtf8().constData());
        Fail(message);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        // Only what still fits is kept: with 1048000 bytes held, room is 576, and the readAll
        // below throws the rest away so that it does not pile up in the socket.
        const qint64 room = REPLY_LIMIT - m_reply.size();
        if (room > 0)
            m_reply.append(m_socket->read(room));
        m_socket->readAll(); // past the limit: dropped
        // Without an open question no timer is started; OnSend clears whatever was gathered here.
        if (!m_bWaitingReply)
            return;
        if (m_reply.size() >= REPLY_LIMIT)
            FinishReply();
        else
            m_quiet->start(QUIET_MS);
    });
    connect(m_quiet, &QTimer::timeout, this, [this] {
        if (m_bWaitingReply)
            FinishReply();
    });
    connect(m_timeout, &QTimer::timeout, this, [this] {
        CString message;
        // One timer serves both phases, and the socket's state tells them apart: not connected
        // means the connection took too long, connected means the reply did.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            message.Format("连接 %s:%d 超时", m_strAddress.GetString(), m_nPort);
            m_socket->abort();
        } else if (m_bWaitingReply && m_reply.isEmpty()) {
            message.Format("%s:%d 没有应答 (超时)", m_strAddress.GetString(), m_nPort);
        } else {
            // Some bytes came, but the peer never fell quiet within the time: what there is
            // becomes the reply.
            if (m_bWaitingReply)
                FinishReply();
            return;
        }
        Fail(message);
    });
}

CDlgNetTest::~CDlgNetTest()
{
    m_timeout->stop();
    m_quiet->stop();
    m_socket->abort();
}

BOOL CDlgNetTest::OnInitDialog()
{
    m_address->setText(Q(m_strAddress.GetString()));
    m_port->setText(QString::number(m_nPort));
    m_send->setText(Q(m_strSend.GetString()));
    m_replyEdit->setPlainText(Q(m_strReply.GetString()));
    return TRUE;
}

BOOL CDlgNetTest::OnCommand(UINT id)
{
    switch (id) {
    case IDC_CONNECT:
        OnConnect();
        return TRUE;
    case IDC_SEND:
        OnSend();
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}

// A port that is not a number leaves m_nPort as it was. The address is trimmed, but the text to
// send is not, since its spaces are part of the message.
void CDlgNetTest::TakeFields()
{
    m_strAddress = m_address->text().trimmed().toUtf8().constData();
    bool ok = false;
    const int port = m_port->text().trimmed().toInt(&ok);
    if (ok)
        m_nPort = port;
    m_strSend = m_send->text().toUtf8().constData();
}

void CDlgNetTest::OnConnect()
{
    TakeFields();
    if (theRegFile) {
        theRegFile->SetString(KEY_ADDRESS, m_strAddress);
        theRegFile->SetLong(KEY_PORT, m_nPort);
    }
    // The check must come before the cast to quint16 below, which would turn 65537 into port 1.
    if (m_nPort <= 0 || m_nPort > 65535) {
        CString message;
        message.Format("端口无效: %d", m_nPort);
        Fail(message);
        return;
    }
    // connectToHost needs an unconnected socket, so an earlier connection or attempt is dropped
    // first.
    m_socket->abort();
    m_connect->setEnabled(false);
    m_timeout->start(m_nTimeoutMs);
    m_socket->connectToHost(Q(m_strAddress.GetString()), quint16(m_nPort));
}

void CDlgNetTest::OnSend()
{
    TakeFields();
    if (theRegFile)
        theRegFile->SetString(KEY_SEND, m_strSend);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        Fail("尚未连接服务器");
        return;
    }
    m_reply.clear();
    m_strReply.Empty();
    m_replyEdit->clear();
    m_socket->readAll(); // what came before the question is no reply to it
    m_bWaitingReply = true;
    // One exchange at a time: the button stays off until FinishReply or Fail turns it on again.
    m_sendButton->setEnabled(false);
    m_socket->write(m_strSend.GetString(), m_strSend.GetLength());
    // This limit covers the whole reply and is not extended by arriving bytes; m_quiet is the
    // timer that restarts with them.
    m_timeout->start(m_nTimeoutMs);
}

// Ends the open question. The flag and both timers are cleared first, so a late timeout cannot
// finish the same reply twice. An empty reply still counts as an exchange, but writes no file and
// leaves the reply field cleared.
void CDlgNetTest::FinishReply()
{
    m_bWaitingReply = false;
    m_timeout->stop();
    m_quiet->stop();
    m_sendButton->setEnabled(true);
    ++m_nExchanges;
    if (m_reply.isEmpty())
        return;
    const CString path = (theOption ? theOption->m_strTempPath : CString()) + REPLY_FILE;
    CreatePath(path);
    if (!FileBufferWrite(m_reply.constData(), size_t(m_reply.size()), path)) {
        m_strLastError = "无法写入文件：" + path;
        AfxMessageBox(m_strLastError, MB_OK | MB_ICONWARNING);
    }
    // A peer's text is in code page 936, as the system's peers send it.
    m_strReply = win::Cp936ToUtf8(std::string_view(m_reply.constData(), size_t(m_reply.size()))).c_str();
    m_replyEdit->setPlainText(Q(m_strReply.GetString()));
}

// Resets the state before the message appears, so a handler that runs meanwhile finds no open
// question. A connection that is still up is kept after a reply timeout, and the text can be sent
// again; otherwise the socket is aborted and connecting is allowed again.
void CDlgNetTest::Fail(const CString& message)
{
    // Remembered because the flag is cleared next: a failed reply counts as an exchange, a failed
    // connection does not.
    const bool replying = m_bWaitingReply;
    m_bWaitingReply = false;
    m_timeout->stop();
    m_quiet->stop();
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->abort();
        m_connect->setEnabled(true);
    }
    m_sendButton->setEnabled(true);
    if (replying)
        ++m_nExchanges;
    m_strLastError = message;
    AfxMessageBox(message, MB_OK | MB_ICONWARNING);
}
