// Simple pictograms for the toolbar buttons and the menu, drawn on a 32-unit grid.
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>
#include <map>

#include "mkdata.h"

namespace mkdata {
namespace {

const QColor kInk(60, 60, 70);
const QColor kBlue(40, 110, 200);
const QColor kGreen(40, 160, 70);
const QColor kRed(210, 50, 45);
const QColor kGold(240, 180, 30);
const QColor kBrown(170, 110, 50);

QPen pen(const QColor& c, qreal w = 1.5) {
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void page(QPainter& p, QRectF r, const QColor& fill = Qt::white) {
    QPainterPath path;
    const qreal f = r.width() * 0.3;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - f, r.top());
    path.lineTo(r.right(), r.top() + f);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(pen(kInk));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - f, r.top()), QPointF(r.right() - f, r.top() + f));
    p.drawLine(QPointF(r.right() - f, r.top() + f), QPointF(r.right(), r.top() + f));
}

void textLines(QPainter& p, QRectF r, int n, const QColor& c = QColor(120, 130, 150)) {
    p.setPen(pen(c, 1.4));
    for (int i = 0; i < n; ++i) {
        const qreal y = r.top() + (i + 0.5) * r.height() / n;
        p.drawLine(QPointF(r.left(), y),
                   QPointF(i % 2 ? r.right() - r.width() * 0.25 : r.right(), y));
    }
}

void folder(QPainter& p, QRectF r) {
    QPainterPath back;
    back.moveTo(r.left(), r.bottom());
    back.lineTo(r.left(), r.top());
    back.lineTo(r.left() + r.width() * 0.35, r.top());
    back.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.15);
    back.lineTo(r.right(), r.top() + r.height() * 0.15);
    back.lineTo(r.right(), r.bottom());
    back.closeSubpath();
    p.setPen(pen(kBrown.darker(130)));
    p.setBrush(kGold.darker(110));
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(r.left(), r.bottom());
    front.lineTo(r.left() + r.width() * 0.12, r.top() + r.height() * 0.35);
    front.lineTo(r.right() + r.width() * 0.08, r.top() + r.height() * 0.35);
    front.lineTo(r.right(), r.bottom());
    front.closeSubpath();
    p.setBrush(kGold);
    p.drawPath(front);
}

void star(QPainter& p, QPointF c, qreal r, const QColor& fill = kGold) {
    QPolygonF poly;
    for (int i = 0; i < 10; ++i) {
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal rr = i % 2 ? r * 0.45 : r;
        poly << QPointF(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
    }
    p.setPen(pen(fill.darker(150), 1.2));
    p.setBrush(fill);
    p.drawPolygon(poly);
}

// A small round badge in the lower right corner with a plus, a cross or a tick.
void badge(QPainter& p, char kind) {
    const QColor c = kind == 'x' ? kRed : kGreen;
    p.setPen(pen(Qt::white, 1.2));
    p.setBrush(c);
    p.drawEllipse(QPointF(24, 24), 7, 7);
    p.setPen(pen(Qt::white, 2.2));
    if (kind == '+') {
        p.drawLine(QPointF(20, 24), QPointF(28, 24));
        p.drawLine(QPointF(24, 20), QPointF(24, 28));
    } else if (kind == 'x') {
        p.drawLine(QPointF(21, 21), QPointF(27, 27));
        p.drawLine(QPointF(27, 21), QPointF(21, 27));
    } else {
        p.drawLine(QPointF(20.5, 24), QPointF(23, 26.5));
        p.drawLine(QPointF(23, 26.5), QPointF(27.5, 21));
    }
}

void arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, qreal w = 3) {
    p.setPen(pen(c, w));
    p.drawLine(from, to);
    const QLineF l(to, from);
    const qreal a = qDegreesToRadians(l.angle());
    const qreal h = 6;
    QPolygonF head;
    head << to << QPointF(to.x() + h * qCos(a + 0.5), to.y() - h * qSin(a + 0.5))
         << QPointF(to.x() + h * qCos(a - 0.5), to.y() - h * qSin(a - 0.5));
    p.setPen(pen(c, 1));
    p.setBrush(c);
    p.drawPolygon(head);
}

