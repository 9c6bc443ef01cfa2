#include "ui/admin/recordupload.h"

#include <httplib.h>

#include <QSet>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "manager/applog.h"
#include "tk_http/boundedclient.h"

namespace {

// Ends the exchange under way on a client when it has not ended by a deadline: a server trickling its
// answer would otherwise hold the upload for one read time-out per byte.
class ExchangeDeadline {
public:
    ExchangeDeadline(httplib::ClientImpl& client, std::chrono::milliseconds limit)
        : m_thread([this, &client, limit] { watch(client, limit); }) {}
    ~ExchangeDeadline() { finish(); }
    ExchangeDeadline(const ExchangeDeadline&) = delete;
    ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;

    // Called when the exchange has ended; true when the deadline had cut it off.
    bool finish() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard<std::mutex> guard(m_lock);
        return m_expired;
    }

private:
    void watch(httplib::ClientImpl& client, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_wake.wait_for(lock, limit, [this] { return m_done; })) return;
        m_expired = true;
        // The client shuts the socket of the exchange under way; asked again until the exchange has
        // noticed, in case it was still connecting.
        while (!m_done) {
            lock.unlock();
            client.stop();
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
    }

    std::mutex m_lock;  // guards m_done and m_expired
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_expired = false;
    std::thread m_thread;  // last: starts once the members above exist
};

// The codes registered and not yet written to a drive.
struct AwaitingDrive {
    std::mutex lock;  // guards codes
    QSet<QString> codes;
};

AwaitingDrive& awaitingDrive() {
    static AwaitingDrive awaiting;
    return awaiting;
}

}  // namespace

void RecordUpload::noteAwaitingDrive(const QString& code) {
    AwaitingDrive& awaiting = awaitingDrive();
    std::lock_guard<std::mutex> guard(awaiting.lock);
    awaiting.codes.insert(code);
}

bool RecordUpload::awaitsDrive(const QString& code) {
    AwaitingDrive& awaiting = awaitingDrive();
    std::lock_guard<std::mutex> guard(awaiting.lock);
    return awaiting.codes.contains(code);
}

void RecordUpload::noteDriveWritten(const QString& code) {
    AwaitingDrive& awaiting = awaitingDrive();
    std::lock_guard<std::mutex> guard(awaiting.lock);
    awaiting.codes.remove(code);
}

RecordUpload::RecordUpload(const QString& host, int port, QObject* parent)
    : QObject(parent), m_host(host), m_port(port) {}

QString RecordUpload::body(const QString& code) {
    return QString::fromStdString(nlohmann::json{{"sn", code.toStdString()}}.dump());
}

RecordUpload::Outcome RecordUpload::post(const QString& code, int* httpStatus) const {
    if (httpStatus) *httpStatus = 0;
    tk_http::BoundedClient client(m_host.toStdString(), m_port, kMaxAnswerBytes);
    client.set_connection_timeout(kConnectTimeoutS, 0);
    client.set_read_timeout(kReadTimeoutS, 0);

    httplib::Request request;
    request.method = "POST";
    request.path = "/api/record";
    request.body = body(code).toStdString();
    request.set_header("Content-Type", "application/json");
    std::string answer;
    tk_http::BoundedClient::Overrun overrun = tk_http::BoundedClient::Overrun::None;

    ExchangeDeadline deadline(client, std::chrono::seconds(kReadTimeoutS));
    const auto res = client.exchange(request, answer, overrun);
    const bool cutOff = deadline.finish();
    if (overrun == tk_http::BoundedClient::Overrun::Body) {
        APP_LOG(4) << "record upload answer refused: " << client.describe(overrun);
        return NotJson;
    }
    if (!res || cutOff) {
        std::string reason = client.describe(overrun);
        if (cutOff) {
            reason = "no whole answer within " + std::to_string(kReadTimeoutS) + " s";
        } else if (reason.empty()) {
            reason = httplib::to_string(res.error());
        }
        APP_LOG(4) << "record upload to " << m_host.toStdString() << ":" << m_port << " failed: " << reason;
        return NoResponse;
    }
    if (httpStatus) *httpStatus = res->status;
    // The body decides; the status only explains an answer whose body gives no verdict.
    const nlohmann::json verdict = nlohmann::json::parse(answer, nullptr, false);
    if (verdict.is_discarded()) return isSuccessStatus(res->status) ? NotJson : HttpError;
    if (!verdict.is_object() || !verdict.contains("success")) return MissingSuccess;
    const nlohmann::json& success = verdict.at("success");
    if (!success.is_boolean()) return isSuccessStatus(res->status) ? SuccessNotBoolean : HttpError;
    return success.get<bool>() ? Registered : AlreadyRegistered;
}

bool RecordUpload::isSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

QString RecordUpload::message(Outcome outcome, int httpStatus) {
    switch (outcome) {
        case Registered:
            return tr("写入成功!");
        case AlreadyRegistered:
            return QStringLiteral("写入失败，SN已经存在！");
        case NoResponse:
            return QStringLiteral("网络请求失败！");
        case HttpError:
            return tr("记录服务器返回错误(HTTP %1)!").arg(httpStatus);
        case NotJson:
            return tr("记录服务器的应答不是JSON!");
        case MissingSuccess:
            return QStringLiteral("返回的JSON中缺少 'success' 字段");
        case SuccessNotBoolean:
            return tr("返回的JSON中 'success' 字段不是布尔值!");
    }
    return QString();
}
