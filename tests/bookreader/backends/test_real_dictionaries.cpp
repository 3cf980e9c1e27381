// The dictionary back ends on whole real dictionaries, through CEBReader:
// an MDict of every word of Debian's American English list with HTML
// records, images and sounds in an .mdd, entry:// links and redirections
// (make_mdict_fixtures.py --words ... html) against js-mdict; Debian's Czech
// and French StarDict dictionaries against stardict-bin2text; a user
// dictionary of a few thousand of those words with links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <strings.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bookreader/backends/CMDictBackend.h"
#include "bookreader/backends/CStarDictBackend.h"
#include "bookreader/backends/CUserDictBackend.h"
#include "bookreader/core/CEBReader.h"
#include "bookreader/hits/CItemList.h"
#include "foundation/pathutil.h"
#include "tests/common/MdictFixtures.h"
#include "tests/common/RealFiles.h"
#include "tests/common/StarDictPeers.h"
#include "tests/common/TestDir.h"

using lftest::kWordList;
using lftest::TestDir;

namespace {

// Every value of attribute name="..." in the html, in order.
std::vector<std::string> quotedValues(const std::string& html, const std::string& name) {
    // Each search resumes one byte past the previous match, and the value runs from after the
    // opening quote to the next quote; for `<img src="a.png"><img src="b.png">` and "src" this
    // gives {"a.png", "b.png"}.
    std::vector<std::string> out;
    const std::string key = name + "=\"";
    for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
        const size_t start = at + key.size(), end = html.find('"', start);
        out.push_back(html.substr(start, end - start));
    }
    return out;
}

// The ampersand entity is replaced last, so "&amp;lt;" becomes "&lt;" and is not read twice into
// "<".
std::string unescaped(std::string s) {
    for (const auto& e : std::vector<std::pair<std::string, std::string>>{{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                                           {"&amp;", "&"}})
        for (size_t at = s.find(e.first); at != std::string::npos; at = s.find(e.first, at))
            s.replace(at, e.first.size(), e.second);
    return s;
}

}  // namespace

