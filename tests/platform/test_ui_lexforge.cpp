// The window-platform pieces the builder application uses: notifications,
// background threads, controls, modal windows made by identifier, panels,
// recent documents and the resource folder with the default hex fonts.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/gaiji/CGaiji.h"
#include "foundation/pathutil.h"
#include "platform/UIBundle.h"
#include "platform/UIComboBox.h"
#include "platform/UIDocumentController.h"
#include "platform/UIMatrix.h"
#include "platform/UINotificationCenter.h"
#include "platform/UISavePanel.h"
#include "platform/UITabView.h"
#include "platform/UIThread.h"
#include "platform/UIViewController.h"
#include "tests/common/TestDir.h"

namespace {

TEST(NotificationCenter, DeliversByNameAndPoster) {
    UINotificationCenter center;
    int a = 0, b = 0, any = 0;
    int observerA = 0, observerB = 0, poster = 0, other = 0;
    std::string info;
    center.addObserver(&observerA, "ping", nullptr, [&](const UINotification& n) {
        ++any;
        // userInfo is checked with count before at, so a post without "filename" leaves info empty
        // instead of throwing.
        info = n.userInfo.count("filename") ? n.userInfo.at("filename") : "";
    });
    // A null poster matches any sender, while &poster matches only that exact pointer; the post
    // from &other therefore reaches observerA but not observerB.
    center.addObserver(&observerB, "ping", &poster, [&](const UINotification&) { ++b; });
    center.addObserver(&observerA, "pong", nullptr, [&](const UINotification&) { ++a; });
    center.post("ping", &other, {{"filename", "x.lfx"}});
    EXPECT_EQ(any, 1);
    EXPECT_EQ(b, 0);  // only from its poster
    EXPECT_EQ(info, "x.lfx");
    center.post("ping", &poster);
    EXPECT_EQ(b, 1);
    // A handler may post in turn.
    center.addObserver(&observerB, "chain", nullptr, [&](const UINotification&) { center.post("pong"); });
    center.post("chain");
    // The "pong" posted from inside the "chain" handler is delivered before the outer post
    // returns, so a is already 1 here.
    EXPECT_EQ(a, 1);
    // Removing observerA drops both of its registrations, for "ping" and for "pong". That is why
    // the later "pong" leaves a at 1 and only observerB's "ping" entry is still counted.
    center.removeObserver(&observerA);
    center.post("pong");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(center.observerCount("ping"), 1);
}

TEST(UIThreadTest, JoinAllWaitsForEveryThread) {
    // Tasks that throw end too: joinAll does not wait for them for ever.
    std::atomic<int> done{0};
    for (int i = 0; i < 6; ++i)
        UIThread::detachNewThread([&done, i] {
            ++done;
            if (i == 1) throw std::runtime_error("task failed");
            if (i == 3) throw 3;
        });
    // joinAll has to return only after every detached thread has ended, including those whose task
    // threw; otherwise done could read less than 6.
    UIThread::joinAll();
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(UIThread::runningCount(), 0);
}

TEST(Controls, OutOfRangeChoicesSelectNothing) {
    UIComboBox combo("eijiYomi");
    int changes = 0;
    // changes counts callbacks: one when index 1 is selected and one when the jump to 7 clears the
    // selection to -1.
    combo.setSelectionDidChange([&](UIComboBox*) { ++changes; });
    for (const char* item : {"remove", "ruby", "original"}) combo.addItem(item);
    combo.selectItemAtIndex(1);
    EXPECT_EQ(combo.indexOfSelectedItem(), 1);
    EXPECT_EQ(combo.stringValue(), "ruby");
    combo.selectItemAtIndex(7);
    EXPECT_EQ(combo.indexOfSelectedItem(), -1);
    EXPECT_EQ(combo.stringValue(), "");
    combo.selectItemAtIndex(-3);  // no change: already none
    EXPECT_EQ(changes, 2);

    // Each cell pairs a title with a tag, and the first cell's tag 1 starts selected. An unknown
    // tag returns false and leaves the selection at 0.
    UIMatrix matrix({{"EPWING", 1}, {"EB", 0}});
    EXPECT_EQ(matrix.selectedTag(), 1);
    EXPECT_TRUE(matrix.selectCellWithTag(0));
    EXPECT_FALSE(matrix.selectCellWithTag(5));
    EXPECT_EQ(matrix.selectedTag(), 0);

    UITabView tabs;
    std::vector<std::string> seen;
    // The first tab added becomes selected without firing didSelect, and the failed "9" adds
    // nothing, so seen ends up holding only "3".
    tabs.setDidSelect([&](UITabView*, const std::string& id) { seen.push_back(id); });
    for (const char* id : {"1", "2", "3"}) tabs.addTabItem(id);
    EXPECT_EQ(tabs.selectedIdentifier(), "1");
    EXPECT_TRUE(tabs.selectTabItemWithIdentifier("3"));
    EXPECT_FALSE(tabs.selectTabItemWithIdentifier("9"));
    EXPECT_EQ(seen, std::vector<std::string>{"3"});
}

// Counting viewDidLoad calls lets the test tell whether a second presentation loads the view
// again.
class Dialog : public UIViewController {
public:
    void viewDidLoad() override { ++loads; }
    int loads = 0;
};

TEST(Storyboard, MakesControllersAndDrivesModalWindows) {
    // The factory is keyed by storyboard name and identifier. Instantiation wraps the controller
    // it builds in a window controller, which is read back through contentViewController.
    UIStoryboard::registerController("TestMain", "dialog",
                                     [] { return std::unique_ptr<UIViewController>(new Dialog); });
    UIStoryboard board("TestMain");
    EXPECT_EQ(board.instantiateControllerWithIdentifier("nothing"), nullptr);
    auto wc = board.instantiateControllerWithIdentifier("dialog");
    ASSERT_NE(wc, nullptr);
    // The static_cast holds only because the "dialog" factory builds a Dialog.
    auto* dialog = static_cast<Dialog*>(wc->contentViewController());

    UIViewController main;
    int driven = 0;
    // While a driver is set, presenting runs it at once, and this one dismisses straight away, so
    // isPresented is false afterwards. Once the driver is cleared, presenting leaves the dialog
    // shown.
    UIViewController::setModalDriver([&](UIViewController* vc) {
        ++driven;
        vc->dismissController();  // the user presses OK
    });
    main.presentViewControllerAsModalWindow(dialog);
    EXPECT_EQ(dialog->loads, 1);
    EXPECT_EQ(driven, 1);
    EXPECT_FALSE(dialog->isPresented());
    UIViewController::setModalDriver(nullptr);
    main.presentViewControllerAsModalWindow(dialog);
    EXPECT_EQ(dialog->loads, 1);  // loaded once
    EXPECT_TRUE(dialog->isPresented());
}

TEST(Panels, SavePanelAnswersOrCancels) {
    UISavePanel cancelled;
    EXPECT_EQ(cancelled.runModal(), UIModalCancel);
    // The answer source is static, so the test clears it at the end. It fills path and returns
    // true, which makes runModal report UIModalOK.
    UISavePanel::setAnswerSource([](const UISavePanel&, std::string* path) {
        *path = "/tmp/x.lfx";
        return true;
    });
    UISavePanel panel;
    EXPECT_EQ(panel.runModal(), UIModalOK);
    EXPECT_EQ(panel.path(), "/tmp/x.lfx");
    UISavePanel::setAnswerSource(nullptr);
}

TEST(RecentDocuments, NewestFirstWithoutDuplicates) {
    UIDocumentController& dc = UIDocumentController::sharedDocumentController();
    dc.clearRecentDocuments();
    // Twelve distinct paths are noted, then "/p5" is noted again. Re-noting moves it to the front
    // without adding a second copy, leaving "/p11", the previous newest, in second place.
    for (int i = 0; i < 12; ++i) dc.noteNewRecentDocumentURL("/p" + std::to_string(i));
    dc.noteNewRecentDocumentURL("/p5");
    auto recent = dc.recentDocumentURLs();
    ASSERT_EQ(recent.size(), UIDocumentController::kMaxRecent);
    EXPECT_EQ(recent[0], "/p5");
    EXPECT_EQ(recent[1], "/p11");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "/p5"), 1);
}

