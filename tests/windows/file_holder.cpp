// Holds a file as a scanner reading a new executable does, sharing nothing, for a while: the
// stand-in for an antivirus. Arguments: the file and the milliseconds; prints "held" once it
// holds it, and counts the time from when a line (or the end) comes on its standard input, so
// that the time is the one an installation spends waiting. Exits 1 when it cannot open the file.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3)
    return 2;
  HANDLE file =
      CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
  Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
