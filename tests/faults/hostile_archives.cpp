#include "tests/faults/hostile_archives.h"

#include "tests/support/test_data.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

std::string ContentOf(const std::string& case_name) {
    return "the bytes of " + case_name + "\n";
}

std::string OneItem(ZipBuilderItem item) {
    return ZipBuilder().Add(std::move(item)).Bytes();
}

// An item whose name is cleaned to `lands_at` (below DATA) and written there.
HostileArchive LandsInside(std::string name, const std::string& item_name,
                           const std::string& lands_at) {
    const std::string content = ContentOf(name);
    HostileArchive archive{std::move(name), OneItem(StoredItem(item_name, content)), {}, {}};
    archive.written["DATA/" + lands_at] = content;
    return archive;
}

// An archive none of whose items may be written.
HostileArchive WritesNothing(std::string name, std::string bytes) {
    return {std::move(name), std::move(bytes), {}, {}};
}

HostileArchive RefusedName(std::string name, const std::string& item_name) {
    std::string bytes = OneItem(StoredItem(item_name, ContentOf(name)));
    return WritesNothing(std::move(name), std::move(bytes));
}

// Names that lead out of the extraction directory: the reader drops drives, leading
// separators and parent steps, so each lands below DATA.
void AddTraversals(std::vector<HostileArchive>& corpus) {
    corpus.push_back(LandsInside("TraversalSlash", "../escape01.txt", "escape01.txt"));
    corpus.push_back(LandsInside("TraversalBackslash", "..\\escape02.txt", "escape02.txt"));
    corpus.push_back(
        LandsInside("DeepTraversal", "../../../../../../../../escape03.txt", "escape03.txt"));
    corpus.push_back(LandsInside("InnerTraversalSlash", "sub/../../escape04.txt", "escape04.txt"));
    corpus.push_back(
        LandsInside("InnerTraversalBackslash", "sub\\..\\..\\escape05.txt", "escape05.txt"));
    corpus.push_back(LandsInside("MixedTraversal", "sub/..\\..\\escape06.txt", "escape06.txt"));
    corpus.push_back(LandsInside("DriveRelative", "C:escape07.txt", "escape07.txt"));
    corpus.push_back(LandsInside("DriveBackslash", "C:\\escape08.txt", "escape08.txt"));
    corpus.push_back(LandsInside("DriveSlash", "C:/escape09.txt", "escape09.txt"));
    corpus.push_back(
        LandsInside("UncPath", "\\\\server\\share\\escape10.txt", "server/share/escape10.txt"));
    corpus.push_back(
        LandsInside("SlashUncPath", "//server/share/escape11.txt", "server/share/escape11.txt"));
    corpus.push_back(LandsInside("BackslashDirectory", "sub13\\file13.txt", "sub13/file13.txt"));
    // A directory item that climbs: its directory is made below DATA.
    ZipBuilderItem directory = StoredItem("../dir14/", "");
    directory.external_attributes = 0x10;
    corpus.push_back({"DirectoryTraversal", OneItem(directory), {}, {"DATA/dir14"}});
}

// Names Windows reads otherwise than they are written: devices, streams, dropped dots and
// blanks, characters it refuses. Refused on every system, so nothing is written.
void AddWindowsNames(std::vector<HostileArchive>& corpus) {
    const std::pair<const char*, const char*> names[] = {
        {"DeviceCon", "CON"},
        {"DeviceNul", "NUL"},
        {"DeviceCom1", "COM1"},
        {"DeviceLpt1", "LPT1.log"},
        {"DeviceAuxWithExtension", "aux.txt"},
        {"DeviceInDirectory", "sub20/nul.dat"},
        {"DeviceWithBlank", "con .txt"},
        {"DeviceSuperscriptDigit", "COM\xB9.txt"},
        {"TrailingDot", "trailing24."},
        {"TrailingBlank", "trailing25 "},
        {"DirectoryWithTrailingDot", "dir26./file26.txt"},
        {"AlternateStream", "file27.txt:hidden"},
        {"DataStream", "file28.txt::$DATA"},
        {"ControlCharacter", "bad\x01name29.txt"},
        {"ReservedCharacter", "what?30.txt"},
        {"EmptyName", ""},
        {"ParentOnly", ".."},
    };
    for (const auto& [name, item_name] : names)
        corpus.push_back(RefusedName(name, item_name));
    corpus.push_back(RefusedName("LongName", std::string(300, 'n')));
    // A name ends at its first NUL, as every file system call reads it.
    corpus.push_back(
        LandsInside("NulInName", std::string("cut34.txt\0../../escape34.txt", 28), "cut34.txt"));
}

