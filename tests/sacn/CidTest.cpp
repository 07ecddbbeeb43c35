// The sACN source's CID, kept in a file: read back as it was, and a file
// that does not hold one replaced whole, never rewritten in place.

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>

#include "sacn/Cid.h"
#include "tests/support/TempDir.h"

namespace {

TEST(CidTest, KeptAcrossLoadsAndAFileWithoutOneIsReplacedWhole) {
    TempDir temp("veldrin-cid");
    ASSERT_FALSE(temp.Path().empty());
    const std::string path = temp.Path() + "/sacn-cid";
    dxCid first, again;
    ASSERT_TRUE(LoadOrCreateCid(path, &first));
    ASSERT_TRUE(LoadOrCreateCid(path, &again));
    EXPECT_EQ(first, again);
    EXPECT_EQ(CidText(first) + "\n", ReadFile(path));

    // A file that does not hold a CID (cut short by a crash of an older
    // version): a new one takes its place as a new file, written whole
    // before it replaces the old one.
    std::ofstream(path, std::ios::trunc) << "a0a1a2";
    struct stat before = {}, after = {};
    ASSERT_EQ(0, stat(path.c_str(), &before));
    dxCid fresh;
    ASSERT_TRUE(LoadOrCreateCid(path, &fresh));
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino) << "rewritten in place";
    EXPECT_EQ(CidText(fresh) + "\n", ReadFile(path));
    std::string names;
    DIR* dir = opendir(temp.Path().c_str());
    ASSERT_NE(nullptr, dir);
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') names += std::string(e->d_name) + "\n";
    }
    closedir(dir);
    EXPECT_EQ("sacn-cid\n", names) << "a temporary file was left";
}

}  // namespace
