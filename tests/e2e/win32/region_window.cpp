// A Windows program of the end-to-end tests: one window shaped as the game's play field is, a
// borderless, topmost tool window named Form1 that never takes the focus, cut to a region made
// of rectangles (ExtCreateRegion, SetWindowRgn), in one colour. A left click inside the region
// ends it. The tests read it from the X side under Wine, as they read the game on Linux.
//
//   kurovane_e2e_region_window.exe X Y WIDTH HEIGHT [X Y WIDTH HEIGHT ...]
//
// The rectangles are in screen pixels; the window covers their bounds. Exit status: 0 after the
// click, 2 for bad arguments, 3 when a call fails.

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The colour the window is painted in, which the tests look for: 0xE83C1E.
constexpr COLORREF kColour = RGB(0xE8, 0x3C, 0x1E);

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool parse(int argc, char** argv, std::vector<RECT>& rects)
{
    if (argc < 5 || (argc - 1) % 4 != 0)
        return false;
    for (int i = 1; i < argc; i += 4) {
        long v[4];
        for (int k = 0; k < 4; ++k) {
            char* end = nullptr;
            v[k] = std::strtol(argv[i + k], &end, 10);
            if (end == argv[i + k] || *end != '\0' || v[k] < -100000 || v[k] > 100000)
                return false;
        }
        if (v[2] <= 0 || v[3] <= 0)
            return false;
        rects.push_back(RECT{v[0], v[1], v[0] + v[2], v[1] + v[3]});
    }
    return true;
}

int fail(const char* what)
{
    std::fprintf(stderr, "region_window: %s failed (error %lu)\n", what, GetLastError());
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<RECT> rects;
    if (!parse(argc, argv, rects)) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [X Y WIDTH HEIGHT ...]\n", argv[0]);
        return 2;
    }
    RECT bounds = rects.front();
    for (const RECT& r : rects)
        UnionRect(&bounds, &bounds, &r);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(kColour);
    windowClass.lpszClassName = L"KurovaneE2ERegionWindow";
    if (!RegisterClassExW(&windowClass))
        return fail("RegisterClassExW");

    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                  windowClass.lpszClassName, L"Form1", WS_POPUP, bounds.left,
                                  bounds.top, bounds.right - bounds.left,
                                  bounds.bottom - bounds.top, nullptr, nullptr, instance, nullptr);
    if (!window)
        return fail("CreateWindowExW");

    // The region in window coordinates, as region data: a header and the rectangles after it.
    std::vector<char> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* region = reinterpret_cast<RGNDATA*>(data.data());
    region->rdh.dwSize = sizeof(RGNDATAHEADER);
    region->rdh.iType = RDH_RECTANGLES;
    region->rdh.nCount = static_cast<DWORD>(rects.size());
    region->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    region->rdh.rcBound = {0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    auto* out = reinterpret_cast<RECT*>(region->Buffer);
    for (size_t i = 0; i < rects.size(); ++i) {
        out[i] = rects[i];
        OffsetRect(&out[i], -bounds.left, -bounds.top);
    }
    HRGN shape = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region);
    if (!shape)
        return fail("ExtCreateRegion");
    // The window owns the region from here on.
    if (!SetWindowRgn(window, shape, FALSE))
        return fail("SetWindowRgn");

    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    return static_cast<int>(message.wParam);
}
