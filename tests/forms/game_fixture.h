#pragma once
// The whole game on the offscreen platform: the desktop services replaced by the test double,
// a 1280 x 800 screen at 15 twips per pixel, a profile file of the test's own, the random
// generator and the cursor counter back at their start. Tests load the play field, then drive
// its handlers one by one.

#include "support/fake_services.h"
#include "support/qt_types.h"

#include "game/ink_window.h"
#include "game/monster_rules.h"
#include "game/monsters.h"
#include "game/play_field.h"
#include "game/probe_window.h"
#include "game/program.h"
#include "input/input_events.h"
#include "platform/app.h"
#include "platform/rng.h"
#include "platform/screen.h"
#include "platform/services.h"
#include "shell/game_menu.h"
#include "shell/score_panel.h"
#include "toolkit/ini_values.h"
#include "toolkit/shape_data.h"
#include "toolkit/shape_regions.h"
#include "toolkit/sprite_pictures.h"

#include <QFile>
#include <QPolygon>
#include <QRegion>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kv::test {

// Where the input devices cannot be made (the offscreen platform), this is the first thing the
// player is told; the game then goes on without them.
inline const std::string kNoDirectInput = "DirectInputオブジェクトが生成できません。";

inline constexpr int kTwips = 15;
inline constexpr int kScreenW = 1280, kScreenH = 800;
// A maximised window is shorter than the screen, so a play field or a wrap rule that took the
// wrong one of the two heights shows.
inline constexpr int kMaximisedH = 776;

inline platform::ScreenMetrics testScreen()
{
    platform::ScreenMetrics m;
    m.size = {kScreenW, kScreenH};
    m.availableHeight = kMaximisedH;
    m.twipsPerPixelX = kTwips;
    m.twipsPerPixelY = kTwips;
    return m;
}

inline game::FieldMetrics testPlayfield()
{
    return {double(kScreenW * kTwips), double(kScreenH * kTwips), double(kTwips), double(kTwips)};
}

