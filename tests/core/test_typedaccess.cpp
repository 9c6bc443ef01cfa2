// Typed object access on a simulated drive and in the local dictionary, and the SDO console command.

#include <QSignalSpy>

#include "corefixture.h"
#include "device/itype.h"
#include "device/sdodata.h"

namespace {

// Each test gets a simulated drive at node 7, an opened device in Listen mode with 7 as the
// current id, and an empty error list. The tests then check what the sdo calls leave in the
// drive's object dictionary.
class TypedAccess : public CoreFixture {
protected:
    // The base SetUp runs first so the fixture's members exist before a drive is added and the
    // device opened. Clearing errors last drops any message the setup steps produced, so each test
    // compares errors with its own messages only.
    void SetUp() override {
        CoreFixture::SetUp();
        m_drive = &addDrive(7, false);
        ASSERT_TRUE(openDevice());
        workingModes->setWorkingMode(IWorkingMode::Listen);
        // Set to the added drive's node, 7; the frame check in the target test looks for requests
        // with id 0x600 + 7.
        motorManager->setCurrentId(7);
        errors.clear();
    }
    // Reads the raw object straight from the simulated drive, not through sdo. It starts at -1, so
    // a failed read returns -1 rather than a stale value, and the EXPECT also records a failure.
    // Signed objects come back as their unsigned bytes, so callers sign-extend them.
    int64_t value(uint16_t index, uint8_t sub) {
        int64_t v = -1;
        EXPECT_TRUE(m_drive->readValue(index, sub, v));
        return v;
    }
    simdrive::SimDrive* m_drive = nullptr;
};

}  // namespace

// Codes 2, 3 and 4 take 1, 2 and 4 bytes, as do 5, 6 and 7, and code 8 takes 4. The codes 0, 1 and
// 9 just outside that run have no accessor.
TEST(TypeRegistry, AccessorsPerCode) {
    struct Case {
        int code;
        int size;
    } cases[] = {{2, 1}, {3, 2}, {4, 4}, {5, 1}, {6, 2}, {7, 4}, {8, 4}};
    for (const Case& c : cases) {
        IType* t = IType::fromDataType(c.code);
        ASSERT_NE(t, nullptr) << c.code;
        EXPECT_EQ(t->byteSize(), c.size);
        EXPECT_EQ(t->code(), c.code);
        // A pointer comparison: a second lookup for the same code yields the same accessor object,
        // not a new one.
        EXPECT_EQ(IType::fromDataType(c.code), t) << "shared accessor";
    }
    EXPECT_EQ(IType::fromDataType(9), nullptr);
    EXPECT_EQ(IType::fromDataType(0), nullptr);
    EXPECT_EQ(IType::fromDataType(1), nullptr);
}

