#pragma once
// The Windows registry calls the system makes, over an INI file of the
// program's own ("registry.ini" in the user's configuration folder, under
// "Kestsoft"), one section a key named by its full path. Nothing outside that
// file is ever read or written: another program's key here is only what this
// program put there. A key exists once something created it. User-interface
// thread only.

#include "win/Types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002));

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

constexpr DWORD REG_SZ = 1;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// ERROR_FILE_NOT_FOUND when the key was never created.
LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// Opens the key, creating it when missing (disposition, when given, says which).
LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD reserved, char* className, DWORD options, REGSAM access,
                    void* security, HKEY* result, DWORD* disposition);
// String values only: size in, the buffer's bytes; out, the value's bytes with
// its terminating zero (ERROR_MORE_DATA and the size needed when the buffer
// is short; data may be null to ask for the size).
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// REG_SZ: size counts the terminating zero, the text ends at the first zero.
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);

// The file the keys live in; tests point it elsewhere (an empty path goes
// back to the default).
const char* RegistryFilePath();
void SetRegistryFilePath(const char* path);