TEST(RealDictionaries, MdictWordListRecordsResourcesLinksAndRedirections) {
    LF_REQUIRE_REAL_FILE(kWordList);
    TestDir dir;
    const std::string mdx = dir.file("words.mdx");
    // The script writes words.mdx and, beside it, words.mdd in the test directory; the peer reads
    // of both are the reference the back end is held to.
    ASSERT_EQ(0, lftest::runCommand(lftest::mdictPython() + " " + LF_SOURCE_DIR +
                                    "/tests/dictformats/mdict/make_mdict_fixtures.py --words " + kWordList + " " + mdx +
                                    " 16 html"));
    lftest::MdictPeerView peer = lftest::mdictPeerRead(mdx);
    ASSERT_TRUE(peer.ok) << peer.error;
    lftest::MdictPeerView peerResources = lftest::mdictPeerRead(dir.file("words.mdd"));
    ASSERT_TRUE(peerResources.ok) << peerResources.error;
    // At least 100000 entries shows that the whole word list went into the file, not a short
    // sample.
    ASSERT_GE(peer.entries.size(), 100000u);
    // Maps by key, so that redirection targets and link targets can be looked up exactly, with
    // case kept.
    std::map<std::string, std::string> records(peer.entries.begin(), peer.entries.end());
    std::map<std::string, std::string> resources(peerResources.entries.begin(), peerResources.entries.end());

    CEBReader r;
    ASSERT_EQ(r.openMDict(mdx.c_str()), 1);
    // A second reader must be open beside reader 0, which holds the words.
    ASSERT_NE(nullptr, r.mdict()->mdictReader(1));
    CMDictReader* words = r.mdict()->mdictReader(0);
    TestDir out;
    size_t rendered = 0, redirections = 0, links = 0, extracted = 0;
    std::set<std::string> extractedNames;
    std::vector<char> html(1 << 16);
    for (const auto& e : peer.entries) {
        SCOPED_TRACE(e.first);
        // The entry with this very key among those equal to it but for case.
        uint64_t pos = 0, offset = 0;
        bool found = words->findKey(e.first.c_str(), &pos, &offset, 1) >= 0;
        while (found && e.first != words->keyText(pos)) found = words->findNextKey(e.first.c_str(), &pos, &offset, 1) >= 0;
        // If no key matches exactly, found turns false in the loop above and this assertion ends
        // the test.
        ASSERT_TRUE(found);
        uint32_t length = 0;
        r.mdict()->renderRecord(offset, html.data(), static_cast<uint32_t>(html.size()), &length);
        // The 64 KiB buffer must have held the whole record, or the comparison below would fail on
        // a truncated text.
        ASSERT_FALSE(r.mdict()->cut());
        std::string got(html.data(), length);
        // A redirection shows the record its chain leads to, as js-mdict
        // reads it; a loop or a chain of more than eight ends on a link.
        std::string expected = e.second;
        std::vector<std::string> visited;
        // The prefix is 8 characters, so the target is the rest. Tracing A ("@@@LINK=B") whose
        // target B holds "@@@LINK=A": B is visited, then A is visited, then B is met again. The
        // loop check ignores case, and the record becomes a link to B after 2 redirections.
        while (expected.compare(0, 8, "@@@LINK=") == 0) {
            const std::string target = expected.substr(8);
            bool loop = false;
            for (const std::string& v : visited) loop = loop || strcasecmp(v.c_str(), target.c_str()) == 0;
            // Every target of a chain must be a key of the file as written, with its case.
            ASSERT_EQ(1u, records.count(target));
            // Eight targets are followed at most; the ninth is shown as a link instead.
            if (loop || visited.size() >= 8) {
                expected = "<a href=\"entry://" + target + "\">" + target + "</a>";
                break;
            }
            visited.push_back(target);
            expected = records[target];
            ++redirections;
        }
        // The back end wraps each record, redirected or not, in an empty paragraph and a div,
        // followed by a newline.
        ASSERT_EQ("<p></p><div>" + expected + "</div>\n", got);
        ++rendered;
        // Every entry:// link names a word of the file.
        for (const std::string& href : quotedValues(got, "href")) {
            if (href.compare(0, 8, "entry://") != 0) continue;
            // Hrefs are HTML-escaped in the record, so "AT&amp;T" must be unescaped to "AT&T"
            // before it is looked up.
            const std::string target = unescaped(href.substr(8));
            EXPECT_EQ(1u, records.count(target)) << target;
            ++links;
        }
        // Every image and sound it names is written out, byte for byte.
        const std::vector<std::string> before = quotedValues(got, "src");
        std::vector<std::string> named = before;
        for (const std::string& href : quotedValues(got, "href"))
            if (href.compare(0, 8, "sound://") == 0) named.push_back(href.substr(8));
        if (named.empty()) continue;
        // The count written must equal the number named, so each name in the record counts once
        // toward it.
        const int written = r.mdict()->extractResources(&got[0], out.path().c_str());
        EXPECT_EQ(static_cast<int>(named.size()), written);
        for (const std::string& name : named) {
            // An .mdd key starts with a backslash and uses backslashes for slashes, while the
            // written file flattens slashes to underscores: "img/a.png" is looked up as
            // "\img\a.png" and read from "img_a.png".
            std::string key = "\\" + name, file = name;
            for (char& c : key)
                if (c == '/') c = '\\';
            for (char& c : file)
                if (c == '/') c = '_';
            ASSERT_EQ(1u, resources.count(key)) << key;
            const lftest::Bytes bytes = lftest::readFile(out.file(file));
            EXPECT_EQ(resources[key], std::string(bytes.begin(), bytes.end())) << file;
            ++extracted;
            extractedNames.insert(key);
            // Removing each file makes a later record that names the same resource prove that it
            // is written again.
            unlink(out.file(file).c_str());
        }
    }
    EXPECT_EQ(peer.entries.size(), rendered);
    EXPECT_GT(redirections, 10000u);
    EXPECT_GT(links, 10000u);
    // Equal sizes mean that every resource in the .mdd was named by some record and written out.
    EXPECT_EQ(resources.size(), extractedNames.size());
    std::printf("%zu records rendered as js-mdict reads them (%zu redirections followed), %zu entry links "
                "resolved, %zu images and sounds written out (every one of the %zu in the .mdd)\n",
                rendered, redirections, links, extracted, extractedNames.size());
}

