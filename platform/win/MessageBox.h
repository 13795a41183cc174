#pragma once
// The one way the system asks the user something in a message box. Tests (and
// tools without a user) install an answerer; otherwise a Qt message box is
// shown on the GUI thread, also when the call comes from another thread.

#include "win/String.h"
#include "win/Types.h"

#include <functional>

// Buttons
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
// Icons
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_TOPMOST = 0x40000;
// Results
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
    CString text;
    CString caption;
    UINT type = MB_OK;
};

using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;

// Installs an answerer for every later message box; an empty one restores the
// Qt message box. Returns the previous answerer.
MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// The calling worker thread's own test for a request to end. A question the
// worker asks is given up with the default answer once it says yes, so that a
// GUI thread waiting for the worker to end is never waited on in turn.
void SetThreadQuitCheck(std::function<bool()> check);

// The answer a box gets when nobody can be asked (no application object): the
// choice that changes nothing (Cancel, else No, else OK).
int DefaultMessageBoxAnswer(UINT type);

int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
int MessageBoxA(void* owner, const char* text, const char* caption, UINT type = MB_OK);
