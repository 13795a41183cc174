#pragma once
// The program's plain open and save questions (a file dialog with the
// Windows-form filter "text|*.a||"), through one function that tests can
// answer without a person.

#include "win/String.h"
#include "win/Types.h"

#include <functional>

class QWidget;

struct FILE_ASK {
    int open = 1;          // 0: save (overwrite prompt)
    CString defaultExt;    // without the dot
    CString initialName;
    CString filter;
};

// The chosen path, or an empty text for Cancel.
using FILE_ASK_ANSWERER = std::function<CString(const FILE_ASK& ask)>;
FILE_ASK_ANSWERER SetFileAskAnswerer(FILE_ASK_ANSWERER answerer);

CString AskFileName(const FILE_ASK& ask, QWidget* parent);
