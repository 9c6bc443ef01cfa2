#include "ui/admin/recordupload.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "manager/applog.h"

RecordUpload::RecordUpload(const QString& host, int port, QObject* parent)
    : QObject(parent), m_host(host), m_port(port) {}

QString RecordUpload::body(const QString& code) {
    return QString::fromStdString(nlohmann::json{{"sn", code.toStdString()}}.dump());
}

RecordUpload::Outcome RecordUpload::post(const QString& code, int* httpStatus) const {
    if (httpStatus) *httpStatus = 0;
    httplib::Client client(m_host.toStdString(), m_port);
    client.set_connection_timeout(kConnectTimeoutS, 0);
    client.set_read_timeout(kReadTimeoutS, 0);
    const auto res = client.Post("/api/record", body(code).toStdString(), "application/json");
    if (!res) {
        APP_LOG(4) << "record upload to " << m_host.toStdString() << ":" << m_port
                   << " failed: " << httplib::to_string(res.error());
        return NoResponse;
    }
    if (httpStatus) *httpStatus = res->status;
    if (res->status < 200 || res->status > 299) {
        APP_LOG(4) << "record upload answered with HTTP status " << res->status;
        return HttpError;
    }
    const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
    if (answer.is_discarded()) return NotJson;
    if (!answer.is_object() || !answer.contains("success")) return MissingSuccess;
    const nlohmann::json& success = answer.at("success");
    if (!success.is_boolean()) return SuccessNotBoolean;
    return success.get<bool>() ? Registered : AlreadyRegistered;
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
