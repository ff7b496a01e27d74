// Tables of path texts and what each operation makes of them.
#include "core/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

const char* KindName(PathKind kind) {
    switch (kind) {
        case PathKind::Undecided:
            return "Undecided";
        case PathKind::Directory:
            return "Directory";
        case PathKind::File:
            return "File";
    }
    return "?";
}

// "text" (Kind) for readable failure output.
std::string Describe(const Path& path, PathKind kind) {
    return "\"" + path.Text() + "\" (" + KindName(kind) + ")";
}

TEST(PathTest, ConstructionTurnsSlashesIntoBackslashes) {
    EXPECT_EQ(Path("a/b\\c/").Text(), "a\\b\\c\\");
    EXPECT_EQ(Path("x", PathKind::File).Kind(), PathKind::File);
}

TEST(PathTest, Extension) {
    struct Case {
        const char* text;
        const char* extension;
    } cases[] = {
        {"Patch.txt", "txt"},
        {"TarvekLauncher_2.exe.zip", "zip"},
        {"file.", ""},
        {"dir.d\\file", ""},
        {".cfg", "cfg"},
        {"a.b.c", "c"},
        {".", ""},
        {"..", ""},
        {"", ""},
        {"noext", ""},
        {"dir\\.hidden", "hidden"},
        {"C:\\a.b\\c.d", "d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Path(c.text).Extension(), c.extension) << "text: " << c.text;
    }
}

// Only ASCII letters fold; every other byte, Windows-1252 letters among them, stays.
TEST(PathTest, FoldedTextLowersAsciiLettersOnly) {
    EXPECT_EQ(Path("DATA/Sub/X.PAK.zip").FoldedText(), "data\\sub\\x.pak.zip");
    EXPECT_EQ(Path("Men\xDA\\\xC9.dat").FoldedText(), "men\xDA\\\xC9.dat");
    EXPECT_EQ(Path("@[`{").FoldedText(), "@[`{") << "the neighbours of the letters";
}

TEST(PathTest, KindFromTextNeverLooksAtTheDisk) {
    struct Case {
        const char* text;
        PathKind kind;
    } cases[] = {
        {"abc", PathKind::Undecided}, {"abc\\", PathKind::Directory}, {"a.txt", PathKind::File},
        {"", PathKind::Undecided},    {"a.d\\", PathKind::Directory}, {"x/y.z", PathKind::File},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Path(c.text).KindFromText(), c.kind) << "text: " << c.text;
    }
}

