#include "ui/admin/adminpassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QStringList>

#include "manager/applog.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kKeyBytes = 32;
constexpr int kMinRounds = 1000;
constexpr int kMaxRounds = 10000000;
constexpr int kMinSaltBytes = 8;

// The factory password's record (salt chosen once when the record was made).
const char* const kDefaultRecord =
    "pbkdf2-sha256$100000$5d594d79247918c0caba78bdf7b0213b$"
    "fd6f6327fe116e31ecb1dace1d537745dea975cbd7336e845f1a1383dc4fbb15";

bool derive(const QString& password, const QByteArray& salt, int rounds, QByteArray& key) {
    QByteArray utf8 = password.toUtf8();
    key.resize(kKeyBytes);
    const int rc = PKCS5_PBKDF2_HMAC(
        utf8.constData(), utf8.size(), reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(),
        rounds, EVP_sha256(), kKeyBytes, reinterpret_cast<unsigned char*>(key.data()));
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    return rc == 1;
}

struct Record {
    int rounds = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& text, Record& r) {
    const QStringList parts = text.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme) return false;
    bool ok = false;
    r.rounds = parts.at(1).toInt(&ok);
    if (!ok || r.rounds < kMinRounds || r.rounds > kMaxRounds) return false;
    r.salt = QByteArray::fromHex(parts.at(2).toLatin1());
    r.key = QByteArray::fromHex(parts.at(3).toLatin1());
    return r.salt.size() >= kMinSaltBytes && r.salt.toHex() == parts.at(2).toLatin1().toLower() &&
           r.key.size() == kKeyBytes && r.key.toHex() == parts.at(3).toLatin1().toLower();
}

}  // namespace

QString AdminPassword::defaultRecord() {
    return QString::fromLatin1(kDefaultRecord);
}

QString AdminPassword::makeRecord(const QString& password, int rounds) {
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1) return QString();
    QByteArray key;
    if (!derive(password, salt, rounds, key)) return QString();
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme, QString::number(rounds), QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(key.toHex()));
}

bool AdminPassword::matches(const QString& record, const QString& typed) {
    Record r;
    if (!parse(record, r)) return false;
    QByteArray key;
    if (!derive(typed, r.salt, r.rounds, key)) return false;
    return CRYPTO_memcmp(key.constData(), r.key.constData(), kKeyBytes) == 0;
}

bool AdminPassword::check(const QString& typed) const {
    const QString record =
        m_config ? m_config->value(ConfigKey::AdminPassword, defaultRecord()).toString() : defaultRecord();
    Record r;
    if (!parse(record, r)) {
        APP_LOG(4) << "the administrator password setting holds no valid record";
        return false;
    }
    return matches(record, typed);
}
