// The manual's options page (docs/options.md) against the program: its tab
// tables name exactly the controls "lexforge get" lists, each with the value
// a new project shows as its default and, for a list, every item "set"
// takes; its table of the project file's other options names every other
// option a new project file holds, with the value written there; and
// "lexforge set --help" points to the page.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/TestDir.h"

namespace {

using lftest::shellQuote;
using lftest::TestDir;

const char kPage[] = "docs/options.md";

std::string text(const lftest::Bytes& b) {
    return std::string(b.begin(), b.end());
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// One table row of the page: the names in backquotes of its first cell and
// its cells.
struct Row {
    std::vector<std::string> names;
    std::vector<std::string> cells;
};

// The rows of the page's tables by section: "tabs" for the "## Tab ..."
// sections, "file" for the section of the project file's other options.
std::map<std::string, std::vector<Row>> pageRows() {
    std::map<std::string, std::vector<Row>> rows;
    std::istringstream lines(text(lftest::readFile(std::string(LF_SOURCE_DIR) + "/" + kPage)));
    std::string section;
    static const std::regex name("`([A-Za-z0-9]+)`");
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 3, "## ") == 0) {
            section = line.compare(0, 7, "## Tab ") == 0                         ? "tabs"
                      : line.find("project file holds") != std::string::npos ? "file"
                                                                               : "";
            continue;
        }
        if (section.empty() || line.compare(0, 3, "| `") != 0) continue;
        Row row;
        std::istringstream cells(line.substr(1));
        for (std::string cell; std::getline(cells, cell, '|');) row.cells.push_back(trim(cell));
        for (std::sregex_iterator it(row.cells[0].begin(), row.cells[0].end(), name), end; it != end; ++it)
            row.names.push_back((*it)[1]);
        rows[section].push_back(row);
    }
    return rows;
}

// A default as the page writes it: the value in backquotes, "empty" for none.
std::string shownDefault(const std::string& value) {
    return value.empty() ? "empty" : "`" + value + "`";
}

// The NAME=VALUE lines "lexforge get" prints, in their order.
std::vector<std::pair<std::string, std::string>> controls(const TestDir& dir) {
    std::string out;
    EXPECT_EQ(lftest::runCommand(shellQuote(lftest::binDir() + "/lexforge") + " get " + shellQuote(dir.file("p.lfx")),
                                 &out),
              0);
    std::vector<std::pair<std::string, std::string>> list;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) list.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return list;
}

// The items of a list control, from the refusal of an item it lacks ("one of
// section, paragraph"); empty for a control that is no list.
std::vector<std::string> listItems(const TestDir& dir, const std::string& name) {
    std::string out;
    lftest::runCommand("cp " + shellQuote(dir.file("p.lfx")) + " " + shellQuote(dir.file("probe.lfx")) + " && " +
                           shellQuote(lftest::binDir() + "/lexforge") + " set " + shellQuote(dir.file("probe.lfx")) +
                           " " + name + "=no-such-item 2>&1",
                       &out);
    std::vector<std::string> items;
    const size_t at = out.find(": one of ");
    if (at == std::string::npos) return items;
    std::istringstream list(out.substr(at + 9, out.find('\n', at) - at - 9));
    for (std::string item; std::getline(list, item, ',');) items.push_back(trim(item));
    return items;
}

TEST(OptionsPage, NamesEveryControlOfGetWithItsDefaultAndItems) {
    TestDir dir;
    ASSERT_EQ(lftest::runCommand(shellQuote(lftest::binDir() + "/lexforge") + " new " + shellQuote(dir.file("p.lfx"))),
              0);
    const auto listed = controls(dir);
    ASSERT_GT(listed.size(), 40u);

    auto rows = pageRows();
    std::map<std::string, Row> page;
    for (const Row& row : rows["tabs"])
        for (const std::string& name : row.names) EXPECT_TRUE(page.emplace(name, row).second) << name << " twice";
    std::set<std::string> named;
    for (const auto& control : listed) {
        SCOPED_TRACE(control.first);
        named.insert(control.first);
        auto it = page.find(control.first);
        ASSERT_TRUE(it != page.end()) << "not on " << kPage;
        const Row& row = it->second;
        ASSERT_GE(row.cells.size(), 5u);
        EXPECT_EQ(row.cells[2], shownDefault(control.second));
        for (const std::string& item : listItems(dir, control.first))
            EXPECT_NE(row.cells[1].find("`" + item + "`"), std::string::npos) << "item " << item;
    }
    for (const auto& entry : page) EXPECT_EQ(named.count(entry.first), 1u) << entry.first << " is no control of get";
}

TEST(OptionsPage, NamesTheProjectFilesOtherOptionsWithTheirValues) {
    TestDir dir;
    ASSERT_EQ(lftest::runCommand(shellQuote(lftest::binDir() + "/lexforge") + " new " + shellQuote(dir.file("p.lfx"))),
              0);
    std::set<std::string> controlNames;
    for (const auto& control : controls(dir)) controlNames.insert(control.first);
    auto rows = pageRows();
    std::map<std::string, std::string> page;
    for (const Row& row : rows["file"]) {
        ASSERT_GE(row.cells.size(), 4u);
        for (const std::string& name : row.names) page[name] = row.cells[1];
    }

    // The options of a new project file, as elements of its convertOpt.
    const std::string file = text(lftest::readFile(dir.file("p.lfx")));
    const size_t from = file.find("<convertOpt>"), to = file.find("</convertOpt>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    const std::string options = file.substr(from, to - from);
    static const std::regex element("<([A-Za-z0-9]+)>([^<]*)</");
    size_t others = 0;
    for (std::sregex_iterator it(options.begin(), options.end(), element), end; it != end; ++it) {
        const std::string name = (*it)[1], value = (*it)[2];
        if (controlNames.count(name)) continue;
        SCOPED_TRACE(name);
        ++others;
        auto found = page.find(name);
        ASSERT_TRUE(found != page.end()) << "not on " << kPage;
        EXPECT_EQ(found->second, shownDefault(value));
        page.erase(found);
    }
    EXPECT_GT(others, 10u);
    for (const auto& left : page) ADD_FAILURE() << left.first << " is no option of the project file";
}

TEST(OptionsPage, SetHelpPointsToThePage) {
    std::string help;
    EXPECT_EQ(lftest::runCommand(shellQuote(lftest::binDir() + "/lexforge") + " set --help", &help), 0);
    EXPECT_NE(help.find(kPage), std::string::npos) << help;
}

}  // namespace
