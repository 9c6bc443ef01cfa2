#include "manager/iconfig.h"

#include "manager/apppaths.h"

IConfig::IConfig(QObject* parent)
    : IManager(parent), m_settings(AppPaths::programDir() + "/config/global.ini", QSettings::IniFormat) {}

QVariant IConfig::value(const QString& key, const QVariant& defaultValue) const {
    return m_settings.value(key, defaultValue);
}

void IConfig::setValue(const QString& key, const QVariant& value) {
    m_settings.setValue(key, value);
}
