// The update check as the desktop runs it: the address comes from TAVRIN_UPDATE_URL, and every
// outcome is a record for the page.
#include "desktop/update.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/version.h"
#include "testing/loopback_server.h"

namespace tavrin::desktop {
namespace {

TEST(DesktopUpdate, TheAddressComesFromTheEnvironment) {
  testutil::LoopbackServer server;
  ::setenv("TAVRIN_UPDATE_URL", server.url("/desktop/latest.json").c_str(), 1);
  engine::UpdateInfo info = checkUpdateForPage();
  ::unsetenv("TAVRIN_UPDATE_URL");
  EXPECT_EQ(server.hits(), std::vector<std::string>{"GET /desktop/latest.json HTTP/1.1"});
  EXPECT_EQ(jsonCompact(engine::toJson(info)),
            R"({"current":")" + std::string(kVersion) +
                R"(","latest":"","notes":"","downloadUrl":"","platform":")" +
                std::string(engine::platformKey()) +
                R"(","verified":false,"upToDate":false,"error":"manifest http 404"})");
}

}  // namespace
}  // namespace tavrin::desktop
