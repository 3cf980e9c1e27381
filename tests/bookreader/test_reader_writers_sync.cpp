// The writers of the reader side, each run once under the file-operation
// shim (tests/common/fileopshim.c) by the program reader_writers.cpp: the
// full-text index, MDict resources (put at a new name by a hard link, or
// renamed over an earlier file, or renamed to a new name where hard links
// fail), a new user dictionary and the StarDict offset cache. Each file is put in place only after its data was synced,
// and its folder is synced after, so that a power cut right after never
// leaves an empty or torn file under the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/pathutil.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/FileOpShim.h"
#include "tests/common/MdictFixtures.h"
#include "tests/common/RunControl.h"
#include "tests/common/StarDictFixtures.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::TestDir;

std::string readText(const std::string& path) {
    const lftest::Bytes b = lftest::readFile(path);
    return std::string(b.begin(), b.end());
}

// The text of a small book of words built in folder; its path.
std::string wordBook(const std::string& folder) {
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "word" + std::to_string(i) + "\nthe meaning of entry " + std::to_string(i) + "\n\n";
    EXPECT_TRUE(lftest::writeFile(folder + "/words.txt", text));
    lftest::BookRecipe recipe;
    recipe.outDir = folder + "/book";
    recipe.sources.push_back({folder + "/words.txt", "", 4});
    const lftest::BookRun run = lftest::buildBook(recipe);
    EXPECT_TRUE(run.result.written) << run.log();
    return folder + "/book/TEST/DATA/HONMON";
}

// An MDict dictionary with its resources in folder; the .mdx path.
std::string mdictWithResources(const std::string& folder) {
    EXPECT_TRUE(lftest::writeFile(folder + "/r.mdx", lftest::readFile(lftest::mdictFixture("v20_utf8_zlib.mdx"))));
    EXPECT_TRUE(lftest::writeFile(folder + "/r.mdd", lftest::readFile(lftest::mdictFixture("v20_resources.mdd"))));
    return folder + "/r.mdx";
}

const char kResourceHtml[] = "<img src=\"img/logo.png\"><link href=\"style.css\">";

TEST(ReaderWritersSync, EveryFileIsSyncedBeforeAndAfterItTakesItsName) {
    TestDir t;
    const std::string root = lftest::realPath(t.path());
    const std::string out = root + "/out", noLinks = root + "/nolinks";
    ASSERT_EQ(0, makeDirectories(out.c_str()));
    ASSERT_EQ(0, makeDirectories(noLinks.c_str()));
    const std::string text = wordBook(root);
    const std::string mdx = mdictWithResources(root);
    const std::string ifo = lftest::writeStarDict(root, "w", {{"apple", "a fruit"}, {"pear", "a fruit too"}});
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> files;  // names a rename or link of the run must give
        std::string env;                 // for the shim
    } runs[] = {
        {"full-text index", {"fts", text, out}, {"fts.dat", "fts.db"}, ""},
        {"full-text index over an earlier one", {"fts", text, out}, {"fts.dat", "fts.db"}, ""},
        {"MDict resources at new names", {"mdd", mdx, out, kResourceHtml, "0"}, {"img_logo.png", "style.css"}, ""},
        {"MDict resources replacing the earlier ones",
         {"mdd", mdx, out, kResourceHtml, "1"},
         {"img_logo.png", "style.css"},
         ""},
        {"MDict resources at new names where hard links fail (EPERM)",
         {"mdd", mdx, noLinks, kResourceHtml, "0"},
         {"img_logo.png", "style.css"},
         "LF_SHIM_NOLINK=1"},
        {"user dictionary", {"userdict", out + "/user.dic"}, {"user.dic"}, ""},
        {"StarDict offset cache", {"stardict", ifo}, {"w.idx.lfi"}, ""},
    };
    int n = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const std::string trace = t.file("trace" + std::to_string(n)), logPath = t.file("log" + std::to_string(n));
        ++n;
        std::vector<std::string> env = {"LF_SHIM_TRACE=" + trace};
        if (!r.env.empty()) env.push_back(r.env);
        std::vector<std::string> argv = {LF_READER_WRITERS};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        const lftest::ProgramEnd end =
            lftest::waitProgram(lftest::startProgram(argv, logPath, lftest::fileOpShimEnv(LF_FILEOPSHIM, root, env)));
        ASSERT_EQ(end.status, 0) << readText(logPath);
        std::vector<std::string> renamed;
        EXPECT_EQ(lftest::unsyncedRenames(readText(trace), &renamed), "");
        for (const std::string& f : r.files) {
            bool found = false;
            for (const std::string& name : renamed) found = found || name == f;
            EXPECT_TRUE(found) << f << " was not put in place by a rename or link";
        }
    }
}

}  // namespace
