// Draws the program's pictures into <folder>/images (the tool-bar and tab
// images with their system file names, the splash logo) and <folder>/res/icon
// (the icon resources by number, the pictures of the tool bars' own buttons).
// They are drawn here so that the install carries no picture of other origin.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

const QColor kBlue(30, 110, 200), kGreen(40, 160, 70), kRed(210, 50, 40), kOrange(235, 150, 30),
    kGrey(90, 90, 90), kYellow(245, 200, 40), kTeal(20, 150, 160), kPurple(130, 70, 180);

// Pictures are drawn on a 32 x 32 grid and saved at the given size.
bool Save(const QString& path, int size, const Draw& draw)
{
    // A new QImage holds undefined pixels, so it is filled with transparency before drawing. The
    // scale maps the grid onto the picture: at size 64 a grid unit is 2 pixels, at 256 it is 8,
    // and line widths and font sizes grow with it.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    // The painter has to finish before the image it draws on is saved.
    p.end();
    // The file ending chooses the format. JPG keeps no transparency, so a picture saved that way
    // must paint its own background, as Glow does.
    const char* format = path.endsWith(".ico") ? "ICO" : path.endsWith(".jpg") ? "JPG" : "PNG";
    if (!image.save(path, format)) {
        std::fprintf(stderr, "make-images: cannot write %s\n", path.toUtf8().constData());
        return false;
    }
    return true;
}

// Sets up plain lines. It also clears the brush, so an ellipse drawn next is an outline; code that
// wants a filled shape after it must set a brush again.
void Pen(QPainter& p, const QColor& c, double w)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Sets up filled shapes with an outline in a darker shade of the same colour. Later setBrush calls
// keep this outline.
void Fill(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c.darker(140), 1.5));
    p.setBrush(c);
}

Draw Arrow(bool right, QColor c)
{
    // The colour and the direction are captured by value, because the returned function runs long
    // after this call has ended. The other pictures with parameters do the same.
    return [=](QPainter& p) {
        Fill(p, c);
        QPolygonF a;
        if (right)
            a << QPointF(4, 12) << QPointF(16, 12) << QPointF(16, 5) << QPointF(28, 16) << QPointF(16, 27)
              << QPointF(16, 20) << QPointF(4, 20);
        else
            a << QPointF(28, 12) << QPointF(16, 12) << QPointF(16, 5) << QPointF(4, 16) << QPointF(16, 27)
              << QPointF(16, 20) << QPointF(28, 20);
        p.drawPolygon(a);
    };
}

Draw Globe(QColor sea, QColor land)
{
    return [=](QPainter& p) {
        Fill(p, sea);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(land);
        p.drawEllipse(QRectF(8, 8, 9, 7));
        p.drawEllipse(QRectF(15, 16, 9, 9));
        // Half-transparent white for the equator and the meridian, so that sea and land show
        // through. Pen has cleared the brush, which leaves the narrow ellipse hollow.
        Pen(p, QColor(255, 255, 255, 140), 1);
        p.drawLine(QPointF(3, 16), QPointF(29, 16));
        p.drawEllipse(QRectF(10, 3, 12, 26));
    };
}

// Captures the pointer and not the characters, so the text must live until the picture is drawn;
// string literals do. The text is read as UTF-8, which the signs outside ASCII need.
Draw Letters(const char* text, QColor c)
{
    return [=](QPainter& p) {
        Fill(p, c);
        p.drawRoundedRect(QRectF(2, 5, 28, 22), 4, 4);
        p.setPen(Qt::white);
        QFont f("Liberation Sans");
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(2, 5, 28, 22), Qt::AlignCenter, QString::fromUtf8(text));
    };
}

Draw Home()
{
    return [](QPainter& p) {
        Fill(p, kOrange);
        QPolygonF roof;
        roof << QPointF(3, 16) << QPointF(16, 4) << QPointF(29, 16);
        p.drawPolygon(roof);
        Fill(p, QColor(250, 240, 220));
        p.drawRect(QRectF(7, 16, 18, 12));
        Fill(p, kBlue);
        p.drawRect(QRectF(14, 20, 5, 8));
    };
}

