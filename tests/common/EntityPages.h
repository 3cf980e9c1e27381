// Pages whose internal DTD subset declares a tree of entities, for the
// checks of what their expansion costs.
#pragma once

#include <string>

namespace lftest {

// "<!DOCTYPE html [...]>" declaring a0 with the value `value` and each aN
// (N from 1 to depth) as `width` references to aN-1.
inline std::string entityTreeDoctype(int depth, int width, const std::string& value) {
    std::string doctype = "<!DOCTYPE html [<!ENTITY a0 \"" + value + "\">";
    for (int k = 1; k <= depth; ++k) {
        doctype += "<!ENTITY a" + std::to_string(k) + " \"";
        for (int r = 0; r < width; ++r) doctype += "&a" + std::to_string(k - 1) + ";";
        doctype += "\">";
    }
    return doctype + "]>";
}

}  // namespace lftest