void printer(QPainter& p) {
    p.setPen(pen(kInk));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 4, 14, 9));
    p.setBrush(QColor(150, 155, 165));
    p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 19, 14, 9));
    textLines(p, QRectF(11, 21, 10, 6), 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(25, 15.5), 1.3, 1.3);
}

void magnifier(QPainter& p, QPointF c, qreal r) {
    p.setPen(pen(kInk, 3));
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.6, r * 1.6));
    p.setPen(pen(kInk, 1.8));
    p.setBrush(QColor(200, 225, 250, 220));
    p.drawEllipse(c, r, r);
}

void gear(QPainter& p, QPointF c, qreal r, const QColor& fill) {
    QPainterPath path;
    const int teeth = 8;
    QPolygonF poly;
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal a = i * 2 * M_PI / (teeth * 4);
        const qreal rr = (i / 2) % 2 ? r * 0.78 : r;
        poly << QPointF(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
    }
    path.addPolygon(poly);
    path.closeSubpath();
    path.addEllipse(c, r * 0.32, r * 0.32);
    p.setPen(pen(fill.darker(160), 1.2));
    p.setBrush(fill);
    p.drawPath(path);
}

void box(QPainter& p) {
    p.setPen(pen(kBrown.darker(140)));
    p.setBrush(kBrown.lighter(130));
    p.drawRect(QRectF(4, 13, 24, 15));
    p.setBrush(kBrown);
    p.drawRect(QRectF(2, 8, 28, 6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(12, 17, 8, 3.5), 1, 1);
}

void navArrow(QPainter& p, bool up, bool toEnd) {
    const qreal dir = up ? -1 : 1;
    const qreal y0 = 16 - dir * 8;
    QPolygonF tri;
    tri << QPointF(16, 16 + dir * (toEnd ? 5 : 8)) << QPointF(6, y0) << QPointF(26, y0);
    p.setPen(pen(kBlue.darker(140), 1.2));
    p.setBrush(kBlue);
    p.drawPolygon(tri);
    if (toEnd) {
        p.setPen(pen(kBlue.darker(140), 1));
        p.drawRect(QRectF(6, up ? 5 : 24, 20, 3));
    }
}

void person(QPainter& p, QPointF c, qreal s, const QColor& fill) {
    p.setPen(pen(fill.darker(150), 1.2));
    p.setBrush(fill);
    p.drawEllipse(QPointF(c.x(), c.y() - s * 0.55), s * 0.3, s * 0.3);
    QPainterPath body;
    body.moveTo(c.x() - s * 0.55, c.y() + s * 0.6);
    body.quadTo(c.x() - s * 0.55, c.y() - s * 0.15, c.x(), c.y() - s * 0.15);
    body.quadTo(c.x() + s * 0.55, c.y() - s * 0.15, c.x() + s * 0.55, c.y() + s * 0.6);
    body.closeSubpath();
    p.drawPath(body);
}

void books(QPainter& p, qreal scale = 1) {
    const QColor colors[] = {kRed, kBlue, kGreen};
    for (int i = 0; i < 3; ++i) {
        p.setPen(pen(colors[i].darker(150), 1));
        p.setBrush(colors[i]);
        p.drawRect(
            QRectF(4 + i * 7 * scale, 6 + (i == 1 ? 3 : 0), 6 * scale, 22 - (i == 1 ? 3 : 0)));
        p.setPen(pen(Qt::white, 1));
        p.drawLine(QPointF(5 + i * 7 * scale, 11), QPointF(9 + i * 7 * scale, 11));
    }
}

void pencil(QPainter& p) {
    p.save();
    p.translate(17, 15);
    p.rotate(45);
    p.setPen(pen(kInk, 1));
    p.setBrush(kGold);
    p.drawRect(QRectF(-3, -12, 6, 18));
    p.setBrush(QColor(240, 200, 160));
    QPolygonF tip;
    tip << QPointF(-3, 6) << QPointF(3, 6) << QPointF(0, 12);
    p.drawPolygon(tip);
    p.setBrush(kRed);
    p.drawRect(QRectF(-3, -15, 6, 3));
    p.restore();
}

void bubble(QPainter& p, QRectF r, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    QPolygonF tail;
    tail << QPointF(r.left() + 5, r.bottom() - 1) << QPointF(r.left() + 3, r.bottom() + 6)
         << QPointF(r.left() + 11, r.bottom() - 1);
    path.addPolygon(tail);
    path = path.simplified();
    p.setPen(pen(fill.darker(150), 1.2));
    p.setBrush(fill);
    p.drawPath(path);
    textLines(p, r.adjusted(4, 4, -4, -4), 2, Qt::white);
}

void grid(QPainter& p, QRectF r) {
    p.setPen(pen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setBrush(kBlue.lighter(150));
    p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() / 4));
    for (int i = 1; i < 4; ++i) {
        const qreal y = r.top() + i * r.height() / 4;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    p.drawLine(QPointF(r.left() + r.width() / 3, r.top()),
               QPointF(r.left() + r.width() / 3, r.bottom()));
}

void chart(QPainter& p) {
    p.setPen(pen(kInk, 1.5));
    p.drawLine(QPointF(4, 4), QPointF(4, 28));
    p.drawLine(QPointF(4, 28), QPointF(29, 28));
    const QColor colors[] = {kBlue, kGreen, kGold, kRed};
    const qreal h[] = {10, 16, 8, 20};
    for (int i = 0; i < 4; ++i) {
        p.setPen(pen(colors[i].darker(150), 1));
        p.setBrush(colors[i]);
        p.drawRect(QRectF(7 + i * 5.5, 27 - h[i], 4, h[i]));
    }
}

void cart(QPainter& p) {
    p.setPen(pen(kInk, 2));
    p.setBrush(Qt::NoBrush);
    QPolygonF c;
    c << QPointF(2, 6) << QPointF(7, 6) << QPointF(11, 21) << QPointF(26, 21) << QPointF(29, 10)
      << QPointF(8.5, 10);
    p.drawPolyline(c);
    p.setBrush(kGreen);
    p.setPen(pen(kGreen.darker(150), 1));
    p.drawRect(QRectF(11, 12, 6, 7));
    p.setBrush(kGold);
    p.drawRect(QRectF(18, 13, 6, 6));
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kInk);
    p.drawEllipse(QPointF(13, 26), 2, 2);
    p.drawEllipse(QPointF(24, 26), 2, 2);
}

