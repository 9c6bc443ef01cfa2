// The administration page on the application core with product QX and a simulated drive: the form, the
// encoder-offset and home-offset slots, the alignment commands, the production-date write with its
// record upload against a local HTTP server, the verification, the file choice and the calibration with
// its cancel paths. With TK_UI_SCREENSHOTS set it saves pictures of the page and the password dialog.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "device/idevicestate.h"
#include "filedialoganswer.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotordebug.h"
#include "motor/src/imotormanager.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "simdrive/SimDrive.h"
#include "ui/admin/adminvertifydialog.h"
#include "ui/admin/adminwidget.h"
#include "ui/admin/recordupload.h"
#include "uitestsupport.h"

// googletest prints a value through a PrintTo overload that matches its type, so a failed
// comparison of two QString values shows their text in quotes, converted with toStdString, instead
// of the object's raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The same name goes to SimBus::get and into the "simbus:" string given to the core, so the
// simulated drive and the application meet on one simulated bus.
const char* kBus = "admin-page-bus";
// Node id of the simulated drive: setCurrentId in SetUp points the core at it, and the frame
// filters below look for requests on 0x600 + kNode, that is 0x604.
constexpr uint8_t kNode = 4;

// A record server on 127.0.0.1 answering every POST to /api/record with the status and body set last.
class RecordServer {
public:
    RecordServer() {
        // The handler runs on the server's own thread while the test reads the logs from the GUI
        // thread, so the request is logged and the scripted reply is read under m_lock.
        m_server.Post("/api/record", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(req.body);
            m_contentTypes.push_back(req.get_header_value("Content-Type"));
            res.status = m_status;
            res.set_content(m_body, "application/json");
        });
        // Port 0 is never used; the server takes whatever free loopback port the system gives, and
        // the tests read it back through port().
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread; the yield loop after it keeps
        // the constructor from returning before the server answers, so the first POST cannot race
        // the start.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    // stop() makes listen_after_bind return, which is what lets join() finish; the order of the
    // two calls matters.
    ~RecordServer() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    // Changes only replies to requests handled afterwards; until the first call every POST gets
    // status 200 with an empty body.
    void answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status = status;
        m_body = body;
    }
    // Returns a copy taken under the lock, so callers can call size() and back() on it while the
    // server thread keeps appending.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    std::vector<std::string> contentTypes() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_contentTypes;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_lock;
    int m_status = 200;
    std::string m_body;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_contentTypes;
};

// A port of 127.0.0.1 that refuses connections: bound, so that nothing else takes it, but not listening.
class RefusingPort {
public:
    // Binding to port 0 lets the system pick the port, and getsockname reads the chosen number
    // back. Since listen is never called, a connection to it is refused, while the bound socket
    // keeps the port from being handed to anything else.
    RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no port to refuse";
        m_port = ntohs(address.sin_port);
    }
    // Closing the socket frees the port, so the refusal lasts only as long as the object.
    ~RefusingPort() { ::close(m_socket); }
    // A copy would close the same descriptor a second time, so copying is disabled.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

