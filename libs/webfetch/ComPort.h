#pragma once
// CComPort: a serial port over termios, the base of the devices the program
// reads on a port (the GPS receiver). Raw 8N1 at the chosen speed; reads wait
// a bounded time, so a reading thread can poll its quit request.

#include "numerix/Vec.h"
#include "win/String.h"
#include "win/Types.h"

#include <mutex>

class CComPort {
public:
    // Speeds a port may be opened at.
    static constexpr int SPEEDS[] = {4800, 9600, 19200, 38400, 57600, 115200};

    CComPort();
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Opens the device (for example "/dev/ttyUSB0") at the speed; the port
    // open before is closed first. FALSE when the device cannot be opened or
    // the speed is not one of SPEEDS.
    BOOL OpenPort(const char* device, int speed);
    void ClosePort();
    BOOL IsPortOpen() const;
    CString GetPortName() const { return m_strPort; }
    int GetPortSpeed() const { return m_nSpeed; }

    // Waits up to ms for bytes and reads at most size of them: the byte
    // count, 0 when none came in time, -1 when the port is closed or failed.
    int ReadPort(char* buf, int size, int ms);
    // Writes all of data; FALSE on failure.
    BOOL WritePort(const char* data, int size);

    // What a device on the port tells the status bar: state 0 nothing
    // (closed), 1 receiving without a position, 2 with a position (lon, lat,
    // altitude in metres).
    virtual int GetDeviceState(CVec3Temp<double>& position);

private:
    mutable std::mutex m_lock; // guards the descriptor between the reader and ClosePort
    int m_fd = -1;
    CString m_strPort;
    int m_nSpeed = 0;
};
