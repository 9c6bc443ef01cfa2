// The setting "Product/Id" chooses the product at start-up: 0, 1 or 2; missing or anything else is 2.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"

// Each case writes ProductId into one config, builds a fresh manager over it and checks the chosen
// id and name, so the product follows the value written just before init; TK_APP_DIR points at an
// empty temporary directory while this runs.
TEST(ProductChoice, TheSettingChoosesTheProductAtStartUp) {
    QTemporaryDir dir;
    qputenv("TK_APP_DIR", dir.path().toUtf8());
    IConfig config;
    struct Case {
        QVariant value;  // invalid: the key is missing
        int id;
        const char* name;
    };
    // Only 0 and 1 select QX and QXW, and " 0 " counts as 0; 2, out-of-range numbers, "00", "0.5",
    // "1x", "" and text all give VZ.
    const QList<Case> cases = {
        {QVariant(), IProduct::VZ, "VZ"}, {0, IProduct::QX, "QX"},    {1, IProduct::QXW, "QXW"},
        {2, IProduct::VZ, "VZ"},          {3, IProduct::VZ, "VZ"},    {-1, IProduct::VZ, "VZ"},
        {"QX", IProduct::VZ, "VZ"},       {"", IProduct::VZ, "VZ"},   {"0.5", IProduct::VZ, "VZ"},
        {"00", IProduct::VZ, "VZ"},       {"1x", IProduct::VZ, "VZ"}, {" 0 ", IProduct::QX, "QX"},
    };
    for (const Case& c : cases) {
        config.setValue(ConfigKey::ProductId, c.value);
        IProductManager manager(&config, nullptr);
        ASSERT_TRUE(manager.init());
        ASSERT_NE(manager.product(), nullptr);
        EXPECT_EQ(manager.product()->id(), c.id) << c.value.toString().toStdString();
        EXPECT_EQ(manager.product()->name(), c.name);
    }
    // Without settings the program runs as VZ.
    IProductManager bare;
    ASSERT_TRUE(bare.init());
    EXPECT_EQ(bare.product()->id(), IProduct::VZ);
    qunsetenv("TK_APP_DIR");
}
