#pragma once

#include <QObject>
#include <QString>

// Registers a production record code (production date and serial number) with the factory record
// server: an HTTP POST of {"sn":"<code>"} to /api/record, and the server's verdict in its "success".
class RecordUpload : public QObject {
    Q_OBJECT
public:
    enum Outcome {
        Registered,         // "success" true: the code is new and now registered
        AlreadyRegistered,  // "success" false: the code exists
        NoResponse,         // no connection, no whole answer within kReadTimeoutS, or an answer head
                            // (status and header lines) too long to be one
        HttpError,          // a body that gives no verdict, with a status outside 2xx
        NotJson,            // a body that is not JSON, or longer than kMaxAnswerBytes
        MissingSuccess,     // not an object, or no "success"
        SuccessNotBoolean,  // "success" is there but no boolean
    };

    static constexpr int kDefaultPort = 6667;
    static constexpr int kConnectTimeoutS = 3;
    // Bounds the whole exchange, connection included, however the server spreads its answer.
    static constexpr int kReadTimeoutS = 10;
    // A verdict is a few bytes; a longer answer is not read on.
    static constexpr int kMaxAnswerBytes = 64 * 1024;

    RecordUpload(const QString& host, int port, QObject* parent = nullptr);

    // Sends the code and judges the answer by its body; the HTTP status is looked at only when the
    // body gives no verdict. Blocks up to kReadTimeoutS; safe on any thread (the object keeps no state
    // between calls).
    Outcome post(const QString& code, int* httpStatus = nullptr) const;

    // The operator's message for an outcome that ends the write (every one but Registered).
    static QString message(Outcome outcome, int httpStatus);

    // The request body: {"sn":"<code>"} without spaces.
    static QString body(const QString& code);

    // Codes this program registered whose drive writes have not all succeeded yet, kept in memory while
    // it runs: the server refuses a code it holds, so a retry for such a code goes to the drive only.
    // Safe on any thread.
    static void noteAwaitingDrive(const QString& code);
    static bool awaitsDrive(const QString& code);
    // The drive holds the code's date: a later write of it asks the server again.
    static void noteDriveWritten(const QString& code);

private:
    static bool isSuccessStatus(int status);

    QString m_host;
    int m_port;
};
