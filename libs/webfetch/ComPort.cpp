/*
 * Opens a device without blocking and lets poll() bound the waits, so a silent device cannot hold
 * a reader for longer than it asked. One mutex covers the descriptor: reading, writing and closing
 * take it in turn. A descriptor of -1 means closed, and reads and writes fail until OpenPort has
 * succeeded.
 */
#include "webfetch/ComPort.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// B0 doubles as the mark for a speed that is not in the list; OpenPort refuses it before it
// touches the device.
speed_t SpeedConstant(int speed)
{
    switch (speed) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

} // namespace

CComPort::CComPort() = default;

CComPort::~CComPort()
{
    ClosePort();
}

BOOL CComPort::OpenPort(const char* device, int speed)
{
    // Called before m_lock is taken, because ClosePort locks the same non-recursive mutex. It also
    // runs before the checks, so a refused speed still leaves the port closed.
    ClosePort();
    const speed_t constant = SpeedConstant(speed);
    if (!device || !*device || constant == B0)
        return FALSE;
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        // CLOCAL ignores the modem lines and CREAD turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
        ::cfsetispeed(&tio, constant);
        ::cfsetospeed(&tio, constant);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // A device that is no terminal (a pipe in a test) is read as it is.
    std::lock_guard<std::mutex> lock(m_lock);
    m_fd = fd;
    m_strPort = device;
    m_nSpeed = speed;
    return TRUE;
}

void CComPort::ClosePort()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

BOOL CComPort::IsPortOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fd >= 0;
}

int CComPort::ReadPort(char* buf, int size, int ms)
{
    // Held through the wait: ClosePort then waits at most ms, and the
    // descriptor is never closed (and reused) under the read.
    std::lock_guard<std::mutex> lock(m_lock);
    const int fd = m_fd;
    if (fd < 0 || !buf || size <= 0)
        return -1;
    pollfd p{fd, POLLIN, 0};
    // A negative time would make poll() wait without end, so it counts as 0.
    const int ready = ::poll(&p, 1, std::max(ms, 0));
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    // Data goes before a hang-up: when both are flagged, the bytes still queued are read first.
    if (!(p.revents & POLLIN))
        return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? -1 : 0;
    const ssize_t n = ::read(fd, buf, size_t(size));
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    // After POLLIN a read of 0 bytes is the end of the stream, not a quiet line.
    return n == 0 ? -1 : int(n);
}

BOOL CComPort::WritePort(const char* data, int size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0)
        return FALSE;
    int done = 0;
    while (done < size) {
        // write() may take only a part: with 4 of 10 bytes taken, the next turn sends 6 from data
        // + 4.
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return FALSE;
        }
        done += int(n);
    }
    return TRUE;
}

int CComPort::GetDeviceState(CVec3Temp<double>&)
{
    return 0;
}
