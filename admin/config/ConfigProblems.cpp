/*
 * Collects the mistakes found in a configuration and turns them into one exception. Add records
 * them, Covers lets later checks pass over entries already complained about, and ThrowIfAny
 * finally joins the sorted sentences.
 */
#include "admin/config/ConfigProblems.h"

#include <algorithm>

#include "admin/base/AdminError.h"

namespace pagora {

// Sentences alone decide what is a duplicate; the key of a repeated one is not recorded.
void ConfigProblems::Add(const std::string& key, int line, const std::string& sentence) {
    for (const Problem& problem : mProblems) {
        if (problem.sentence == sentence) return;  // one mistake, said once
    }
    mProblems.push_back({key, line, sentence});
}

namespace {

// "loop.2" holds "loop.2" and "loop.2.tones.0", not "loop.20".
bool Holds(const std::string& entry, const std::string& key) {
    if (entry.empty()) return false;
    if (key == entry) return true;
    return key.size() > entry.size() && key.compare(0, entry.size(), entry) == 0 &&
           key[entry.size()] == '.';
}

}  // namespace

// Works downwards only: a problem at "loop.2" covers "loop.2.tones", but not the other way round.
bool ConfigProblems::Covers(const std::string& key) const {
    for (const Problem& problem : mProblems) {
        if (Holds(problem.key, key)) return true;
    }
    for (const std::string& covered : mCovered) {
        if (Holds(covered, key)) return true;
    }
    return false;
}

std::vector<std::string> ConfigProblems::Sentences() const {
    std::vector<Problem> sorted = mProblems;
    // Problems of one line keep the order they were added in, and those without a line (0) come
    // first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    std::vector<std::string> sentences;
    for (const Problem& problem : sorted) sentences.push_back(problem.sentence);
    return sentences;
}

void ConfigProblems::ThrowIfAny(const std::string& sourceName, const std::string& closing) const {
    if (mProblems.empty()) return;
    std::string text;
    for (const std::string& sentence : Sentences()) text += (text.empty() ? "" : "\n") + sentence;
    // A single mistake is thrown as its bare sentence, without count or closing.
    if (mProblems.size() > 1) {
        text += "\n" + std::to_string(mProblems.size()) + " Fehler in " + sourceName;
        if (!closing.empty()) text += "; " + closing;
        text += ".";
    }
    throw AdminError(text);
}

}  // namespace pagora
