// Stands in for the game on Windows until its window system there is written: it says so and
// ends, so that nobody mistakes the build for the game.

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    MessageBoxW(nullptr,
                L"This build of Kurovane does not play yet: its Windows window system is still "
                L"being written.",
                L"Kurovane", MB_OK | MB_ICONINFORMATION);
    return 1;
}
