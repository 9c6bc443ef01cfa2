#include "ui/window/showitemforerr.h"

#include <QVariant>

#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "manager/controlmanager.h"
#include "motor/src/imotormanager.h"
#include "ui/style/stylesheets.h"
#include "veltrona/veltrona.h"

ShowItemForErr::ShowItemForErr(QWidget* parent)
    : QLabel(parent), IShowItemInterface(0x603F, 0, ControlManager::instance().productManager()) {
    setStyleSheet(
        "QLabel{color:rgb(96,205,255);background:rgba(255,255,255,0);border:0px;}QLabel[error='true']{color:"
        "rgb("
        "255,0,0);}QLabel[error='false']{color:rgb(96,205,255);}");
}

ShowItemForErr::~ShowItemForErr() {
    if (IShowItemManager* manager = ControlManager::instance().showItemManager()) manager->removeItem(this);
}

const QMap<uint16_t, QString>& ShowItemForErr::errorTable() {
    static const QMap<uint16_t, QString> table = {
        {0x3210, tr("[过压保护]")}, {0x3220, tr("[欠压保护]")},     {0x3230, tr("[过载保护]")},
        {0x4210, tr("[温度过高]")}, {0x7121, tr("[电机堵转]")},     {0x7310, tr("[电机超速]")},
        {0x8130, tr("[心跳掉线]")}, {0x8500, tr("[速度误差过大]")}, {0x8611, tr("[位置误差过大]")},
    };
    return table;
}

QString ShowItemForErr::codeText(uint16_t code) {
    QString text = tr("[错误码]:0x") + QString::number(code, 16);
    if (code != 0) text += errorTable().value(code, tr("[未知错误]"));
    return text;
}

void ShowItemForErr::showCode(uint16_t code) {
    const bool error = code != 0;
    if (property("error").toBool() != error) {
        setProperty("error", error);
        StyleSheets::reapply(this);
    }
    setText(codeText(code));
}

void ShowItemForErr::refresh() {
    showCode(currentCode());
}

uint16_t ShowItemForErr::currentCode() {
    ControlManager& core = ControlManager::instance();
    const int node = core.motorManager() ? core.motorManager()->currentId() : -1;
    uint16_t code = 0;
    const qint64 age = node > 0 ? IDevice::msSincePdo(uint8_t(node), 0x603F, 0) : -1;
    IMotorControl* mc = core.motorControl();
    if ((age >= 0 && age <= PdoFreshMs) || !mc) {
        veltrona_getLocalServoErrorCode(&code);
        return code;
    }
    // No PDO brings the code (none mapped, or they wait for SYNC frames that nobody sends): the code the
    // node's last emergency frame told, 0 after it told "no error".
    return mc->faultWatch()->lastEmcyCode(node);
}

void ShowItemForErr::reset() {
    setText(tr("[错误码]:----"));
}