template <typename T>
T* child(QWidget* w, const char* name) {
    // A missing child is reported as a non-fatal failure naming the object, and the pointer is
    // returned as found.
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

class AdminPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The drive is attached to the bus before the core starts on it, so the core finds a node
        // answering from its first frame.
        drive() = std::make_unique<simdrive::SimDrive>(canbus::SimBus::get(kBus), kNode);
        uitest::startCore(QString("simbus:%1").arg(kBus));
        core().productManager()->setProduct(IProduct::QX);
    }
    static void TearDownTestSuite() {
        // The device is closed while the drive still exists to answer, and only then is the drive
        // destroyed.
        core().device()->close();
        drive().reset();
    }
    void SetUp() override {
        // The core is a process-wide instance, so the device may still be open from the previous
        // case; it is opened only when it is closed.
        if (core().device()->currentState()->id() == IDeviceState::Close) {
            ASSERT_TRUE(core().device()->open(DeviceParams{0, 11, 1000}));
        }
        core().motorManager()->setCurrentId(kNode);
        // Each case starts from a drive the core reports as Connected, with a limit of 20000
        // passed to waitUntil.
        ASSERT_TRUE(waitUntil([] { return core().device()->currentState()->id() == IDeviceState::Connected; },
                              20000));
        // Aborts injected by an earlier case would otherwise make this case's first request fail.
        drive()->clearAllAborts();
        // A new page per case, so field texts such as txtOffset or txtFileName never carry over
        // from one case to the next.
        page = std::make_unique<AdminWidget>();
        page->show();
        boxes.clear();
    }
    void TearDown() override { page.reset(); }

    static ControlManager& core() { return ControlManager::instance(); }
    // A function-local static keeps the drive alive across all cases of the suite, from
    // SetUpTestSuite until its reset in TearDownTestSuite.
    static std::unique_ptr<simdrive::SimDrive>& drive() {
        static std::unique_ptr<simdrive::SimDrive> d;
        return d;
    }
    static int64_t value(uint16_t index, uint8_t sub = 0) {
        // A failed read records a failure and yields 0, so the comparison that follows fails as
        // well instead of reading garbage.
        int64_t v = 0;
        EXPECT_TRUE(drive()->readValue(index, sub, v));
        return v;
    }
    // Whether the drive received an SDO download to `index`:0 since its frame log was last cleared.
    static bool downloadedTo(uint16_t index) {
        // A frame counts when the drive received it on the SDO request id of kNode, it has 8 data
        // bytes, its top three command bits are 001, and bytes 1 and 2 carry the index low byte
        // first with subindex 0 in byte 3.
        for (const simdrive::LoggedFrame& f : drive()->frameLog())
            if (!f.sent && f.frame.id == 0x600u + kNode && f.frame.dlc == 8 &&
                (f.frame.data[0] & 0xE0) == 0x20 && f.frame.data[1] == (index & 0xFF) &&
                f.frame.data[2] == (index >> 8) && f.frame.data[3] == 0)
                return true;
        return false;
    }
    // Whether the drive takes a date write over the bus (as the parameter page would send one); the
    // date is written as 0, so that a drive left open keeps the value the cases expect.
    static bool dateWritable() {
        uint32_t zero = 0;
        // The result is true only when the library call returns 0. The cases call this where a
        // registration failed and expect false, meaning the date object stays closed without the
        // page's write-enable.
        return veltrona_writeDirectory(0, kNode, 0x2000, 0, VELTRONA_UNSIGNED32, &zero, 100) == 0;
    }
    QLineEdit* field(const char* name) { return child<QLineEdit>(page.get(), name); }
    // The boxes shown by one slot, as "icon:text".
    QStringList run(void (AdminWidget::*slot)()) {
        // Clearing first makes the list hold only the boxes this one slot showed.
        boxes.clear();
        (page.get()->*slot)();
        QStringList out;
        for (const auto& b : boxes.boxes()) {
            EXPECT_EQ(b.title, "提示");
            // Every box must carry the title 提示. Any icon other than Warning prints as "I", so a
            // Yes/No question shows up as an "I:" entry.
            out << QStringLiteral("%1:%2").arg(b.icon == QMessageBox::Warning ? "W" : "I", b.text);
        }
        return out;
    }

    std::unique_ptr<AdminWidget> page;
    MessageBoxCatcher boxes;
};

}  // namespace

TEST(AdminPageValues, OffsetCodeAndThreshold) {
    // The expectations below match (second + first × 37 / 36) % 65535 in integer arithmetic: first
    // 36 gives 36 × 37 / 36 = 37, plus 0.
    EXPECT_EQ(AdminWidget::encoderOffset(36, 0), 37u);
    // These three rows all use a first value whose low 16 bits are 65535; in each, that value adds
    // nothing, so the result is the second value: 0, 5 and 100.
    EXPECT_EQ(AdminWidget::encoderOffset(65535, 0), 0u);    // 65535 counts as 0
    EXPECT_EQ(AdminWidget::encoderOffset(0x1FFFF, 5), 5u);  // only the low 16 bits
    EXPECT_EQ(AdminWidget::encoderOffset(-1, 100), 100u);   // low 16 bits of -1 are 65535
    EXPECT_EQ(AdminWidget::encoderOffset(0, 65534), 65534u);
    // Traced: 1000 × 37 / 36 = 37000 / 36 = 1027, and (65000 + 1027) % 65535 = 66027 − 65535 =
    // 492.
    EXPECT_EQ(AdminWidget::encoderOffset(1000, 65000), (65000u + 1000u * 37 / 36) % 65535);

    // The expected code ends in the month 04 and the day 02.
    EXPECT_EQ(AdminWidget::dateCode(QDate(2026, 4, 2)), "1260402");
    // The expectations read as the date code followed by the serial padded to seven digits:
    // 1260402 with 42 gives 1260402 then 0000042.
    EXPECT_EQ(AdminWidget::recordCode(1260402, 42), "12604020000042");
    EXPECT_EQ(AdminWidget::recordCode(0, 42), "0000042");
    // Only the last seven digits of the serial are kept: 123456789 becomes 3456789.
    EXPECT_EQ(AdminWidget::recordCode(1260402, 123456789), "12604023456789");
    EXPECT_EQ(AdminWidget::recordCode(10000000, 1), "0000001");  // a date code of 10^7 is 0 after the modulo
    // The upload body is a JSON object whose single field sn holds the code as a string.
    EXPECT_EQ(RecordUpload::body("12604020000042"), "{\"sn\":\"12604020000042\"}");

    // The expectations match angle × 65536 / 180, truncated: 0.5 gives 182.04, so 182, and 99.99
    // gives 36405.25, so 36405. The first argument does not change the result in the first two
    // rows.
    EXPECT_EQ(AdminWidget::calibrationThreshold(5, 0.5), 182u);
    EXPECT_EQ(AdminWidget::calibrationThreshold(1, 0.5), 182u);
    EXPECT_EQ(AdminWidget::calibrationThreshold(20, 0.0), 0u);
    EXPECT_EQ(AdminWidget::calibrationThreshold(7, 99.99), 36405u);
}

