#include "webrtc/connection_budget.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

sockaddr_in peer(const char* address, int port = 40000) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(static_cast<in_port_t>(port));
  ::inet_pton(AF_INET, address, &result.sin_addr);
  return result;
}

const ConnectionBudget::Clock::time_point kStart{};

TEST(ConnectionBudget, HoldsConnectionsWithinTheTotalAndPerAddressLimits) {
  ConnectionBudget budget({.total = 4, .perAddress = 2, .requestTimeout = 10s});
  struct Step {
    int fd;
    const char* address;
    Admission expected;
  };
  const Step steps[] = {
      {10, "10.0.0.1", Admission::kAdmitted},   {11, "10.0.0.1", Admission::kAdmitted},
      {12, "10.0.0.1", Admission::kAddressFull}, {12, "10.0.0.2", Admission::kAdmitted},
      {13, "10.0.0.3", Admission::kAdmitted},   {14, "10.0.0.4", Admission::kServerFull},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(budget.admit(step.fd, peer(step.address), kStart), step.expected) << step.fd << " " << step.address;
  }
  EXPECT_EQ(budget.size(), 4u);

  // A closed connection makes room for its address and for the server.
  budget.release(10);
  budget.release(99);  // unknown: ignored
  EXPECT_EQ(budget.admit(14, peer("10.0.0.1"), kStart), Admission::kAdmitted);
  EXPECT_EQ(budget.admit(15, peer("10.0.0.4"), kStart), Admission::kServerFull);

  // A descriptor that comes back from accept belongs to a new connection: the old entry goes.
  EXPECT_EQ(budget.admit(11, peer("10.0.0.4"), kStart), Admission::kAdmitted);
  EXPECT_EQ(budget.admit(16, peer("10.0.0.1"), kStart), Admission::kServerFull);
  EXPECT_EQ(budget.size(), 4u);
}

TEST(ConnectionBudget, ConnectionsExpireATimeoutAfterTheirStartOrTheirLastRequest) {
  ConnectionBudget budget({.total = 8, .perAddress = 8, .requestTimeout = 10s});
  EXPECT_EQ(budget.nextDeadline(), std::nullopt);
  ASSERT_EQ(budget.admit(5, peer("10.0.0.1", 1111), kStart), Admission::kAdmitted);
  ASSERT_EQ(budget.admit(6, peer("10.0.0.2", 2222), kStart + 1s), Admission::kAdmitted);
  budget.requestEnded(5, kStart + 4s);  // the first one's next request may take until 14 s
  EXPECT_EQ(budget.nextDeadline(), kStart + 11s);

  EXPECT_THAT(budget.takeExpired(kStart + 10s), IsEmpty());
  std::vector<ExpiredConnection> expired = budget.takeExpired(kStart + 11s);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].fd, 6);
  EXPECT_EQ(ntohs(expired[0].peer.sin_port), 2222);
  // Handed out once; it stays counted until it is released, and its end brings no new deadline.
  budget.requestEnded(6, kStart + 12s);
  EXPECT_EQ(budget.nextDeadline(), kStart + 14s);
  EXPECT_EQ(budget.size(), 2u);

  std::vector<int> fds;
  for (const ExpiredConnection& connection : budget.takeExpired(kStart + 60s)) fds.push_back(connection.fd);
  EXPECT_THAT(fds, ElementsAre(5));
  EXPECT_EQ(budget.nextDeadline(), std::nullopt);
}

}  // namespace
}  // namespace orvanta
