#pragma once
// Answers the file dialog a piece of GUI code opens and blocks in: a timer finds the dialog among the
// top-level widgets (it also fires inside the dialog's own event loop), runs `whileOpen` once with it while
// it is up, then types `name` and accepts, or rejects when `name` is empty.
//
//   const QString title = answerFileDialog([&] { page.on_btnExport_clicked(); }, dir.filePath("log"));

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>

// Runs `open` and answers the first file dialog it shows; returns that dialog's title (empty when none
// was shown).
inline QString answerFileDialog(const std::function<void()>& open, const QString& name,
                                const std::function<void(QFileDialog*)>& whileOpen = {}) {
    QString title;
    bool seen = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible() || seen) continue;
            seen = true;
            title = dialog->windowTitle();
            if (whileOpen) whileOpen(dialog);
            if (name.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(name);
                // selectFile leaves the name box alone once it has the focus, which the dialog gives it
                // on showing; the accepted name is what that box holds.
                if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    edit->setText(name);
                static_cast<QDialog*>(dialog)->accept();
            }
        }
    });
    timer.start(10);
    open();
    timer.stop();
    return title;
}