TEST_F(AdminPage, FormAndStartValues) {
    EXPECT_EQ(page->windowTitle(), "Form");
    EXPECT_TRUE(field("txtCurDate")->isReadOnly());
    // The read-only field is filled with today's date code when the page is built.
    EXPECT_EQ(field("txtCurDate")->text(), AdminWidget::dateCode(QDate::currentDate()));
    auto* jds = child<QSpinBox>(page.get(), "spxJds");
    EXPECT_EQ(jds->minimum(), 1);
    EXPECT_EQ(jds->maximum(), 20);
    EXPECT_EQ(jds->value(), 5);
    auto* angle = child<QDoubleSpinBox>(page.get(), "spxYuzhi");
    EXPECT_EQ(angle->decimals(), 2);
    EXPECT_DOUBLE_EQ(angle->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(angle->maximum(), 99.99);
    EXPECT_DOUBLE_EQ(angle->value(), 0.5);
    EXPECT_EQ(child<QGroupBox>(page.get(), "groupBox_4")->title(), "参数验证");
    EXPECT_EQ(child<QGroupBox>(page.get(), "groupBox_5")->title(), "初始角度学习");
    EXPECT_EQ(child<QPushButton>(page.get(), "btnCalibrate")->text(), "开始校准");
    EXPECT_LE(child<QPushButton>(page.get(), "btnCalibrate")->maximumWidth(), 100);
    EXPECT_EQ(child<QPushButton>(page.get(), "btnVertifyParam")->text(), "验证参数");
}

TEST_F(AdminPage, EncoderOffsetIsReadComputedWrittenAndRefusedWithoutANumber) {
    // A clean read shows no box and leaves numbers in both encoder fields; the offset field must
    // then agree with encoderOffset applied to them.
    EXPECT_EQ(run(&AdminWidget::on_btnRead_clicked), QStringList());
    bool ok1 = false, ok2 = false;
    const int32_t first = field("txtFirst")->text().toInt(&ok1);
    const int32_t second = field("txtSecond")->text().toInt(&ok2);
    ASSERT_TRUE(ok1 && ok2) << field("txtFirst")->text().toStdString();
    EXPECT_EQ(field("txtOffset")->text(), QString::number(AdminWidget::encoderOffset(first, second)));

    // An abort on the second encoder's object shows its own warning and resets the offset field to
    // "--".
    drive()->injectAbort(0x202B, 0, 0x06020000);
    EXPECT_EQ(run(&AdminWidget::on_btnRead_clicked), QStringList{"W:读取第二编码器值失败!请重试!"});
    EXPECT_EQ(field("txtOffset")->text(), "--");
    // With both objects aborted, only the first encoder's warning appears, so the first encoder is
    // read first and a failure ends the slot there.
    drive()->injectAbort(0x202A, 0, 0x06020000);
    EXPECT_EQ(run(&AdminWidget::on_btnRead_clicked), QStringList{"W:读取第一编码器值失败!请重试!"});
    drive()->clearAllAborts();

    // A field without a number writes nothing and saves nothing.
    ASSERT_TRUE(drive()->writeValue(0x210D, 0, 777));
    // "99999999999" does not fit an int, so it is refused like the text entries; no SDO request
    // may reach the node in any of the five cases.
    for (const QString text : {"--", "", " ", "12a", "99999999999"}) {
        field("txtOffset")->setText(text);
        drive()->clearFrameLog();
        EXPECT_EQ(run(&AdminWidget::on_btnWrite_clicked),
                  QStringList{"W:计算后的偏移值不是有效数字,未写入!"});
        EXPECT_EQ(value(0x210D), 777);
        const std::vector<simdrive::LoggedFrame> frames = drive()->frameLog();
        EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const simdrive::LoggedFrame& f) {
            return !f.sent && f.frame.id == 0x600u + kNode;
        }));
    }
    // A valid number is written without a box and reads back unchanged in txtROffset.
    field("txtOffset")->setText("1234");
    EXPECT_EQ(run(&AdminWidget::on_btnWrite_clicked), QStringList());
    EXPECT_EQ(value(0x210D), 1234);
    EXPECT_EQ(run(&AdminWidget::on_btnReadOffset_clicked), QStringList());
    EXPECT_EQ(field("txtROffset")->text(), "1234");

    drive()->injectAbort(0x210D, 0, 0x06010002);
    EXPECT_EQ(run(&AdminWidget::on_btnWrite_clicked), QStringList{"W:写入偏移值(0x210d)失败!请重试!"});
    EXPECT_EQ(run(&AdminWidget::on_btnReadOffset_clicked), QStringList{"W:读取偏移值(0x210d)失败!请重试!"});
    EXPECT_EQ(field("txtROffset")->text(), "--");
    drive()->clearAllAborts();
    // With 0x210D writable again, the offset write passes and the save that follows fails on the
    // aborted 0x1010:0xFF, which gives the separate save warning.
    drive()->injectAbort(0x1010, 0xFF, 0x08000020);
    EXPECT_EQ(run(&AdminWidget::on_btnWrite_clicked), QStringList{"W:保存数据失败!请重试!"});
}

