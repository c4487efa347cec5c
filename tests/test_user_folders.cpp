// Where an installed program puts the user's files: the pictures folder of
// user-dirs.dirs, and the rule that an installed program folder is never written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/config.h"
#include "testutil.h"
#include "vantle/host.h"

namespace {

struct Folders : ::testing::Test {
    std::string root, home, saved_home, saved_config;
    bool had_home = false, had_config = false;

    void SetUp() override
    {
        root = tu_temp_dir("user_folders") + "/t" + std::to_string(getpid());
        home = root + "/home";
        ASSERT_EQ(system(("rm -rf '" + root + "' && mkdir -p '" + home + "/.config'").c_str()), 0);
        const char* h = getenv("HOME");
        const char* c = getenv("XDG_CONFIG_HOME");
        had_home = h != nullptr;
        had_config = c != nullptr;
        saved_home = h ? h : "";
        saved_config = c ? c : "";
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
        if (had_config)
            setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        (void)system(("rm -rf '" + root + "'").c_str());
    }
    void user_dirs(const std::string& text, const std::string& config = "")
    {
        std::string folder = config.empty() ? home + "/.config" : config;
        std::ofstream(folder + "/user-dirs.dirs") << text;
    }
    void make(const std::string& path) { ASSERT_EQ(system(("mkdir -p '" + path + "'").c_str()), 0); }
};

TEST_F(Folders, PicturesFromUserDirs)
{
    make(home + "/Bilder");
    user_dirs(
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(Config_PicturesFolder(), home + "/Bilder/");

    // An absolute path, and XDG_CONFIG_HOME naming where the file is.
    make(root + "/elsewhere/pics");
    make(root + "/cfg");
    user_dirs("XDG_PICTURES_DIR=\"" + root + "/elsewhere/pics/\"\n", root + "/cfg");
    setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
    EXPECT_EQ(Config_PicturesFolder(), root + "/elsewhere/pics/");
}

TEST_F(Folders, NoPicturesFolder)
{
    // No file, $HOME itself (xdg-user-dirs' "none"), a folder that does not exist,
    // relative paths, shell tricks and unterminated values: no pictures folder.
    EXPECT_EQ(Config_PicturesFolder(), "");
    const char* const bad[] = {
        "XDG_PICTURES_DIR=\"$HOME/\"\n",
        "XDG_PICTURES_DIR=\"$HOME\"\n",
        "XDG_PICTURES_DIR=\"$HOME/Missing\"\n",
        "XDG_PICTURES_DIR=\"Pictures\"\n",
        "XDG_PICTURES_DIR=\"$HOMEPictures\"\n",
        "XDG_PICTURES_DIR=\"$(touch x)/Pictures\"\n",
        "XDG_PICTURES_DIR=\"$HOME/Pic\\\"tures\"\n",
        "XDG_PICTURES_DIR=\"$HOME/Pictures\n",
        "#XDG_PICTURES_DIR=\"$HOME/Pictures\"\n",
    };
    make(home + "/Pictures");
    for (const char* text : bad) {
        user_dirs(text);
        EXPECT_EQ(Config_PicturesFolder(), "") << text;
    }
    // A folder in place of the file, and no home at all.
    unlink((home + "/.config/user-dirs.dirs").c_str());
    make(home + "/.config/user-dirs.dirs");
    EXPECT_EQ(Config_PicturesFolder(), "");
    unsetenv("HOME");
    EXPECT_EQ(Config_PicturesFolder(), "");
}

TEST_F(Folders, InstalledProgramFolder)
{
    make(root + "/usr/bin");
    EXPECT_FALSE(Config_InstalledFolder((root + "/usr/bin/").c_str())) << "no share/vantle beside it";
    make(root + "/usr/share/vantle");
    EXPECT_TRUE(Config_InstalledFolder((root + "/usr/bin/").c_str()));
    EXPECT_FALSE(Config_InstalledFolder((root + "/usr/").c_str()));
    EXPECT_FALSE(Config_InstalledFolder(nullptr));
    // The test program runs from its build folder: not installed, its files beside it.
    const char* running = GetRunningFolder();
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(Config_InstalledFolder(running));
    EXPECT_EQ(Config_DataFolder(), std::string(running));
    EXPECT_EQ(Config_ScreenshotFolder(), std::string(running) + "screenshots/");
}

}  // namespace