// For each integer code, writes through sdo, checks the raw value on the drive, then reads it back
// through sdo. REAL32 follows separately because it is compared as a float.
TEST_F(TypedAccess, EveryTypeWritesAndReadsTheNode) {
    struct Case {
        uint16_t index;
        uint8_t sub;
        int code;
        QVariant value;
        int64_t onDrive;
    } cases[] = {
        {0x60C2, 2, 2, QVariant(-5), -5},
        {0x6071, 0, 3, QVariant(-1234), -1234},
        {0x607A, 0, 4, QVariant(-123456789), -123456789},
        {0x100D, 0, 5, QVariant(200u), 200},
        {0x100C, 0, 6, QVariant(60000u), 60000},
        {0x6065, 0, 7, QVariant(4000000000u), 4000000000ll},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sdo->write(c.index, c.sub, c.code, c.value)) << std::hex << c.index;
        int64_t raw = value(c.index, c.sub);
        // The drive gives the bytes zero-extended, and casting to the type's width sign-extends
        // them. For example, -5 as code 2 is stored as 0xFB and read as 251, and int8_t(251) is
        // -5.
        if (c.code == 2) raw = int8_t(raw);
        if (c.code == 3) raw = int16_t(raw);
        if (c.code == 4) raw = int32_t(raw);
        EXPECT_EQ(raw, c.onDrive) << std::hex << c.index;
        QVariant back;
        ASSERT_TRUE(sdo->read(c.index, c.sub, c.code, back));
        EXPECT_EQ(back.toLongLong(), c.onDrive) << std::hex << c.index;
    }
    // -7.25 is exact in a float, so the read-back compares equal.
    ASSERT_TRUE(sdo->write(0x2140, 0, 8, QVariant(-7.25f)));
    QVariant f;
    ASSERT_TRUE(sdo->read(0x2140, 0, 8, f));
    EXPECT_FLOAT_EQ(f.toFloat(), -7.25f);

    // Values that do not fit the type are refused and nothing is written.
    const int64_t before = value(0x100D, 0);
    // For code 5 (one unsigned byte), 300 exceeds 255 and -1 is below 0. "abc" is no number, and
    // code 9 has no accessor. None of these may change the stored byte.
    EXPECT_FALSE(sdo->write(0x100D, 0, 5, QVariant(300)));
    EXPECT_FALSE(sdo->write(0x100D, 0, 5, QVariant(-1)));
    EXPECT_FALSE(sdo->write(0x100D, 0, 5, QVariant("abc")));
    EXPECT_FALSE(sdo->write(0x100D, 0, 9, QVariant("abc")));
    EXPECT_EQ(value(0x100D, 0), before);

    // A failed read leaves the caller's value alone.
    m_drive->injectAbort(0x607A, 0, 0x06020000);
    QVariant kept(42);
    EXPECT_FALSE(sdo->read(0x607A, 0, 4, kept));
    EXPECT_EQ(kept, QVariant(42));
}

// writeLocal and readLocal work on the local dictionary only; readLocalAs<T> fills a variable of T
// from the stored value.
TEST_F(TypedAccess, LocalDictionaryTypedReads) {
    ASSERT_TRUE(sdo->writeLocal(0x607A, 0, 4, QVariant(-5000)));
    int32_t i32 = 0;
    sdo->readLocalAs<int32_t>(0x607A, 0, i32);
    EXPECT_EQ(i32, -5000);
    ASSERT_TRUE(sdo->writeLocal(0x6041, 0, 6, QVariant(0x1237u)));
    uint16_t u16 = 0;
    sdo->readLocalAs<uint16_t>(0x6041, 0, u16);
    EXPECT_EQ(u16, 0x1237);
    ASSERT_TRUE(sdo->writeLocal(0x5008, 1, 8, QVariant(1.25f)));
    float f = 0;
    sdo->readLocalAs<float>(0x5008, 1, f);
    EXPECT_FLOAT_EQ(f, 1.25f);
    QVariant untouched(7);
    // Code 9 has no accessor, so the variant keeps 7.
    sdo->readLocal(0x607A, 0, 9, untouched);
    EXPECT_EQ(untouched, QVariant(7));
    // 40000 is above INTEGER16's largest value, 32767, so writeLocal refuses it.
    EXPECT_FALSE(sdo->writeLocal(0x6071, 0, 3, QVariant(40000)));
    // "-1" as INTEGER8 is the byte 0xFF.
    QVariant parsed;
    QString error;
    SDOData cmd(0x3000, 1);
    cmd.type = VELTRONA_INTEGER8;
    cmd.writeValue = "-1";
    // parseWriteValue reads cmd.writeValue according to cmd.type into a variant. Reading the
    // stored byte back as uint8_t shows its two's complement pattern.
    ASSERT_TRUE(ISDOReadWrite::parseWriteValue(cmd, parsed, error));
    ASSERT_TRUE(sdo->writeLocal(0x3000, 1, 2, parsed));
    uint8_t byte = 0;
    sdo->readLocalAs<uint8_t>(0x3000, 1, byte);
    EXPECT_EQ(byte, 0xFF);
}

