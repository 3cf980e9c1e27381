/*
 * Holds one shared project: its books, base and output paths, catalog type, index setting and
 * conversion options. Text options are malloc'd strings owned by the set. setTextOption replaces
 * them and the destructor frees them. clear returns the fields it touches to their constructor
 * values. Selection is by index, and loading and saving go to the XML and LFS readers and writers.
 */
#include "app/project/BookSet.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/project/lfsprojectfile.h"
#include "app/project/projectoptions.h"
#include "app/project/projectpaths.h"
#include "app/project/xmlprojectfile.h"

BookSet* BookSet::sharedBookSet() {
    // Initialised once, under the lock that the language holds for it.
    static BookSet instance;
    return &instance;
}

// The memset leaves every text pointer null, so the first setTextOption frees nullptr, which is a
// no-op.
BookSet::BookSet() : m_ebType(1), m_indexDef(0x43), m_correntBook(-1), m_correntSource(0) {
    std::memset(&m_convOpt, 0, sizeof m_convOpt);
    initConvOpt();
}

BookSet::~BookSet() {
    for (const ProjectOption& option : kProjectOptions) {
        if (option.kind != OPTION_TEXT) continue;
        std::free(m_convOpt.*(option.textField));
        m_convOpt.*(option.textField) = nullptr;
    }
}

// initConvOpt frees each old text option through setTextOption, so a reset keeps no stale strings.
void BookSet::clear() {
    initConvOpt();
    m_bookArray.clear();
    m_basePath.clear();
    m_outputPath.clear();
    m_ebType = 1;
    m_indexDef = 0x43;
    m_correntBook = -1;
    m_refused.clear();
}

// The old string is freed only after the copy succeeds, so on allocation failure the field keeps
// its previous text.
void BookSet::setTextOption(char* ConvertOpt::*field, const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    std::free(m_convOpt.*field);
    m_convOpt.*field = copy;
}

void BookSet::initConvOpt() {
    for (const ProjectOption& option : kProjectOptions) {
        // Flags and numbers are zeroed first so setDefaultOptions only has to set what differs.
        if (option.kind == OPTION_FLAG) setProjectOptionFlag(&m_convOpt, option, false);
        if (option.kind == OPTION_NUMBER) setProjectOptionNumber(&m_convOpt, option, 0);
    }
    setDefaultOptions(&m_convOpt);
    // The string table's size is the project's alone: the builder takes
    // one only when it is larger.
    m_convOpt.maxStringT = 256000000;
    for (const DefaultOptionText& text : kDefaultOptionTexts) setTextOption(text.field, text.utf8);
}

// The pointer points into m_bookArray and lasts only until that vector is changed or cleared.
BookInfo* BookSet::selectedBook() {
    if (m_correntBook < 0 || m_correntBook >= static_cast<int>(m_bookArray.size())) return nullptr;
    return &m_bookArray[static_cast<size_t>(m_correntBook)];
}

SourceInfo* BookSet::selectedSource() {
    BookInfo* book = selectedBook();
    if (book == nullptr) return nullptr;
    std::vector<SourceInfo>& sources = book->getSource();
    // For example, a selected book with no sources gives null even when m_correntSource is 0.
    if (m_correntSource < 0 || m_correntSource >= static_cast<int>(sources.size())) return nullptr;
    return &sources[static_cast<size_t>(m_correntSource)];
}

std::string BookSet::toRelPath(const std::string& path) const {
    return ::toRelPath(path, m_basePath);
}

bool BookSet::saveXMLFile(const std::string& path, std::string* error) const {
    return writeXMLProject(*this, path, error);
}

bool BookSet::loadXMLFile(const std::string& path, std::string* error) {
    return readXMLProject(this, path, error);
}

bool BookSet::loadLFSFile(const std::string& path, std::string* error) {
    return readLFSProject(this, path, error);
}