// The resource folder of a program: "resources" beside it, else the
// installed "../share/lexforge" when that is there, else "resources" all the
// same; in a folder of any length.
TEST(Bundle, ResourceFolderBesideOrInstalled) {
    lftest::TestDir t;
    // Nesting two 200-character folder names gives a top folder whose path is longer than 400
    // characters.
    const std::string deep = t.file(std::string(200, 'a') + "/" + std::string(200, 'b'));
    for (const std::string& top : {t.path(), deep}) {
        SCOPED_TRACE(top);
        ASSERT_EQ(0, makeDirectories((top + "/bin").c_str()));
        // Only the folders created so far exist at each check: first neither candidate, then only
        // share/lexforge, then both, when bin/resources wins.
        EXPECT_EQ(UIBundle::resourceFolderFor(top + "/bin"), top + "/bin/resources");
        ASSERT_EQ(0, makeDirectories((top + "/share/lexforge").c_str()));
        EXPECT_EQ(UIBundle::resourceFolderFor(top + "/bin"), top + "/share/lexforge");
        ASSERT_EQ(0, makeDirectories((top + "/bin/resources").c_str()));
        EXPECT_EQ(UIBundle::resourceFolderFor(top + "/bin"), top + "/bin/resources");
    }
    // The folder of a program in the root, and of one whose path is unknown.
    EXPECT_EQ(UIBundle::resourceFolderFor(""), "/resources");
    EXPECT_EQ(UIBundle::resourceFolderFor("."), "./resources");

    // A resource of the root folder has one "/" before it, not two.
    UIBundle& bundle = UIBundle::mainBundle();
    // mainBundle is shared with the other tests, so its resource path is saved here and restored
    // at the end.
    const std::string kept = bundle.resourcePath();
    bundle.setResourcePath("/");
    EXPECT_EQ(bundle.pathForResource("etc/passwd"), "/etc/passwd");
    bundle.setResourcePath(kept);
}

