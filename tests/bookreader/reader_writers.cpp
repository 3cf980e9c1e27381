// A test program that makes one writer of the reader side write once, so
// that a test runs it under the file-operation shim and reads what it did:
//   fts TEXT FOLDER          the full-text index of the book's text
//   mdd MDX FOLDER HTML 0|1  the resources HTML names, from the .mdd beside
//                            MDX (1: replacing what is there)
//   userdict PATH            a new user dictionary
//   stardict IFO             the offset cache of the dictionary
// Exits 0 when the writer did its work, else 1 with the reason.
#include <cstdio>
#include <cstring>
#include <string>

#include "bookreader/backends/CMDictBackend.h"
#include "bookreader/core/CEBReader.h"
#include "bookreader/fts/CEBFTS.h"
#include "dictformats/stardict/CStarDictReader.h"
#include "dictformats/userdict/CSQLIO.h"

namespace {

int failed(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "fts" && argc == 4) {
        CEBFTS fts;
        return fts.build(argv[2], argv[3], 0) == 0 ? 0 : failed(fts.lastError());
    }
    if (what == "mdd" && argc == 6) {
        CEBReader reader;
        if (reader.openMDict(argv[2]) != 1) return failed("can't open the dictionary");
        std::string html = argv[4];
        const int written = reader.mdict()->extractResources(&html[0], argv[3], std::strcmp(argv[5], "1") == 0);
        return written > 0 ? 0 : failed("no resource written");
    }
    if (what == "userdict" && argc == 3) {
        CSQLIO dict;
        return dict.create(argv[2], nullptr) == 0 ? 0 : failed("can't create the dictionary");
    }
    if (what == "stardict" && argc == 3) {
        CStarDictReader reader;
        return reader.open(argv[2]) ? 0 : failed("can't open the dictionary");
    }
    return failed("usage: reader_writers fts|mdd|userdict|stardict ARGS");
}