TEST(PathTest, FindSeparatorLetsABackslashHideEverySlash) {
    struct Case {
        const char* text;  // set directly in slash form where the case needs a mix
        SeparatorStyle style;
        std::optional<std::size_t> first, last;
    } cases[] = {
        {"a\\b\\c", SeparatorStyle::Backslash, 1, 3},
        {"a/b/c", SeparatorStyle::Slash, 1, 3},
        {"abc", SeparatorStyle::Backslash, std::nullopt, std::nullopt},
        {"", SeparatorStyle::Backslash, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Path path(c.text);
        path.NormalizeSeparators(c.style);
        EXPECT_EQ(path.FindSeparator(SeparatorSearch::First), c.first) << "text: " << c.text;
        EXPECT_EQ(path.FindSeparator(SeparatorSearch::Last), c.last) << "text: " << c.text;
    }
}

TEST(PathTest, NormalizeSeparatorsAndTrailingSeparator) {
    Path path("a\\b/c");
    path.NormalizeSeparators(SeparatorStyle::Slash);
    EXPECT_EQ(path.Text(), "a/b/c");
    path.NormalizeSeparators(SeparatorStyle::Backslash);
    EXPECT_EQ(path.Text(), "a\\b\\c");

    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {{"", "\\"}, {"a", "a\\"}, {"a\\", "a\\"}, {"C:\\Games", "C:\\Games\\"}};
    for (const Case& c : cases) {
        Path p(c.text, PathKind::File);
        p.EnsureTrailingSeparator();
        EXPECT_EQ(p.Text(), c.expected) << "text: " << c.text;
        EXPECT_EQ(p.Kind(), PathKind::File) << "the kind stays; text: " << c.text;
    }
}

TEST(PathTest, Joined) {
    struct Case {
        Path base;
        const char* part;
        const char* expected;
    } cases[] = {
        {Path("C:\\Games\\"), "zip", "C:\\Games\\zip"},
        {Path("C:\\Games"), "a/b.txt", "C:\\Games\\a\\b.txt"},
        {Path("C:\\Games\\"), "\\x", "C:\\Games\\x"},
        {Path(""), "x", "x"},
        {Path(""), "\\\\x", "\\x"},  // only one leading separator is dropped
        {Path("a.txt"), "b", "a.txt\\b"},
        {Path("SPRITES"), "x.pak", "SPRITES\\x.pak"},
    };
    for (const Case& c : cases) {
        const Path joined = Path::Joined(c.base, Path(c.part));
        EXPECT_EQ(joined.Text(), c.expected) << c.base.Text() << " + " << c.part;
        EXPECT_EQ(joined.Kind(), Path(c.expected).Kind()) << "kind is decided afresh";
    }
}

TEST(PathTest, JoiningAnEmptyPartKeepsTextAndKind) {
    const Path base("C:\\Games", PathKind::File);
    const Path joined = Path::Joined(base, Path(""));
    EXPECT_EQ(joined.Text(), "C:\\Games");
    EXPECT_EQ(joined.Kind(), PathKind::File);
}

TEST(PathTest, AppendResetsTheKind) {
    Path path("DATA", PathKind::File);
    path.Append(Path("a.dat"));
    EXPECT_EQ(path.Text(), "DATA\\a.dat");
    // Relative: decided again from the text.
    EXPECT_EQ(path.Kind(), PathKind::File);
    Path dir("DATA", PathKind::File);
    dir.Append(Path("sub"));
    EXPECT_EQ(dir.Kind(), PathKind::Directory);
}

TEST(PathTest, PopLast) {
    // The kinds are what Kind() answers afterwards: a cached kind, or else the one the
    // text gives ("name" would read as a directory if its File kind were lost).
    struct Case {
        const char* text;
        PathKind kind;
        const char* popped;
        PathKind popped_kind;
        const char* rest;
        PathKind rest_kind;
    } cases[] = {
        {"C:\\Games\\Tarvek.exe", PathKind::File, "Tarvek.exe", PathKind::File, "C:\\Games\\",
         PathKind::File},
        {"C:\\Games\\", PathKind::Directory, "Games", PathKind::Directory, "C:\\",
         PathKind::Directory},
        {"name", PathKind::File, "name", PathKind::File, "", PathKind::Undecided},
        {"\\", PathKind::Directory, "", PathKind::Directory, "", PathKind::Undecided},
        {"", PathKind::Undecided, "", PathKind::Undecided, "", PathKind::Undecided},
    };
    for (const Case& c : cases) {
        Path rest(c.text, c.kind);
        const Path popped = rest.PopLast();
        EXPECT_EQ(Describe(popped, popped.Kind()), Describe(Path(c.popped), c.popped_kind))
            << "popped from " << c.text;
        EXPECT_EQ(Describe(rest, rest.Kind()), Describe(Path(c.rest), c.rest_kind))
            << "left of " << c.text;
    }
}

TEST(PathTest, PopLastLeavesTheOldKindOnTheDirectoryPart) {
    Path path("C:\\Games\\Tarvek.exe", PathKind::File);
    path.PopLast();
    EXPECT_EQ(path.Text(), "C:\\Games\\");
    EXPECT_EQ(path.Kind(), PathKind::File);  // callers must mind this
}

TEST(PathTest, Components) {
    struct Case {
        const char* text;
        std::vector<std::string> components;  // last one first
    } cases[] = {
        {"C:\\Games\\Tarvek.exe", {"Tarvek.exe", "Games", "C:"}},
        {"SPRITES\\x.pak.zip", {"x.pak.zip", "SPRITES"}},
        {"Tarvek.exe.zip", {"Tarvek.exe.zip"}},
        {"a\\b\\", {"b", "a"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const Path& component : Path(c.text).Components())
            texts.push_back(component.Text());
        EXPECT_EQ(texts, c.components) << "text: " << c.text;
    }
}

TEST(PathTest, Equals) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"\\a\\b\\", "a/b", true},
        {"A.txt", "a.txt", false},
        {"Patch.txt", "Patch.txt", true},
        {"./TarvekLauncher_2.exe", "TarvekLauncher_2.exe", false},
        {"\\\\x", "x", false},    // only one leading separator is dropped
        {"\\\\x", "\\x", false},  // one backslash of two stays
        {"", "", true},
        {"\\", "", true},
        {"dir\\", "dir", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Path(c.a).Equals(Path(c.b)), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(Path(c.b).Equals(Path(c.a)), c.equal) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(Path("x", PathKind::File).Equals(Path("x", PathKind::Directory)));
}

TEST(PathTest, WithAddedExtension) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"TarvekLauncher_2.exe", "TarvekLauncher_2.exe.zip"},
        {"SPRITES\\x.pak", "SPRITES\\x.pak.zip"},
        {"dir\\", "dir\\"},
        {"", ""},
        {"noext", "noext.zip"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Path(c.text).WithAddedExtension("zip").Text(), c.expected) << c.text;
    }
    // The kind is copied, not reset.
    EXPECT_EQ(Path("a.exe", PathKind::File).WithAddedExtension("zip").Kind(), PathKind::File);
}

