#include "engine/file_identifier.hpp"

#include <ostream>

#include <gtest/gtest.h>

namespace reelwright {
namespace {

struct IdentifierCase {
    const char* path;
    const char* identifier;  // exactly 17 characters
    PathStyle style = PathStyle::Windows;
};

void PrintTo(const IdentifierCase& c, std::ostream* os)
{
    *os << '"' << c.path << '"';
}

class MakeFileIdentifierTest : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(MakeFileIdentifierTest, Derives17Characters)
{
    const IdentifierCase& c = GetParam();
    const FileIdentifier id = MakeFileIdentifier(c.path, c.style);
    EXPECT_EQ(std::string(id.data(), id.size()), c.identifier);
    EXPECT_EQ(std::string(c.identifier).size(), 17u) << "bad test row";
}

INSTANTIATE_TEST_SUITE_P(
    Names, MakeFileIdentifierTest,
    ::testing::Values(
        IdentifierCase {"readme", "README         .A"}, IdentifierCase {"My File.txt", "MY_FILE.TXT      "},
        IdentifierCase {"name .txt", "NAME_.TXT        "}, IdentifierCase {"my  file.txt", "MY__FILE.TXT     "},
        IdentifierCase {"big file name.txt", "BIG_FILE_NAME.TXT"}, IdentifierCase {"a b c", "A_B_C          .A"},
        IdentifierCase {".profile", ".PROFILE         "}, IdentifierCase {"archive.tar.gz", "ARCHIVETAR.GZ    "},
        IdentifierCase {"file.name.with.dots.txt", "FILENAMEWITH.DO  "},
        IdentifierCase {"LongName.Extension", "LONGNAME.EXTENSIO"},
        IdentifierCase {"VeryLongFileName.txt", "VERYLONGFILENAM.A"},
        IdentifierCase {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO.A"},
        IdentifierCase {"report 2024 final.doc", "REPORT_2024_FIN.A"},
        IdentifierCase {"C:\\dir\\sub\\data.bin", "DATA.BIN         "},
        // Blank in position 17 followed by more characters: stays, no dot.
        IdentifierCase {"ABCDEFGHIJKLMNOP QR", "ABCDEFGHIJKLMNO.A"},
        // Two dots, the 17th one of them: the text closes up and gets no ".A".
        IdentifierCase {"A.BCDEFGHIJKLMNO.TXT", "ABCDEFGHIJKLMNO. "},
        // An 8-bit (Latin-1) letter is no label character: one '_'.
        IdentifierCase {"caf\xe9.txt", "CAF_.TXT         "}, IdentifierCase {"D:name.txt", "NAME.TXT         "},
        IdentifierCase {"", "               .A"},
        // The POSIX form: the name after the last slash; '\' and ':' are name characters.
        IdentifierCase {"/home/u/src/data.bin", "DATA.BIN         ", PathStyle::Posix},
        IdentifierCase {"/x/a:b.txt", "A:B.TXT          ", PathStyle::Posix},
        IdentifierCase {"rel/notes", "NOTES          .A", PathStyle::Posix},
        // Labels hold printable ASCII: a UTF-8 character is one '_', a
        // control character too (never a cut sequence, never a line end).
        IdentifierCase {"/x/caf\xc3\xa9.txt", "CAF_.TXT         ", PathStyle::Posix},
        IdentifierCase {"/x/\xc3\xbc"
                        "ber.txt",
                        "_BER.TXT         ", PathStyle::Posix},
        IdentifierCase {"/x/\xe2\x82\xac.txt", "_.TXT            ", PathStyle::Posix},
        IdentifierCase {"/x/line\n", "LINE_          .A", PathStyle::Posix},
        IdentifierCase {"/x/a\tb.txt", "A_B.TXT          ", PathStyle::Posix}));

TEST(MakeFileIdentifier, OnlyTheNamePartMatters)
{
    EXPECT_EQ(MakeFileIdentifier("/a/b/report.txt", PathStyle::Posix),
              MakeFileIdentifier("/other/report.txt", PathStyle::Posix));
}

}  // namespace
}  // namespace reelwright
