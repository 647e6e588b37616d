// The address table: every entry found with its value after the array has
// doubled many times, a second insert finds the first, absent keys are absent.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "mAddressTable.h"

namespace {

using KORA::mAddressTable;

TEST(AddressTable, EntriesSurviveEveryGrowthWithTheirValues) {
  // Addresses close together, and addresses that share their low 12 bits
  // (one per page), which a hash of the low bits alone would pile up.
  struct Case {
    const char* what;
    std::size_t stride;
  };
  const Case cases[] = {{"neighbours", 8}, {"one per page", 4096}, {"odd bytes", 24}};
  constexpr std::size_t n = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> memory(n * c.stride + 1);
    const auto key = [&](std::size_t i) { return static_cast<const void*>(&memory[i * c.stride]); };
    mAddressTable<long long> table;
    EXPECT_EQ(table.find(key(0)), nullptr);  // an empty table
    for (std::size_t i = 0; i < n; i += 2) {
      const auto [value, made] = table.insert(key(i));
      ASSERT_TRUE(made) << i;
      EXPECT_EQ(*value, 0);  // a new entry's value starts as V{}
      *value = static_cast<long long>(i) + 7;
    }
    ASSERT_EQ(table.size(), n / 2);
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const long long* v = table.find(key(i));
      if (i % 2) {
        EXPECT_EQ(v, nullptr) << i;
        continue;
      }
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, static_cast<long long>(i) + 7) << i;
      ++found;
    }
    EXPECT_EQ(found, n / 2);
    // Inserting again finds the entry and keeps its value.
    const auto [again, made] = table.insert(key(10));
    EXPECT_FALSE(made);
    EXPECT_EQ(*again, 17);
    EXPECT_EQ(table.size(), n / 2);
    // The walk visits every entry once.
    std::vector<int> visits(n, 0);
    table.forEach([&](const void* k, long long v) {
      const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(k) - memory.data()) / c.stride;
      ++visits[i];
      EXPECT_EQ(v, static_cast<long long>(i) + 7);
    });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(visits[i], i % 2 ? 0 : 1) << i;
  }
}

}  // namespace
