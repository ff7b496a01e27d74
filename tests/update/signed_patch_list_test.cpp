// The version a signed list's trusted comment vouches for, and the check that it is the
// list's own.
#include "update/signed_patch_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/expiry_date.h"

namespace {

TEST(SignedListVersionTest, ReadsOnlyOneWellFormedVersionField) {
    const struct Case {
        std::string comment;
        std::optional<std::int32_t> version;
    } cases[] = {
        {"file:Patch.txt\tversion:12", 12},
        {"version:12\tfile:Patch.txt", 12},
        {"version:1", 1},
        {"file:Patch.txt\tversion:32767", 32767},
        {"file:Patch.txt", std::nullopt},
        {"", std::nullopt},
        {"file:Patch.txt\tversion:", std::nullopt},
        {"file:Patch.txt\tversion:0", std::nullopt},
        {"file:Patch.txt\tversion:32768", std::nullopt},
        {"file:Patch.txt\tversion:65545", std::nullopt},
        {"file:Patch.txt\tversion:-3", std::nullopt},
        {"file:Patch.txt\tversion:12x", std::nullopt},
        {"file:Patch.txt\tversion: 12", std::nullopt},
        {"file:Patch.txt version:12", std::nullopt},  // a blank does not separate fields
        {"file:Patch.txt\tversion:12\tversion:13", std::nullopt},
        {"file:Patch.txt\tversion:12\tversion:12", std::nullopt},
        {"file:Patch.txt\tmyversion:12", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignedListVersion(c.comment), c.version) << "comment: \"" << c.comment << "\"";
    }
}

// A list whose every line carries a SHA-256, checked against the signature's comment.
TEST(SignedListCheckTest, TheCommentMustNameTheListsVersion) {
    const LauncherLine launcher{"00000002", 2, std::string(64, 'a')};
    const PatchList list{
        8, "", launcher, {PatchEntry{Path("Tarvek.exe"), "00000001", 1, std::string(64, 'b')}}};
    const struct Case {
        std::string comment;
        const char* error;  // empty: the list passes
    } cases[] = {
        {"file:Patch.txt\tversion:8", ""},
        {"file:Patch.txt\tversion:9",
         "Failed to process patch file! The signature was made for version 9, not for the "
         "list's version 8."},
        {"file:Patch.txt\tversion:7",
         "Failed to process patch file! The signature was made for version 7, not for the "
         "list's version 8."},
        {"file:Patch.txt",
         "Failed to process patch file! The signature's trusted comment names no version."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignedListProblem({list, launcher, c.comment, -1, SecondsNow()}), c.error)
            << c.comment;
    }
}

}  // namespace
