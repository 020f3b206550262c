// The resources of the built kurovane.exe as Windows reads them: its version, its icon (drawn
// pixel for pixel as icon.xpm) and what its manifest asks of the system.

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "icon.xpm"

namespace {

// The empty wide literal turns the narrow one joined to it into a wide string, so the macro must
// expand to a string literal.
constexpr const wchar_t* kProgram = L"" KUROVANE_PROGRAM;

std::wstring widen(const char* text)
{
    // Each char is widened by its value alone, which suits plain ASCII such as a version number
    // but does not decode UTF-8.
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

TEST(ProgramResources, TheVersionIsTheProjectsAndTheProductIsKurovane)
{
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(kProgram, &unused);
    ASSERT_NE(size, 0u) << "no version resource; error " << GetLastError();
    // The pointers that VerQueryValueW hands out below point into this buffer, so it must outlive
    // them and keep its size.
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(kProgram, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each 32-bit half packs two 16-bit parts, the higher part first. Version 1.2.3 would give
    // 0x00010002 here and 0x00030000 below, with a fourth part of 0.
    const DWORD ms = (KUROVANE_VERSION_MAJOR << 16) | KUROVANE_VERSION_MINOR;
    const DWORD ls = KUROVANE_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The texts are read in the language and code page that the resource names as its own.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    wchar_t block[64];
    // The block's name needs exactly four hex digits for each number, zeros included: language
    // 0x409 and code page 0x4b0 make 040904b0.
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                  translation->codePage);

    const std::map<std::wstring, std::wstring> expected = {
        {L"ProductName", L"Kurovane"},
        {L"FileDescription", L"Kurovane"},
        {L"ProductVersion", widen(KUROVANE_VERSION)},
        {L"FileVersion", widen(KUROVANE_VERSION)},
        {L"OriginalFilename", L"kurovane.exe"},
    };
    for (const auto& [name, value] : expected) {
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(info.data(), (block + name).c_str(),
                                   reinterpret_cast<void**>(&text), &length))
            << "no " << std::string(name.begin(), name.end());
        EXPECT_EQ(std::wstring(text), value) << std::string(name.begin(), name.end());
    }
}

// icon.xpm's pixels, as 0xRRGGBB or -1 where it has no colour.
std::vector<std::vector<long>> xpmPixels(int& width, int& height)
{
    int colours = 0, perPixel = 0;
    std::istringstream(icon_xpm[0]) >> width >> height >> colours >> perPixel;
    // An exception, since gtest's ASSERT macros work only in functions that return void. The table
    // below is keyed by a single character, so wider keys could not be read.
    if (perPixel != 1)
        throw std::runtime_error("icon.xpm: one character a pixel expected");
    std::map<char, long> table;
    for (int i = 1; i <= colours; ++i) {
        const std::string line = icon_xpm[i];
        // The colour is whatever follows the last space, so "a c #102030" gives "#102030", and
        // skipping the # leaves 0x102030. The key is taken by position because it may itself be a
        // space.
        const std::string value = line.substr(line.rfind(' ') + 1);
        table[line[0]] = value == "None" ? -1 : std::strtol(value.c_str() + 1, nullptr, 16);
    }
    std::vector<std::vector<long>> rows;
    // The rows of pixels follow the header and the colour lines, hence 1 + colours; at() throws on
    // a character that no colour line declared.
    for (int y = 0; y < height; ++y) {
        std::vector<long> row;
        for (int x = 0; x < width; ++x)
            row.push_back(table.at(icon_xpm[1 + colours + y][x]));
        rows.push_back(row);
    }
    return rows;
}

// The icon drawn as the system draws it, over a background of one colour: 0xRRGGBB a pixel.
std::vector<std::vector<long>> drawnPixels(HICON icon, int width, int height, long background)
{
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height; // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A COLORREF keeps red in its lowest byte, the reverse of 0xRRGGBB, so the colour is taken
    // apart and rebuilt. The bitmap's own 32-bit pixels read as 0xRRGGBB and need no such turn.
    const COLORREF bg = RGB(background >> 16, (background >> 8) & 0xff, background & 0xff);
    HBRUSH brush = CreateSolidBrush(bg);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    // GDI may hold drawing calls back in a batch, so they must be finished before the bitmap's
    // memory is read directly.
    GdiFlush();
    std::vector<std::vector<long>> rows(height);
    const auto* pixel = static_cast<const std::uint32_t*>(bits);
    // Rows of 32-bit pixels have no padding, so y * width + x finds each one. The mask drops the
    // top byte, which is not part of the colour.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[y].push_back(static_cast<long>(pixel[y * width + x] & 0xffffff));
    // The bitmap must leave the device context before it can be deleted. The pixels are already
    // copied, as their memory goes with the bitmap.
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return rows;
}

TEST(ProgramResources, TheIconThatExplorerShowsIsIconXpmPixelForPixel)
{
    int width = 0, height = 0;
    const auto picture = xpmPixels(width, height);
    HICON icon = nullptr;
    ASSERT_EQ(ExtractIconExW(kProgram, 0, &icon, nullptr, 1), 1u) << "no icon in the program";
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    // GetIconInfo made these two bitmaps for the caller, who must delete them; the size is read
    // first.
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_EQ(colour.bmWidth, width);
    EXPECT_EQ(colour.bmHeight, height);

    // Over two backgrounds, so that a pixel without colour shows each of them, and every other
    // pixel the picture's colour over both.
    for (long background : {0xff00ffL, 0x00ff00L}) {
        const auto drawn = drawnPixels(icon, width, height, background);
        int wrong = 0;
        std::ostringstream first;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const long want = picture[y][x] < 0 ? background : picture[y][x];
                // Every mismatch is counted, but only the first is described.
                if (drawn[y][x] != want && wrong++ == 0)
                    first << std::hex << "(" << std::dec << x << "," << y << ") is " << std::hex
                          << drawn[y][x] << ", not " << want;
            }
        EXPECT_EQ(wrong, 0) << "over " << std::hex << background << ", first: " << first.str();
    }
    DestroyIcon(icon);
}

