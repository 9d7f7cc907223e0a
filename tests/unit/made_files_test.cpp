// The files a run has put into place, found by identity: every one added
// is found, through each growth of the list, and nothing else is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "restore/placed_target.hpp"

namespace dezarple {
namespace {

TEST(MadeFiles, FindsEachFileAddedAndNoOther) {
    // Identities as file systems hand them out: numbers in a row on one
    // volume, the same numbers on another, and numbers far apart.
    std::vector<FileIdentity> identities;
    for (std::uint64_t i = 0; i < 700; ++i) identities.push_back({2049, 1000 + i});
    for (std::uint64_t i = 0; i < 300; ++i) identities.push_back({38, 1000 + i});
    for (std::uint64_t i = 0; i < 100; ++i) identities.push_back({2049, i << 40});
    const std::vector<FileIdentity> never = {{2049, 999}, {2049, 1700}, {39, 1000}, {0, 0}, {2049, 3}};
    std::vector<std::string> sources(identities.size());
    for (std::size_t i = 0; i < sources.size(); ++i) sources[i] = "f" + std::to_string(i);

    MadeFiles made;
    for (const FileIdentity& identity : never) EXPECT_EQ(made.find(identity), nullptr);
    for (std::size_t i = 0; i < identities.size(); ++i) {
        made.reserve_one_more();
        made.add({identities[i], &sources[i]});
        // Each growth keeps what came before it.
        if ((i & (i - 1)) == 0 || i + 1 == identities.size()) {
            for (std::size_t j = 0; j <= i; ++j) {
                const MadeFile* found = made.find(identities[j]);
                ASSERT_NE(found, nullptr) << "file " << j << " of " << i + 1;
                EXPECT_EQ(found->from, &sources[j]) << "file " << j << " of " << i + 1;
            }
        }
    }
    EXPECT_EQ(made.size(), identities.size());
    for (const FileIdentity& identity : never) EXPECT_EQ(made.find(identity), nullptr);
}

TEST(MadeFiles, AnIdentityMadeTwiceFindsTheFirst) {
    // A file removed by someone else frees its number for a later one.
    const std::string first = "first";
    const std::string again = "again";
    const std::string other = "other";
    MadeFiles made;
    for (const std::string* from : {&first, &other, &again}) {
        made.reserve_one_more();
        made.add({from == &other ? FileIdentity{1, 8} : FileIdentity{1, 7}, from});
    }
    for (int i = 0; i < 40; ++i) {
        made.reserve_one_more();
        made.add({{2, static_cast<std::uint64_t>(i)}, &other});
    }
    const MadeFile* found = made.find({1, 7});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->from, &first);
}

}  // namespace
}  // namespace dezarple
