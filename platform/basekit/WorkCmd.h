#pragma once
// CWorkCmd: the screen recorder ("AviCmd"). LibAviOpen starts grabbing a
// window's screen rectangle on the user-interface thread at a frame rate and
// encodes the frames on a worker of its own: Motion JPEG in AVI for a ".avi"
// path, Windows Media Video 8 in ASF for ".wmv". LibImageClose stops the
// grabbing; Close finishes the file. Deleting a recorder still open closes it.
//
// The video has the window's size at the start (rounded up to even numbers,
// the edge filled black); frames are stamped by the time they were taken,
// so a late grab repeats the previous picture instead of shortening the video.

#include "win/String.h"
#include "win/Types.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QTimer;

class CWorkCmd : public QObject {
public:
    explicit CWorkCmd(const char* name);
    ~CWorkCmd() override;
    CWorkCmd(const CWorkCmd&) = delete;
    CWorkCmd& operator=(const CWorkCmd&) = delete;

    // Opens the video file and starts grabbing; FALSE (nothing left behind)
    // when the file or its encoder cannot be opened.
    BOOL LibAviOpen(const char* path, QWidget* window, int frameRate);
    // Stops grabbing (the frames taken are still encoded).
    void LibImageClose(int);
    // Encodes what is left and finishes the file; FALSE when a frame or the
    // file's end could not be written (GetError says why).
    BOOL Close(int);

    BOOL IsOpen() const { return m_bOpen; }
    CString GetName() const { return m_strName; }
    CString GetPath() const { return m_strPath; }
    CString GetError() const;
    // Frames handed to the encoder, and frames it wrote.
    int GetFrameCount() const { return m_nFramesTaken; }
    int GetWrittenCount() const;
    // Grabs left out because the encoder fell behind.
    int GetDroppedCount() const;

    // The longest queue of pictures waiting for the encoder.
    static constexpr int MAX_QUEUED_FRAMES = 64;

private:
    struct Encoder;
    void Grab();
    void Run();
    void SetError(const char* text);

    CString m_strName;
    CString m_strPath;
    QPointer<QWidget> m_window;
    QTimer* m_pTimer = nullptr;
    int m_nFrameRate = 0;
    QSize m_size;
    std::chrono::steady_clock::time_point m_start;
    int m_nFramesTaken = 0;
    bool m_bOpen = false;
    QImage m_lastFrame;

    std::unique_ptr<Encoder> m_encoder;
    std::thread m_worker;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<QImage, long long>> m_queue;
    bool m_bEnd = false;
    int m_nWritten = 0;
    int m_nDropped = 0;
    CString m_strError;
};
