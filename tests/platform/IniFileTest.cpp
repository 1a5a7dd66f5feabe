#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "state/IniFile.h"
#include "support/TempDir.h"
#include "support/TextFile.h"

namespace {

void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct ReadCase {
    const char *name;
    const char *file;  // file content; nullptr: no file at all
    const char *key;
    int def;
    int expected;
    // When set, this text is first written as "savedir" and must read back
    // unchanged, the integer read after it must still give expected, and the
    // file must hold no more lines of the integer's key than before.
    const char *written = nullptr;
    // The settings path is a symbolic link to "real.ini" in the same folder.
    bool linked = false;
};

// What an integer read gives for the forms a settings file may hold.
const ReadCase kIntegerReads[] = {
    {"no file", nullptr, "from", 7, 7},
    {"no section", "[other]\nfrom=2\n", "from", 7, 7},
    {"no key", "[cfg]\nouter=2\n", "from", 7, 7},
    {"decimal", "[cfg]\nfrom=2\n", "from", 7, 2},
    {"negative", "[cfg]\nfrom=-1\n", "from", 7, -1},
    {"key case", "[CFG]\nFROM=2\n", "from", 7, 2},
    {"hex 0x", "[cfg]\nhotkey1=0x8071\n", "hotkey1", 0, 32881},
    {"hex 0X upper digits", "[cfg]\nhotkey1=0X80AF\n", "hotkey1", 0, 0x80AF},
    {"hex dollar", "[cfg]\nhotkey1=$8070\n", "hotkey1", 0, 32880},
    {"hex full pattern", "[cfg]\nx=$FFFFFFFF\n", "x", 0, -1},
    {"empty value", "[cfg]\nfrom=\n", "from", 7, 7},
    {"not a number", "[cfg]\nfrom=two\n", "from", 7, 7},
    {"trailing garbage", "[cfg]\nfrom=2x\n", "from", 7, 7},
    {"bare 0x", "[cfg]\nfrom=0x\n", "from", 7, 7},
    {"too large", "[cfg]\nfrom=4294967296\n", "from", 7, 7},
    {"above int range", "[cfg]\nfrom=2147483648\n", "from", 7, 7},
    {"blanks around", "[cfg]\n  from  =  2  \n", "from", 7, 2},
    {"windows line ends", "[cfg]\r\nfrom=1\r\n", "from", 7, 1},
    {"first of two keys", "[cfg]\nfrom=1\nfrom=2\n", "from", 7, 1},
    {"commented out", "[cfg]\n;from=1\n", "from", 7, 7},
    {"other section first", "[a]\nfrom=1\n[cfg]\nfrom=2\n", "from", 7, 2},
    {"byte order mark", "\xEF\xBB\xBF[cfg]\nfrom=2\n", "from", 7, 2},
    {"line break in a saved value", "[cfg]\nfrom=2\n", "hug", 7, 7, "/v\nhug=90"},
    {"carriage return and tab in a saved value", "[cfg]\n", "hug", 7, 7, "/v\rhug=90\t\x01\x7f"},
    {"quotes and blanks of a saved value", "[cfg]\nhug=3\n", "hug", 7, 3, " \"/v\\n\" "},
    {"invalid UTF-8 in a saved value", "[cfg]\nhug=3\n", "hug", 7, 3, "/v/\xff\xfe\xc3(\xe8\xa7"},
    {"hand-written quotes", "[cfg]\nhug=\"12\"\n", "hug", 7, 12},
    {"write through a symbolic link", "[cfg]\nhug=4\n", "hug", 7, 4, "/v", true},
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniIntegerRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniIntegerRead, GivesValueOrDefault)
{
    TempDir dir;
    const ReadCase &c = GetParam();
    std::string path = dir / "k.ini";
    if (c.file)
        WriteText(c.linked ? dir / "real.ini" : path, c.file);
    if (c.linked)
        std::filesystem::create_symlink("real.ini", path);
    IniFile ini(path);
    auto keyLines = [&] {
        std::istringstream lines(ReadText(path));
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.rfind(std::string(c.key) + "=", 0) == 0;
        return n;
    };
    if (c.written) {
        const int before = keyLines();
        ini.WriteString("cfg", "savedir", c.written);
        EXPECT_EQ(ini.ReadString("cfg", "savedir", ""), c.written);
        EXPECT_EQ(keyLines(), before) << ReadText(path);
    }
    if (c.linked) {
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_NE(ReadText(dir / "real.ini").find("savedir="), std::string::npos);
    }
    EXPECT_EQ(ini.ReadInteger("cfg", c.key, c.def), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Forms, IniIntegerRead, ::testing::ValuesIn(kIntegerReads),
                         [](const ::testing::TestParamInfo<ReadCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(IniFile, TextAndBooleanValues)
{
    TempDir dir;
    std::string path = dir / "k.ini";
    WriteText(path, "[cfg]\nsavedir=/home/u/视频 录像\nshowcuor=2\nzero=0\nword=yes\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("cfg", "SAVEDIR", "x"), "/home/u/视频 录像");
    EXPECT_EQ(ini.ReadString("cfg", "missing", "fallback"), "fallback");
    EXPECT_TRUE(ini.ReadBool("cfg", "showcuor", false));
    EXPECT_FALSE(ini.ReadBool("cfg", "zero", true));
    EXPECT_TRUE(ini.ReadBool("cfg", "word", true));
    EXPECT_FALSE(ini.ReadBool("cfg", "word", false));

    // Long values are cut to the longest text a read returns.
    std::string longValue(3000, 'a');
    ini.WriteString("cfg", "long", longValue);
    EXPECT_EQ(ini.ReadString("cfg", "long", "").size(), IniFile::kMaxValueLength);
}

TEST(IniFile, WritesReplaceInPlaceAndKeepTheRest)
{
    TempDir dir;
    std::string path = dir / "k.ini";
    WriteText(path, "; kept comment\n[other]\na=1\n\n[cfg]\nFrom=1\nb=2\n");
    ::chmod(path.c_str(), 0600);
    IniFile ini(path);
    ini.WriteInteger("cfg", "from", 2);   // existing key, other case: replaced where it is
    ini.WriteString("cfg", "new", "x=y");  // new key: appended to its section
    ini.WriteBool("fresh", "flag", true);  // new section at the end
    EXPECT_EQ(ReadText(path),
              "; kept comment\n[other]\na=1\n\n[cfg]\nfrom=2\nb=2\nnew=x=y\n\n[fresh]\nflag=1\n");
    EXPECT_EQ(ini.ReadString("cfg", "new", ""), "x=y");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replace keeps the file's permissions";
    // No temporary file is left behind.
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, FirstWriteCreatesTheFile)
{
    TempDir dir;
    IniFile ini(dir / "new.ini");
    ini.WriteString("cfg", "outext", "avi");
    EXPECT_EQ(ReadText(dir / "new.ini"), "[cfg]\noutext=avi\n");
}

TEST(IniFile, FailedWriteNamesTheFileAndLeavesItIntact)
{
    TempDir dir;
    // The folder is gone: nothing can be written there.
    IniFile gone(dir / "missing/k.ini");
    try {
        gone.WriteInteger("cfg", "from", 1);
        FAIL() << "write into a missing folder succeeded";
    } catch (const IniWriteError &e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + dir / "missing/k.ini").c_str());
    }

    // The settings path is a folder: the replace fails and the folder stays.
    std::filesystem::create_directory(dir / "k.ini");
    WriteText(dir / "k.ini/inside", "x");
    IniFile blocked(dir / "k.ini");
    EXPECT_THROW(blocked.WriteInteger("cfg", "from", 1), IniWriteError);
    EXPECT_EQ(ReadText(dir / "k.ini/inside"), "x");
}

TEST(IniFile, LocationBesideTheExecutableOrInTheConfigFolder)
{
    TempDir dir;
    EXPECT_EQ(IniFile::LocationFor(dir / "kestrova"), dir / "kestrova.ini");
    EXPECT_EQ(IniFile::LocationFor(dir / "my.recorder.bin"), dir / "my.recorder.ini");

    // A folder the user may not write to. Root may write anywhere, so the
    // check runs in a child that has given up root.
    std::filesystem::create_directory(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0555);
    ::chmod(dir.path().c_str(), 0777);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        std::string where = IniFile::LocationFor(dir / "ro/kestrova");
        bool ok = where == dir / "config/kestrova/kestrova.ini" &&
                  std::filesystem::is_directory(dir / "config/kestrova");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "settings did not move to the configuration folder";
}

}  // namespace
