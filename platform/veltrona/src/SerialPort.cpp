// What a serial line does alike on every system.

#include "SerialPort.h"

namespace veltrona {

SerialPort::SerialPort() : m_handles(makeHandles()) {}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string& name, std::string& error) {
    close();
    return openLine(name, error);
}

}  // namespace veltrona
