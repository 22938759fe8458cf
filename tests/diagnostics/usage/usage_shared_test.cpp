/*
 * Checks the one UsageCounts instance the whole program shares, made from its real settings and
 * data folder, and what NetworkReachability answers before and after it is started.
 */
#include "diagnostics/usage/usage_counts.h"
#include "platform/core/app_paths.h"
#include "platform/core/user_defaults.h"
#include "platform/network/network_reachability.h"
#include "platform/network/usage_http_transport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace kiv {
namespace {

TEST(UsageCountsShared, MadeOnceFromTheProgramsSettings) {
    // Holds only while nothing else in this process has called makeShared.
    EXPECT_EQ(UsageCounts::shared(), nullptr);
    // Set before the instance is made, since the app_opened event queued at its making carries
    // this setting as normalize.
    UserDefaults::standard().setBool("normalizeVolume", true);
    UsageCounts& counts = UsageCounts::makeShared(std::make_shared<UsageHttpTransport>(),
                                                  std::make_shared<NetworkReachability>());
    EXPECT_EQ(UsageCounts::shared(), &counts);
    EXPECT_EQ(&UsageCounts::makeShared(nullptr, nullptr), &counts);
    EXPECT_EQ(counts.file(), AppPaths::dataFolder() + "/stats.json");
    EXPECT_TRUE(QFile::exists(counts.file()));
    EXPECT_EQ(counts.endpoint(), UsageCounts::endpointFromSetting(AppInfo::usageEndpoint()));
    ASSERT_FALSE(counts.state().queue.empty());
    EXPECT_EQ(counts.state().queue.back().e, "app_opened");
    EXPECT_EQ(counts.state().queue.back().fields.at("normalize"), UsageValue(true));
}

TEST(NetworkReachability, ReachableWithoutABackend) {
    NetworkReachability reachability;
    EXPECT_TRUE(reachability.isReachable());  // not started yet
    reachability.start();
    // With a backend the answer depends on the machine's network, so nothing is expected of it
    // then.
    if (!reachability.hasBackend()) {
        EXPECT_TRUE(reachability.isReachable());
    }
}

}  // namespace
}  // namespace kiv
