#pragma once

// The adapter parameters: channel (first argument of every drive-library call), adapter kind code
// (3 PCAN, 4 USBCAN-2E-U, 11 Canable_CandelLight, 42 ZCAN_USBCANFD_100U) and bit rate in kbit/s.
struct DeviceParams {
    int deviceIndex = 0;
    int deviceType = 11;
    int baudRate = 1000;
};