Draw Star(QColor c)
{
    return [=](QPainter& p) {
        Fill(p, c);
        QPolygonF s;
        // Ten corners 36 degrees apart, on radius 14 and 6 in turn. The angle starts at -90
        // degrees, which is up because y grows downwards: i = 0 gives (16, 3), i = 1 about (19.5,
        // 12.1). The centre is at y = 17 because the lower tips reach only about 11 units below
        // it.
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 6 : 14, a = -M_PI / 2 + i * M_PI / 5;
            s << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
        }
        p.drawPolygon(s);
    };
}

Draw Marker(QColor c)
{
    return [=](QPainter& p) {
        Fill(p, c);
        QPainterPath path;
        // Starts at the tip and returns to it by way of the top at (16, 3); the control points on
        // the right mirror those on the left about x = 16.
        path.moveTo(16, 30);
        path.cubicTo(4, 16, 6, 3, 16, 3);
        path.cubicTo(26, 3, 28, 16, 16, 30);
        p.drawPath(path);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(12, 8, 8, 8));
    };
}

Draw Question()
{
    return [](QPainter& p) {
        Fill(p, kBlue);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(Qt::white);
        QFont f("Liberation Sans");
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, "?");
    };
}

Draw Broom()
{
    return [](QPainter& p) {
        // The handle comes first so that the head covers its lower end.
        Pen(p, QColor(140, 90, 40), 3);
        p.drawLine(QPointF(26, 4), QPointF(14, 18));
        Fill(p, kYellow);
        QPolygonF b;
        b << QPointF(10, 15) << QPointF(18, 22) << QPointF(10, 30) << QPointF(2, 26);
        p.drawPolygon(b);
    };
}

Draw Box(QColor c, bool dashed)
{
    return [=](QPainter& p) {
        QPen pen(c, 2.5, dashed ? Qt::DashLine : Qt::SolidLine);
        p.setPen(pen);
        // The same colour at low opacity fills the frame, so the background stays visible through
        // it.
        p.setBrush(QColor(c.red(), c.green(), c.blue(), 50));
        p.drawRect(QRectF(5, 7, 22, 18));
    };
}

Draw Down(QColor c)
{
    return [=](QPainter& p) {
        Fill(p, c);
        QPolygonF a;
        a << QPointF(12, 3) << QPointF(20, 3) << QPointF(20, 14) << QPointF(27, 14) << QPointF(16, 26)
          << QPointF(5, 14) << QPointF(12, 14);
        p.drawPolygon(a);
        Pen(p, kGrey, 2.5);
        p.drawLine(QPointF(4, 29), QPointF(28, 29));
    };
}

Draw Ruler()
{
    return [](QPainter& p) {
        Fill(p, kYellow);
        p.save();
        // Moves the origin to the middle of the grid before turning, so the ruler rotates about
        // its own centre. The coordinates up to restore() are relative to that point.
        p.translate(16, 16);
        p.rotate(-35);
        p.drawRect(QRectF(-14, -5, 28, 10));
        Pen(p, kGrey, 1.2);
        // Six marks, at x = -11, -7, -3, 1, 5 and 9; the next would be 13, past the bound.
        for (int x = -11; x <= 11; x += 4)
            p.drawLine(QPointF(x, -5), QPointF(x, -1));
        p.restore();
    };
}

Draw Hand()
{
    return [](QPainter& p) {
        Fill(p, QColor(250, 220, 180));
        p.drawRoundedRect(QRectF(9, 12, 15, 16), 5, 5);
        // Four fingers at x = 9, 13, 17 and 21. The two outer ones start 3 units lower, and the
        // lower ends of all four overlap the palm.
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(9 + i * 4, 4 + (i == 0 || i == 3 ? 3 : 0), 3.5, 12), 1.7, 1.7);
    };
}

Draw Layers()
{
    return [](QPainter& p) {
        // Drawn from the back to the front: i = 2 is the lowest sheet, in orange, and i = 0 the
        // top one, in blue, which covers part of the green one below it.
        for (int i = 2; i >= 0; --i) {
            Fill(p, i == 0 ? kBlue : (i == 1 ? kGreen : kOrange));
            QPolygonF d;
            d << QPointF(16, 6 + i * 6) << QPointF(29, 12 + i * 6) << QPointF(16, 18 + i * 6) << QPointF(3, 12 + i * 6);
            p.drawPolygon(d);
        }
    };
}