TEST(Bundle, DefaultHexFontsLoadAsGaijiFonts) {
    UIBundle& bundle = UIBundle::mainBundle();
    // pathForResource returns an empty string for a file that is not there, as the none.hex check
    // shows.
    bundle.setResourcePath(lftest::binDir() + "/resources");
    EXPECT_EQ(bundle.pathForResource("hex/none.hex"), "");
    struct {
        const char* name;
        int size;  // CGaiji size index
    } fonts[] = {{"hex/8x16.hex", 0}, {"hex/16x16.hex", 1}};
    for (const auto& f : fonts) {
        std::string path = bundle.pathForResource(f.name);
        ASSERT_FALSE(path.empty()) << f.name;
        CGaiji gaiji;
        EXPECT_EQ(gaiji.loadHexFont(path.c_str()), 0) << f.name;
        // Over 1000 glyphs for the size index shows that most of the font was read, not only its
        // first entries.
        EXPECT_GT(gaiji.hexGlyphCount(f.size), 1000u) << f.name;
    }
    // A wide kanji has a glyph in the 16x16 font, "A" one in the 8x16 font.
    CGaiji gaiji;
    // Both fonts load into one CGaiji, each filling its own size index, so index 0 and index 1 can
    // be queried together.
    gaiji.loadHexFont(bundle.pathForResource("hex/8x16.hex").c_str());
    gaiji.loadHexFont(bundle.pathForResource("hex/16x16.hex").c_str());
    // hexBitmap takes the size index first and the code point second.
    EXPECT_NE(gaiji.hexBitmap(0, 0x41), nullptr);
    EXPECT_NE(gaiji.hexBitmap(1, 0x6F22), nullptr);
}

}  // namespace
