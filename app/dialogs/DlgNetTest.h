#pragma once
// CDlgNetTest: the TCP socket test (template 300). "连接" connects to the
// address and port, "发送" sends the text and shows the reply, which is also
// written to "net.tst" in the temporary folder. The socket works in the
// background: the dialog answers while it connects and waits, and a refused
// connection or a peer that stays silent is reported.

#include "basekit/DialogEx.h"
#include "win/String.h"

#include <QByteArray>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTcpSocket;
class QTimer;

class CDlgNetTest : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 300;
    static constexpr UINT IDC_ADDRESS = 1343;
    static constexpr UINT IDC_PORT = 1213;
    static constexpr UINT IDC_SEND_TEXT = 1347;
    static constexpr UINT IDC_REPLY = 1349;
    static constexpr UINT IDC_CONNECT = 1345;
    static constexpr UINT IDC_SEND = 1346;
    static constexpr const char* KEY_ADDRESS = "NetTestAddr";
    static constexpr const char* KEY_PORT = "NetTestPort";
    static constexpr const char* KEY_SEND = "NetTestSnd";
    static constexpr const char* REPLY_FILE = "net.tst";
    // The reply is cut at this many bytes.
    static constexpr int REPLY_LIMIT = 1048576;
    static constexpr int TIMEOUT_MS = 10000;
    // A reply is whole once the peer has been quiet this long after its last bytes.
    static constexpr int QUIET_MS = 300;

    explicit CDlgNetTest(QWidget* parent = nullptr);
    ~CDlgNetTest() override;

    BOOL OnCommand(UINT id) override;
    void OnConnect();
    void OnSend();

    CString m_strAddress;
    int m_nPort = 0;
    CString m_strSend;
    CString m_strReply;
    // The reply's bytes as received (at most REPLY_LIMIT).
    QByteArray m_reply;
    // How long the connection and the reply may take (tests shorten it).
    int m_nTimeoutMs = TIMEOUT_MS;
    // Set when a reply or a failure ended the last exchange.
    int m_nExchanges = 0;
    CString m_strLastError;

protected:
    BOOL OnInitDialog() override;

private:
    void TakeFields();
    void FinishReply();
    void Fail(const CString& message);

    QLineEdit* m_address;
    QLineEdit* m_port;
    QLineEdit* m_send;
    QPlainTextEdit* m_replyEdit;
    QPushButton* m_connect;
    QPushButton* m_sendButton;
    QTcpSocket* m_socket;
    QTimer* m_timeout;
    QTimer* m_quiet;
    bool m_bWaitingReply = false;
};