Draw Bus()
{
    return [](QPainter& p) {
        Fill(p, kGreen);
        p.drawRoundedRect(QRectF(5, 4, 22, 21), 4, 4);
        p.setBrush(QColor(220, 240, 255));
        p.drawRect(QRectF(8, 8, 16, 7));
        p.setBrush(kGrey);
        p.drawEllipse(QRectF(7, 23, 6, 6));
        p.drawEllipse(QRectF(19, 23, 6, 6));
    };
}

Draw Book()
{
    return [](QPainter& p) {
        Fill(p, kTeal);
        p.drawRect(QRectF(7, 4, 19, 24));
        Pen(p, Qt::white, 1.5);
        for (int y = 10; y <= 20; y += 5)
            p.drawLine(QPointF(11, y), QPointF(22, y));
    };
}

Draw Network(QColor c)
{
    return [=](QPainter& p) {
        // The lines come before the circles, so the nodes cover their ends and the white hub their
        // crossing.
        Pen(p, c, 2);
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        Fill(p, c);
        for (QPointF pt : {QPointF(8, 8), QPointF(24, 24), QPointF(24, 8), QPointF(8, 24)})
            p.drawEllipse(pt, 4, 4);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 5, 5);
    };
}

Draw Screen()
{
    return [](QPainter& p) {
        Fill(p, kGrey);
        p.drawRect(QRectF(3, 5, 26, 18));
        p.setBrush(QColor(120, 190, 240));
        p.drawRect(QRectF(6, 8, 20, 12));
        Pen(p, kGrey, 3);
        p.drawLine(QPointF(16, 23), QPointF(16, 28));
        p.drawLine(QPointF(10, 28), QPointF(22, 28));
    };
}

Draw Search()
{
    return [](QPainter& p) {
        Pen(p, kGrey, 3);
        p.drawEllipse(QRectF(5, 5, 15, 15));
        // The handle begins on the rim: the lens has its centre at 12.5 and radius 7.5, so its
        // edge at 45 degrees lies near (17.8, 17.8).
        p.drawLine(QPointF(18, 18), QPointF(27, 27));
    };
}

Draw Refresh()
{
    return [](QPainter& p) {
        Pen(p, kGreen, 3.5);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 60 to 340 degrees and leaves a gap of 80 at the right; the arrow head sits
        // on the 60 degree end, near (21, 7).
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 280 * 16);
        Fill(p, kGreen);
        QPolygonF a;
        a << QPointF(19, 2) << QPointF(27, 8) << QPointF(18, 12);
        p.drawPolygon(a);
    };
}

Draw Logo()
{
    return [](QPainter& p) {
        // Globe returns a function, which is called at once on the same painter; the red orbit
        // then lies over it.
        Globe(kBlue, kGreen)(p);
        Pen(p, kRed, 1.5);
        p.drawEllipse(QRectF(1, 10, 30, 12));
    };
}

Draw Mouse()
{
    return [](QPainter& p) {
        Fill(p, QColor(230, 230, 230));
        p.drawRoundedRect(QRectF(9, 3, 14, 26), 7, 7);
        Pen(p, kGrey, 1.5);
        p.drawLine(QPointF(16, 3), QPointF(16, 12));
    };
}

Draw Cross()
{
    return [](QPainter& p) {
        Pen(p, kRed, 3);
        p.drawLine(QPointF(16, 4), QPointF(16, 28));
        p.drawLine(QPointF(4, 16), QPointF(28, 16));
        p.drawEllipse(QRectF(9, 9, 14, 14));
    };
}

Draw Full()
{
    return [](QPainter& p) {
        Pen(p, kBlue, 3);
        // Each corner comes with the directions that lead inwards, so both strokes stay in the
        // picture: from (28, 4) with -1 and 1 they run to (20, 4) and (28, 12).
        for (auto [x, y, dx, dy] : {std::tuple{4, 4, 1, 1}, {28, 4, -1, 1}, {4, 28, 1, -1}, {28, 28, -1, -1}}) {
            p.drawLine(QPointF(x, y), QPointF(x + 8 * dx, y));
            p.drawLine(QPointF(x, y), QPointF(x, y + 8 * dy));
        }
    };
}

// The marker icon library's pins: a drop with its tip at the bottom middle
// (pins 0 to 5), a flag whose pole stands at x = 9 of the 32 grid (pins 6 to
// 13, drawn at 64, the tip at (18, 64)).
Draw Pin(QColor c)
{
    return [=](QPainter& p) {
        Fill(p, c);
        QPainterPath path;
        // The tip touches the lower edge of the picture, two units below that of Marker, so the
        // bottom middle of the image is the exact point marked.
        path.moveTo(16, 32);
        path.cubicTo(5, 18, 6, 2, 16, 2);
        path.cubicTo(26, 2, 27, 18, 16, 32);
        p.drawPath(path);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(12, 8, 8, 8));
    };
}

