// Live-value items and their colours, the object-name map, and the products.

#include <cmath>

#include "corefixture.h"
#include "device/ishowiteminterface.h"
#include "device/ishowitemmanager.h"
#include "product/src/iproduct.h"
#include "product/src/mitranges.h"
#include "product/src/productqx.h"

namespace {

struct CountingItem : IShowItemInterface {
    CountingItem(int index, int sub, IProductManager* pm) : IShowItemInterface(index, sub, pm) {}
    int refreshed = 0, reset_ = 0;
    void refresh() override { ++refreshed; }
    void reset() override { ++reset_; }
};

QColor hueOf(int index) {
    const float product = float(index) * 0.918034f;
    return QColor::fromHsvF(float(std::fmod(double(product), 1.0)), 1, 1, 1);
}

}  // namespace

TEST_F(CoreFixture, ItemColours) {
    struct Case {
        int index, sub;
        QColor colour;
    } cases[] = {
        {0x277A, 0, QColor(173, 216, 230)}, {0x6064, 0, QColor(255, 0, 0)},
        {0x606C, 0, QColor(255, 0, 255)},   {0x6077, 0, QColor(0, 255, 255)},
        {0x6062, 0, QColor(255, 255, 255)}, {0x607A, 0, QColor(255, 255, 0)},
        {0x60FF, 0, QColor(0, 255, 0)},     {0x6071, 0, QColor(155, 160, 240)},
        {0x6079, 0, QColor(255, 165, 0)},   {0x6064, 1, hueOf(0x6064)},
        {0x2000, 0, hueOf(0x2000)},         {0x2000, 5, hueOf(0x2000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IShowItemInterface::colorFor(c.index, c.sub, productManager), c.colour)
            << std::hex << c.index << " sub " << c.sub;
        EXPECT_EQ(IShowItemInterface::colorFor(c.index, c.sub, productManager).alpha(), 255);
    }
    productManager->setProduct(IProduct::QX);
    EXPECT_EQ(IShowItemInterface::colorFor(0x277A, 0, productManager), hueOf(0x277A));
    EXPECT_EQ(IShowItemInterface::colorFor(0x2016, 1, productManager), QColor(173, 216, 230));
}

TEST_F(CoreFixture, ItemsShowValuesOnlyWhileConnected) {
    IShowItemManager items(device);
    ASSERT_TRUE(items.init());
    CountingItem a(0x6064, 0, productManager), b(0x6041, 0, productManager);
    items.addItem(&a);
    items.addItem(&a);
    items.addItem(&b);
    EXPECT_EQ(items.items().size(), 2);
    items.refreshItems();
    EXPECT_EQ(a.reset_, 1);
    EXPECT_EQ(a.refreshed, 0);
    device->setState(IDeviceState::Open);  // Connected is reached only from Open
    device->setState(IDeviceState::Connected);
    // The 300 ms timer does the same.
    ASSERT_TRUE(waitUntil([&] { return a.refreshed > 0 && b.refreshed > 0; }, 3000));
    items.removeItem(&a);
    items.removeItem(&a);
    EXPECT_EQ(items.items().size(), 1);
}

TEST_F(CoreFixture, MonitoredObjectNames) {
    const QMap<DictIndex, QString> names = workingModes->monitoredObjects();
    EXPECT_EQ(names.size(), 19);
    EXPECT_EQ(names.value(DictIndex(0x277A, 0)), "电机温度");
    EXPECT_EQ(names.value(DictIndex(0x6064, 0)), "实际位置");
    EXPECT_EQ(names.value(DictIndex(0x500D, 1)), "MIT目标力矩");
    EXPECT_EQ(names.firstKey(), DictIndex(0x202A, 0));
    productManager->setProduct(IProduct::QX);
    const QMap<DictIndex, QString> qx = workingModes->monitoredObjects();
    EXPECT_EQ(qx.value(DictIndex(0x2016, 1)), "电机温度");
    EXPECT_FALSE(qx.contains(DictIndex(0x277A, 0)));
}

TEST(Products, OriginOffsetOfQX) {
    struct Case {
        int32_t p;
        uint32_t r;
        int32_t offset;
        bool wrapped;
    } cases[] = {{120, 100, -20, true}, {-70, 100, -30, true}, {30, 100, -30, false}, {-50, 100, 50, false}};
    for (const Case& c : cases) {
        bool wrapped = !c.wrapped;
        EXPECT_EQ(ProductQX::originOffset(c.p, c.r, wrapped), c.offset) << c.p;
        EXPECT_EQ(wrapped, c.wrapped) << c.p;
    }
}

TEST_F(CoreFixture, ProductVZProcedures) {
    simdrive::SimDrive& drive = addDrive(1, false);
    ASSERT_TRUE(openDevice());
    IProduct* vz = productManager->product();
    ASSERT_EQ(vz->id(), IProduct::VZ);
    EXPECT_EQ(vz->name(), "VZ");
    EXPECT_EQ(vz->edsFileName(), "tk_vz.eds");
    mitRanges().setValues(MitRangeValues{});
    float position = -1;
    ASSERT_TRUE(vz->readPosition(0, 1, position));
    EXPECT_FLOAT_EQ(position, 0);
    MitRangeValues r;
    r.pMin = -12.5f;
    r.pMax = 12.5f;
    mitRanges().setValues(r);
    ASSERT_TRUE(drive.writeValue(0x2132, 0, 0x00FFFF00));
    ASSERT_TRUE(vz->readPosition(0, 1, position));
    EXPECT_FLOAT_EQ(position, 12.5f);
    EXPECT_TRUE(vz->saveParameters(0, 1));
    QString note;
    EXPECT_TRUE(vz->setOrigin(0, 1, note));
    EXPECT_TRUE(note.isEmpty());
    drive.injectAbort(0x2132, 0, 0x06020000);
    EXPECT_FALSE(vz->readPosition(0, 1, position));
}

// QXW and VZ read the output position from the MIT answer word 0x2132, scaled with the MIT position range,
// and keep the motor temperature in 0x277A.
TEST_F(CoreFixture, QXWAndVZReadTheMitAnswerWord) {
    simdrive::SimDrive& drive = addDrive(1, false);
    ASSERT_TRUE(openDevice());
    MitRangeValues r;
    r.pMin = -12.5f;
    r.pMax = 12.5f;
    mitRanges().setValues(r);
    struct Case {
        uint32_t word;
        float position;
    } cases[] = {
        {0x00FFFF00, 12.5f},                           // bits 8-15 high byte, bits 16-23 low byte
        {0x00000000, -12.5f},                          //
        {0x12FF7F34, -12.5f + 25.0f * 32767 / 65535},  // bytes 0 and 3 are not part of it
        {0x00010000, -12.5f + 25.0f / 65535},          // the low byte alone
    };
    for (int id : {int(IProduct::QXW), int(IProduct::VZ)}) {
        productManager->setProduct(id);
        IProduct* product = productManager->product();
        int index = 0, subIndex = -1, dataType = 0;
        product->temperatureObject(index, subIndex, dataType);
        EXPECT_EQ(index, 0x277A);
        EXPECT_EQ(subIndex, 0);
        EXPECT_EQ(dataType, VELTRONA_INTEGER32);
        for (const Case& c : cases) {
            ASSERT_TRUE(drive.writeValue(0x2132, 0, c.word));
            float position = -99;
            ASSERT_TRUE(product->readPosition(0, 1, position)) << product->name().toStdString();
            EXPECT_NEAR(position, c.position, 1e-5f) << product->name().toStdString() << " " << c.word;
        }
        drive.injectAbort(0x2132, 0, 0x06020000);
        float position = -99;
        EXPECT_FALSE(product->readPosition(0, 1, position));
        EXPECT_EQ(position, -99);
        drive.clearAbort(0x2132, 0);
    }
    mitRanges().setValues(MitRangeValues{});
}