// For each console command, the object's bytes are read from the drive before and after sendSdo. A
// refused command must return false, leave exactly one error message and change no byte. An
// accepted one must leave no message and the expected bytes.
TEST_F(TypedAccess, ConsoleCommands) {
    struct Case {
        const char* text;
        bool hex;
        veltrona_DataType type;
        uint16_t index;
        uint8_t sub;
        int64_t expected;   // on the drive (as its raw unsigned bytes)
        const char* error;  // nullptr: written
    } cases[] = {
        {"1F", true, VELTRONA_UNSIGNED16, 0x100C, 0, 31, nullptr},
        {"-4", false, VELTRONA_INTEGER8, 0x60C2, 2, 0xFC, nullptr},
        {"1.5", true, VELTRONA_REAL32, 0x2141, 0, 0x3FC00000, nullptr},
        {"FFFFFFFF", true, VELTRONA_UNSIGNED32, 0x6065, 0, 0xFFFFFFFFll, nullptr},
        {"-2147483648", false, VELTRONA_INTEGER32, 0x607A, 0, 0x80000000ll, nullptr},
        {"1F", false, VELTRONA_UNSIGNED16, 0x100C, 0, -1, "数值\"1F\"无法解析，未发送！"},
        {"", false, VELTRONA_INTEGER16, 0x6071, 0, -1, "数值\"\"无法解析，未发送！"},
        {"abc", false, VELTRONA_REAL32, 0x2141, 0, -1, "数值\"abc\"无法解析，未发送！"},
        {"300", false, VELTRONA_UNSIGNED8, 0x100D, 0, -1, "数值\"300\"超出数据类型范围，未发送！"},
        {"-1", false, VELTRONA_UNSIGNED16, 0x100C, 0, -1, "数值\"-1\"超出数据类型范围，未发送！"},
        {"128", false, VELTRONA_INTEGER8, 0x60C2, 2, -1, "数值\"128\"超出数据类型范围，未发送！"},
        {"100000000", true, VELTRONA_UNSIGNED32, 0x6065, 0, -1,
         "数值\"100000000\"超出数据类型范围，未发送！"},
        {"1e39", false, VELTRONA_REAL32, 0x2141, 0, -1, "数值\"1e39\"超出数据类型范围，未发送！"},
        // Hexadecimal text of a signed type's width is its two's complement; a wider pattern, a sign
        // before a pattern and decimal text beyond the range do not fit.
        {"FA", true, VELTRONA_INTEGER8, 0x60C2, 2, 0xFA, nullptr},
        {"fd", true, VELTRONA_INTEGER8, 0x60C2, 2, 0xFD, nullptr},
        {"-6", true, VELTRONA_INTEGER8, 0x60C2, 2, 0xFA, nullptr},
        {"FFFE", true, VELTRONA_INTEGER16, 0x6071, 0, 0xFFFE, nullptr},
        {"7FFF", true, VELTRONA_INTEGER16, 0x6071, 0, 0x7FFF, nullptr},
        {"8000", true, VELTRONA_INTEGER16, 0x6071, 0, 0x8000, nullptr},
        {"FFFFFFFF", true, VELTRONA_INTEGER32, 0x607A, 0, 0xFFFFFFFFll, nullptr},
        {"1FF", true, VELTRONA_INTEGER8, 0x6060, 0, -1, "数值\"1FF\"超出数据类型范围，未发送！"},
        {"+FF", true, VELTRONA_INTEGER8, 0x6060, 0, -1, "数值\"+FF\"超出数据类型范围，未发送！"},
        {"-FF", true, VELTRONA_INTEGER8, 0x6060, 0, -1, "数值\"-FF\"超出数据类型范围，未发送！"},
        {"255", false, VELTRONA_INTEGER8, 0x6060, 0, -1, "数值\"255\"超出数据类型范围，未发送！"},
        {"100000000", true, VELTRONA_INTEGER32, 0x607A, 0, -1, "数值\"100000000\"超出数据类型范围，未发送！"},
    };
    for (const Case& c : cases) {
        errors.clear();
        SDOData cmd(c.index, c.sub);
        cmd.mode = SDOData::Write;
        cmd.type = c.type;
        cmd.isHex = c.hex;
        cmd.writeValue = c.text;
        std::vector<uint8_t> before;
        ASSERT_TRUE(m_drive->readObject(c.index, c.sub, before));
        const bool written = sdo->sendSdo(cmd);
        std::vector<uint8_t> after;
        ASSERT_TRUE(m_drive->readObject(c.index, c.sub, after));
        if (c.error) {
            EXPECT_FALSE(written) << c.text;
            EXPECT_EQ(errors, QStringList{c.error}) << c.text;
            EXPECT_EQ(after, before) << "nothing written for " << c.text;
        } else {
            EXPECT_TRUE(written) << c.text;
            EXPECT_TRUE(errors.isEmpty()) << c.text;
            int64_t raw = 0;
            // The bytes are put together least significant first: {0xFE, 0xFF} gives 0xFFFE.
            // Signed results therefore compare as raw patterns, e.g. -4 as INTEGER8 is 0xFC and
            // 1.5 as REAL32 is 0x3FC00000, with the hex flag ignored for the real.
            for (size_t i = 0; i < after.size(); ++i) raw |= int64_t(after[i]) << (8 * i);
            EXPECT_EQ(raw, c.expected) << c.text;
        }
    }
    // A read command sends a request and shows nothing.
    errors.clear();
    SDOData read(0x1018, 1);
    read.mode = SDOData::Read;
    EXPECT_TRUE(sdo->sendSdo(read));
    EXPECT_TRUE(errors.isEmpty());
    // VISIBLE_STRING has no accessor: nothing happens.
    SDOData text(0x1008, 0);
    text.type = VELTRONA_VISIBLE_STRING;
    text.writeValue = "x";
    // Unlike a refused number, an unsupported type gives false with no error message at all.
    EXPECT_FALSE(sdo->sendSdo(text));
    EXPECT_TRUE(errors.isEmpty());
}

