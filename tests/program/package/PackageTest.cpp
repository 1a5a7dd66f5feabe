// The installed program: the files `cmake --install` and the Debian package
// put in place, the two validators on them, and a recording made by the
// installed copy, which finds its watermark and keeps its settings in the
// user's configuration folder.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestXServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Relative to the prefix, so the same names serve the list below and Validate, with the test's own
// prefix as well as /usr.
const char *kDesktop = "share/applications/org.kestrova.Kestrova.desktop";
const char *kMetainfo = "share/metainfo/org.kestrova.Kestrova.metainfo.xml";

// Every file under the prefix, relative to it.
const std::vector<std::string> kInstalled = {
    "bin/kestrova",
    kDesktop,
    "share/icons/hicolor/128x128/apps/org.kestrova.Kestrova.png",
    "share/icons/hicolor/16x16/apps/org.kestrova.Kestrova.png",
    "share/icons/hicolor/256x256/apps/org.kestrova.Kestrova.png",
    "share/icons/hicolor/32x32/apps/org.kestrova.Kestrova.png",
    "share/icons/hicolor/48x48/apps/org.kestrova.Kestrova.png",
    "share/icons/hicolor/64x64/apps/org.kestrova.Kestrova.png",
    "share/icons/hicolor/scalable/apps/org.kestrova.Kestrova.svg",
    "share/kestrova/SoundTrack.png",
    "share/man/man1/kestrova.1.gz",
    kMetainfo,
};

std::vector<std::string> FilesUnder(const std::string &prefix)
{
    std::vector<std::string> files;
    for (auto &e : fs::recursive_directory_iterator(prefix)) {
        if (!e.is_directory())
            files.push_back(fs::relative(e.path(), prefix).string());
    }
    // Directory iteration has no fixed order. The result is compared whole with kInstalled, so
    // that list has to stay in byte order too.
    std::sort(files.begin(), files.end());
    return files;
}

// Gives each test its own home and runtime folder, and the checks both ways of installing share. A
// failed ASSERT in a helper returns from that helper only; the test that called it goes on.
class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made beforehand because RecordWith writes the settings file there, and an ofstream does
        // not create folders.
        fs::create_directories(dir / "home/.config/kestrova");
        fs::create_directories(dir / "run");
        // A runtime folder is meant to be open to its owner alone.
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    // Both validators pass on the installed desktop entry and metainfo.
    void Validate(const std::string &prefix)
    {
        std::string out, err;
        EXPECT_EQ(RunCommand({"desktop-file-validate", prefix + "/" + kDesktop}, &out, &err), 0) << out << err;
        // The output is searched as well, so a reported error fails the test even when the exit
        // status is 0.
        EXPECT_EQ(out.find("error"), std::string::npos) << out;
        out.clear();
        // Without the network the result does not depend on links being reachable; pedantic also
        // reports the slightest remarks.
        EXPECT_EQ(RunCommand({"appstreamcli", "validate", "--no-net", "--pedantic", prefix + "/" + kMetainfo}, &out,
                             &err),
                  0)
            << out << err;
        out.clear();
        err.clear();
        // Formats the page from the file itself, not from the system's manual path. Warnings go to
        // stderr, which was cleared above so that only man's own output is judged.
        EXPECT_EQ(RunCommand({"man", "--warnings", "-E", "UTF-8", "-l", prefix + "/share/man/man1/kestrova.1.gz"},
                             &out, &err),
                  0);
        EXPECT_EQ(err, "") << "the manual page has faults";
        EXPECT_NE(out.find("--toggle"), std::string::npos);
    }
    // The installed copy, started by its path on a display of its own,
    // records for a few seconds, driven by --toggle and --stop.
    void RecordWith(const std::string &exe)
    {
        TestXServer server("640x480x24");
        ASSERT_TRUE(server.Running());
        ScopedEnv display("DISPLAY", server.Display());
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
        std::ofstream(dir / "home/.config/kestrova/kestrova.ini")
            << "[cfg]\nsavedir=" << dir / "out" << "\nAudioChoseId=0\n";
        Program p(exe, dir / "home");
        ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();
        std::string err;
        // A second run of the same program only passes the request on and ends; the recording is
        // made by p.
        ASSERT_EQ(RunCommand({exe, "--toggle"}, nullptr, &err), 0) << err;
        // Waits up to 20 s for the file to appear. When none does, the loop just ends and the
        // check on the number of files below reports it.
        for (int i = 0; i < 200 && FilesIn(dir / "out").empty(); ++i)
            std::this_thread::sleep_for(100ms);
        // Gives the recording enough length for the check that it lasts more than 1 s.
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(RunCommand({exe, "--stop"}, nullptr, &err), 0) << err;
        p.Signal(SIGTERM);
        // The file is looked at only after the program has ended, so it is no longer being
        // written.
        EXPECT_EQ(p.Wait(), 0) << p.Stderr();

        auto files = FilesIn(dir / "out");
        ASSERT_EQ(files.size(), 1u) << p.Stderr();
        std::string probe;
        RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                    files[0].string()},
                   &probe);
        // atof gives 0 for empty or unreadable text, so a file ffprobe cannot read fails here too.
        EXPECT_GT(std::atof(probe.c_str()), 1.0) << probe;
        // The settings stayed in the user's configuration folder.
        EXPECT_NE(ReadText(dir / "home/.config/kestrova/kestrova.ini").find("savedir="), std::string::npos);
        // For bin/kestrova this looks for bin/kestrova.ini, a settings file beside the program.
        EXPECT_FALSE(fs::exists(fs::path(exe).replace_extension(".ini")));
    }
    TempDir dir;
};

