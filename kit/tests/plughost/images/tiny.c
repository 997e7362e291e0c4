/* A small real DLL for the PE reader's tests: the five exports (OnUnload
   bound to OnLoad's routine), one import and a version resource. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
int Action(void* text) { return text != 0 ? (int)GetTickCount() : 0; }
void* Info(void) { return 0; }
int OnLoad(void* text) { return text != 0; }
int Window(void* handle) { return handle != 0; }