Draw Flag(QColor c)
{
    return [=](QPainter& p) {
        Pen(p, kGrey, 1.5);
        p.drawLine(QPointF(9, 32), QPointF(9, 3));
        Fill(p, c);
        QPolygonF flag;
        flag << QPointF(9.5, 3) << QPointF(28, 8) << QPointF(9.5, 14);
        p.drawPolygon(flag);
    };
}

// An aircraft nose up: heading 0 is north.
Draw Aircraft()
{
    return [=](QPainter& p) {
        Fill(p, kBlue);
        QPolygonF plane;
        // The outline goes clockwise from the nose at (16, 2), and the left half mirrors the right
        // about x = 16, so turning the picture about its middle line shows no lean.
        plane << QPointF(16, 2) << QPointF(18, 11) << QPointF(29, 18) << QPointF(29, 20) << QPointF(18, 17)
              << QPointF(17.5, 25) << QPointF(22, 29) << QPointF(22, 30) << QPointF(16, 28.5) << QPointF(10, 30)
              << QPointF(10, 29) << QPointF(14.5, 25) << QPointF(14, 17) << QPointF(3, 20) << QPointF(3, 18)
              << QPointF(14, 11);
        p.drawPolygon(plane);
    };
}

Draw Cube()
{
    return [=](QPainter& p) {
        Fill(p, kOrange);
        QPolygonF top, left, right;
        // The three faces share the corner (16, 15) and their edges, so no gap shows between them.
        // The left and right faces are darkened in two steps, which gives the cube its depth.
        top << QPointF(16, 3) << QPointF(28, 9) << QPointF(16, 15) << QPointF(4, 9);
        left << QPointF(4, 9) << QPointF(16, 15) << QPointF(16, 29) << QPointF(4, 23);
        right << QPointF(16, 15) << QPointF(28, 9) << QPointF(28, 23) << QPointF(16, 29);
        p.drawPolygon(top);
        p.setBrush(kOrange.darker(120));
        p.drawPolygon(left);
        p.setBrush(kOrange.darker(150));
        p.drawPolygon(right);
    };
}

Draw Speaker()
{
    return [=](QPainter& p) {
        Fill(p, kGrey);
        QPolygonF body;
        body << QPointF(4, 12) << QPointF(10, 12) << QPointF(17, 5) << QPointF(17, 27) << QPointF(10, 20)
             << QPointF(4, 20);
        p.drawPolygon(body);
        Pen(p, kBlue, 2);
        // From -60 degrees over 120 degrees, which is the right side of the ellipse, so both waves
        // open away from the speaker.
        p.drawArc(QRectF(14, 10, 8, 12), -60 * 16, 120 * 16);
        p.drawArc(QRectF(13, 6, 14, 20), -60 * 16, 120 * 16);
    };
}

Draw Satellite(QColor c)
{
    return [=](QPainter& p) {
        Fill(p, c);
        p.drawRect(QRectF(2, 12, 9, 8));
        p.drawRect(QRectF(21, 12, 9, 8));
        // The body is drawn after the panels and touches both of them, at x = 11 and x = 21.
        Fill(p, kGrey);
        p.drawEllipse(QRectF(11, 10, 10, 12));
        Pen(p, kGrey, 1.5);
        p.drawLine(QPointF(16, 10), QPointF(16, 4));
    };
}

// A soft white glow on black, for additive point sprites.
Draw Glow()
{
    return [](QPainter& p) {
        // Covers the whole grid, since black adds nothing where the sprite is blended. The
        // gradient below reaches black at radius 16, so the disc has no visible rim.
        p.fillRect(QRectF(0, 0, 32, 32), Qt::black);
        QRadialGradient glow(QPointF(16, 16), 16);
        glow.setColorAt(0, Qt::white);
        glow.setColorAt(1, Qt::black);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QRectF(0, 0, 32, 32));
    };
}

} // namespace

