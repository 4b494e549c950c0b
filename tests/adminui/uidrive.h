#pragma once
// Steps a user takes in the windows: typing, clicking grid cells, and answering the modal
// dialog that a step opens.

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <functional>

namespace uidrive {

inline void type(QWidget* w, const QString& text) {
    w->setFocus();
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

inline void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, m);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m);
    QApplication::sendEvent(w, &release);
}

// A left click (or another button) in the middle of a cell.
inline void clickCell(QAbstractItemView* v, int row, int column,
                      Qt::MouseButton b = Qt::LeftButton) {
    const QRect r = v->visualRect(v->model()->index(row, column));
    const QPointF at = r.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, v->viewport()->mapToGlobal(at), b, b,
                      Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, v->viewport()->mapToGlobal(at), b,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &release);
}

// Runs `answer` on the next modal dialog of the class (by object name) once it shows.
inline void whenDialog(const QString& name, std::function<void(QDialog*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, name, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (!d || !d->isVisible() || d->objectName() != name) continue;
            timer->stop();
            timer->deleteLater();
            answer(d);
            return;
        }
    });
    timer->start();
}

}  // namespace uidrive