class Manifest : public testing::Test {
protected:
    void SetUp() override
    {
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = kProgram;
        request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        context_ = CreateActCtxW(&request);
        // CreateActCtxW reports failure with INVALID_HANDLE_VALUE, not null. A failure here skips
        // the test body but not TearDown, which therefore checks the handle again.
        ASSERT_NE(context_, INVALID_HANDLE_VALUE)
            << "the manifest does not make an activation context; error " << GetLastError();
    }
    void TearDown() override
    {
        if (context_ != INVALID_HANDLE_VALUE)
            ReleaseActCtx(context_);
    }
    std::wstring setting(const wchar_t* nameSpace, const wchar_t* name)
    {
        wchar_t value[128] = {};
        SIZE_T written = 0;
        // The 128 counts wide characters, not bytes. A setting that cannot be read comes back as a
        // text no manifest value equals, so the comparison fails with something legible.
        if (!QueryActCtxSettingsW(0, context_, nameSpace, name, value, 128, &written))
            return L"(none)";
        return value;
    }

    HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_F(Manifest, AsksForEveryMonitorsResolutionWithAFallbackForOlderSystems)
{
    // Windows takes the first entry of this list that it knows; versions that do not know the
    // setting at all read the older dpiAware below.
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              L"PerMonitorV2, PerMonitor");
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
              L"true/pm");
}

TEST_F(Manifest, RunsAsItsCallerWithoutElevation)
{
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, RunlevelInformationInActivationContext, &level,
                             sizeof level, nullptr));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);
}

TEST_F(Manifest, BindsTheCommonControlsOfVersion6)
{
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context_, &cookie));
    ACTCTX_SECTION_KEYED_DATA found{};
    found.cbSize = sizeof found;
    const BOOL redirected = FindActCtxSectionStringW(
        0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &found);
    // Activation is per thread and the lookup searches the active context, so it has to happen
    // between the two calls. Deactivating before the check lets TearDown release a context no
    // longer in use.
    DeactivateActCtx(0, cookie);
    EXPECT_TRUE(redirected) << "comctl32.dll is not taken from the version 6 assembly";
}

} // namespace