// 0x100D sub 0 is set to 9 first, so any target cut to a 16-bit index or 8-bit subindex (0x1100D,
// 0x100, 0xBF00) would land there and change it. Each command must be refused, with the message
// prefixed by sendSdo's second argument and ": ", and no request may reach node 7.
TEST_F(TypedAccess, TargetsBeyondSixteenAndEightBitsAreRefusedAndNothingIsSent) {
    ASSERT_TRUE(m_drive->writeValue(0x100D, 0, 9));
    struct Case {
        SDOData::SDOMode mode;
        uint32_t index;
        uint32_t sub;
        const char* error;
    } cases[] = {
        // Cut to 16 and 8 bits these would all reach 0x100D sub 0.
        {SDOData::Write, 0x1100D, 0, "索引0x1100d超出范围(0x0 ~ 0xffff)，未发送！"},
        {SDOData::Write, 0x100D, 0x100, "子索引0x100超出范围(0x0 ~ 0xff)，未发送！"},
        {SDOData::Read, 0x100D, 0xBF00, "子索引0xbf00超出范围(0x0 ~ 0xff)，未发送！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        errors.clear();
        m_drive->clearFrameLog();
        SDOData cmd(c.index, c.sub);
        cmd.mode = c.mode;
        cmd.type = VELTRONA_UNSIGNED8;
        cmd.writeValue = "5";
        EXPECT_FALSE(sdo->sendSdo(cmd, QStringLiteral("第3行")));
        EXPECT_EQ(errors, QStringList{QStringLiteral("第3行: ") + c.error});
        EXPECT_EQ(value(0x100D, 0), 9);
        // In the drive's log, a frame the drive did not send with id 0x600 + 7 would be a request
        // reaching node 7; none may appear.
        for (const simdrive::LoggedFrame& f : m_drive->frameLog())
            EXPECT_FALSE(!f.sent && f.frame.id == 0x600u + 7) << "no SDO request went out";
    }
    // The typed calls refuse such targets too.
    QVariant v;
    // The typed write, read and writeLocal calls apply the same index and subindex bounds; a
    // subindex of -1 is refused as well.
    EXPECT_FALSE(sdo->write(0x1100D, 0, VELTRONA_UNSIGNED8, QVariant(5u)));
    EXPECT_FALSE(sdo->write(0x100D, 256, VELTRONA_UNSIGNED8, QVariant(5u)));
    EXPECT_FALSE(sdo->read(0x100D, -1, VELTRONA_UNSIGNED8, v));
    EXPECT_FALSE(sdo->writeLocal(0x15008, 1, VELTRONA_REAL32, QVariant(1.0f)));
    EXPECT_EQ(value(0x100D, 0), 9);
}
