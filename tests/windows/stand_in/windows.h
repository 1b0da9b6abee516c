// A stand-in for <windows.h> on Linux, for the Windows layer's tests and
// fuzz target there: the types and constants that platform_win32.h uses,
// with Windows' own values, and its calls declared but nowhere defined, so
// that only a fake of them can run. wchar_t has 32 bits here; the layer's
// units stay below 0x10000, as on Windows.
#pragma once

#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using HANDLE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;

inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;
inline constexpr DWORD FILE_TYPE_CHAR = 2;
inline constexpr DWORD FILE_TYPE_PIPE = 3;

inline constexpr DWORD ENABLE_PROCESSED_INPUT = 1;

BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* got, void* overlapped);
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* put, void* overlapped);
DWORD GetFileType(HANDLE file);
BOOL GetConsoleMode(HANDLE console, DWORD* mode);
BOOL ReadConsoleW(HANDLE console, void* units, DWORD size, DWORD* got, void* control);
BOOL WriteConsoleW(HANDLE console, const void* units, DWORD size, DWORD* put, void* reserved);
DWORD GetLastError();
void SetLastError(DWORD error);
