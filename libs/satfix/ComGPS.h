#pragma once
// CComGPS (theGps): a GPS receiver on a serial port. A reading thread takes
// the NMEA sentences the receiver writes (GGA, RMC and GLL; any other is
// ignored), keeps the last position and the received track under m_cs, and
// posts WM_USER+5 to the notify window (the main frame) when they change.
// Receiver state: 0 not open, 1 receiving without a fix, 2 fixed. Each state
// has a drawing item the map draws: while searching a grey marker at the
// last known position, once fixed the received track ending at the position.

#include "webfetch/ComPort.h"

#include "basekit/ThreadEx.h"
#include "numerix/Vec.h"
#include "win/CriticalSection.h"
#include "win/String.h"
#include "win/Time.h"

#include <memory>
#include <string>
#include <vector>

class CDI_Base;
class CDILines;
class CDIText;
class QObject;
class QWidget;

class CComGPS : public CComPort {
public:
    static constexpr UINT WM_GPS_DATA = WM_USER + 5;
    static constexpr int STATE_CLOSED = 0;
    static constexpr int STATE_SEARCHING = 1;
    static constexpr int STATE_FIXED = 2;
    // The settings (the program's profile).
    static constexpr const char* KEY_PORT = "GpsPort";
    static constexpr const char* KEY_SPEED = "GpsSpeed";
    static constexpr int DEFAULT_SPEED = 4800; // NMEA 0183's own speed
    // The reader's wait for bytes, so that a close is answered soon.
    static constexpr int READ_WAIT_MS = 200;
    // A longer line is no sentence (NMEA allows 82 bytes): it is dropped.
    static constexpr size_t MAX_SENTENCE = 256;
    // The track keeps this many positions; older ones go in halves.
    static constexpr size_t TRACK_LIMIT = 20000;

    CComGPS();
    ~CComGPS() override;

    // Opens the port and speed of the settings; FALSE when no port is set or
    // it cannot be opened.
    BOOL Open();
    // Opens the device at the speed and starts the reading thread.
    BOOL Open(const char* device, int speed);
    // Stops the reading thread and closes the port (state 0).
    void Close();
    // The settings dialog (port and speed); on OK they are stored and the
    // receiver opened on them.
    void OptionSet(QWidget* parent = nullptr);

    // Reads one sentence: non-zero when it gave a position (longitude,
    // latitude, altitude in metres; RMC and GLL carry no altitude: 0) and
    // its UTC time. GGA and GLL carry no date: they take the UTC date of the
    // time passed in (today's when it is 0), a day later when their time of
    // day is more than twelve hours before it (midnight passed), so a file's
    // sentences date each other. A written checksum must match; a sentence
    // without a valid fix gives nothing.
    static int ParseNmea(CString& sentence, CTime& time, CVec3Temp<double>& position);

    // The reader's input: bytes as they come from the port; every complete
    // line is taken as a sentence.
    void OnReceive(const char* data, int size);
    // One line: updates the state, the position and the track.
    void OnSentence(const CString& line);

    // Under m_cs (the caller takes it).
    BOOL HasData() const { return m_bHasData; }
    CVec3Temp<double> GetPosition() const { return m_vPosition; }
    int GetState() const { return m_nState; }
    // The drawing item of a state (1 or 2), null when it has nothing to show
    // yet. Owned by the receiver; used under m_cs.
    CDI_Base* GetStateItem(int state);
    size_t GetTrackSize() const { return m_vecTrack.size(); }

    int GetDeviceState(CVec3Temp<double>& position) override;

    CCriticalSection m_cs;       // the lock of everything the map reads
    QObject* m_pNotify = nullptr; // gets WM_USER+5; set before Open

private:
    // -1 not a sentence of ours (or damaged), 0 a fix sentence without a
    // fix, 1 a position. hasAltitude: the sentence gave one (GGA).
    static int ReadSentence(CString& sentence, CTime& time, CVec3Temp<double>& position, bool& hasAltitude);
    UINT ReadProc();
    void Notify();

    CThreadEx m_thread;
    std::string m_line; // the beginning of a line read so far
    bool m_bDropLine = false;
    BOOL m_bHasData = FALSE;
    int m_nState = STATE_CLOSED;
    CVec3Temp<double> m_vPosition{0, 0, 0};
    std::vector<CVec3Temp<double>> m_vecTrack;
    std::unique_ptr<CDIText> m_pSearching;
    std::unique_ptr<CDILines> m_pTrack;
};

// Created by the main frame, deleted when it is destroyed.
extern CComGPS* theGps;
