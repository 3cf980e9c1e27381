// ViewController: the build and catalog runs, abort and the log.

#include "app/notificationnames.h"
#include "app/project/BookSet.h"
#include "app/project/booklimits.h"
#include "app/project/projectoptions.h"
#include "app/window/RunPlan.h"
#include "app/window/ViewController.h"
#include "builder/CEPWing.h"
#include "foundation/logtext.h"
#include "foundation/pathutil.h"
#include "platform/UIApplication.h"
#include "platform/UIBundle.h"
#include "platform/UINotificationCenter.h"
#include "platform/UIThread.h"

#include <sys/stat.h>

namespace {

const char* orNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// The text file of book a catalog of the family ebType lists (EPWING
// DATA/HONMON, or DATA/HONMON2 with separate media files; EB START) when
// the output folder holds it neither plain nor compressed; else empty.
std::string missingTextFile(const std::string& folder, const PlannedBook& book, int ebType) {
    const char* name = ebType == 0 ? "/START" : book.separateMMData ? "/DATA/HONMON2" : "/DATA/HONMON";
    const std::string path = pathJoin(folder, book.dirName) + name;
    for (const std::string& form : {path, path + ".ebz"}) {
        struct stat st;
        if (stat(form.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return std::string();
    }
    return path;
}

// The output folder holds a catalog of either family, plain or compressed.
bool holdsCatalog(const std::string& folder) {
    for (const char* name : {"CATALOGS", "CATALOG", "CATALOGS.ebz", "CATALOG.ebz"}) {
        struct stat st;
        if (lstat(pathJoin(folder, name).c_str(), &st) == 0) return true;
    }
    return false;
}

}  // namespace

void ViewController::showMessage(const char* text) {
    UINotificationCenter::defaultCenter().post(kShowMessageNotification, nullptr, {{kMessageKey, text ? text : ""}});
}

void ViewController::showMessageOnMainThread(const UINotification* notification) {
    auto it = notification->userInfo.find(kMessageKey);
    if (it == notification->userInfo.end() || it->second.empty()) return;
    std::string text = it->second;
    if (m_app == nullptr) {
        appendText(text);
        return;
    }
    m_app->performOnMainThread([this, text] { appendText(text); });
}

void ViewController::appendText(const std::string& text) {
    textView.selectAll();
    textView.setSelectedRange(UIRange{textView.selectedRange().length, 0});
    textView.insertText(text);
}

void ViewController::clearLog() {
    textView.setString("");
}

void ViewController::setOptions(CEPWing* epwing, const ConvertOpt& opt) {
    if (epwing == nullptr) return;
    for (const DriverOption& o : driverIntOptions(opt)) epwing->setIntOption(o.name, o.value);
    if (opt.maxStringT > 256000000u) epwing->setIntOption("maxStringT", static_cast<int>(opt.maxStringT));
    // The texts are kept in UTF-8 by the project and in Shift_JIS by the book
    // writer.
    const struct {
        const char* name;
        const char* text;
    } texts[] = {{"stopWord", opt.stopWord},
                 {"delChars", opt.delChars},
                 {"arrowCode", opt.arrowCode},
                 {"kanaSep1", opt.kanaSep1},
                 {"kanaSep2", opt.kanaSep2}};
    for (const auto& t : texts)
        if (t.text != nullptr) epwing->setStringOption(t.name, toShiftJIS(t.text).c_str());
}

RunResult ViewController::lastRun() const {
    std::lock_guard<std::mutex> g(m_resultLock);
    return m_lastRun;
}

bool ViewController::runProgress(int* percent, std::string* book) {
    std::lock_guard<std::mutex> g(m_runLock);
    if (m_epwing == nullptr) return false;
    *percent = m_epwing->getProgress();
    *book = m_currentBook;
    return true;
}

std::unique_ptr<RunPlan> ViewController::prepareRun() {
    if (m_running) {
        appendText("A run is under way: this one is not started.\n");
        return nullptr;
    }
    if (outputPath.stringValue().empty()) {
        makeFirstResponder(&outputPath);
        return nullptr;
    }
    setBookset();
    commitOptionTab(tabid);
    if (m_bookset->outputPath().empty()) return nullptr;
    {
        std::string field, why;
        if (!m_bookset->refusedValues().empty()) {
            const BookSet::RefusedValue& r = m_bookset->refusedValues().front();
            field = r.field;
            why = "the project's " + r.field + " \"" + r.value + "\" is not accepted (" + r.accepted + ")";
        }
        if (!field.empty() || findOptionRangeProblem(*m_bookset->getConvertOpt(), &field, &why)) {
            appendText("Not started: " + why + ".\n");
            std::lock_guard<std::mutex> g(m_resultLock);
            m_lastRun = RunResult();
            m_lastRun.refused = true;
            m_lastRun.refusedField = field;
            m_lastRun.failures = 1;
            return nullptr;
        }
    }
    std::unique_ptr<RunPlan> plan(new RunPlan(*m_bookset, UIBundle::mainBundle().resourcePath()));
    // A relative output folder is the project's, as "$(BASE)" is: it lies
    // beside the project file, wherever the program was started.
    if (plan->outputPath[0] != '/' && !definitionPath.empty()) {
        const std::string folder = pathDirName(definitionPath);
        plan->outputPath =
            (folder.empty() && definitionPath[0] != '/' ? std::string(".") : folder) + "/" + plan->outputPath;
    }
    {
        std::lock_guard<std::mutex> g(m_resultLock);
        m_lastRun = RunResult();
    }
    if (!plan->refusal.empty()) {
        appendText("Not started: " + plan->refusal + ".\n");
        std::lock_guard<std::mutex> g(m_resultLock);
        m_lastRun.refused = true;
        m_lastRun.failures = 1;
        return nullptr;
    }
    appendText("start.\n");
    bAbort = false;
    {
        std::lock_guard<std::mutex> g(m_runLock);
        m_abortPending = false;
    }
    m_stopWaiting = false;
    m_running = true;
    return plan;
}

CEPWing* ViewController::startDriver(const RunPlan& plan) {
    CEPWing* epwing = new CEPWing;
    {
        std::lock_guard<std::mutex> g(m_runLock);
        m_epwing = epwing;
        m_currentBook.clear();
    }
    epwing->init();
    setOptions(epwing, plan.options);
    epwing->setMessageCallback(showMessage);
    epwing->setOutput(plan.outputPath.c_str(), plan.ebType);
    return epwing;
}

int ViewController::stopDriver(CEPWing* epwing) {
    // A catalog not written, and each earlier file that could not be
    // removed, leave the folder other than the project says.
    const int failures = (epwing->closeCatalog() ? 0 : 1) + epwing->earlierFilesKept();
    epwing->term();
    {
        std::lock_guard<std::mutex> g(m_runLock);
        m_epwing = nullptr;
    }
    delete epwing;
    return failures;
}

bool ViewController::lockOutput(const RunPlan& plan, bool buildsBooks) {
    const std::string& folder = plan.outputPath;
    // The output folder is made here, so that a run that builds no book
    // still has a place for its catalog; making a folder that is there
    // changes nothing in it.
    makeDirectories(folder.c_str());
    std::unique_ptr<CFolderLock> lock(new CFolderLock);
    lock->addFolder(folder, true);
    const bool locked = lock->acquire(
        [](const std::string& dir) { showMessage(("Waiting for the run using " + dir + " to end\n").c_str()); },
        [this] {
            std::lock_guard<std::mutex> g(m_runLock);
            return m_abortPending || m_stopWaiting;
        });
    if (!locked) return false;
    for (const CFolderLock::Unlocked& u : lock->unlocked()) showMessage((CFolderLock::unlockedLine(u) + "\n").c_str());
    // A killed run's temporary files lie where the run writes: the output
    // root (the catalog, the viewer maps) and, for a build, each book's
    // folder, DATA and GAIJI. An output may be a folder of the user's with
    // much else below it: nothing else is looked at.
    std::vector<std::string> written = {folder};
    for (const PlannedBook& book : plan.books) {
        if (!buildsBooks || !book.problem.empty() || book.dirName.empty()) continue;
        const std::string dir = pathJoin(folder, book.dirName);
        for (const char* sub : {"", "/DATA", "/GAIJI"}) written.push_back(dir + sub);
    }
    const int removed = lock->removeLeftovers(written);
    if (removed > 0) showMessage((CFolderLock::leftoversLine(removed) + "\n").c_str());
    m_outputLock = std::move(lock);
    return true;
}

void ViewController::finishRun(bool aborted, int failures, bool cutShort) {
    // The next run into the folder may start.
    m_outputLock.reset();
    // A signal that came before this moment (the catalog written, the lock
    // released) closes the run as aborted, however late it was acted on.
    if (m_signalCheck) m_signalCheck();
    aborted = aborted || bAbort;
    {
        std::lock_guard<std::mutex> g(m_resultLock);
        m_lastRun.finished = true;
        m_lastRun.aborted = aborted;
        m_lastRun.failures = failures;
    }
    // An abort that came when no book was left to cut short: the run went on
    // to its end, and says so before it closes as an aborted run.
    if (aborted && !cutShort) showMessage("Interrupted too late to cut a book short: the run went on to its end.\n");
    showMessage(aborted ? "Aborted.\n" : "Done.\n");
    m_running = false;
}

void ViewController::doConvert(const UINotification*) {
    std::shared_ptr<RunPlan> plan = prepareRun();
    if (!plan) return;
    UIThread::detachNewThread([this, plan] { makeDictionary(plan); });
}

void ViewController::makeDictionary(std::shared_ptr<RunPlan> plan) {
    if (!lockOutput(*plan, true)) {
        finishRun(true, 0, true);
        return;
    }
    CEPWing* epwing = startDriver(*plan);
    const std::string hex8 = UIBundle::mainBundle().resourcePath() + "/hex/8x16.hex";
    const std::string hex16 = UIBundle::mainBundle().resourcePath() + "/hex/16x16.hex";
    int failures = 0;
    bool cutShort = false;
    for (const PlannedBook& book : plan->books) {
        // A signal that came since the last book is for this one.
        if (m_signalCheck) m_signalCheck();
        if (!book.problem.empty()) {
            showMessage("\n");
            showMessage(("book \"" + logName(book.name) + "\" skipped: " + book.problem + "\n").c_str());
            ++failures;
            continue;
        }
        {
            std::lock_guard<std::mutex> g(m_runLock);
            m_currentBook = book.dirName;
        }
        int rc = epwing->newBook(book.title.c_str(), book.dirName.c_str(), book.bookTypeID, orNull(book.gaijiFont),
                                 orNull(book.gaijiMap), orNull(book.complexDef), orNull(book.indexFile), book.fontMask,
                                 book.fontNames, plan->indexDef, book.separateMMData, book.hanStart, book.zenStart);
        if (rc != 0) {
            // The driver has said why, on a line of its own; nothing more
            // goes to this book.
            showMessage(("book \"" + logName(book.name) + "\" could not be started: not in the catalog\n").c_str());
            ++failures;
            continue;
        }
        showMessage("\n");  // ends the line "Body..."
        {
            std::lock_guard<std::mutex> g(m_runLock);
            m_bookUnderWay = true;
            if (m_abortPending) {
                m_abortPending = false;
                epwing->abort();
            }
        }
        epwing->loadHexFont(hex8.c_str());
        epwing->loadHexFont(hex16.c_str());
        int sourceFailures = 0;
        for (const PlannedSource& source : book.sources) {
            if (!source.problem.empty()) {
                showMessage(logName(source.path).c_str());
                showMessage((" : " + source.problem + ", not added\n").c_str());
                epwing->leaveOutSource();
                ++sourceFailures;
                continue;
            }
            rc = epwing->addSource(source.path.c_str(), orNull(source.title), source.type, orNull(source.fields));
            showMessage(logName(source.path).c_str());
            if (rc != 0) {
                showMessage(" : can't open source file, not added\n");
                ++sourceFailures;
            } else {
                showMessage("\n");
            }
        }
        failures += sourceFailures;
        if (!book.copyright.empty()) epwing->setCopyright(book.copyright.c_str());
        const BookResult built = epwing->makeBook();
        {
            std::lock_guard<std::mutex> g(m_runLock);
            m_bookUnderWay = false;
            // An abort that reached the book once it was past its last check
            // (its files being put in place) did not cut it short: it cuts
            // the next book short, whose start clears the writer's flag.
            if (!built.aborted && epwing->abortReached()) m_abortPending = true;
        }
        // A book cut short is one failure (and not in the catalog); each
        // source or part the book writer left out is one more.
        if (built.aborted) cutShort = true;
        if (!built.written || built.aborted) {
            ++failures;
            showMessage(("book \"" + logName(book.name) + "\" " + (built.aborted ? "aborted" : "failed") +
                         ": not in the catalog\n")
                            .c_str());
        }
        failures += built.failedSources + built.failedParts;
    }
    failures += stopDriver(epwing);
    finishRun(bAbort, failures, cutShort);
}

void ViewController::makeCatalog(const UINotification*) {
    std::unique_ptr<RunPlan> plan = prepareRun();
    if (!plan) return;
    if (!lockOutput(*plan, false)) {
        finishRun(true, 0, true);
        return;
    }
    // The catalog replaces the output's catalogs of either family: over an
    // earlier catalog it is written only when every book it lists is there
    // to be read, so that a project of the other family or of more books
    // than the output holds never takes the place of a catalog that reads.
    // Into a folder without a catalog it is written as the project says.
    int missing = 0;
    const bool replaces = holdsCatalog(plan->outputPath);
    for (const PlannedBook& book : plan->books) {
        if (!replaces || !book.problem.empty()) continue;
        const std::string text = missingTextFile(plan->outputPath, book, plan->ebType);
        if (text.empty()) continue;
        showMessage(("book \"" + book.name + "\" is not in the output: " + text + " is not there\n").c_str());
        ++missing;
    }
    if (missing > 0) {
        showMessage("No catalog written: the output's catalogs are left as they were\n");
        finishRun(bAbort, missing, false);
        return;
    }
    CEPWing* epwing = startDriver(*plan);
    int failures = 0;
    for (const PlannedBook& book : plan->books) {
        if (!book.problem.empty()) {
            showMessage(("book \"" + logName(book.name) + "\" skipped: " + book.problem + "\n").c_str());
            ++failures;
            continue;
        }
        if (epwing->addCatalogBook(book.title.c_str(), book.dirName.c_str(), book.bookTypeID, book.fontMask,
                                   book.fontNames, book.separateMMData) != 0) {
            showMessage(("book \"" + logName(book.name) + "\" could not be listed: skipped\n").c_str());
            ++failures;
        }
    }
    failures += stopDriver(epwing);
    finishRun(bAbort, failures, false);
}

void ViewController::abort(const UINotification*) {
    {
        std::lock_guard<std::mutex> g(m_runLock);
        if (m_epwing != nullptr && m_bookUnderWay)
            m_epwing->abort();
        else if (m_running)
            m_abortPending = true;
    }
    bAbort = true;
}