// Returns 2 for a wrong call, 1 if a picture could not be written and 0 otherwise, so a build step
// can stop on failure.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-images <folder>\n");
        return 2;
    }
    // Must exist before the first picture: Letters and Question draw text, and Qt's fonts need a
    // running GUI application.
    QGuiApplication app(argc, argv);
    const QString images = QString::fromLocal8Bit(argv[1]) + "/images/";
    const QString icons = QString::fromLocal8Bit(argv[1]) + "/res/icon/";
    // Creates missing parent folders too and accepts a folder that is already there. If it fails,
    // the saves below report it file by file.
    QDir().mkpath(images);
    QDir().mkpath(icons);

    // The file name decides the format through its ending, and each picture is saved at 32 pixels.
    // A new tool-bar or tab image needs just a line here.
    const std::pair<const char*, Draw> files[] = {
        {"prev.png", Arrow(false, kBlue)},       {"next.png", Arrow(true, kBlue)},
        {"home.png", Home()},                    {"favorite.ico", Star(kYellow)},
        {"help.png", Question()},                {"broom.png", Broom()},
        {"2d.png", Letters("2D", kGreen)},       {"google_earth.ico", Globe(kBlue, kGreen)},
        {"drawitems.png", Letters("DI", kOrange)},
        {"geplug.png", Globe(kTeal, kYellow)},   {"offline.png", Screen()},
        {"export.png", Box(kPurple, false)},     {"download.png", Down(kBlue)},
        {"web.ico", Network(kTeal)},             {"kmz_file.png", Letters("KMZ", kOrange)},
        {"measure.png", Ruler()},                {"proxy0.png", Network(kGrey)},
        {"proxy1.png", Network(kGreen)},         {"offset.png", Cross()},
        {"wmts.ico", Letters("WMTS", kPurple)},  {"marker5.png", Marker(kRed)},
        {"mouse.ico", Mouse()},                  {"layers.ico", Layers()},
        {"usa.ico", Letters("界", kRed)},        {"bus.ico", Bus()},
        {"address.png", Book()},
    };
    bool ok = true;
    // The &= still calls Save after a failure, so one run tries every picture and reports each
    // that cannot be written.
    for (const auto& [name, draw] : files)
        ok &= Save(images + name, 32, draw);
    // Drawn from the same grid at eight times the scale, so the shapes stay sharp.
    ok &= Save(images + "logo.png", 256, Logo());

    // The marker icon library, the flight, model and sound icons and the
    // satellite pictures that orbitrack names.
    const QColor pinColours[] = {kRed, kBlue, kGreen, kOrange, kPurple, kTeal, kRed, kBlue, kGreen, kOrange,
                                 kPurple, kTeal, kYellow, kGrey};
    // The count must match pinColours, which has 14 entries. pin0.png is a red drop at 32 pixels
    // and pin6.png a red flag at 64, because the colours start over at index 6.
    for (int i = 0; i < 14; ++i)
        ok &= Save(images + QString("pin%1.png").arg(i), i < 6 ? 32 : 64, i < 6 ? Pin(pinColours[i]) : Flag(pinColours[i]));
    ok &= Save(images + "airports.png", 32, Aircraft());
    ok &= Save(images + "3d.png", 32, Cube());
    ok &= Save(images + "sound.ico", 32, Speaker());
    // One colour per picture, from sat0.png in blue to sat4.png in purple; the loop bound must
    // follow the length of this list.
    const QColor satColours[] = {kBlue, kRed, kGreen, kOrange, kPurple};
    for (int i = 0; i < 5; ++i)
        ok &= Save(images + QString("sat%1.png").arg(i), 32, Satellite(satColours[i]));
    // The sprite of the particle surface.
    ok &= Save(images + "particle1.jpg", 32, Glow());

    // Icon resources and the tool bars' own button pictures, by number.
    const std::pair<int, Draw> resources[] = {
        {123, Logo()},                      {132, Refresh()},
        {32723, Full()},                    {32749, Hand()},
        {32780, Box(kBlue, true)},          {32779, Box(kOrange, true)},
        {32782, Letters("DEM", kGreen)},    {32959, Letters("K/X", kTeal)},
        {32935, Letters("XY", kBlue)},      {32946, Letters("°′", kPurple)},
        {32703, Search()},                  {32756, Marker(kGreen)},
    };
    // The number becomes the file name: 123 is written as res/icon/123.png. These are saved as
    // PNG, although they stand in for icon resources.
    for (const auto& [id, draw] : resources)
        ok &= Save(icons + QString::number(id) + ".png", 32, draw);
    return ok ? 0 : 1;
}