void globe(QPainter& p) {
    p.setPen(pen(kBlue.darker(150), 1.5));
    p.setBrush(kBlue.lighter(140));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 6, 13);
    p.drawLine(QPointF(3, 16), QPointF(29, 16));
    p.drawLine(QPointF(16, 3), QPointF(16, 29));
    p.drawLine(QPointF(5, 10), QPointF(27, 10));
    p.drawLine(QPointF(5, 22), QPointF(27, 22));
}

void info(QPainter& p) {
    p.setPen(pen(kBlue.darker(150), 1.2));
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
    p.drawRoundedRect(QRectF(14, 14, 4, 11), 1, 1);
}

void disk(QPainter& p, QRectF r) {
    p.setPen(pen(kBlue.darker(160), 1.2));
    p.setBrush(kBlue);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.5, r.width() * 0.6,
                      r.height() * 0.45));
    p.setBrush(QColor(190, 200, 210));
    p.drawRect(QRectF(r.left() + r.width() * 0.25, r.top(), r.width() * 0.5, r.height() * 0.35));
}

void flag(QPainter& p) {
    p.setPen(pen(kInk, 2));
    p.drawLine(QPointF(7, 3), QPointF(7, 29));
    QPainterPath cloth;
    cloth.moveTo(8, 4);
    cloth.cubicTo(14, 1, 18, 8, 27, 5);
    cloth.lineTo(27, 17);
    cloth.cubicTo(18, 20, 14, 13, 8, 16);
    cloth.closeSubpath();
    p.setPen(pen(kRed.darker(150), 1));
    p.setBrush(kRed);
    p.drawPath(cloth);
}

void funnel(QPainter& p, const QColor& fill) {
    QPolygonF f;
    f << QPointF(4, 5) << QPointF(28, 5) << QPointF(18, 17) << QPointF(18, 27) << QPointF(14, 24)
      << QPointF(14, 17);
    p.setPen(pen(kInk));
    p.setBrush(fill);
    p.drawPolygon(f);
}

