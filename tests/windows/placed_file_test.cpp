// The Windows side of a file put into place whole: made beside its name in
// the held directory, renamed through its own handle without replacing
// unless told to, removed through that handle when it is not placed, and
// a reparse point of the name taken as itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.hpp"
#include "platform/file_writer.hpp"
#include "platform/placed_file.hpp"
#include "restore/placed_target.hpp"

namespace dezarple {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh directory, held open as the layer holds one; the current
// directory stays elsewhere, so that nothing works by a relative name alone.
class PlacedOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_test_directory("dezarple-placed-", ::GetCurrentProcessId());
        SysResult<UniqueFd> opened = open_directory(dir_.string());
        ASSERT_TRUE(opened);
        directory_ = std::move(*opened);
    }
    void TearDown() override {
        (void)directory_.close();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A pending file of `leaf` holding `bytes`.
    PendingFile pending(const std::string& leaf, std::string_view bytes) {
        SysResult<PendingFile> made = PendingFile::create(directory_.get(), leaf);
        EXPECT_TRUE(made);
        EXPECT_TRUE(write_all(made->fd(), bytes));
        return std::move(*made);
    }

    // Whether the link was made: some Wine versions report success and make none.
    bool symbolic_link(const wchar_t* name, const wchar_t* target) {
        const fs::path link = dir_ / name;
        if (!::CreateSymbolicLinkW(link.c_str(), target, 0)) return false;
        const DWORD attributes = ::GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }

    fs::path dir_;
    UniqueFd directory_;
};

TEST_F(PlacedOnWindows, TheFileTakesItsNameOnlyWhenPlacedAndWhole) {
    PendingFile file = pending("OUT.BIN", "whole");
    EXPECT_FALSE(fs::exists(dir_ / "OUT.BIN"));
    ASSERT_TRUE(file.place(false));
    EXPECT_EQ(read_bytes(dir_ / "OUT.BIN"), "whole");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"OUT.BIN"});
}

TEST_F(PlacedOnWindows, AnExistingFileIsReplacedOnlyWhenForced) {
    write_bytes(dir_ / "OUT.BIN", "old");
    {
        PendingFile file = pending("OUT.BIN", "new");
        const SysStatus placed = file.place(false);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().number, EEXIST);
    }
    EXPECT_EQ(read_bytes(dir_ / "OUT.BIN"), "old");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"OUT.BIN"});

    PendingFile file = pending("OUT.BIN", "new");
    ASSERT_TRUE(file.place(true));
    EXPECT_EQ(read_bytes(dir_ / "OUT.BIN"), "new");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"OUT.BIN"});
}

TEST_F(PlacedOnWindows, AFileNeverPlacedIsRemovedThroughItsHandle) {
    {
        PendingFile file = pending("OUT.BIN", "half");
        EXPECT_EQ(names_in(dir_).size(), 1u);
    }
    EXPECT_TRUE(names_in(dir_).empty());

    // Through the target, as a failing restore leaves it.
    Placement placement;
    placement.directory = directory_.get();
    PlacedTarget target(std::move(placement));
    OutputBuffer& buffer = target.create("OUT.BIN");
    buffer.put(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("half"), 4));
    EXPECT_FALSE(target.abandon());
    EXPECT_FALSE(target.placed());
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(PlacedOnWindows, AReparsePointOfTheNameIsTakenAsItselfNeverFollowed) {
    write_bytes(dir_ / "TARGET.TXT", "kept");
    if (!symbolic_link(L"OUT.BIN", L"TARGET.TXT")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    const SysResult<NameHolds> holds = look_at(directory_.get(), "OUT.BIN");
    ASSERT_TRUE(holds);
    EXPECT_EQ(holds->kind, NameHolds::Kind::link);
    {
        PendingFile file = pending("OUT.BIN", "new");
        const SysStatus placed = file.place(false);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().number, EEXIST);
    }
    PendingFile file = pending("OUT.BIN", "new");
    ASSERT_TRUE(file.place(true));
    EXPECT_EQ(read_bytes(dir_ / "TARGET.TXT"), "kept");
    EXPECT_EQ(read_bytes(dir_ / "OUT.BIN"), "new");
    EXPECT_EQ(::GetFileAttributesW((dir_ / "OUT.BIN").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST_F(PlacedOnWindows, WhatANameHoldsIsToldApart) {
    write_bytes(dir_ / "FILE.TXT", "x");
    fs::create_directory(dir_ / "SUB");
    const std::pair<std::string, NameHolds::Kind> cases[] = {
        {"NONE.TXT", NameHolds::Kind::nothing},
        {"FILE.TXT", NameHolds::Kind::regular},
        {"SUB", NameHolds::Kind::directory},
    };
    for (const auto& [leaf, kind] : cases) {
        const SysResult<NameHolds> holds = look_at(directory_.get(), leaf);
        ASSERT_TRUE(holds) << leaf;
        EXPECT_EQ(holds->kind, kind) << leaf;
    }
    // A device's name is refused before anything opens it.
    for (const std::string leaf : {"CON.TXT", "NUL", "q?.txt"}) {
        const SysResult<NameHolds> holds = look_at(directory_.get(), leaf);
        ASSERT_FALSE(holds) << leaf;
        EXPECT_FALSE(holds.error().refusal.empty()) << leaf;
        EXPECT_FALSE(PendingFile::create(directory_.get(), leaf)) << leaf;
    }
    // And the restore reports it in those words.
    Placement placement;
    placement.directory = directory_.get();
    PlacedTarget target(std::move(placement));
    try {
        target.create("CON.TXT");
        ADD_FAILURE() << "CON.TXT was not refused";
    } catch (const Failed& failed) {
        EXPECT_EQ(failed.failure.reason, "Names a device on Windows");
    }
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"FILE.TXT", "SUB"}));
}

TEST_F(PlacedOnWindows, ALinkNamedForOutputIsFollowedToTheFileItLeadsTo) {
    fs::create_directory(dir_ / "SUB");
    write_bytes(dir_ / "SUB" / "END.TXT", "old");
    if (!symbolic_link(L"LINK.TXT", (dir_ / "SUB" / "END.TXT").c_str())) {
        GTEST_SKIP() << "no symbolic links here";
    }
    const SysResult<std::string> end = follow_links((dir_ / "LINK.TXT").string());
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->ends_with("/SUB/END.TXT")) << *end;
    EXPECT_EQ(end->find('\\'), std::string::npos) << *end;
}

TEST_F(PlacedOnWindows, AnOutputNameSplitsAtItsLastSeparatorIntoADirectoryThatOpens) {
    // A name that is no link, and a drive's own directory, stay themselves.
    EXPECT_EQ(*follow_links("sub\\out.txt"), "sub/out.txt");
    EXPECT_EQ(*follow_links("C:\\out.txt"), "C:/./out.txt");
    EXPECT_EQ(*follow_links("C:out.txt"), "C:./out.txt");
}

}  // namespace
}  // namespace dezarple
