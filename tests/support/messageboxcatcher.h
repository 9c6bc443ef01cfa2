#pragma once
// Catches the modal message boxes a piece of GUI code opens, records what they said and answers them,
// so tests can drive code that calls QMessageBox::warning/question/exec without a person.
//
//   MessageBoxCatcher boxes;                       // answers every box with its Yes (else Ok, else first)
//   boxes.setAnswers({QMessageBox::No});          // or: these answers first, in order
//   page.on_btnSave_clicked();                     // opens and blocks in a box: the catcher answers it
//   ASSERT_TRUE(boxes.waitForCount(1));
//   EXPECT_EQ(boxes.at(0).text, "...");
//
// It polls the top-level widgets from a timer, which also runs inside a box's own event loop.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

class MessageBoxCatcher : public QObject {
    Q_OBJECT
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton answeredWith = QMessageBox::NoButton;
    };

    explicit MessageBoxCatcher(QObject* parent = nullptr);
    ~MessageBoxCatcher() override;

    // Answers used in order for the next boxes; after them, the default rule applies.
    void setAnswers(const QList<QMessageBox::StandardButton>& answers) { m_answers = answers; }

    int count() const { return m_boxes.size(); }
    const Box& at(int i) const { return m_boxes.at(i); }
    const QList<Box>& boxes() const { return m_boxes; }
    QStringList texts() const;
    // The largest number of message boxes seen open at the same time.
    int maxOpenAtOnce() const { return m_maxOpen; }
    void clear() { m_boxes.clear(); }

    // Processes events until `n` boxes have been caught or the deadline passes.
    bool waitForCount(int n, int timeoutMs = 10000);

private:
    void poll();

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<Box> m_boxes;
    int m_maxOpen = 0;
};

// Processes events until cond() holds or the deadline passes; returns cond()'s last value.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);
