/*
 * Turns the byte stream of a serial GPS receiver into a position, a receiver state and a track
 * that can be drawn. Open starts a thread on ReadProc, which hands the bytes to OnReceive;
 * complete lines go on to OnSentence, which lets ReadSentence check and decode them and then
 * updates the shared fields under m_cs. Notify posts a message without data, so its receiver has
 * to fetch the news under the same lock. GetStateItem makes the drawing items on first request,
 * and OnSentence keeps them in step afterwards. The thread has to end before the port is closed.
 */
#include "satfix/ComGPS.h"

#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIText.h"
#include "win/WindowMessage.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

CComGPS* theGps = nullptr;

namespace {

// Opaque colours with alpha in the top byte: 0x80 is 128, so this is the grey (128, 128, 128) that
// the tests count in the rendered marker.
constexpr ARGB SEARCHING_COLOR = 0xFF808080;
constexpr ARGB TRACK_COLOR = 0xFFFF0000;

std::vector<CString> SplitFields(const CString& body)
{
    // Empty fields are kept, because the sentences are read by field number: "a,,b" gives three
    // fields. An empty body still gives one empty field, so f[0] exists for the caller.
    std::vector<CString> fields;
    const std::string& s = body.str();
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        fields.emplace_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return fields;
}

// Digits, optionally a '.' and more digits (and a leading '-' when signed):
// the only numbers NMEA writes.
bool IsDecimal(const CString& field, bool signedValue)
{
    const std::string& s = field.str();
    size_t i = signedValue && !s.empty() && s[0] == '-' ? 1 : 0;
    const size_t first = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    // The limit of 12 integer digits also keeps the later conversions in range: in ReadClock the
    // hour is then at most 99999999, which fits an int, before it is compared with 24.
    if (i == first || i > first + 12) // more integer digits than NMEA ever writes
        return false;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9';)
            ++i;
    return i == s.size();
}

// A whole field as a number; false when empty or not wholly a number.
bool ReadNumber(const CString& field, double& out, bool signedValue = false)
{
    // The shape is tested before parsing, so that an exponent or a leading plus is refused:
    // "1.0e+9" has the six characters of a date but stops at the 'e'.
    if (!IsDecimal(field, signedValue))
        return false;
    const char* end = nullptr;
    out = ParseDoubleC(field, &end);
    return end && *end == '\0' && std::isfinite(out);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "ddmm.mmmm" (latitude) or "dddmm.mmmm" (longitude) with its hemisphere.
bool ReadAngle(const CString& value, const CString& hemisphere, bool latitude, double& out)
{
    double v = 0;
    if (!ReadNumber(value, v) || v < 0)
        return false;
    // The two digits before the point belong to the minutes: 3954.450 gives 39 degrees and 54.45
    // minutes, and 54.45 / 60 makes 39.9075. With 3960.000 the minutes come out as 60 and the
    // field is refused.
    const double degrees = std::floor(v / 100);
    const double minutes = v - degrees * 100;
    if (minutes >= 60)
        return false;
    out = degrees + minutes / 60;
    if (out > (latitude ? 90 : 180))
        return false;
    // The hemisphere letter has to suit the axis. South and west turn the sign; an empty or
    // different letter fails the whole angle instead of passing as north or east.
    if (hemisphere == (latitude ? "S" : "W"))
        out = -out;
    else if (hemisphere != (latitude ? "N" : "E"))
        return false;
    return true;
}

// "hhmmss[.ss]" into seconds of the day.
bool ReadClock(const CString& field, int& hour, int& minute, int& second)
{
    double v = 0;
    if (field.GetLength() < 6 || !ReadNumber(field, v) || v < 0)
        return false;
    // The fraction of a second is cut off: "080000.000" becomes 80000, which splits into 8, 0 and
    // 0. A second of 60 is let through for leap seconds.
    const long whole = long(v);
    hour = int(whole / 10000);
    minute = int(whole / 100 % 100);
    second = int(whole % 100);
    return hour < 24 && minute < 60 && second < 61;
}

CTime UtcTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm takes the fields as UTC; mktime would shift them by the time zone of the machine.
    return CTime(timegm(&t));
}

// A sentence without a date takes the UTC date of the reference time (today
// when there is none), the next day when its time of day lies more than
// twelve hours before the reference's: midnight has passed between them.
CTime DatedAt(const CTime& reference, int hour, int minute, int second)
{
    const std::time_t ref = reference.GetTime() != 0 ? reference.GetTime() : std::time(nullptr);
    // The double remainder keeps the time of day between 0 and 86399 for references before 1970
    // too, where a single % would be negative.
    const std::time_t refDay = ref - ((ref % 86400) + 86400) % 86400;
    const long refSeconds = long(ref - refDay);
    const long seconds = (long(hour) * 60 + minute) * 60 + second;
    std::time_t day = refDay;
    // With a reference at 23:59:59 and a sentence at 00:00:01 the difference is 86399 - 1 = 86398
    // seconds, more than 43200, so the sentence belongs to the next day. A sentence slightly older
    // than the reference gives a small difference and stays on the same day.
    if (refSeconds - seconds > 12 * 3600)
        day += 86400;
    return CTime(day + seconds);
}

} // namespace