TEST_F(AdminPage, PositionIsKeptAcrossAPowerCycle) {
    // Without a recorded position nothing is read or written.
    const int64_t home = value(0x607C);
    for (const QString text : {"--", ""}) {
        field("txtPrePos")->setText(text);
        EXPECT_EQ(run(&AdminWidget::on_btnResetOriginalPoint_clicked),
                  QStringList{"W:断电前位置不是有效数字,请先记录当前位置!"});
        EXPECT_EQ(value(0x607C), home);
    }

    EXPECT_EQ(run(&AdminWidget::on_btnRecord_clicked),
              QStringList{"I:读取成功，请断电重启电机(不要移动电机!!!)"});
    bool ok = false;
    const int32_t recorded = field("txtPrePos")->text().toInt(&ok);
    ASSERT_TRUE(ok);
    // Recording the position must not enable the drive, since the motor is to be powered off
    // unmoved.
    EXPECT_NE(drive()->state(), simdrive::State::OperationEnabled);

    // After the power cycle the slot waits only until the drive has left its Initialising NMT
    // state before the reset is tried.
    drive()->powerCycle();
    ASSERT_TRUE(waitUntil([] { return drive()->nmtState() != simdrive::NmtState::Initialising; }));
    EXPECT_EQ(run(&AdminWidget::on_btnResetOriginalPoint_clicked), QStringList());
    const int32_t after = field("txtAfterPos")->text().toInt();
    // The value the slot computed is the one the drive now holds in 0x607C.
    EXPECT_EQ(field("txtCalcu")->text().toLongLong(), value(0x607C));
    // The position reads as before the power cycle again.
    EXPECT_NEAR(drive()->actualPosition(), recorded, 2) << after;
    EXPECT_EQ(run(&AdminWidget::on_btnRead607c_clicked), QStringList());
    EXPECT_EQ(field("txt6Offset")->text().toLongLong(), value(0x607C));

    // One abort on 0x607C fails both the plain read and the reset, which reads the same object
    // first.
    drive()->injectAbort(0x607C, 0, 0x06020000);
    EXPECT_EQ(run(&AdminWidget::on_btnRead607c_clicked), QStringList{"W:读取失败,请重试!"});
    EXPECT_EQ(field("txt6Offset")->text(), "--");
    EXPECT_EQ(run(&AdminWidget::on_btnResetOriginalPoint_clicked),
              QStringList{"W:读取偏移值(0x607c)失败,请重试!"});
}

TEST_F(AdminPage, AlignmentCommandsAndSave) {
    // 0x210D starts at 5, so declining the question can be seen to write nothing.
    ASSERT_TRUE(drive()->writeValue(0x210D, 0, 5));
    // Only the first box gets the scripted No; the second press below goes on to write, so the
    // answer list applies once.
    boxes.setAnswers({QMessageBox::No});
    EXPECT_EQ(run(&AdminWidget::on_btnAlign_clicked), QStringList{"I:此操作会改变电机零点,是否继续?"});
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(value(0x210D), 5);

    EXPECT_EQ(run(&AdminWidget::on_btnAlign_clicked), QStringList{"I:此操作会改变电机零点,是否继续?"});
    // After an accepted alignment the upper 16 bits of 0x210D hold 0xA5A5; the read-back field
    // then shows the whole register in hex with a 0x prefix.
    EXPECT_EQ(uint32_t(value(0x210D)) & 0xFFFF0000u, 0xA5A50000u);
    EXPECT_EQ(run(&AdminWidget::on_btnReadAlignRes_clicked), QStringList());
    EXPECT_EQ(field("txtReadAlignRes")->text(), "0x" + QString::number(uint32_t(value(0x210D)), 16));
    EXPECT_EQ(run(&AdminWidget::on_btnClear_clicked), QStringList());
    EXPECT_EQ(run(&AdminWidget::on_btnReadAlignRes_clicked), QStringList());
    EXPECT_EQ(field("txtReadAlignRes")->text(), "0x0");

    EXPECT_EQ(run(&AdminWidget::on_btnSave_clicked), QStringList{"I:保存成功!"});
    EXPECT_EQ(run(&AdminWidget::on_btnSave_2_clicked), QStringList{"I:保存成功!"});

    // With 0x210D aborted, the question still comes first and the write failure follows it as a
    // second box.
    drive()->injectAbort(0x210D, 0, 0x06010002);
    EXPECT_EQ(run(&AdminWidget::on_btnAlign_clicked),
              (QStringList{"I:此操作会改变电机零点,是否继续?", "I:写入失败!"}));
    EXPECT_EQ(run(&AdminWidget::on_btnClear_clicked), QStringList{"I:清空失败!"});
    EXPECT_EQ(run(&AdminWidget::on_btnReadAlignRes_clicked), QStringList{"I:读取失败!"});
    drive()->injectAbort(0x1010, 0xFF, 0x08000020);
    EXPECT_EQ(run(&AdminWidget::on_btnSave_clicked), QStringList{"I:保存失败!"});
}

