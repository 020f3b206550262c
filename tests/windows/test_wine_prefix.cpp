// The Wine prefix that the Windows tests run in (tools/wine-run.sh): Wine's windows are not
// managed, so no window waits for a window manager that is not there, and "MS UI Gothic", the
// face Wine's font links start Japanese texts with, has Japanese glyphs.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WinePrefix, WinesWindowsAreNotManaged)
{
    wchar_t value[16] = {};
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed",
                           RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), L"N");
}

TEST(WinePrefix, MsUiGothicDrawsKanaAndKanji)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, L"MS UI Gothic");
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // The menu's and the about box's characters.
    const std::wstring text = L"印の色黒朱終了バージョン情報";
    WORD glyphs[32] = {};
    const DWORD converted = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                                             glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    ASSERT_EQ(converted, text.size());
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_NE(glyphs[i], 0xffff) << "no glyph for character " << i;
}

} // namespace