CComGPS::CComGPS() = default;

CComGPS::~CComGPS()
{
    // The thread's function holds this object's pointer, so the thread must be stopped while the
    // members still exist.
    Close();
}

// Decodes one sentence without touching shared state, so it needs no lock. The time is input as
// well as output: GGA and GLL take their date from it. Time and position are written only once the
// sentence has passed its checks, so after 0 or -1 they hold what the caller put in.
int CComGPS::ReadSentence(CString& sentence, CTime& time, CVec3Temp<double>& position, bool& hasAltitude)
{
    hasAltitude = false;
    CString text = sentence;
    text.Trim();
    if (text.GetLength() < 7 || text[0] != '$')
        return -1;
    CString body = text.Mid(1);
    const int star = body.Find('*');
    // The checksum is optional, but once a '*' is there it must be followed by exactly two hex
    // digits. They hold the XOR of the characters between '$' and '*'.
    if (star >= 0) {
        const CString sum = body.Mid(star + 1);
        if (sum.GetLength() != 2 || HexDigit(sum[0]) < 0 || HexDigit(sum[1]) < 0)
            return -1;
        body = body.Left(star);
        unsigned char x = 0;
        for (int i = 0; i < body.GetLength(); ++i)
            x ^= (unsigned char)body[i];
        if (x != HexDigit(sum[0]) * 16 + HexDigit(sum[1]))
            return -1;
    }
    const std::vector<CString> f = SplitFields(body);
    // Five characters are a two-character talker and a three-letter kind. Only the kind is
    // compared, so GPRMC and GNRMC are read alike.
    if (f[0].GetLength() != 5)
        return -1;
    const CString kind = f[0].Mid(2);
    int hour = 0, minute = 0, second = 0;
    double lon = 0, lat = 0;
    if (kind == "GGA") {
        if (f.size() < 10)
            return -1;
        // Tested before the coordinates, since a receiver without a fix may leave them empty. The
        // other way round such a sentence would return -1, and OnSentence would ignore it instead
        // of going back to searching.
        if (f[6].IsEmpty() || f[6] == "0")
            return 0;
        if (!ReadAngle(f[2], f[3], true, lat) || !ReadAngle(f[4], f[5], false, lon) ||
            !ReadClock(f[1], hour, minute, second))
            return -1;
        double altitude = 0;
        if (!f[9].IsEmpty() && !ReadNumber(f[9], altitude, true))
            return -1;
        // An empty altitude field does not spoil the fix; the flag tells OnSentence to keep the
        // altitude it already has.
        hasAltitude = !f[9].IsEmpty();
        position = CVec3Temp<double>(lon, lat, altitude);
        time = DatedAt(time, hour, minute, second);
        return 1;
    }
    if (kind == "RMC") {
        if (f.size() < 10)
            return -1;
        if (f[2] != "A")
            return 0;
        if (!ReadAngle(f[3], f[4], true, lat) || !ReadAngle(f[5], f[6], false, lon) ||
            !ReadClock(f[1], hour, minute, second))
            return -1;
        double date = 0;
        if (f[9].GetLength() != 6 || !ReadNumber(f[9], date))
            return -1;
        const int d = int(date);
        // The date is ddmmyy: "010524" reads as 10524, which gives day 1, month 105 % 100 = 5 and
        // year 24.
        const int day = d / 10000, month = d / 100 % 100, year = d % 100;
        if (day < 1 || day > 31 || month < 1 || month > 12)
            return -1;
        position = CVec3Temp<double>(lon, lat, 0);
        // Two-digit years below 80 are taken as 20yy and the others as 19yy, so 24 is 2024 and 99
        // is 1999.
        time = UtcTime(year < 80 ? 2000 + year : 1900 + year, month, day, hour, minute, second);
        return 1;
    }
    if (kind == "GLL") {
        if (f.size() < 5)
            return -1;
        // Receivers before NMEA 2.0 write no status: their position counts.
        if (f.size() > 6 && f[6] != "A")
            return 0;
        if (!ReadAngle(f[1], f[2], true, lat) || !ReadAngle(f[3], f[4], false, lon))
            return -1;
        if (f.size() > 5 && !f[5].IsEmpty()) {
            if (!ReadClock(f[5], hour, minute, second))
                return -1;
            time = DatedAt(time, hour, minute, second);
        } else {
            time = CTime::GetCurrentTime();
        }
        position = CVec3Temp<double>(lon, lat, 0);
        return 1;
    }
    return -1;
}

