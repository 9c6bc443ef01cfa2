#pragma once

#include <QString>

class IConfig;

// The administrator password, kept in the settings as a salted PBKDF2-HMAC-SHA256 record (never the
// password itself):
//
//     pbkdf2-sha256$<rounds>$<salt, hexadecimal>$<derived key of 32 bytes, hexadecimal>
//
// Without the setting the built-in default record applies. A typed password is derived with the record's
// salt and rounds and compared in constant time; it is never logged or stored.
class AdminPassword {
public:
    static constexpr int kDefaultRounds = 100000;

    explicit AdminPassword(IConfig* config) : m_config(config) {}

    // True when `typed` is the administrator password. False for any entry when the setting holds no
    // well-formed record.
    bool check(const QString& typed) const;

    // A record for `password` with a fresh random salt of 16 bytes.
    static QString makeRecord(const QString& password, int rounds = kDefaultRounds);
    // True when `typed` derives to the record's key; false for a malformed record.
    static bool matches(const QString& record, const QString& typed);
    // The record used while the setting is missing.
    static QString defaultRecord();

private:
    IConfig* m_config;
};