TEST_F(AdminPage, ProductionDateIsWrittenOnlyWhenTheServerRegistersTheCode) {
    RecordServer server;
    IConfig* config = core().config();
    config->setValue(ConfigKey::RecordHost, "127.0.0.1");
    // The code the server must receive: today's date code followed by the serial the drive
    // reports, 1000000 + kNode, which is 1000004.
    const QString code = AdminWidget::dateCode(QDate::currentDate()) + QString::number(1000000 + kNode);

    const RefusingPort closed;
    struct Case {
        // 0 selects the record server; any other port is used as given.
        int port;  // 0: the server's
        int status;
        std::string body;
        QString message;
    };
    const QList<Case> cases = {
        {closed.port(), 200, "", "W:网络请求失败！"},
        {0, 200, "{}", "W:返回的JSON中缺少 'success' 字段"},
        {0, 200, "[true]", "W:返回的JSON中缺少 'success' 字段"},
        {0, 200, "{\"success\":false}", "W:写入失败，SN已经存在！"},
        {0, 200, "{\"success\":\"true\"}", "W:返回的JSON中 'success' 字段不是布尔值!"},
        {0, 200, "<html>ok</html>", "W:记录服务器的应答不是JSON!"},
        // The body decides; the status only explains a body that gives no verdict.
        {0, 409, "{\"success\":false}", "W:写入失败，SN已经存在！"},
        {0, 503, "{}", "W:返回的JSON中缺少 'success' 字段"},
        {0, 500, "<html>busy</html>", "W:记录服务器返回错误(HTTP 500)!"},
        {0, 502, "{\"success\":1}", "W:记录服务器返回错误(HTTP 502)!"},
        {0, 200, "{\"success\":true}", "I:写入成功!"},
        {0, 500, "{\"success\":true}", "I:写入成功!"},
    };
    // 0x2000 starts at 0, so warning cases can check that the date was not written, and the end of
    // the loop can check that it was.
    ASSERT_TRUE(drive()->writeValue(0x2000, 0, 0));
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        config->setValue(ConfigKey::RecordPort, c.port ? c.port : server.port());
        server.answer(c.status, c.body);
        drive()->clearFrameLog();
        EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked), QStringList{c.message});
        // The page must be enabled again after each upload, whatever the reply.
        EXPECT_TRUE(page->isEnabled());
        // Without a registered code the drive is never opened for its one-time date write.
        const bool registered = c.message.startsWith("I");
        EXPECT_EQ(downloadedTo(0x210C), registered);
        EXPECT_EQ(downloadedTo(0x2000), registered);
        if (!registered) {
            EXPECT_FALSE(dateWritable());
        }
        // The refused port never reaches the server, so it adds no request to count.
        if (c.port) continue;
        ASSERT_EQ(server.requests().size(), ++requests);
        EXPECT_EQ(server.requests().back(), "{\"sn\":\"" + code.toStdString() + "\"}");
        EXPECT_EQ(server.contentTypes().back(), "application/json");
        if (c.message.startsWith("W")) {
            EXPECT_EQ(value(0x2000), 0);
        }
    }
    // The last two cases succeed, so the drive now holds today's date code, and reading it back
    // shows the same text.
    EXPECT_EQ(value(0x2000), AdminWidget::dateCode(QDate::currentDate()).toLongLong());
    EXPECT_EQ(run(&AdminWidget::on_btnReadDate_clicked), QStringList());
    EXPECT_EQ(field("txtReadDate")->text(), AdminWidget::dateCode(QDate::currentDate()));

    // Settings that name no server: nothing is sent anywhere.
    for (const auto& bad : QList<QPair<QString, QString>>{
             {"", "6667"}, {"127.0.0.1", "0"}, {"127.0.0.1", "70000"}, {"127.0.0.1", "port"}}) {
        config->setValue(ConfigKey::RecordHost, bad.first);
        config->setValue(ConfigKey::RecordPort, bad.second);
        EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked),
                  QStringList{"W:记录服务器的地址或端口设置无效(Record/Host, Record/Port)!"});
    }
    EXPECT_EQ(server.requests().size(), requests);

    // Failures on the drive.
    config->setValue(ConfigKey::RecordHost, "127.0.0.1");
    config->setValue(ConfigKey::RecordPort, server.port());
    // Reading the serial fails, so the code cannot be formed and the server gets no request.
    drive()->injectAbort(0x1018, 4, 0x06020000);
    EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked), QStringList{"W:写入失败,读取sn失败!"});
    EXPECT_EQ(server.requests().size(), requests);
    // The write-enable comes after the registration, right before the date.
    server.answer(200, "{\"success\":true}");
    drive()->clearAbort(0x1018, 4);
    // With the write-enable aborted, registration has already gone to the server, but nothing is
    // downloaded to 0x2000.
    drive()->injectAbort(0x210C, 0, 0x06010002);
    drive()->clearFrameLog();
    EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked), QStringList{"W:开启权限失败,请重试!"});
    EXPECT_EQ(server.requests().size(), ++requests);
    EXPECT_FALSE(downloadedTo(0x2000));
    drive()->injectAbort(0x2000, 0, 0x06020000);
    // A failing date read never contacts the server.
    EXPECT_EQ(run(&AdminWidget::on_btnReadDate_clicked), QStringList{"W:读取失败,请重试!"});
    EXPECT_EQ(server.requests().size(), requests);
}