int CComGPS::ParseNmea(CString& sentence, CTime& time, CVec3Temp<double>& position)
{
    bool hasAltitude = false;
    // Damaged sentences (-1) and sentences without a fix (0) both come out as 0 here; OnSentence
    // needs the difference and calls ReadSentence itself.
    return ReadSentence(sentence, time, position, hasAltitude) == 1;
}

void CComGPS::OnReceive(const char* data, int size)
{
    // A line may be spread over several calls, so m_line and m_bDropLine carry over from one to
    // the next. They are not under m_cs: Open resets them before the reading thread starts, and
    // from then on that thread uses them.
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        // Either character ends a line. With "\r\n" the second one finds m_line empty and produces
        // no second sentence.
        if (c == '\n' || c == '\r') {
            if (!m_bDropLine && !m_line.empty())
                OnSentence(CString(m_line));
            m_line.clear();
            m_bDropLine = false;
        } else if (!m_bDropLine) {
            m_line += c;
            if (m_line.size() > MAX_SENTENCE) {
                m_line.clear();
                m_bDropLine = true; // the rest of this line too
            }
        }
    }
}

void CComGPS::OnSentence(const CString& line)
{
    CString sentence = line;
    CTime time;
    CVec3Temp<double> position;
    bool hasAltitude = false;
    const int fix = ReadSentence(sentence, time, position, hasAltitude);
    // An unknown or damaged sentence changes nothing, not even the state, so noise on the line
    // does not lose a fix.
    if (fix < 0)
        return;
    bool changed = false;
    {
        // The lock covers state, position, track and drawing items together, so a reader never
        // sees a new position with an old track. It is released before Notify.
        CSingleLock lock(&m_cs, TRUE);
        const int state = fix ? STATE_FIXED : STATE_SEARCHING;
        changed = state != m_nState;
        m_nState = state;
        if (fix) {
            if (!hasAltitude)
                position.z = m_vPosition.z; // RMC and GLL keep the last altitude
            changed = changed || !m_bHasData || position.x != m_vPosition.x || position.y != m_vPosition.y ||
                      position.z != m_vPosition.z;
            m_vPosition = position;
            m_bHasData = TRUE;
            // Only longitude and latitude count here. A GGA and an RMC for the same place
            // therefore add one point, and a change of altitude alone is notified without
            // lengthening the track.
            const bool moved = m_vecTrack.empty() || m_vecTrack.back().x != position.x ||
                               m_vecTrack.back().y != position.y;
            if (moved) {
                m_vecTrack.push_back(position);
                // The 20001st point removes the oldest 10000 and leaves 10001, so this costly
                // erase comes only once in about 10000 points. Dropping m_pTrack here means that a
                // pointer from GetStateItem must not be kept after m_cs is released.
                if (m_vecTrack.size() > TRACK_LIMIT) {
                    m_vecTrack.erase(m_vecTrack.begin(), m_vecTrack.begin() + long(TRACK_LIMIT / 2));
                    m_pTrack.reset(); // made again from the kept half
                }
                if (m_pTrack) {
                    m_pTrack->AddPoint(CVec2Temp<double>(position.x, position.y), float(position.z));
                    m_pTrack->CalcBound();
                }
            }
            if (m_pSearching) {
                CVec2Temp<double> at(position.x, position.y);
                m_pSearching->SetCoord(at);
            }
        }
    }
    if (changed)
        Notify();
}

CDI_Base* CComGPS::GetStateItem(int state)
{
    // Data outlives the connection: Close and Open leave position and track alone, so a reopened
    // receiver can show its marker before a new fix arrives.
    if (!m_bHasData)
        return nullptr;
    if (state == STATE_SEARCHING) {
        if (!m_pSearching) {
            m_pSearching = std::make_unique<CDIText>(CVec2Temp<double>(m_vPosition.x, m_vPosition.y), "GPS", "GPS");
            CGdiFont font = m_pSearching->m_font;
            font.m_color = Gdiplus::Color(SEARCHING_COLOR);
            m_pSearching->SetFont(font);
        }
        return m_pSearching.get();
    }
    if (state == STATE_FIXED) {
        if (!m_pTrack) {
            // The constructor gets a copy, so m_vecTrack stays as it is whatever happens to the
            // vector there. Later points reach the item through AddPoint in OnSentence.
            std::vector<CVec3Temp<double>> points = m_vecTrack;
            m_pTrack = std::make_unique<CDILines>(points, "GPS");
            m_pTrack->m_clrLine = Gdiplus::Color(TRACK_COLOR);
            m_pTrack->m_nLineWidth = 2;
            m_pTrack->CalcBound();
        }
        return m_pTrack.get();
    }
    return nullptr;
}

