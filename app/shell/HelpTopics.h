#pragma once
// The help topics: which topic a command or control id opens (WinHelp's
// HELP_CONTEXT), and every topic the program can open. Each topic is a page
// "<topic>.html" of the help folder in the program folder.

#include "win/Types.h"

#include <vector>

constexpr UINT HELP_INDEX_TOPIC = 10000;
// Ids 40100 ... 51496 (the layer menu and its neighbours) and 40020 ... 40099
// (the drawing tools) share a topic each.
constexpr UINT HELP_LAYER_TOPIC = 10044;
constexpr UINT HELP_DRAW_TOPIC = 10084;
// HTML Help's commands as WinHelp passes them on.
constexpr UINT HELP_CONTEXT_ID = 1;   // WinHelp: data is a context id
constexpr UINT HH_HELP_CONTEXT = 15;  // the viewer: show the topic of data

// The topic of a command or control id; 0 when it has none.
UINT GetHelpTopic(UINT id);
// Every topic the program opens: the table's, the two ranges', the index
// and the dialogs' context help ids. Sorted, each once.
std::vector<UINT> GetHelpTopics();
