/*
 * Picks the one profile file this process reads and writes, and registers replacement fonts. Once
 * g_profilePath is filled, profilePath answers from it; before that it weighs the place beside the
 * executable against the per-user one on each call, so the answer can change with the disk.
 * settleProfile freezes the choice, and needs the QCoreApplication to exist, since the
 * executable's path comes from it.
 */
#include "app.h"

#include "profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QStandardPaths>

#include <unistd.h>

namespace kv::platform {

namespace {
// Empty means not settled yet, so passing an empty string to fixProfilePath brings the live choice
// back.
QString g_profilePath;

bool writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}
} // namespace

QString profilePathBeside(const QString& folder, const QString& executableName)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Only the last suffix is cut: "game.x86.bin" gives "game.x86.ini".
    return path + QFileInfo(executableName).completeBaseName() + QStringLiteral(".ini");
}

QString userProfilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as it would make the profile's place depend on the working
    // directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/kurovane/kurovane.ini");
}

QString chooseProfilePath(const QString& beside, const QString& user)
{
    const QFileInfo info(beside);
    // Saves replace the file through a new file in its folder, so the folder must be writable
    // even when the file already exists.
    if (!writable(info.absolutePath()))
        return user;
    // A directory of that name, or a read-only file, sends the profile to the per-user place.
    if (info.exists())
        return info.isFile() && writable(beside) ? beside : user;
    return beside;
}

namespace {
QString besideTheProgram()
{
    const QString exe = QCoreApplication::applicationFilePath();
    return profilePathBeside(QFileInfo(exe).absolutePath(), QFileInfo(exe).fileName());
}
} // namespace

QString profilePath()
{
    if (!g_profilePath.isEmpty())
        return g_profilePath;
    return chooseProfilePath(besideTheProgram(), userProfilePath());
}

void fixProfilePath(const QString& path)
{
    g_profilePath = path;
}

void settleProfile()
{
    const QString path = profilePath();
    const QString beside = besideTheProgram();
    if (path != beside && !QFileInfo::exists(path))
        startProfileFrom(beside, path);
    fixProfilePath(path);
    finishInterruptedSaves(path);
}

void installFontSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐ明朝"),
                               {QStringLiteral("IPAPMincho"), QStringLiteral("Noto Serif CJK JP")});
    QFont::insertSubstitutions(
        QStringLiteral("Times New Roman"),
        {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
}

} // namespace kv::platform