class RealStarDict : public testing::TestWithParam<const char*> {};

TEST_P(RealStarDict, EveryArticleRendersWhatTheToolsRead) {
    const std::string stem = GetParam();
    LF_REQUIRE_REAL_FILE((stem + ".idx").c_str());
    TestDir dir;
    const std::string base = pathFileName(stem);
    // The three files are copied into the test directory, where stardict-bin2text also writes what
    // it reads.
    for (const char* ext : {".ifo", ".idx", ".dict.dz"})
        ASSERT_TRUE(lftest::writeFile(dir.file(base + ext), lftest::readFile(stem + ext)));
    const std::string ifo = dir.file(base + ".ifo");
    std::vector<lftest::PeerArticle> peer;
    ASSERT_TRUE(lftest::starDictBin2Text(ifo, dir.path(), &peer));
    CEBReader r;
    ASSERT_EQ(r.openStarDict(ifo.c_str()), 1);
    CStarDictReader* reader = r.starDict()->starDictReader();
    // The tools write an article once, under one of the words that share it
    // (the same offset and size in the index): each article is found by the
    // place of its word in the index.
    typedef std::pair<uint32_t, uint32_t> Place;
    // The places of each word are kept in index order; a headword that occurs several times gets
    // several places.
    std::map<std::string, std::vector<Place>> placesOf;
    for (uint32_t i = 0; i < reader->entryCount(); ++i) {
        const char* word = nullptr;
        uint32_t offset = 0, size = 0;
        ASSERT_EQ(0, reader->entryAt(i, &word, nullptr, &offset, &size));
        placesOf[word].push_back({offset, size});
    }
    std::map<Place, const lftest::PeerArticle*> articleOf;
    std::map<std::string, size_t> seen;
    for (const lftest::PeerArticle& a : peer) {
        std::vector<Place>& places = placesOf[a.word];
        // The k-th article the tool gives for a word goes to the k-th place of that word. For "a"
        // indexed at (0,10) and then (10,5), the first article goes to (0,10) and the second to
        // (10,5).
        const size_t k = seen[a.word]++;
        ASSERT_LT(k, places.size()) << a.word;
        articleOf[places[k]] = &a;
    }
    std::vector<char> expected(1 << 20), got(1 << 20);
    size_t rendered = 0;
    for (uint32_t i = 0; i < reader->entryCount(); ++i) {
        const char* word = nullptr;
        uint32_t offset = 0, size = 0;
        ASSERT_EQ(0, reader->entryAt(i, &word, nullptr, &offset, &size));
        SCOPED_TRACE(word);
        // Every index entry must find an article; entries that share a place share the same
        // article.
        ASSERT_EQ(1u, articleOf.count({offset, size}));
        const lftest::PeerArticle& a = *articleOf[{offset, size}];
        ASSERT_EQ(1u, a.fields.size());
        // The article as the tools read it, through the documented rendering.
        ASSERT_TRUE(reader->renderArticle(reinterpret_cast<const uint8_t*>(a.fields[0].second.data()),
                                          static_cast<uint32_t>(a.fields[0].second.size()), expected.data(),
                                          expected.size()));
        uint32_t length = 0;
        r.starDict()->renderArticle(offset, size, got.data(), static_cast<uint32_t>(got.size()), &length);
        ASSERT_FALSE(r.starDict()->cut());
        // The expected buffer is read up to its terminator, and the back end's output up to the
        // length it reports.
        ASSERT_EQ(std::string(expected.data()), std::string(got.data(), length));
        ++rendered;
    }
    // Equal counts mean that no two tool articles were given the same place.
    EXPECT_EQ(peer.size(), articleOf.size());
    std::printf("%zu headwords, their %zu articles rendered as stardict-bin2text reads them\n", rendered,
                articleOf.size());
}