TEST_F(Installed, CmakeInstallPutsEveryFileInPlaceAndTheInstalledCopyRecords)
{
    std::string out, err;
    // Installing does not build anything, so the build folder has to be complete before this test
    // runs.
    ASSERT_EQ(RunCommand({"cmake", "--install", KESTROVA_BINARY_DIR, "--prefix", dir / "usr"}, &out, &err), 0)
        << out << err;
    EXPECT_EQ(FilesUnder(dir / "usr"), kInstalled);
    Validate(dir / "usr");
    RecordWith(dir / "usr/bin/kestrova");
}

TEST_F(Installed, TheDebianPackageInstallsWithAptAndRecords)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    std::string status;
    RunCommand({"dpkg-query", "-W", "-f=${Status}", "kestrova"}, &status);
    // The second search is needed because "not-installed" contains "installed": "install ok
    // installed" skips the test, "unknown ok not-installed" lets it go on. Without the skip, the
    // purge at the end would remove the user's own package.
    if (status.find("installed") != std::string::npos && status.find("not-installed") == std::string::npos)
        GTEST_SKIP() << "a kestrova package is installed already; the test leaves it alone";

    std::string out, err;
    ASSERT_EQ(RunCommand({"cpack", "-G", "DEB", "--config", std::string(KESTROVA_BINARY_DIR) + "/CPackConfig.cmake",
                          "-B", dir / "pkg"},
                         &out, &err),
              0)
        << out << err;
    std::string deb;
    for (const fs::path &f : FilesIn(dir / "pkg")) {
        if (f.extension() == ".deb")
            deb = f;
    }
    ASSERT_FALSE(deb.empty()) << out;

    std::string listing;
    // The package's path arrives as $0, so the shell does not need it quoted into the script.
    // Folders, which tar lists with a final slash, are dropped, and LC_ALL=C sorts by bytes, the
    // order of kInstalled.
    RunCommand({"sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -t | grep -v '/$' | LC_ALL=C sort", deb}, &listing);
    std::string expected;
    // "bin/kestrova" becomes "./usr/bin/kestrova", the way tar names it.
    for (const std::string &f : kInstalled)
        expected += "./usr/" + f + "\n";
    EXPECT_EQ(listing, expected);
    std::string depends;
    RunCommand({"dpkg-deb", "-f", deb, "Depends"}, &depends);
    // Plugins, translations and the font are not linked into the program, so a scan of its shared
    // libraries alone would not name them.
    for (const char *dep : {"libavcodec59", "libqt6widgets6", "libpulse0", "qt6-qpa-plugins", "qt6-translations-l10n",
                            "fonts-font-awesome"})
        EXPECT_NE(depends.find(dep), std::string::npos) << dep << " missing from " << depends;

    // Keeps the package tools from asking questions, and waits up to 900 s when another process
    // holds the dpkg lock.
    const std::vector<std::string> apt{"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-o",
                                       "DPkg::Lock::Timeout=900", "-y", "-q"};
    // Returns nothing on success and apt's output on failure, so comparing with "" prints the
    // reason.
    auto aptWith = [&](std::vector<std::string> args) {
        args.insert(args.begin(), apt.begin(), apt.end());
        std::string o, e;
        int code = RunCommand(args, &o, &e);
        return code == 0 ? std::string() : o + e;
    };
    ASSERT_EQ(aptWith({"install", deb}), "");
    // The package goes again however the checks end.
    struct Purge {
        // Declared only after the install succeeded; its destructor then runs on every return from
        // the test, a failed ASSERT included. The stored function refers to apt above, which is
        // declared earlier and so outlives it.
        std::function<std::string(std::vector<std::string>)> apt;
        ~Purge() { EXPECT_EQ(apt({"purge", "kestrova"}), ""); }
    } purge{aptWith};
    Validate("/usr");
    RecordWith("/usr/bin/kestrova");
}

}  // namespace