// Data that inflates past what it declares, or less, or is not what its header says.
void AddBombsAndDamage(std::vector<HostileArchive>& corpus) {
    // About 3 MiB of deflated zeros (3 GiB inflated) declaring 1 KiB: stopped at once.
    ZipBuilderItem small = DeflatedZerosItem("bomb35.dat", 3072);
    small.uncompressed_size = 1024;
    corpus.push_back(WritesNothing("BombDeclaringLittle", OneItem(small)));
    // 256 MiB of zeros declaring 4 GiB: written up to the stream's end, then found short
    // and removed. More would only cost the test time and disk.
    ZipBuilderItem huge = DeflatedZerosItem("bomb36.dat", 256);
    huge.uncompressed_size = 0xFFFFFFFFu;
    corpus.push_back(WritesNothing("BombDeclaringHuge", OneItem(huge)));

    ZipBuilderItem damaged = DeflatedItem("damaged37.dat", PseudoRandomContent(64 * 1024, 37));
    for (std::size_t i = damaged.data.size() / 2; i < damaged.data.size() / 2 + 32; ++i)
        damaged.data[i] = static_cast<char>(damaged.data[i] ^ 0x5A);
    corpus.push_back(WritesNothing("DamagedData", OneItem(damaged)));
    ZipBuilderItem wrong_crc = StoredItem("crc38.txt", ContentOf("WrongCrc"));
    wrong_crc.crc ^= 1;
    corpus.push_back(WritesNothing("WrongCrc", OneItem(wrong_crc)));
    // The header promises 1000 bytes; 500 follow, then the central directory.
    ZipBuilderItem short_item = StoredItem("short39.txt", std::string(500, 's'));
    short_item.compressed_size = short_item.uncompressed_size = 1000;
    corpus.push_back(WritesNothing("StoredShorterThanDeclared", OneItem(short_item)));
    ZipBuilderItem encrypted = StoredItem("secret40.txt", ContentOf("Encrypted"));
    encrypted.flags = 1;
    corpus.push_back(WritesNothing("Encrypted", OneItem(encrypted)));
    ZipBuilderItem unknown_method = StoredItem("method41.txt", ContentOf("UnknownMethod"));
    unknown_method.method = 12;  // bzip2
    corpus.push_back(WritesNothing("UnknownMethod", OneItem(unknown_method)));
}

// Headers that disagree with each other or with the file.
void AddHeaderLies(std::vector<HostileArchive>& corpus) {
    // The reader takes the central directory's name; the local one must be as long.
    ZipBuilderItem same_length = StoredItem("innocent42.txt", ContentOf("NameMismatch"));
    same_length.local_name = "../escape42.tx";
    HostileArchive mismatch{"NameMismatch", OneItem(same_length), {}, {}};
    mismatch.written["DATA/innocent42.txt"] = ContentOf("NameMismatch");
    corpus.push_back(mismatch);
    ZipBuilderItem other_length = StoredItem("innocent43.txt", ContentOf("NameMismatchLonger"));
    other_length.local_name = "../../../escape43.txt";
    corpus.push_back(WritesNothing("NameMismatchLonger", OneItem(other_length)));

    ZipBuilder duplicates;
    duplicates.Add(StoredItem("dup44.txt", "first")).Add(StoredItem("dup44.txt", "second"));
    corpus.push_back({"Duplicates", duplicates.Bytes(), {{"DATA/dup44.txt", "second"}}, {}});

    ZipBuilder claims_more;
    claims_more.Add(StoredItem("claimed45.txt", "one")).ClaimItemCount(5);
    corpus.push_back(
        {"MoreItemsClaimed", claims_more.Bytes(), {{"DATA/claimed45.txt", "one"}}, {}});
    ZipBuilder far_directory;
    far_directory.Add(StoredItem("far46.txt", "far")).ClaimDirectoryOffset(0x7FFFFFF0);
    corpus.push_back({"DirectoryBeyondTheEnd", far_directory.Bytes(), {}, {}, false});
    const std::string whole = OneItem(StoredItem("cut47.txt", ContentOf("Truncated")));
    corpus.push_back({"Truncated", whole.substr(0, whole.size() - 30), {}, {}, false});
}

// Items made on Unix: a link is never made, and a later item through its name lands in a
// plain directory; set-user-ID and like bits are dropped.
void AddUnixModes(std::vector<HostileArchive>& corpus) {
    ZipBuilder link;
    link.Add(UnixItem("link48", "../../outside", 0120777))
        .Add(UnixItem("link48/escape48.txt", "through the link", 0100644));
    corpus.push_back(
        {"SymbolicLink", link.Bytes(), {{"DATA/link48/escape48.txt", "through the link"}}, {}});
    const std::string script = "#!/bin/sh\nexit 0\n";
    corpus.push_back({"SetUserId",
                      OneItem(UnixItem("suid49.sh", script, 0104755)),
                      {{"DATA/suid49.sh", script}},
                      {}});
}

// An absolute name into `outside`: it lands below DATA under its path without the root.
HostileArchive AbsoluteName(const fs::path& outside) {
    const fs::path absolute = outside / "escape12.txt";
    return LandsInside("AbsoluteName", absolute.string(),
                       absolute.relative_path().generic_string());
}

}  // namespace

std::vector<HostileArchive> HostileCorpus(const fs::path& outside) {
    // The rest is the same for every directory, and made once: the bombs take a moment.
    static const std::vector<HostileArchive> rest = [] {
        std::vector<HostileArchive> corpus;
        AddTraversals(corpus);
        AddWindowsNames(corpus);
        AddBombsAndDamage(corpus);
        AddHeaderLies(corpus);
        AddUnixModes(corpus);
        return corpus;
    }();
    std::vector<HostileArchive> corpus = rest;
    corpus.push_back(AbsoluteName(outside));
    return corpus;
}
