#pragma once

#include <QSettings>
#include <QVariant>

#include "manager/imanager.h"

// The settings file "<program dir>/config/global.ini" (INI, group/key), opened once for the whole run.
// Used on the GUI thread only.
class IConfig : public IManager {
    Q_OBJECT
public:
    explicit IConfig(QObject* parent = nullptr);

    bool init() override { return true; }

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setValue(const QString& key, const QVariant& value);

    QString fileName() const { return m_settings.fileName(); }
    // Writes pending changes now (QSettings also does so on its own and at exit).
    void sync() { m_settings.sync(); }

private:
    QSettings m_settings;
};
