/*
 * Checks that the machine running the test gets a filled-in description, without expecting
 * particular values.
 */
#include "platform/device_info.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(DeviceInfo, ThisMachineDescribesItself)
{
    const platform::DeviceDetails details = platform::deviceDetails();
    EXPECT_FALSE(details.productName.isEmpty());
    EXPECT_GE(details.cores, 1);
    EXPECT_GT(details.memoryMb, 0);
    EXPECT_FALSE(platform::processorArchitecture().isEmpty());
}
