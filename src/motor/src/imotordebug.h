#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <future>

class IDevice;
class IProductManager;
class IMotorManager;

// Where a pause of the calibration lies within its pass.
enum class CalibrationStage {
    BeforeCommand,  // the three pauses before each learning command
    AfterCommand,   // the ten pauses after it
    MoveWait,       // the pauses while waiting for the move to the next pole pair
    AfterMove,      // the three pauses after the move
};

// One calibration run: the node, the operator's values and the cancel channel.
struct CalibrationRun {
    int deviceIndex = 0;
    int nodeId = -1;
    unsigned polePairs = 0;
    unsigned threshold = 0;
    // Becomes ready when the operator cancels; a default-constructed future never cancels.
    std::shared_future<int> cancel;
    // The longest wait for the move from one pole pair to the next.
    int moveTimeoutMs = 20000;
    // One pause of the run; a cancel is noticed within one pause.
    int pauseMs = 100;
    // Called in every pause after its cancel check, with the pass (from 0) and the stage; for diagnostics.
    std::function<void(int pass, CalibrationStage stage)> onPause;
};

// Service actions on the current node: calibration, saving parameters and setting the origin (the last
// two delegate to the current product).
class IMotorDebug : public QObject {
    Q_OBJECT
public:
    // The firmware's command that starts one learning step, written to 0x2104 sub 0.
    static constexpr uint32_t CalibrationCommand = 0x43414C49;
    static constexpr unsigned MaxPolePairs = 20;
    static constexpr unsigned MaxThreshold = 65535;

    IMotorDebug(IDevice* device, IProductManager* productManager, IMotorManager* motorManager,
                QObject* parent = nullptr);

    bool saveParameters();
    bool setOrigin(QString& note);

    // Encoder calibration of the current node: for each pole pair the drive's learning step, the
    // electrical angle read and a move on by one pole pair; the spread of the angles is judged against
    // `threshold` (CalibrationSpread). Blocks the calling thread for the whole run; all text goes to `log`.
    // Cancelled once `cancel` is ready (noticed within one 100 ms pause).
    bool calibrate(unsigned polePairs, unsigned threshold, QString* log, std::shared_future<int> cancel);
    // The same on the node the run names. Whatever ends the run (success, failure, cancel), the brake is
    // closed and the drive disabled before it returns. Refused without sending anything for pole pairs
    // outside 1..MaxPolePairs, a threshold above MaxThreshold, and while another run is going on.
    bool calibrate(const CalibrationRun& run, QString* log);

    bool calibrating() const { return m_calibrating.load(); }

private:
    bool calibrationPasses(const CalibrationRun& run, QString& log);

    IDevice* m_device;
    IProductManager* m_productManager;
    IMotorManager* m_motorManager;
    std::atomic<bool> m_calibrating{false};  // one run at a time, any thread
};
