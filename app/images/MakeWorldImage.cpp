// make-world-image <source> <target>: the globes' world image, the daylight
// earth picture scaled to 1024 x 512 and saved as JPEG.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-world-image <source> <target>\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "make-world-image: cannot read %s (is xplanet-images installed?)\n", argv[1]);
        return 1;
    }
    const QString target = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QImage world = source.scaled(1024, 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!world.save(target, "JPG", 90)) {
        std::fprintf(stderr, "make-world-image: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