// A code stays registered while the program runs: when the drive writes after its registration fail, a
// retry goes to the drive only (the server, holding the code now, would refuse it as existing), and once
// the drive holds the date a further write asks the server again. A code of another serial is
// registered while the first one waits for its drive write.
TEST_F(AdminPage, ARetryAfterAFailedDriveWriteDoesNotRegisterTheCodeAgain) {
    RecordServer server;
    IConfig* config = core().config();
    config->setValue(ConfigKey::RecordHost, "127.0.0.1");
    config->setValue(ConfigKey::RecordPort, server.port());
    // The server is told nothing; the test scripts its answer, fresh before a code is registered
    // and held after, to stand for a server that keeps the codes.
    const std::string fresh = "{\"success\":true}";
    const std::string held = "{\"success\":false}";
    const QString date = AdminWidget::dateCode(QDate::currentDate());
    // The downloads to the date's objects since the frame log was cleared, in the order sent.
    auto dateDownloads = [] {
        std::vector<uint16_t> out;
        for (const simdrive::LoggedFrame& f : drive()->frameLog())
            if (!f.sent && f.frame.id == 0x600u + kNode && (f.frame.data[0] & 0xE0) == 0x20) {
                // The index sits in bytes 1 and 2 of the request, low byte first; only the two
                // objects of the date write are collected.
                const uint16_t index = uint16_t(f.frame.data[1] | f.frame.data[2] << 8);
                if (index == 0x210C || index == 0x2000) out.push_back(index);
            }
        return out;
    };
    const std::vector<uint16_t> both = {0x210C, 0x2000};
    struct Case {
        uint16_t failing;  // the object whose write the drive refuses at the first attempt
        QString message;
        std::vector<uint16_t> firstDownloads;
    };
    const Case cases[] = {
        {0x210C, "W:开启权限失败,请重试!", {0x210C}},
        {0x2000, "W:电机写入失败,请重试!", both},
    };
    // Each case takes a new serial, so its code has never been registered before.
    uint32_t serial = 2345670;
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ASSERT_TRUE(drive()->writeValue(0x1018, 4, ++serial));
        ASSERT_TRUE(drive()->writeValue(0x2000, 0, 0));
        const std::string body =
            "{\"sn\":\"" + AdminWidget::recordCode(date.toUInt(), serial).toStdString() + "\"}";
        server.answer(200, fresh);
        drive()->injectAbort(c.failing, 0, 0x06010002);
        drive()->clearFrameLog();
        EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked), QStringList{c.message});
        ASSERT_EQ(server.requests().size(), ++requests);
        EXPECT_EQ(server.requests().back(), body);
        // A failing write-enable stops before the date; a refused date write comes after a
        // write-enable that succeeded.
        EXPECT_EQ(dateDownloads(), c.firstDownloads);
        EXPECT_EQ(value(0x2000), 0);

        // The server holds the code now.
        server.answer(200, held);
        if (c.failing == 0x210C) {
            // Another drive's code while this one waits: registered, refused here as the server holds it.
            ASSERT_TRUE(drive()->writeValue(0x1018, 4, serial + 100));
            EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked), QStringList{"W:写入失败，SN已经存在！"});
            ASSERT_EQ(server.requests().size(), ++requests);
            EXPECT_EQ(
                server.requests().back(),
                "{\"sn\":\"" + AdminWidget::recordCode(date.toUInt(), serial + 100).toStdString() + "\"}");
            ASSERT_TRUE(drive()->writeValue(0x1018, 4, serial));
        }
        drive()->clearAbort(c.failing, 0);
        drive()->clearFrameLog();
        // The retry goes to the drive only, and again writes the write-enable right before the
        // date.
        EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked), QStringList{"I:写入成功!"});
        EXPECT_EQ(server.requests().size(), requests) << "the code is not registered twice";
        EXPECT_EQ(dateDownloads(), both) << "the write-enable right before the date";
        EXPECT_EQ(value(0x2000), date.toLongLong());

        // Written: the code is done with, and the server is asked again.
        drive()->clearFrameLog();
        // Once the date is on the drive, the code is no longer kept, so a further press asks the
        // server, which now refuses it, and nothing is downloaded.
        EXPECT_EQ(run(&AdminWidget::on_btnWriteDate_clicked), QStringList{"W:写入失败，SN已经存在！"});
        EXPECT_EQ(server.requests().size(), ++requests);
        EXPECT_TRUE(dateDownloads().empty());
    }
    // Restores the serial that the code at the top of the previous case is built from.
    ASSERT_TRUE(drive()->writeValue(0x1018, 4, 1000000 + kNode));
}

TEST_F(AdminPage, VerificationShowsTheReport) {
    EXPECT_EQ(run(&AdminWidget::on_btnVertifyParam_clicked), QStringList{"W:请选择配置文件"});
    QTemporaryDir dir;
    const QString name = dir.filePath("check.ini");
    {
        QSettings s(name, QSettings::IniFormat);
        s.setValue("DictEntries/Entry0/index", 0x2110);
        s.setValue("DictEntries/Entry0/subIndex", 0);
        s.setValue("DictEntries/Entry0/type", 6);
        s.setValue("DictEntries/Entry0/isHex", false);
        s.setValue("DictEntries/Entry0/value", "100");
    }
    field("txtFileName")->setText(name);
    EXPECT_EQ(run(&AdminWidget::on_btnVertifyParam_clicked), QStringList{"I:参数验证成功!"});
    // A value of 99 against the expected 100 gives the failure report as a warning; the value is
    // set back to 100 afterwards.
    ASSERT_TRUE(drive()->writeValue(0x2110, 0, 99));
    EXPECT_EQ(run(&AdminWidget::on_btnVertifyParam_clicked),
              QStringList{"W:\n[不合格]:主索引0x2110,子索引:0x0,\n预期值:100,实际值:99"});
    ASSERT_TRUE(drive()->writeValue(0x2110, 0, 100));
}

