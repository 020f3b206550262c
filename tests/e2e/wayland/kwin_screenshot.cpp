// Takes a picture of a KWin session's screen through KWin's own screenshot service
// (org.kde.KWin.ScreenShot2 on the session bus) and writes it as a binary PPM (P6) to stdout.
// KWin has no wlroots screencopy, so grim cannot do this there.
//
//   kurovane_e2e_kwin_screenshot X Y W H [--cursor]
//
// KWin sends the raw pixels through a pipe and the image layout in its reply.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: kurovane_e2e_kwin_screenshot X Y W H [--cursor]\n");
        return 2;
    }
    const int x = args[1].toInt();
    const int y = args[2].toInt();
    const uint w = args[3].toUInt();
    const uint h = args[4].toUInt();
    const bool cursor = args.size() > 5 && args[5] == QLatin1String("--cursor");

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return 1;
    }
    QDBusPendingCall pending = [&] {
        // The message holds copies of the pipe's write end: it must be gone before the read
        // below can see the end of the data.
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea");
        QVariantMap options;
        options["include-cursor"] = cursor;
        options["native-resolution"] = true;
        call << x << y << w << h << options << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        return QDBusConnection::sessionBus().asyncCall(call, 20000);
    }();
    ::close(fds[1]);

    // Read while KWin writes, so that a picture larger than the pipe cannot stall it; stop once
    // the whole picture is there, or an error reply says none will come.
    QByteArray data;
    for (;;) {
        QCoreApplication::processEvents();
        if (pending.isFinished()) {
            if (pending.isError())
                break;
            // The reply gives the size; once that much has come, the picture is complete
            // (the pipe may stay open while a copy of its write end lives on).
            const QVariantMap r = QDBusPendingReply<QVariantMap>(pending).value();
            if (data.size() >= qsizetype(r.value("stride").toInt()) * r.value("height").toInt())
                break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            std::perror("poll");
            return 1;
        }
        if (r == 0)
            continue;
        char buf[65536];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::perror("read");
            return 1;
        }
        if (n == 0)
            break;
        data.append(buf, n);
    }
    ::close(fds[0]);
    pending.waitForFinished();
    QDBusPendingReply<QVariantMap> reply = pending;
    if (reply.isError()) {
        std::fprintf(stderr, "KWin screenshot failed: %s: %s\n",
                     reply.error().name().toLocal8Bit().constData(),
                     reply.error().message().toLocal8Bit().constData());
        return 1;
    }
    const QVariantMap r = reply.value();
    const int width = r.value("width").toInt();
    const int height = r.value("height").toInt();
    const int stride = r.value("stride").toInt();
    const auto format = QImage::Format(r.value("format").toInt());
    if (width <= 0 || height <= 0 || stride < width * 4 ||
        data.size() < qsizetype(stride) * height) {
        std::fprintf(stderr, "KWin screenshot: unexpected reply %dx%d stride %d, %lld bytes\n",
                     width, height, stride, static_cast<long long>(data.size()));
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar*>(data.constData()), width, height, stride,
                       format);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::printf("P6\n%d %d\n255\n", width, height);
    for (int row = 0; row < height; ++row)
        std::fwrite(rgb.constScanLine(row), 3, std::size_t(width), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
