#pragma once

#include <QObject>
#include <QString>

// Base of every manager of the drive control core. Managers live from start-up to process exit.
class IManager : public QObject {
    Q_OBJECT
public:
    explicit IManager(QObject* parent = nullptr) : QObject(parent) {}
    ~IManager() override = default;

public slots:
    virtual bool init() = 0;
    virtual void deinit() {}

signals:
    void error(QString err);
    void info(QString info);
};
