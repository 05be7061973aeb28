// Keeps Wine's desktop process alive while the tests run.
//
// Every test program uses COM, whose apartments need a desktop; without a
// program holding it, Wine starts the desktop for each test and keeps it
// (with the test's output pipes, which CTest waits on) for about a second
// after the test ends. scripts/test-windows.sh starts this program before
// CTest and ends it with the Wine server afterwards.
#include <windows.h>

int main() {
  HWND window = ::CreateWindowA("STATIC", "wendle desktop keeper", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
  return 0;
}