int CComGPS::GetDeviceState(CVec3Temp<double>& position)
{
    CSingleLock lock(&m_cs, TRUE);
    position = m_vPosition;
    return m_nState;
}

void CComGPS::Notify()
{
    PostMessage(m_pNotify, WM_GPS_DATA, 0, 0);
}

BOOL CComGPS::Open()
{
    if (!theRegFile)
        return FALSE;
    const CString port = theRegFile->GetString(KEY_PORT, "");
    const int speed = int(theRegFile->GetLong(KEY_SPEED, DEFAULT_SPEED));
    // Without a configured port this returns before the other Open is called, so a connection that
    // is already open stays open.
    return port.IsEmpty() ? FALSE : Open(port, speed);
}

BOOL CComGPS::Open(const char* device, int speed)
{
    // Ends an earlier connection first, so two threads never read for one object. If OpenPort then
    // fails, the state is already closed.
    Close();
    if (!OpenPort(device, speed))
        return FALSE;
    {
        // Must come before the thread starts; set afterwards, it could overwrite the state of a
        // fix that the thread has already received.
        CSingleLock lock(&m_cs, TRUE);
        m_nState = STATE_SEARCHING;
    }
    m_line.clear();
    m_bDropLine = false;
    if (!m_thread.StartThread("GpsRead", [this] { return ReadProc(); })) {
        ClosePort();
        CSingleLock lock(&m_cs, TRUE);
        m_nState = STATE_CLOSED;
        return FALSE;
    }
    Notify();
    return TRUE;
}

void CComGPS::Close()
{
    // The thread reads from the port, so it is stopped first. m_cs is not held meanwhile, because
    // OnSentence may need it to finish its line before the thread can leave its loop.
    m_thread.CloseThread(READ_WAIT_MS * 10);
    ClosePort();
    CSingleLock lock(&m_cs, TRUE);
    m_nState = STATE_CLOSED;
}

UINT CComGPS::ReadProc()
{
    m_thread.ReportReady();
    char buf[512];
    while (!m_thread.IsRequestQuited()) {
        // Waits at most READ_WAIT_MS, so the quit request is looked at again soon even when
        // nothing arrives. Zero bytes just go round again; after an error the quit check itself
        // does the waiting, which keeps a lost port from spinning the loop.
        const int n = ReadPort(buf, sizeof buf, READ_WAIT_MS);
        if (n > 0)
            OnReceive(buf, n);
        else if (n < 0 && !m_thread.IsRequestQuited(READ_WAIT_MS))
            continue; // a port that went away: wait, the user may plug it in again
    }
    m_thread.OnThreadExit();
    return 0;
}

void CComGPS::OptionSet(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName("CComGPS_OptionSet");
    dialog.setWindowTitle(QString::fromUtf8("GPS设置"));
    auto* form = new QFormLayout(&dialog);
    auto* port = new QComboBox(&dialog);
    port->setObjectName("port");
    // Editable, so that a device outside the patterns below can be typed in.
    port->setEditable(true);
    const QStringList devices =
        QDir("/dev").entryList({"ttyUSB*", "ttyACM*", "ttyS*", "rfcomm*"}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& name : devices)
        port->addItem("/dev/" + name);
    const CString current = theRegFile ? theRegFile->GetString(KEY_PORT, "") : CString(GetPortName());
    // Set after the items are added, because the first item added to an empty combo box becomes
    // the current one.
    port->setCurrentText(QString::fromUtf8(current.GetString()));
    auto* speed = new QComboBox(&dialog);
    speed->setObjectName("speed");
    const int currentSpeed = theRegFile ? int(theRegFile->GetLong(KEY_SPEED, DEFAULT_SPEED)) : DEFAULT_SPEED;
    for (int s : SPEEDS) {
        // The number is stored as item data too, which is what is read back after OK. A stored
        // speed that is not in SPEEDS leaves the first entry selected.
        speed->addItem(QString::number(s), s);
        if (s == currentSpeed)
            speed->setCurrentIndex(speed->count() - 1);
    }
    form->addRow(QString::fromUtf8("端口:"), port);
    form->addRow(QString::fromUtf8("波特率:"), speed);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CString device(port->currentText().trimmed().toUtf8().toStdString());
    const int chosen = speed->currentData().toInt();
    // Stored before the port is opened, so the choice is kept even when the device cannot be
    // opened now. Clearing the port name is the way to switch the receiver off.
    if (theRegFile) {
        theRegFile->SetString(KEY_PORT, device);
        theRegFile->SetLong(KEY_SPEED, chosen);
    }
    if (device.IsEmpty())
        Close();
    else
        Open(device, chosen);
}
