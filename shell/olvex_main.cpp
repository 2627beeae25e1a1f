// Entry code of Olvex.exe: the application object does all the work.
#include "platform/win32/win32_api.h"
#include "shell/olvex_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return olvex::theApp.Run(); }
