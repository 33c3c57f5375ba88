// Last-read pointers, by the user's record: a user never set reads 0; a
// number set reads back, also through another base and after being set
// again; each user's pointer is its own.

#include <string>
#include <vector>

#include "area_test.h"

namespace conformance {
namespace {

using msgbase::UserKey;

class LastRead : public AreaTest {};

/// Users far apart and side by side, the first record included.
std::vector<UserKey> Users() { return {{0, "Sysop"}, {1, "Ann"}, {2, "Bob"}, {57, "Cleo"}, {300, "Dan"}}; }

TEST_P(LastRead, AUserNeverSetReadsZero) {
  auto base = Open();
  ASSERT_TRUE(base);
  for (const UserKey& u : Users()) {
    auto n = base->LastRead(u);
    ASSERT_TRUE(n.ok()) << u.record << ": " << n.status.Describe();
    EXPECT_EQ(n.value, 0) << u.record;
  }
  // Nor does setting one user set any other.
  const UserKey cleo = Users()[3];
  ASSERT_TRUE(base->SetLastRead(cleo, 9).ok());
  for (const UserKey& u : Users()) {
    if (u.record == cleo.record) continue;
    EXPECT_EQ(base->LastRead(u).value, 0) << u.record;
  }
  EXPECT_EQ(base->LastRead({1000, "Eve"}).value, 0) << "a user beyond every one set";
}

TEST_P(LastRead, EachUserReadsBackWhatWasSetForIt) {
  const std::vector<UserKey> users = Users();
  // Set twice: the second time to other numbers, 0 and the highest one included.
  const std::vector<std::vector<std::int32_t>> rounds = {
      {3, 10, 200, 4660, 17},
      {40, 0, 201, 9, type().highestNumber},
  };
  for (const std::vector<std::int32_t>& numbers : rounds) {
    SCOPED_TRACE("user 2 set to " + std::to_string(numbers[2]));
    {
      auto writer = Open();
      ASSERT_TRUE(writer);
      for (std::size_t i = 0; i < users.size(); ++i) {
        const support::Status s = writer->SetLastRead(users[i], numbers[i]);
        ASSERT_TRUE(s.ok()) << users[i].record << ": " << s.Describe();
      }
    }
    auto reader = Open();
    ASSERT_TRUE(reader);
    for (std::size_t i = 0; i < users.size(); ++i) {
      auto n = reader->LastRead(users[i]);
      ASSERT_TRUE(n.ok()) << n.status.Describe();
      EXPECT_EQ(n.value, numbers[i]) << users[i].record;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, LastRead, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
