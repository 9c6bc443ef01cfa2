/*
 * Finds visible message boxes on a 10 ms timer, records each one's title, text, icon and buttons,
 * and answers it by clicking a button. Because the timer also fires inside a modal box's own event
 * loop, code blocked in exec() gets its answer from here. Answers queued by setAnswers are used
 * one per new box. Tests then wait with waitForCount or waitUntil, which run the event loop so
 * that polling can happen.
 */
#include "messageboxcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

MessageBoxCatcher::MessageBoxCatcher(QObject* parent) : QObject(parent) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxCatcher::poll);
    m_timer.start();
}

MessageBoxCatcher::~MessageBoxCatcher() {
    m_timer.stop();
}

QStringList MessageBoxCatcher::texts() const {
    QStringList out;
    for (const Box& b : m_boxes) out << b.text;
    return out;
}

void MessageBoxCatcher::poll() {
    QList<QMessageBox*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) open << box;
    }
    m_maxOpen = qMax(m_maxOpen, open.size());
    for (QMessageBox* box : open) {
        // The property marks a box as handled, so one still visible on the next tick is not
        // recorded or clicked again.
        if (box->property("tkCaught").toBool()) continue;
        box->setProperty("tkCaught", true);
        Box rec;
        rec.title = box->windowTitle();
        rec.text = box->text();
        rec.icon = box->icon();
        rec.buttons = box->standardButtons();
        rec.defaultButton =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;

        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        // A queued answer is used up even when the box lacks that button; the box then gets Yes,
        // else Ok.
        if (!m_answers.isEmpty()) answer = m_answers.takeFirst();
        if (answer == QMessageBox::NoButton || !box->button(answer)) {
            for (auto b : {QMessageBox::Yes, QMessageBox::Ok}) {
                if (box->button(b)) {
                    answer = b;
                    break;
                }
            }
        }
        rec.answeredWith = answer;
        m_boxes << rec;
        QAbstractButton* button = box->button(answer);
        // With none of those buttons, the first button is clicked; a box with no buttons is closed
        // with result 0. In both cases answeredWith may hold a button the box does not have, or
        // NoButton.
        if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button)
            button->click();
        else
            box->done(0);
    }
}

bool MessageBoxCatcher::waitForCount(int n, int timeoutMs) {
    return waitUntil([&] { return m_boxes.size() >= n; }, timeoutMs);
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        // Checks once more at the deadline, so a condition met during the last round of events
        // still counts.
        if (t.elapsed() > timeoutMs) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