// A database drum with a badge.
void database(QPainter& p, char kind) {
    p.setPen(pen(kInk));
    p.setBrush(QColor(150, 190, 230));
    p.drawRect(QRectF(4, 7, 18, 19));
    p.drawEllipse(QRectF(4, 3, 18, 8));
    p.drawEllipse(QRectF(4, 22, 18, 8));
    badge(p, kind);
}

void clock(QPainter& p, QPointF c, qreal r) {
    p.setPen(pen(kInk, 1.3));
    p.setBrush(Qt::white);
    p.drawEllipse(c, r, r);
    p.setPen(pen(kRed, 1.6));
    p.drawLine(c, c + QPointF(0, -r * 0.7));
    p.drawLine(c, c + QPointF(r * 0.55, 0));
}

using Draw = std::function<void(QPainter&)>;

const std::map<QString, Draw>& drawings() {
    static const std::map<QString, Draw> d{
        {"open", [](QPainter& p) { folder(p, QRectF(2, 6, 26, 21)); }},
        {"printlist",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 17, 22));
             textLines(p, QRectF(6, 8, 10, 13), 4);
             p.save();
             p.translate(9, 11);
             p.scale(0.7, 0.7);
             printer(p);
             p.restore();
         }},
        {"selection",
         [](QPainter& p) {
             QPolygonF f;
             f << QPointF(3, 5) << QPointF(29, 5) << QPointF(19, 17) << QPointF(19, 28)
               << QPointF(13, 25) << QPointF(13, 17);
             p.setPen(pen(kBlue.darker(150), 1.3));
             p.setBrush(kBlue.lighter(120));
             p.drawPolygon(f);
         }},
        {"order", [](QPainter& p) { cart(p); }},
        {"favadd",
         [](QPainter& p) {
             star(p, QPointF(14, 14), 12);
             badge(p, '+');
         }},
        {"favopen",
         [](QPainter& p) {
             folder(p, QRectF(2, 8, 26, 20));
             star(p, QPointF(16, 19), 7);
         }},
        {"favsave",
         [](QPainter& p) {
             disk(p, QRectF(3, 3, 24, 24));
             star(p, QPointF(22, 22), 8);
         }},
        {"favdel",
         [](QPainter& p) {
             star(p, QPointF(14, 14), 12);
             badge(p, 'x');
         }},
        {"settings",
         [](QPainter& p) {
             gear(p, QPointF(13, 13), 11, QColor(140, 150, 165));
             gear(p, QPointF(24, 24), 7, kGold);
         }},
        {"update",
         [](QPainter& p) {
             p.setPen(pen(kGreen, 3.2));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(5, 5, 22, 22), 30 * 16, 150 * 16);
             p.drawArc(QRectF(5, 5, 22, 22), 210 * 16, 150 * 16);
             arrow(p, QPointF(6.5, 11), QPointF(6.5, 12), kGreen, 1);
             arrow(p, QPointF(25.5, 21), QPointF(25.5, 20), kGreen, 1);
         }},
        {"archive", [](QPainter& p) { box(p); }},
        {"restore",
         [](QPainter& p) {
             box(p);
             arrow(p, QPointF(25, 14), QPointF(25, 1), kGreen, 3);
         }},
        {"cardprint", [](QPainter& p) { printer(p); }},
        {"preview",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 19, 25));
             textLines(p, QRectF(6, 8, 12, 14), 4);
             magnifier(p, QPointF(18, 17), 6);
         }},
        {"pagesetup",
         [](QPainter& p) {
             page(p, QRectF(6, 2, 19, 25));
             textLines(p, QRectF(9, 8, 12, 14), 4);
             gear(p, QPointF(23, 23), 7, QColor(140, 150, 165));
         }},
        {"website", [](QPainter& p) { globe(p); }},
        // The administration windows.
        {"user",
         [](QPainter& p) {
             person(p, QPointF(14, 16), 20, kBlue);
             badge(p, '+');
         }},
        {"userdell",
         [](QPainter& p) {
             person(p, QPointF(14, 16), 20, kBlue);
             badge(p, 'x');
         }},
        {"save", [](QPainter& p) { disk(p, QRectF(4, 4, 24, 24)); }},
        {"undo",
         [](QPainter& p) {
             p.setPen(pen(kBlue, 3));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(7, 8, 20, 18), 90 * 16, -200 * 16);
             arrow(p, QPointF(17, 8), QPointF(7, 9), kBlue, 3);
         }},
        {"shutdown",
         [](QPainter& p) {
             p.setPen(pen(kRed, 3.2));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(5, 6, 22, 22), 120 * 16, 300 * 16);
             p.drawLine(QPointF(16, 3), QPointF(16, 15));
         }},
        {"data", [](QPainter& p) { database(p, '+'); }},
        {"datadel", [](QPainter& p) { database(p, 'x'); }},
        {"checkmark",
         [](QPainter& p) {
             p.translate(-20, -20);
             p.scale(1.5, 1.5);
             badge(p, 'v');
         }},
        {"filter", [](QPainter& p) { funnel(p, kGold); }},
        {"unfilter",
         [](QPainter& p) {
             funnel(p, kGold.lighter(130));
             badge(p, 'x');
         }},
        {"play", [](QPainter& p) { arrow(p, QPointF(6, 16), QPointF(26, 16), kGreen, 4); }},
        {"play2", [](QPainter& p) { arrow(p, QPointF(26, 16), QPointF(6, 16), kGreen, 4); }},
        {"skip forward",
         [](QPainter& p) {
             arrow(p, QPointF(26, 11), QPointF(6, 11), kBlue, 3);
             arrow(p, QPointF(26, 21), QPointF(6, 21), kBlue, 3);
         }},
        {"fast forward",
         [](QPainter& p) {
             arrow(p, QPointF(6, 11), QPointF(26, 11), kBlue, 3);
             arrow(p, QPointF(6, 21), QPointF(26, 21), kBlue, 3);
         }},
        {"top", [](QPainter& p) { navArrow(p, true, true); }},
        {"prev", [](QPainter& p) { navArrow(p, true, false); }},
        {"next", [](QPainter& p) { navArrow(p, false, false); }},
        {"end", [](QPainter& p) { navArrow(p, false, true); }},
        {"dbprop", [](QPainter& p) { info(p); }},
        {"lib", [](QPainter& p) { books(p); }},
        {"libusers",
         [](QPainter& p) {
             books(p, 0.75);
             person(p, QPointF(23, 20), 11, kGold.darker(110));
         }},
        {"edit",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 19, 25));
             textLines(p, QRectF(6, 9, 12, 14), 4);
             pencil(p);
         }},
        {"add",
         [](QPainter& p) {
             page(p, QRectF(4, 2, 19, 25));
             textLines(p, QRectF(7, 9, 12, 10), 3);
             badge(p, '+');
         }},
        {"delete",
         [](QPainter& p) {
             page(p, QRectF(4, 2, 19, 25));
             textLines(p, QRectF(7, 9, 12, 10), 3);
             badge(p, 'x');
         }},
        // The program's own record editor: a card on cream paper.
        {"recedit",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 19, 25), QColor(255, 244, 205));
             textLines(p, QRectF(6, 9, 12, 14), 4, QColor(170, 110, 40));
             pencil(p);
         }},
        {"recnew",
         [](QPainter& p) {
             page(p, QRectF(4, 2, 19, 25), QColor(255, 244, 205));
             textLines(p, QRectF(7, 9, 12, 10), 3, QColor(170, 110, 40));
             badge(p, '+');
         }},
        {"editf",
         [](QPainter& p) {
             grid(p, QRectF(2, 4, 24, 22));
             pencil(p);
         }},
        {"minir", [](QPainter& p) { bubble(p, QRectF(3, 4, 26, 17), kBlue); }},
        {"comm",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 16, 22));
             bubble(p, QRectF(12, 12, 18, 12), kGreen);
         }},
        {"import",
         [](QPainter& p) {
             bubble(p, QRectF(8, 3, 22, 14), kBlue);
             arrow(p, QPointF(3, 28), QPointF(13, 19), kGreen, 3);
         }},
        {"minirep",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 19, 26));
             textLines(p, QRectF(6, 8, 12, 16), 5);
             bubble(p, QRectF(15, 14, 15, 10), kBlue);
         }},
        {"reports",
         [](QPainter& p) {
             page(p, QRectF(4, 2, 22, 27));
             p.setPen(pen(kBlue.darker(130), 2.4));
             QPolygonF w;
             w << QPointF(8, 9) << QPointF(11, 20) << QPointF(15, 12) << QPointF(19, 20)
               << QPointF(22, 9);
             p.drawPolyline(w);
             textLines(p, QRectF(8, 22, 14, 5), 2);
         }},
        {"flag", [](QPainter& p) { flag(p); }},
        {"plana",
         [](QPainter& p) {
             page(p, QRectF(4, 2, 22, 27));
             for (int i = 0; i < 4; ++i) {
                 p.setPen(pen(kGreen, 1.8));
                 p.drawLine(QPointF(7, 9 + i * 5), QPointF(9, 11 + i * 5));
                 p.drawLine(QPointF(9, 11 + i * 5), QPointF(12, 7.5 + i * 5));
                 p.setPen(pen(QColor(120, 130, 150), 1.4));
                 p.drawLine(QPointF(14, 9.5 + i * 5), QPointF(22, 9.5 + i * 5));
             }
         }},
        {"formzam",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 18, 24));
             textLines(p, QRectF(6, 8, 11, 12), 3);
             p.save();
             p.translate(12, 12);
             p.scale(0.6, 0.6);
             cart(p);
             p.restore();
         }},
        {"planz",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 20, 26));
             textLines(p, QRectF(6, 8, 13, 14), 4);
             clock(p, QPointF(22, 22), 8);
         }},
        {"qreports", [](QPainter& p) { chart(p); }},
        {"fullscreen",
         [](QPainter& p) {
             p.setPen(pen(kInk, 2));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(7, 9, 18, 14));
             for (QPointF c : {QPointF(3, 3), QPointF(29, 3), QPointF(3, 29), QPointF(29, 29)}) {
                 const QPointF in(c.x() < 16 ? 9 : 23, c.y() < 16 ? 9 : 23);
                 p.drawLine(c, QPointF(c.x(), in.y() > c.y() ? c.y() + 6 : c.y() - 6));
                 p.drawLine(c, QPointF(in.x() > c.x() ? c.x() + 6 : c.x() - 6, c.y()));
             }
         }},
        {"apply",
         [](QPainter& p) {
             p.setPen(pen(kGreen, 4.5));
             p.setBrush(Qt::NoBrush);
             QPolygonF tick;
             tick << QPointF(6, 17) << QPointF(13, 24) << QPointF(26, 8);
             p.drawPolyline(tick);
         }},
        {"info2",
         [](QPainter& p) {
             p.setPen(pen(kBlue.darker(120), 1.5));
             p.setBrush(kBlue);
             p.drawEllipse(QRectF(2, 2, 28, 28));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawEllipse(QRectF(14, 7, 4.5, 4.5));
             p.drawRoundedRect(QRectF(14, 13.5, 4.5, 12), 1.5, 1.5);
         }},
        {"about",
         [](QPainter& p) {
             QLinearGradient g(0, 0, 32, 32);
             g.setColorAt(0, kBlue.lighter(150));
             g.setColorAt(1, kBlue.darker(120));
             p.setPen(Qt::NoPen);
             p.setBrush(g);
             p.drawRoundedRect(QRectF(0, 0, 32, 32), 3, 3);
             p.save();
             p.translate(4, 3);
             p.scale(0.75, 0.75);
             books(p);
             p.restore();
             magnifier(p, QPointF(20, 18), 6);
         }},
    };
    return d;
}

}  // namespace

QImage pictogram(const QString& name, int size) {
    const auto& d = drawings();
    auto it = d.find(name.toLower());
    if (it == d.end() || size <= 0) return QImage();
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    it->second(p);
    p.end();
    return img;
}

QStringList pictogramNames() {
    QStringList out;
    for (const auto& [name, draw] : drawings()) out << name;
    return out;
}

}  // namespace mkdata
