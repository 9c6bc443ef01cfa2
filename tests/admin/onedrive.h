#pragma once
// Device 0 of the drive library opened on a simulated bus of the test's own, with one simulated drive at
// the fixture's node; the drive-facing admin tests build on it.

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <ostream>

#include "privatesimbus.h"
#include "simdrive/SimDrive.h"
#include "veltrona/veltrona.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class OneDriveBus : public ::testing::Test {
protected:
    explicit OneDriveBus(uint8_t node) : kNode(node) {}

    void SetUp() override {
        bus = usePrivateSimBus("admin-drive");
        drive = std::make_unique<simdrive::SimDrive>(bus, kNode);
        ASSERT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), 0);
    }
    void TearDown() override {
        veltrona_freeDLL(0);
        drive.reset();
    }

    const uint8_t kNode;
    std::shared_ptr<canbus::SimBus> bus;
    std::unique_ptr<simdrive::SimDrive> drive;
};