INSTANTIATE_TEST_SUITE_P(Debian, RealStarDict,
                         testing::Values("/usr/share/stardict/dic/czech-cizi", "/usr/share/stardict/dic/XMLittre"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names follow the order of the values: index 0 is the Czech
                             // dictionary, index 1 the French one.
                             return std::string(info.index == 0 ? "CzechForeignWords" : "FrenchLittre");
                         });

// Every 30th word of the list, each linked to two others (link targets,
// attribute 128): every link an entry shows names the entry it was made to,
// with the comment it was made with, in the order made.
TEST(RealDictionaries, UserDictionaryLinksNameTheirEntries) {
    LF_REQUIRE_REAL_FILE(kWordList);
    const std::vector<std::string> words = lftest::wordListSample(30);
    ASSERT_GT(words.size(), 3000u);
    TestDir dir;
    const std::string path = dir.file("words.lfd");
    std::vector<int64_t> ids;
    std::map<int64_t, std::vector<std::pair<int64_t, std::string>>> made;
    {
        // The dictionary is written directly, in one transaction, and closed when this block ends,
        // before the reader opens it.
        CSQLIO d;
        ASSERT_EQ(0, d.create(path.c_str(), nullptr));
        ASSERT_EQ(0, d.open(path.c_str()));
        ASSERT_EQ(0, d.begin());
        for (const std::string& w : words) {
            int64_t id = 0;
            ASSERT_EQ(0, d.addEntry(w.c_str(), ("meaning of " + w).c_str(), "", "", "", "", "", 0, 1, &id));
            ids.push_back(id);
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            for (int k = 1; k <= 2; ++k) {
                // Each entry links to two others chosen by index; with 3000 words, entry 0 links
                // to 13 and 26, and entry 1 to 20 and 33. The target word is the link's comment,
                // and made keeps the links in the order they were added.
                const size_t to = (i * 7 + static_cast<size_t>(k) * 13) % ids.size();
                ASSERT_EQ(0, d.addLink(ids[i], CSQLIO::kLinkTarget, ids[to], k, words[to].c_str()));
                made[ids[i]].push_back({ids[to], words[to]});
            }
        }
        ASSERT_EQ(0, d.commit());
    }
    CEBReader r;
    ASSERT_EQ(r.openUserDictionary(path.c_str()), 1);
    std::vector<char> out(1 << 16);
    size_t links = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(words[i]);
        uint32_t length = 0;
        r.userDict()->renderEntryById(ids[i], out.data(), static_cast<uint32_t>(out.size()), &length, 1);
        const std::string text(out.data(), length);
        std::vector<std::pair<int64_t, std::string>> shown;
        // Each link is parsed from `<A href="$row(ID)">TEXT</A>`, so `<A href="$row(42)">dog</A>`
        // gives {42, "dog"}, with the text unescaped.
        const std::string key = "<A href=\"$row(";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const size_t close = text.find(")\">", at);
            const size_t end = text.find("</A>", close);
            shown.push_back({std::stoll(text.substr(at + key.size(), close - at - key.size())),
                             unescaped(text.substr(close + 3, end - close - 3))});
        }
        // Both the targets and their order must match exactly what was added.
        ASSERT_EQ(made[ids[i]], shown);
        links += shown.size();
    }
    // Every entry must show both of its links.
    EXPECT_EQ(2 * ids.size(), links);
    std::printf("%zu entries, %zu links each naming the entry it was made to\n", ids.size(), links);
}
