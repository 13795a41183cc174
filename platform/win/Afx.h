#pragma once
// Everything of platform/win in one include.

#include "win/Archive.h"
#include "win/Codepage.h"
#include "win/Collections.h"
#include "win/CriticalSection.h"
#include "win/Exception.h"
#include "win/File.h"
#include "win/MessageBox.h"
#include "win/Rect.h"
#include "win/String.h"
#include "win/Time.h"
#include "win/Types.h"