class PathKindOnDiskTest : public ::testing::Test {
protected:
    ScratchDir scratch_;
    // The scratch directory as an absolute path of the system under test.
    std::string Absolute(const std::string& name = "") const {
        return (scratch_.path() / name).string();
    }
};

TEST_F(PathKindOnDiskTest, RelativeTextsAreDecidedWithoutTheDisk) {
    // A file named SPRITES and a directory named Patch.txt would mislead any disk check.
    WriteFile("SPRITES", "not a directory");
    std::filesystem::create_directory("Patch.txt");
    EXPECT_EQ(Path("SPRITES").Kind(), PathKind::Directory);
    EXPECT_EQ(Path("Patch.txt").Kind(), PathKind::File);
    EXPECT_EQ(Path("missing\\thing.dat").Kind(), PathKind::File);
}

TEST_F(PathKindOnDiskTest, AbsoluteTextsAskTheDisk) {
    ASSERT_TRUE(platform::IsAbsolutePath(Absolute()));
    const Path directory(Absolute());
    EXPECT_EQ(directory.Kind(), PathKind::Directory);

    const Path later(Absolute("later.txt"));
    EXPECT_EQ(later.Kind(), PathKind::Undecided);
    WriteFile("later.txt", "now here");
    EXPECT_EQ(later.Kind(), PathKind::File) << "an undecided absolute path looks again";

    const Path copy = later;
    std::filesystem::remove("later.txt");
    EXPECT_EQ(copy.Kind(), PathKind::File) << "a copy answers from the cached kind";
}

TEST(PathModulePartTest, NamesTheRunningExecutable) {
    const Path file = Path::ModulePart(PathKind::File);
    const Path directory = Path::ModulePart(PathKind::Directory);
    EXPECT_EQ(file.Kind(), PathKind::File);
    EXPECT_EQ(directory.Kind(), PathKind::Directory);
    EXPECT_TRUE(directory.EndsWithSeparator());
    EXPECT_EQ(directory.Text() + file.Text(), Path(platform::ExecutablePath()).Text());
    EXPECT_EQ(file.Text().find('\\'), std::string::npos);
    EXPECT_EQ(Path::ModulePart(PathKind::Undecided).Text(), directory.Text());
}

}  // namespace