TEST_F(AdminPage, TheFileChoiceIsRememberedAndACancelEmptiesTheField) {
    QTemporaryDir dir;
    const QString name = dir.filePath("ref.ini");
    QSettings(name, QSettings::IniFormat).setValue("DictEntries/Entry0/index", 1);
    core().config()->setValue(ConfigKey::ConfigLastOpenParamsCheckPath, dir.path());
    // The choice runs first, so the cancel that follows starts with a name already in the field
    // and must empty it.
    for (bool choose : {true, false}) {
        QString startDir;
        const QString title =
            answerFileDialog([&] { page->on_btnOpenConfig_clicked(); }, choose ? name : QString(),
                             [&](QFileDialog* dialog) { startDir = dialog->directory().absolutePath(); });
        const bool seen = !title.isEmpty();
        EXPECT_EQ(title, "打开配置文件");
        EXPECT_TRUE(seen);
        EXPECT_EQ(startDir, QDir(dir.path()).absolutePath());
        EXPECT_EQ(field("txtFileName")->text(), choose ? name : QString());
        EXPECT_EQ(core().config()->value(ConfigKey::ConfigLastOpenParamsCheckPath).toString(),
                  choose ? name : name);
    }
}

TEST_F(AdminPage, CalibrationReportsItsLogAndEveryCancelLeavesTheDriveSafe) {
    // 0x2103 is set to 1, and one learning round is selected, so the success text starts with
    // 第1次学习.
    ASSERT_TRUE(drive()->writeValue(0x2103, 0, 1));
    child<QSpinBox>(page.get(), "spxJds")->setValue(1);
    enum Ending { Finish, CancelButton, Escape, WindowClosed };
    for (Ending ending : {Finish, CancelButton, Escape, WindowClosed}) {
        SCOPED_TRACE(int(ending));
        page->show();
        boxes.clear();
        // The slot blocks until the run ended; this timer acts from inside its event processing.
        bool acted = false;
        bool progressSeen = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QProgressDialog* progress = page->calibrationProgress();
            if (acted || !progress) return;
            acted = true;
            progressSeen = progress->isVisible();
            EXPECT_EQ(progress->windowTitle(), "提示");
            EXPECT_EQ(progress->labelText(), "正在校准，请稍后。。。");
            EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
            EXPECT_FALSE(progress->windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_FALSE(child<QPushButton>(page.get(), "btnCalibrate")->isEnabled());
            // A second press cannot start a second run meanwhile.
            page->on_btnCalibrate_clicked();
            if (ending == CancelButton) {
                auto* cancel = progress->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                EXPECT_EQ(cancel->text(), "取消");
                cancel->click();
                EXPECT_FALSE(progress->isVisible());
            } else if (ending == Escape) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(progress, &esc);
                EXPECT_FALSE(progress->isVisible());
            } else if (ending == WindowClosed) {
                // Closing the page ends the run without any box.
                page->close();
            }
        });
        driver.start(10);
        page->on_btnCalibrate_clicked();
        driver.stop();
        EXPECT_TRUE(acted);
        EXPECT_TRUE(progressSeen);
        EXPECT_TRUE(child<QPushButton>(page.get(), "btnCalibrate")->isEnabled());
        // After every ending the button is enabled again and the progress dialog is gone.
        EXPECT_EQ(page->calibrationProgress(), nullptr);
        if (ending == Finish) {
            ASSERT_EQ(boxes.count(), 1);
            EXPECT_EQ(boxes.at(0).icon, QMessageBox::Information);
            EXPECT_TRUE(boxes.at(0).text.startsWith("第1次学习:")) << boxes.at(0).text.toStdString();
            // 182 is calibrationThreshold for the default angle of 0.5, as in the values case.
            EXPECT_TRUE(boxes.at(0).text.endsWith("校准成功!阈值:182,最大误差0"))
                << boxes.at(0).text.toStdString();
        } else if (ending == WindowClosed) {
            EXPECT_EQ(boxes.count(), 0);
        } else {
            ASSERT_EQ(boxes.count(), 1);
            EXPECT_EQ(boxes.at(0).icon, QMessageBox::Warning);
            EXPECT_TRUE(boxes.at(0).text.endsWith("校准失败!手动停止!")) << boxes.at(0).text.toStdString();
        }
        // Whatever the ending, 0x2014:1 is left at 0 and the drive is neither switched on nor
        // enabled.
        EXPECT_EQ(value(0x2014, 1), 0);
        EXPECT_NE(drive()->state(), simdrive::State::OperationEnabled);
        EXPECT_NE(drive()->state(), simdrive::State::SwitchedOn);
    }
}