inline std::string u8(const QString& s)
{
    return s.toStdString();
}
inline const std::string& u8(const std::string& s)
{
    return s;
}
inline const std::vector<std::string>& u8(const std::vector<std::string>& list)
{
    return list;
}
inline std::vector<std::string> u8(const std::vector<QString>& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// A built-in shape's region with its picture's top-left pixel at `at`, made from the shape data
// itself rather than through the canvas under test.
inline QRegion shapeAt(int id, QPoint at)
{
    const toolkit::RGNShape& s = toolkit::builtInShapeData().at(static_cast<std::size_t>(id));
    QRegion r;
    for (std::uint32_t i = 0; i < s.rdh.nCount; ++i) {
        const toolkit::RGNRect& q = s.rects[i];
        r += QRect(q.left, q.top, q.right - q.left, q.bottom - q.top);
    }
    return r.translated(at);
}

// The pixel a sprite lands on for a position in twips (whole pixels, toward zero).
inline QPoint pixelOf(const game::MonsterInfo& m)
{
    return {m.X / kTwips, m.Y / kTwips};
}

inline std::string describe(const QRegion& r)
{
    std::ostringstream os;
    const QRect b = r.boundingRect();
    os << r.rectCount() << " rects in (" << b.x() << "," << b.y() << " " << b.width() << "x"
       << b.height() << ")";
    return os.str();
}

inline ::testing::AssertionResult sameRegion(const QRegion& actual, const QRegion& expected);
inline ::testing::AssertionResult sameRegion(const platform::Region& actual,
                                             const QRegion& expected)
{
    return sameRegion(toQt(actual), expected);
}
inline ::testing::AssertionResult sameRegion(const QRegion& actual, const QRegion& expected)
{
    const QRegion diff = actual.xored(expected);
    if (diff.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "region " << describe(actual) << ", expected " << describe(expected)
           << "; they differ in " << describe(diff);
}

inline ::testing::AssertionResult sameMonster(const game::MonsterInfo& a,
                                              const game::MonsterInfo& b)
{
    if (a.X == b.X && a.Y == b.Y && a.StepX == b.StepX && a.StepY == b.StepY &&
        a.AngleX == b.AngleX && a.AngleY == b.AngleY && a.LimitX == b.LimitX &&
        a.LimitY == b.LimitY && a.Pause == b.Pause && a.Captured == b.Captured)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "monster at " << a.X << "," << a.Y << " angles " << a.AngleX << "," << a.AngleY
           << " pause " << a.Pause << " captured " << a.Captured << "; expected " << b.X << ","
           << b.Y << " angles " << b.AngleX << "," << b.AngleY << " pause " << b.Pause
           << " captured " << b.Captured;
}

// One stroke of ink as the player must see it: the quadrilateral a, b, b + o, a + o, where o
// is three pixels right for a stroke of slope 1 or steeper (or vertical), three pixels down for
// a flatter one (slope -1 included).
inline QRegion strokeRegion(QPoint a, QPoint b)
{
    bool steep = a.x() == b.x();
    if (!steep) {
        const float m = static_cast<float>(double(b.y() - a.y()) / double(b.x() - a.x()));
        steep = m >= 1.0f || m < -1.0f;
    }
    const QPoint o = steep ? QPoint(3, 0) : QPoint(0, 3);
    return QRegion(QPolygon({a, b, b + o, a + o}), Qt::OddEvenFill);
}

// A star drawn in one line: the corners of a regular pentagon (centre 1000,300, radius 150)
// taken every second one. Its bounding box centre is (1000, 285). It lies right of every spot
// where a first-round monster can spawn.
inline const std::array<QPoint, 5> kStar = {QPoint(1000, 150), QPoint(1088, 421), QPoint(857, 254),
                                            QPoint(1143, 254), QPoint(912, 421)};
inline const QPoint kStarCentre(1000, 285);
// A sixth click that is not the start point but whose stroke from the fifth corner still
// crosses the second and third strokes.
inline const QPoint kStarSixth(1030, 130);
// Top-left pixels of monster sprites that lie wholly inside the star's inner pentagon.
inline const std::array<QPoint, 7> kInsideStar = {
    QPoint(970, 280),  QPoint(990, 280), QPoint(1010, 280), QPoint(980, 300),
    QPoint(1000, 300), QPoint(990, 265), QPoint(975, 295)};

// The filled star through five corners, as the ink window must show it (winding rule: the
// inner pentagon is filled too).
inline QRegion filledStar(const std::array<QPoint, 5>& corners)
{
    return QRegion(QPolygon({corners[0], corners[1], corners[2], corners[3], corners[4]}),
                   Qt::WindingFill);
}

// The corners of one shrink frame: each corner's offset from the centre scaled, rounded to
// the nearest pixel with halves to even.
inline std::array<QPoint, 5> shrunkStar(const std::array<QPoint, 5>& corners, QPoint centre,
                                        int scale)
{
    std::array<QPoint, 5> out;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QPoint off = corners[i] - centre;
        out[i] = QPoint(static_cast<int>(std::nearbyint(off.x() * scale / 100.0 + centre.x())),
                        static_cast<int>(std::nearbyint(off.y() * scale / 100.0 + centre.y())));
    }
    return out;
}

class GameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        screen = testScreen();
        platform::setScreenOverride(&screen);
        platform::fixProfilePath(iniPath().toStdString());
        rng().reset();
        platform::resetCursorDisplayCounter();
        // The shape table loads again at the first canvas, as in a fresh process.
        toolkit::RGNDataLoaded = 0;
        game::Monsters.clear();
        input::resetDirectInputState();
        program = std::make_unique<game::Program>();
    }

    void TearDown() override
    {
        program.reset();
        input::resetDirectInputState();
        game::Monsters.clear();
        platform::resetCursorDisplayCounter();
        platform::fixProfilePath({});
        platform::setScreenOverride(nullptr);
    }

    // Loads the play field. On this platform the game has no input devices and says so first;
    // that message is checked and then cleared, so tests see only what came after the start.
    void start()
    {
        program->start();
        EXPECT_EQ(u8(fake.messages), std::vector<std::string>{u8(kNoDirectInput)});
        fake.messages.clear();
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("kurovane.ini")); }
    void writeIni(const QByteArray& text)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool iniExists() const { return QFile::exists(iniPath()); }
    std::string iniValue(const char* key) const { return toolkit::ReadIniValue("DATA", key); }

    game::PlayField& form1() { return program->playField(); }
    game::InkWindow& ink() { return program->inkWindow(); }
    game::ProbeWindow& probe() { return program->probeWindow(); }
    shell::ScorePanel& panel() { return program->scorePanel(); }
    shell::GameMenu& menu() { return program->menu(); }

    // A mouse button pressed with the pointer at a screen pixel.
    void click(QPoint at, int button = 1)
    {
        fake.cursor = pt(at);
        form1().Form_MouseDown(button);
    }
    // The six clicks of the star (start point, four corners, the closing click).
    void drawStar()
    {
        for (const QPoint& p : kStar)
            click(p);
        click(kStarSixth);
    }
    // Puts monster i with its sprite's top-left at a pixel, `extraTwips` off the whole pixel.
    static void place(std::size_t i, QPoint px, int extraTwips = 0)
    {
        game::Monsters.at(i).X = px.x() * kTwips + extraTwips;
        game::Monsters.at(i).Y = px.y() * kTwips + extraTwips;
    }

    QRegion playfieldRegion() { return toQt(form1().GetWindowRgn()); }
    QRegion inkRegion() { return toQt(ink().GetWindowRgn()); }

    FakeServices fake;
    QTemporaryDir dir;
    platform::ScreenMetrics screen;
    std::unique_ptr<game::Program> program;
};

} // namespace kv::test