TEST_F(AdminPage, WithoutANodeNothingIsSent) {
    // -1 leaves the core without a selected node; the fields are filled, so the node check is the
    // one that refuses.
    core().motorManager()->setCurrentId(-1);
    field("txtOffset")->setText("5");
    field("txtPrePos")->setText("5");
    field("txtFileName")->setText("x.ini");
    for (auto slot : {&AdminWidget::on_btnRead_clicked, &AdminWidget::on_btnWrite_clicked,
                      &AdminWidget::on_btnRecord_clicked, &AdminWidget::on_btnResetOriginalPoint_clicked,
                      &AdminWidget::on_btnWriteDate_clicked, &AdminWidget::on_btnAlign_clicked,
                      &AdminWidget::on_btnClear_clicked, &AdminWidget::on_btnVertifyParam_clicked,
                      &AdminWidget::on_btnCalibrate_clicked, &AdminWidget::on_btnSave_clicked}) {
        EXPECT_EQ(run(slot), QStringList{"W:请先选择电机!"});
    }
}

TEST_F(AdminPage, WhileAControlModeRunsEveryDriveActionIsRefused) {
    // A profile velocity run owns the drive, as started and after an update (更新).
    struct Row {
        const char* name;
        ICtlState::State state;
    };
    IMotorControl* control = core().motorControl();
    const QVariantMap pv = {
        {ConfigKey::PvTargetVel, 2000.0f}, {ConfigKey::PvAcc, 100000.0f}, {ConfigKey::PvDec, 100000.0f}};
    for (const Row& row : {Row{"run", ICtlState::Run}, Row{"update", ICtlState::Update}}) {
        SCOPED_TRACE(row.name);
        // The profile velocity run is started for real and must reach OperationEnabled before the
        // page is tried.
        ASSERT_TRUE(control->setMode(ICtlMode::PV));
        ASSERT_TRUE(control->start(pv));
        if (row.state == ICtlState::Update) {
            ASSERT_TRUE(control->update(pv));
        }
        ASSERT_EQ(control->ctlState()->state(), row.state);
        ASSERT_TRUE(waitUntil([] { return drive()->state() == simdrive::State::OperationEnabled; }, 5000));
        // Fields are filled so that each slot gets past its own input checks and is stopped by the
        // running check alone.
        field("txtOffset")->setText("5");
        field("txtPrePos")->setText("5");
        field("txtFileName")->setText("x.ini");
        child<QSpinBox>(page.get(), "spxJds")->setValue(1);
        drive()->clearFrameLog();
        for (auto slot : {&AdminWidget::on_btnRead_clicked, &AdminWidget::on_btnWrite_clicked,
                          &AdminWidget::on_btnReadOffset_clicked, &AdminWidget::on_btnRecord_clicked,
                          &AdminWidget::on_btnResetOriginalPoint_clicked,
                          &AdminWidget::on_btnRead607c_clicked, &AdminWidget::on_btnReadDate_clicked,
                          &AdminWidget::on_btnWriteDate_clicked, &AdminWidget::on_btnAlign_clicked,
                          &AdminWidget::on_btnReadAlignRes_clicked, &AdminWidget::on_btnClear_clicked,
                          &AdminWidget::on_btnVertifyParam_clicked, &AdminWidget::on_btnCalibrate_clicked,
                          &AdminWidget::on_btnSave_clicked, &AdminWidget::on_btnSave_2_clicked}) {
            EXPECT_EQ(run(slot), QStringList{"W:运行中不能操作电机，请先停止!"});
        }
        EXPECT_EQ(page->calibrationProgress(), nullptr);
        // No frame on the node's SDO request id may reach the drive while the run owns it.
        for (const simdrive::LoggedFrame& f : drive()->frameLog())
            EXPECT_TRUE(f.sent || f.frame.id != 0x600u + kNode) << "an SDO request reached the drive";
        // The run goes on untouched, and the page acts again once it stopped.
        EXPECT_EQ(control->ctlState()->state(), row.state);
        EXPECT_EQ(drive()->state(), simdrive::State::OperationEnabled);
        ASSERT_TRUE(control->stop());
        // After the stop, a date read goes through with no box.
        EXPECT_EQ(run(&AdminWidget::on_btnReadDate_clicked), QStringList());
    }
}

TEST_F(AdminPage, Screenshots) {
    const QString dir = uitest::screenshotDir();
    // Without the variable the case is skipped, not failed.
    if (dir.isEmpty()) GTEST_SKIP() << "set TK_UI_SCREENSHOTS to a directory to take screenshots";
    page->resize(1077, 921);
    // The reads fill the encoder, alignment and date fields, so the picture shows values instead
    // of empty fields.
    EXPECT_EQ(run(&AdminWidget::on_btnRead_clicked), QStringList());
    EXPECT_EQ(run(&AdminWidget::on_btnReadAlignRes_clicked), QStringList());
    EXPECT_EQ(run(&AdminWidget::on_btnReadDate_clicked), QStringList());
    // Pending events are handled first, so the grab shows the page after layout and painting.
    QApplication::processEvents();
    page->grab().save(dir + "/admin_page.png");
    AdminVertifyDialog dialog;
    dialog.show();
    dialog.findChild<QLineEdit*>("txtPswd")->setText("secret");
    QApplication::processEvents();
    dialog.grab().save(dir + "/admin_password_dialog.png");
}
